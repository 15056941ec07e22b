// The version check of a real main window: the signed request as a stand-in
// web API receives it, and every outcome as the window shows it.
#include "LauncherWindowFixture.h"

using namespace launcher_window_test;

namespace {

class VersionCheckTest : public LauncherWindowTest {
protected:
    // Runs one check for the window's current cycle on a thread of its own,
    // as the window does, and waits until the window took the result in.
    void RunCheck(const std::vector<std::wstring>& hosts, const std::wstring& launcherVersion,
                  const std::wstring& key = L"") {
        // The job's cycle and start time are copied from the window, so the window treats its
        // result as belonging to the current cycle; a job carrying an older cycle is ignored, as
        // the recheck test shows.
        CGameLauncherWnd::VersionCheckJob job;
        job.window = window_;
        job.cycle = wnd_->m_nCheckCycle;
        job.downloaderKey = key;
        job.launcherVersion = launcherVersion;
        job.apiHosts = hosts;
        job.startTime = wnd_->m_llStartTime;
        // The thread is joined before pumping, so the result it posted waits in the queue until
        // Pump dispatches it and CheckResults grows past this count.
        size_t before = CheckResults();
        std::thread([job] { CGameLauncherWnd::GetNewPackageGameInfo(job); }).join();
        ASSERT_TRUE(Pump([&] { return CheckResults() > before; }));
    }

    // The error text the check handed to the message box, taken out of the
    // queue before the box opens; empty when none is queued.
    std::wstring TakeErrorText() {
        // PM_REMOVE takes the message out before the window can handle it, so the box never opens;
        // wParam points to a heap std::wstring that the receiver owns, and unique_ptr frees it
        // here.
        MSG msg = {};
        if (!PeekMessageW(&msg, window_, WM_LAUNCHER_ERROR_TEXT, WM_LAUNCHER_ERROR_TEXT, PM_REMOVE))
            return L"";
        std::unique_ptr<std::wstring> text(reinterpret_cast<std::wstring*>(msg.wParam));
        return *text;
    }

    // Removes a pending self-update message and reports whether one was there; the tests use it
    // both to check for the message and to clear it.
    bool SelfUpdatePosted() {
        MSG msg = {};
        return PeekMessageW(&msg, window_, WM_LAUNCHER_SELF_UPDATE, WM_LAUNCHER_SELF_UPDATE, PM_REMOVE) !=
               FALSE;
    }

    // The state a cycle starts its version check in, without starting one.
    void ResetToCheckingState() {
        // Leftover error text or self-update messages from an earlier row are discarded, so they
        // are not counted against the next row.
        TakeErrorText();
        SelfUpdatePosted();
        wnd_->ShowActionButton(wnd_->m_pBtnStartGame);
        wnd_->m_pBtnStartGame->SetEnabled(false);
        wnd_->m_pLabelCompareMd5->SetVisible(true);
        wnd_->m_strStepText =
            SkinUI::CResourceRegistry::GetInstance().GetText(L"LAUNCHER_CHECKING_POLICY").GetData();
        // Restarts the dots timer; the tests later call KillTimer, whose return value shows
        // whether the window had already stopped the timer.
        SetTimer(window_, TIMER_STEP_DOTS, 300, nullptr);
    }

    std::vector<std::wstring> ProcessHosts() { return {Utf8ToWide(process_->Standin().host("api"))}; }

    // The rows change the answer and the faults of the process's shared server, so both are reset
    // before the next test uses it.
    void TearDown() override {
        process_->AnswerVersionCheck(LauncherProcess::kUsableVersionAnswer);
        process_->Standin().setFaults("api", LauncherProcess::kVersionCheckPath, nlohmann::json::array());
        LauncherWindowTest::TearDown();
    }
};

// The values are spliced in without escaping, so callers pass text that is already valid JSON; for
// example the C++ literal "..\\\\..\\\\evil.exe" becomes the JSON string ..\\..\\evil.exe, which
// reads as ..\..\evil.exe.
std::string Answer(const std::string& gameVersion, const std::string& gameExe, const std::string& launcher) {
    return R"({"code":0,"message":"ok","data":{"game_version":")" + gameVersion +
           R"(","game_package":{"game_exe":")" + gameExe +
           R"(","package_uncompress_size":"10"},"launcher_info":{"launcher_version":")" + launcher +
           R"("}}})";
}

TEST_F(VersionCheckTest, FormIsSignedAsTheServerRecomputesItForEmptyAndPresentKeys) {
    Open();
    StandinServer own;
    // This test uses its own server with the "current" demo instead of the process's server, so
    // the signature check is done by that server's demo logic.
    own.setDemo({{"launcher", "current"}});
    // The last key needs percent-encoding in the signature input only.
    const std::wstring keys[] = {L"", L"9f86d081884c7d659a2feaa0c55ad015", L"k y~"};
    for (const std::wstring& key : keys) {
        SCOPED_TRACE(WideToUtf8(key));
        // Recording the count first lets the test require exactly one new request per key.
        size_t before = own.requests("api").size();
        RunCheck({Utf8ToWide(own.host("api"))}, L"3.0.16.0", key);
        // Any error text queued by this check is discarded, so it cannot show up in the next
        // iteration.
        TakeErrorText();
        std::vector<StandinServer::Request> requests = own.requests("api");
        ASSERT_EQ(requests.size(), before + 1);
        const StandinServer::Request& request = requests.back();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/api/pcg/config/pkgVerCheck/v2");
        ASSERT_TRUE(request.signMatched.has_value());
        EXPECT_TRUE(*request.signMatched);
        // The key appears in the body exactly as given, even "k y~", while the timestamp and sign
        // after it vary and are not compared.
        std::string prefix =
            "downloader_key=" + WideToUtf8(key) + "&downloader_version=3.0.16.0&game_id=47203&timestamp=";
        EXPECT_EQ(request.body.compare(0, prefix.size(), prefix), 0) << request.body;
        EXPECT_NE(request.body.find("&sign="), std::string::npos);
    }
}

TEST_F(VersionCheckTest, EachOutcomeLeavesItsButtonLabelAndBox) {
    Open();
    const std::wstring noConfig = L"未获取到有效的下载器配置信息";
    struct Row {
        const char* name;
        int status;
        std::string body;
        nlohmann::json faults;
        const wchar_t* launcherVersion;
        const wchar_t* boxText; // null: no box
        bool selfUpdate;
        bool checkingGame;
    } rows[] = {
        {"http error", 503, "busy", nlohmann::json::array(), L"3.0.16.0",
         L"无法连接服务器，请检查网络情况后重试（503）", false, false},
        {"time-out", 200, Answer("1.0.1", "Veltharion.exe", "3.0.16.0"),
         nlohmann::json::array({{{"hang", true}}}), L"3.0.16.0",
         L"无法连接服务器，请检查网络情况后重试（28）", false, false},
        {"not json", 200, "<html>busy</html>", nlohmann::json::array(), L"3.0.16.0", noConfig.c_str(), false,
         false},
        {"code without data", 200, R"({"code":0,"message":"ok","data":{}})", nlohmann::json::array(),
         L"3.0.16.0", noConfig.c_str(), false, false},
        {"non-zero code", 200, R"({"code":7,"message":"no"})", nlohmann::json::array(), L"3.0.16.0",
         noConfig.c_str(), false, false},
        {"newer launcher", 200, Answer("1.0.1", "Veltharion.exe", "3.0.17.0"), nlohmann::json::array(),
         L"3.0.16.0", nullptr, true, false},
        {"unreadable own version", 200, Answer("1.0.1", "Veltharion.exe", "1.0.0.0"), nlohmann::json::array(),
         L"", nullptr, true, false},
        {"equal launcher", 200, Answer("1.0.1", "Veltharion.exe", "3.0.16.0"), nlohmann::json::array(),
         L"3.0.16.0", nullptr, false, true},
        {"exe in a sub-folder", 200, Answer("1.0.1", "bin/Veltharion.exe", "3.0.16.0"),
         nlohmann::json::array(), L"3.0.16.0", nullptr, false, true},
        {"exe outside the folder", 200, Answer("1.0.1", "..\\\\..\\\\evil.exe", "3.0.16.0"),
         nlohmann::json::array(), L"3.0.16.0", noConfig.c_str(), false, false},
        {"exe on another drive", 200, Answer("1.0.1", "C:\\\\evil.exe", "3.0.16.0"), nlohmann::json::array(),
         L"3.0.16.0", noConfig.c_str(), false, false},
        {"version with a path", 200, Answer("1.0/../x", "Veltharion.exe", "3.0.16.0"),
         nlohmann::json::array(), L"3.0.16.0", noConfig.c_str(), false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResetToCheckingState();
        process_->AnswerVersionCheck(row.body, row.status);
        process_->Standin().setFaults("api", LauncherProcess::kVersionCheckPath, row.faults);
        RunCheck(ProcessHosts(), row.launcherVersion);
        std::wstring boxText = TakeErrorText();
        // TakeErrorText returns an empty string when no box is queued, so a null boxText is
        // compared as L"".
        EXPECT_EQ(boxText, row.boxText ? row.boxText : L"");
        EXPECT_EQ(SelfUpdatePosted(), row.selfUpdate);
        if (row.boxText != nullptr) {
            EXPECT_TRUE(wnd_->m_pBtnCannotDown->IsVisible());
            EXPECT_FALSE(wnd_->m_pBtnStartGame->IsVisible());
            EXPECT_FALSE(wnd_->m_pLabelCompareMd5->IsVisible());
            // KillTimer returns false only when the window had already killed the timer; either
            // way the timer is gone afterwards, and ResetToCheckingState restarts it for the next
            // row.
            EXPECT_FALSE(KillTimer(window_, TIMER_STEP_DOTS)) << "the step dots keep running";
        } else {
            EXPECT_TRUE(wnd_->m_pBtnStartGame->IsVisible());
            EXPECT_FALSE(wnd_->m_pBtnStartGame->IsEnabled());
            EXPECT_TRUE(wnd_->m_pLabelCompareMd5->IsVisible());
            // Only the equal-version rows move the step text on to the game check; the self-update
            // rows keep the launcher-checking text while the update takes over.
            const wchar_t* step = row.checkingGame ? L"GAME_CHECKING_POLICY" : L"LAUNCHER_CHECKING_POLICY";
            EXPECT_EQ(wnd_->m_strStepText, SkinUI::CResourceRegistry::GetInstance().GetText(step).GetData());
            EXPECT_TRUE(KillTimer(window_, TIMER_STEP_DOTS)) << "the step dots stopped";
        }
    }
}

TEST_F(VersionCheckTest, OutcomesAreReported) {
    Open();
    ResetToCheckingState();
    process_->AnswerVersionCheck("not json at all");
    RunCheck(ProcessHosts(), L"3.0.16.0");
    EXPECT_EQ(TakeErrorText(), L"未获取到有效的下载器配置信息");
    std::vector<Json::Value> events = process_->Events("launcher_init.ver_check.api");
    ASSERT_EQ(events.size(), 1u);
    // A failed check reports result false together with the raw response body in value, so the
    // unparsed answer can be seen in the event.
    EXPECT_FALSE(events[0]["extensions"]["result"].asBool());
    EXPECT_EQ(events[0]["extensions"]["httpcode"].asInt(), 200);
    EXPECT_EQ(events[0]["extensions"]["value"].asString(), "not json at all");

    // Each phase asserts exactly one event or none, which relies on Mark separating this phase's
    // events from the ones before it.
    process_->Mark();
    process_->AnswerVersionCheck(Answer("1.0.1", "Veltharion.exe", "3.0.17.0"));
    RunCheck(ProcessHosts(), L"3.0.16.0");
    EXPECT_TRUE(SelfUpdatePosted());
    EXPECT_EQ(wnd_->m_packageInfo.launcher_version, "3.0.17.0");
    std::vector<Json::Value> status = process_->Events("launcher_mainInterface.0.show");
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0]["extensions"]["status"].asInt(), 1);
    EXPECT_EQ(status[0]["extensions"]["status_msg"].asString(), "update launcher");
    // The self-update path sends a status event but no ver_check event.
    EXPECT_TRUE(process_->Events("launcher_init.ver_check.api").empty());

    process_->Mark();
    process_->AnswerVersionCheck(Answer("1.0.1", "Veltharion.exe", "3.0.16.0"));
    RunCheck(ProcessHosts(), L"3.0.16.0");
    events = process_->Events("launcher_init.ver_check.api");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0]["extensions"]["result"].asBool());
    EXPECT_EQ(events[0]["extensions"]["httpcode"].asInt(), 200);
}

TEST_F(VersionCheckTest, RecheckResetsTheCycleAndDropsTheResultOfTheOldOne) {
    Open();
    wnd_->m_packageInfo.game_version = "stale";
    wnd_->m_vecDownloadUrls = {"https://127.0.0.1/a.7z"};
    wnd_->m_vecUncompressFiles = {L"a.7z"};
    wnd_->m_gameInfo.isPatch = true;
    const uint32_t oldCycle = wnd_->m_nCheckCycle;
    process_->AnswerVersionCheck(Answer("1.0.1", "Veltharion.exe", "3.0.16.0"));
    // SendMessageW runs the handler before returning, so the reset state can be checked right away
    // without pumping.
    SendMessageW(window_, WM_LAUNCHER_RECHECK, 0, 0);
    EXPECT_EQ(wnd_->m_nCheckCycle, oldCycle + 1);
    EXPECT_TRUE(wnd_->m_packageInfo.game_version.empty());
    EXPECT_TRUE(wnd_->m_vecDownloadUrls.empty());
    EXPECT_TRUE(wnd_->m_vecUncompressFiles.empty());
    EXPECT_FALSE(wnd_->m_gameInfo.isPatch);
    // The label shows the step text followed by two dots.
    EXPECT_EQ(Text(wnd_->m_pLabelCompareMd5),
              std::wstring(
                  SkinUI::CResourceRegistry::GetInstance().GetText(L"LAUNCHER_CHECKING_POLICY").GetData()) +
                  L"..");

    // A result of the superseded cycle changes nothing, though it would
    // have moved the window on to the game check.
    wnd_->m_strStepText = L"unchanged";
    size_t before = CheckResults();
    CGameLauncherWnd::VersionCheckJob job;
    job.window = window_;
    // This job carries the superseded cycle; its answer equals the launcher version, so it would
    // otherwise move the window on to the game check.
    job.cycle = oldCycle;
    job.launcherVersion = L"3.0.16.0";
    job.apiHosts = ProcessHosts();
    std::thread([job] { CGameLauncherWnd::GetNewPackageGameInfo(job); }).join();
    ASSERT_TRUE(Pump([&] { return CheckResults() > before; }));
    EXPECT_EQ(wnd_->m_strStepText, L"unchanged");

    // GAME_QUIT_RECHECK opens a cycle the same way.
    SendMessageW(window_, WM_LAUNCHER_GAME_QUIT_RECHECK, 0, 0);
    // Each reopened cycle adds exactly one to m_nCheckCycle: one for the recheck and one for this
    // message.
    EXPECT_EQ(wnd_->m_nCheckCycle, oldCycle + 2);
}

} // namespace
