// The check cycle after the version check: the package chosen from the
// version answer and the installed version, its size from a stand-in content
// network, the hash of its local copy and the plan with its one action
// button, its status event and the launcher's own next step.
#include <winsock2.h>

#include "CButtonUI.h"
#include "CCloudConfiguration.h"
#include "CCountData.h"
#include "CGameCilentRuntime.h"
#include "CGameLauncherWnd.h"
#include "CLabelUI.h"
#include "CLogger.h"
#include "CMD5.h"
#include "CPaintManagerUI.h"
#include "CResourceRegistry.h"
#include "ControlClasses.h"
#include "InitLog.h"
#include "JsonText.h"
#include "LauncherMessages.h"
#include "LauncherResources.h"
#include "LauncherStatics.h"
#include "PackageRecordFile.h"
#include "PathUtils.h"
#include "StandinServer.h"
#include "TextUtils.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using SkinUI::CControlUI;

namespace {

constexpr auto kCeiling = std::chrono::seconds(30);
// MD5 of "abc".
const char kAbcMd5[] = "900150983cd24fb0d6963f7d28e17f72";

std::wstring TempName(const wchar_t* prefix) {
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    return FormatWide(L"%s%s%lu_%lu", folder, prefix, GetCurrentProcessId(), GetTickCount());
}

void WriteFile(const std::wstring& path, const std::string& bytes) {
    std::ofstream out(path.c_str(), std::ios::binary);
    out << bytes;
}

std::string FileMd5(const std::wstring& path) {
    CMD5 md5;
    std::ifstream in(path.c_str(), std::ios::binary);
    md5.UpdateFromStream(in);
    return md5.ToHexString();
}

// The log, COM, the skin with its language texts, a scratch Documents folder
// and a telemetry reporter that sends to the stand-in's collector; the same
// stand-in serves the content network.
class PlanProcess {
public:
    static PlanProcess& Get() {
        static PlanProcess process;
        return process;
    }

    void Mark() {
        EXPECT_TRUE(CCountData::GetInstance()->WaitForPendingPosts(std::chrono::seconds(60)));
        mark_ = standin->requests("collector").size();
        cdnMark_ = standin->requests("cdn").size();
    }

    // The status events since the mark.
    std::vector<Json::Value> StatusEvents() {
        EXPECT_TRUE(CCountData::GetInstance()->WaitForPendingPosts(std::chrono::seconds(60)));
        std::vector<Json::Value> found;
        std::vector<StandinServer::Request> requests = standin->requests("collector");
        for (size_t i = mark_; i < requests.size(); ++i) {
            Json::Value body;
            if (!ParseJsonStrict(requests[i].body, body))
                continue;
            for (const Json::Value& log : body["logs"]) {
                const Json::Value& kvs = log["kvs"];
                Json::Value extensions;
                if (kvs["event_id"].asString() == "launcher_mainInterface.0.show" &&
                    ParseJsonStrict(kvs["extensions"].asString(), extensions))
                    found.push_back(extensions);
            }
        }
        return found;
    }

    // The values of the key/value events with this key since the mark, sorted: posts
    // leave on several threads, so they reach the collector in any order.
    std::vector<std::string> KeyValues(const std::string& key) {
        EXPECT_TRUE(CCountData::GetInstance()->WaitForPendingPosts(std::chrono::seconds(60)));
        std::vector<std::string> found;
        std::vector<StandinServer::Request> requests = standin->requests("collector");
        for (size_t i = mark_; i < requests.size(); ++i) {
            Json::Value body;
            if (!ParseJsonStrict(requests[i].body, body))
                continue;
            for (const Json::Value& log : body["logs"]) {
                Json::Value additional;
                if (ParseJsonStrict(log["kvs"]["AdditionalData"].asString(), additional) &&
                    additional["logkey"].asString() == key)
                    found.push_back(additional["logvaule"].asString());
            }
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    // "METHOD path" of the content network's requests since the mark.
    std::vector<std::string> CdnRequests() {
        std::vector<std::string> found;
        std::vector<StandinServer::Request> requests = standin->requests("cdn");
        for (size_t i = cdnMark_; i < requests.size(); ++i)
            found.push_back(requests[i].method + " " + requests[i].path);
        return found;
    }

    std::unique_ptr<StandinServer> standin;
    std::wstring documents;

private:
    PlanProcess() {
        InitLog();
        CoInitialize(nullptr);
        SkinUI::CPaintManagerUI::SetInstance(GetModuleHandleW(nullptr));
        SkinUI::RegisterControlClasses();
        InitResource();
        SkinUI::CResourceRegistry::GetInstance().LoadLanguage(GetCurrLanguageValue().c_str());
        documents = TempName(L"vt_plan_docs_");
        CreateDirectoryTree(documents);
        SetDocumentsFolderOverride(documents);

        standin = std::make_unique<StandinServer>();
        // The window's own start-up check asks this stand-in, and a usable
        // answer keeps it from opening an error box.
        SetEnvironmentVariableW(L"VELTHARION_API_HOST", Utf8ToWide(standin->host("api")).c_str());
        standin->setResponse(
            "api", "POST", "/api/pcg/config/pkgVerCheck/v2", 200,
            R"({"code":0,"message":"success","data":{"game_id":"47203","game_version":"1.0.1",)"
            R"("game_name":"Veltharion","game_package":{"game_exe":"Veltharion.exe","package_md5":"",)"
            R"("package_size":"100","package_uncompress_size":"1048576","package_url":"",)"
            R"("package_url_backup":""},"launcher_info":{"launcher_version":"1.0.0.0"}}})",
            {{"Content-Type", "application/json"}});
        CountDataOptions options;
        options.collectors = {L"https://" + Utf8ToWide(standin->host("collector"))};
        options.storePath = TempName(L"vt_plan_log_") + L"\\log.db";
        options.registrySubKey = FormatWide(L"Software\\VeltharionTest\\plan%lu", GetCurrentProcessId());
        options.traceIdMappingName = FormatWide(L"VT_PLAN_TRACEID_%lu", GetCurrentProcessId());
        g_countDataHolder.Get([&] {
            auto reporter = std::make_unique<CCountData>(options);
            reporter->Init();
            return reporter;
        });
    }

    size_t mark_ = 0;
    size_t cdnMark_ = 0;
};

// A thread timer whose callback runs inside whatever message loop runs, so
// a test can act while a modal box holds the thread.
std::function<bool()> g_modalAction;

void CALLBACK RunModalAction(HWND, UINT, UINT_PTR timer, DWORD) {
    if (g_modalAction && g_modalAction()) {
        g_modalAction = nullptr;
        KillTimer(nullptr, timer);
    }
}

void WhenModal(std::function<bool()> action) {
    g_modalAction = std::move(action);
    SetTimer(nullptr, 0, 30, RunModalAction);
}

SkinUI::WindowImplBase* WindowObject(HWND window) {
    auto* object = reinterpret_cast<SkinUI::CWindowWnd*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return dynamic_cast<SkinUI::WindowImplBase*>(object);
}

int CountLogLines(const std::string& needle) {
    std::ifstream in(CLogger::GetInstance().GetFileName(), std::ios::binary);
    std::string ansi = WideToAnsi(Utf8ToWide(needle));
    int count = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (line.find(ansi) != std::string::npos)
            ++count;
    }
    return count;
}

class CheckCycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        process_ = &PlanProcess::Get();
        standin_ = process_->standin.get();
        runtime_ = CGameCilentRuntime::GetInstance();
        runtime_->close_type = L"2";
        runtime_->imagepath.clear();
        folder_ = TempName(L"vt_plan_game_") + L"\\";
        CreateDirectoryTree(folder_);
        runtime_->gamesavepath = folder_;
        runtime_->gameversion.clear();
        process_->Mark();
    }

    void TearDown() override {
        g_modalAction = nullptr;
        if (window_ != nullptr && IsWindow(window_))
            DestroyWindow(window_);
        Pump([] { return false; }, std::chrono::milliseconds(50));
        CCloudConfiguration::JoinFetches();
        EXPECT_TRUE(CCountData::GetInstance()->WaitForPendingPosts(std::chrono::seconds(60)));
    }

    void Open() {
        wnd_ = CGameLauncherWnd::GetInstance();
        wnd_->m_llStartTime = LauncherNowMs();
        window_ = wnd_->Create(nullptr, L"Veltharion", WS_OVERLAPPEDWINDOW | WS_VISIBLE, WS_EX_WINDOWEDGE,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
        ASSERT_NE(window_, nullptr);
        wnd_->ShowWindow(true, true);
        // The start-up check is over before a test plans its own cycle.
        ASSERT_TRUE(Pump([this] { return Posted(CGameLauncherWnd::kVersionCheckDoneMessage); }));
        posted_.clear();
        process_->Mark();
    }

    // A version answer whose packages the stand-in serves: the full package
    // "/pkg/game_<version>.7z" of 3 bytes ("abc") and a patch per entry.
    GamePackageInfo Answer(const std::string& version) {
        GamePackageInfo answer;
        answer.game_version = version;
        answer.game_exe = "bin\\game.exe";
        answer.package_url = standin_->url("cdn", "/pkg/game_" + version + ".7z");
        answer.package_url_backup = standin_->url("cdn", "/backup/game_" + version + ".7z");
        answer.package_md5 = kAbcMd5;
        answer.package_size = "1048576";
        answer.package_uncompress_size = "4096";
        standin_->putFile("/pkg/game_" + version + ".7z", "abc");
        return answer;
    }

    DiffPackageInfo Patch(const std::string& from, const std::string& path) {
        DiffPackageInfo patch;
        patch.diff_version = from;
        patch.diff_package_md5 = kAbcMd5;
        patch.diff_package_uncompress_size = "2048";
        patch.diff_package_url = standin_->url("cdn", path);
        patch.diff_package_url_backup = standin_->url("cdn", path + ".bak");
        standin_->putFile(path, "abcde");
        return patch;
    }

    // One cycle from the version check's hand-over to the end of the plan.
    bool RunCycle(const GamePackageInfo& answer) {
        wnd_->m_packageInfo = answer;
        wnd_->m_gameInfo = GameUpdateInfo();
        posted_.clear();
        wnd_->StartGameInfoThread();
        return Pump([this] { return Posted(WM_LAUNCHER_AUTO_EXECUTE); });
    }

    bool Pump(const std::function<bool()>& condition, std::chrono::milliseconds ceiling = kCeiling) {
        auto deadline = std::chrono::steady_clock::now() + ceiling;
        for (;;) {
            if (condition())
                return true;
            MSG msg = {};
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT)
                    continue;
                if (msg.hwnd == window_ && msg.message >= WM_USER)
                    posted_.push_back(msg.message);
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
                if (condition())
                    return true;
            }
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        }
    }

    bool Posted(UINT message) const {
        return std::find(posted_.begin(), posted_.end(), message) != posted_.end();
    }

    // The names of the visible action buttons.
    std::vector<std::wstring> VisibleButtons() {
        std::vector<std::wstring> names;
        std::vector<CControlUI*> buttons = {wnd_->m_pBtnDownload,         wnd_->m_pBtnStopDownload,
                                            wnd_->m_pBtnContinueDownload, wnd_->m_pBtnUpdateGame,
                                            wnd_->m_pBtnStopUpdate,       wnd_->m_pBtnStartGame,
                                            wnd_->m_pBtnCannotDown};
        for (CControlUI* button : buttons) {
            if (button->IsVisible())
                names.push_back(button->GetName().GetData());
        }
        return names;
    }

    std::vector<int> Statuses() {
        std::vector<int> statuses;
        for (const Json::Value& event : process_->StatusEvents())
            statuses.push_back(event["status"].asInt());
        return statuses;
    }

    PlanProcess* process_ = nullptr;
    StandinServer* standin_ = nullptr;
    CGameCilentRuntime* runtime_ = nullptr;
    CGameLauncherWnd* wnd_ = nullptr;
    HWND window_ = nullptr;
    std::wstring folder_;
    std::vector<UINT> posted_;
};

// The package choice and the size query, run as the worker runs them.
TEST_F(CheckCycleTest, ChoosesFullPackageOrPatchAndAsksTheContentNetworkForItsSize) {
    Open();
    struct Row {
        const char* name;
        std::wstring installed;
        std::vector<std::string> patches; // "from:path"
        std::string expectedPath;         // empty: nothing planned
        bool isPatch;
        double size;
        double unpacked;
    } rows[] = {
        {"fresh install", L"", {"1.0.1:/d/p_sdk_diff.7z"}, "/pkg/game_1.0.3.7z", false, 3, 4096},
        {"first matching patch",
         L"1.0.2",
         {"1.0.1:/d/a_sdk_diff.7z", "1.0.2:/d/b_sdk_diff.7z", "1.0.2:/d/c.7z"},
         "/d/b_sdk_diff.7z",
         true,
         5,
         2048},
        {"patch without the diff marker", L"1.0.2", {"1.0.2:/d/plain.7z"}, "/d/plain.7z", false, 5, 2048},
        {"versions compared as whole texts",
         L"1.0.3.0",
         {"1.0.3:/d/x.7z"},
         "/pkg/game_1.0.3.7z",
         false,
         3,
         4096},
        {"up to date", L"1.0.3", {"1.0.1:/d/y.7z"}, "", false, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        process_->Mark();
        GamePackageInfo answer = Answer("1.0.3");
        for (const std::string& patch : row.patches) {
            size_t colon = patch.find(':');
            answer.diff_packages.push_back(Patch(patch.substr(0, colon), patch.substr(colon + 1)));
        }
        runtime_->gameversion = row.installed;
        wnd_->m_packageInfo = answer;
        wnd_->m_gameInfo = GameUpdateInfo();
        wnd_->GetGameInfo();
        const GameUpdateInfo& info = wnd_->m_gameInfo;
        if (row.expectedPath.empty()) {
            EXPECT_TRUE(info.packageUrl.empty());
            EXPECT_TRUE(process_->CdnRequests().empty());
            continue;
        }
        EXPECT_EQ(info.packageUrl, standin_->url("cdn", row.expectedPath));
        ASSERT_EQ(info.backupUrls.size(), 1u);
        bool patchChosen = row.expectedPath.rfind("/d/", 0) == 0;
        EXPECT_EQ(info.backupUrls[0], patchChosen ? info.packageUrl + ".bak" : answer.package_url_backup);
        EXPECT_EQ(info.isPatch, row.isPatch);
        EXPECT_EQ(info.packageSize, row.size);
        EXPECT_EQ(info.unpackedSize, row.unpacked);
        EXPECT_EQ(info.packageMd5, kAbcMd5);
        EXPECT_EQ(process_->CdnRequests(), std::vector<std::string>{"HEAD " + row.expectedPath});
        // Only a fresh install reports the answer's size.
        std::vector<std::string> sizeEvents = process_->KeyValues("get game 7z size");
        if (row.installed.empty()) {
            EXPECT_EQ(sizeEvents, std::vector<std::string>{"url:" + answer.package_url + " size:1048576"});
        } else {
            EXPECT_TRUE(sizeEvents.empty());
        }
    }
}

TEST_F(CheckCycleTest, FailedSizeQueriesFallBackToTheAnswersFullPackageSizeAndBadSizesCountAsUnknown) {
    Open();
    runtime_->gameversion = L"1.0.2";
    GamePackageInfo answer = Answer("1.0.3");
    answer.diff_packages.push_back(Patch("1.0.2", "/d/gone_sdk_diff.7z"));
    standin_->setResponse("cdn", "HEAD", "/d/gone_sdk_diff.7z", 404, "");
    standin_->setResponse("cdn", "HEAD", "/d/gone_sdk_diff.7z.bak", 500, "");
    wnd_->m_packageInfo = answer;
    wnd_->m_gameInfo = GameUpdateInfo();
    wnd_->GetGameInfo();
    EXPECT_EQ(wnd_->m_gameInfo.packageSize, 1048576);
    EXPECT_EQ(process_->CdnRequests(),
              (std::vector<std::string>{"HEAD /d/gone_sdk_diff.7z", "HEAD /d/gone_sdk_diff.7z.bak"}));
    EXPECT_EQ(process_->KeyValues("get game 7z size failed"),
              (std::vector<std::string>{answer.diff_packages[0].diff_package_url,
                                        answer.diff_packages[0].diff_package_url_backup}));

    for (const char* bad : {"", "12MB", "-5", "1e6", " 7", "99999999999999999999999"}) {
        SCOPED_TRACE(bad);
        answer.package_size = bad;
        answer.diff_packages[0].diff_package_uncompress_size = bad;
        wnd_->m_packageInfo = answer;
        wnd_->m_gameInfo = GameUpdateInfo();
        wnd_->GetGameInfo();
        EXPECT_EQ(wnd_->m_gameInfo.packageSize, 0);
        EXPECT_EQ(wnd_->m_gameInfo.unpackedSize, 0);
    }
    EXPECT_GE(CountLogLines("大小不是整数，按未知处理：package_size = 12MB"), 1);
}

// Each outcome of the plan: the one button, the status event, the queues
// and what the launcher does next by itself.
TEST_F(CheckCycleTest, EachPlanOutcomeShowsOneButtonAndReportsItsStatus) {
    struct Row {
        const char* name;
        std::wstring installed;
        const char* localBytes; // the package file in the folder; null: none
        bool gameFiles;
        bool patch;
        bool updatePending;
        std::wstring button;
        int status;
        size_t downloads;
        size_t extractions;
    } rows[] = {
        {"get game", L"", nullptr, false, false, false, L"btn_download", 4, 1, 0},
        {"continue", L"", "ab", false, false, false, L"btn_continuedownload", 5, 1, 0},
        {"extract", L"", nullptr, false, false, false, L"btn_startgame", 2, 0, 1},
        {"play", L"1.0.3", nullptr, true, false, false, L"btn_startgame", 3, 0, 0},
        {"update", L"1.0.2", nullptr, true, false, false, L"btn_updategame", 6, 1, 0},
        {"update after the game", L"1.0.2", nullptr, true, false, true, L"btn_updategame", 6, 1, 0},
        // The automatic update starts the download at once: its pause button shows.
        {"automatic update", L"1.0.2", nullptr, true, true, false, L"btn_stopupdate", 6, 1, 0},
    };
    Open();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        process_->Mark();
        runtime_->gameversion = row.installed;
        GamePackageInfo answer = Answer("1.0.3");
        answer.diff_packages.push_back(Patch("1.0.1", "/d/old.7z"));
        if (row.patch)
            answer.diff_packages.push_back(Patch("1.0.2", "/d/q_sdk_diff.7z"));
        std::wstring package = folder_ + L"game_1.0.3.7z";
        DeleteFileW(package.c_str());
        if (row.localBytes != nullptr)
            WriteFile(package, row.localBytes);
        // A verified local package is extracted: a real one, named with its MD5.
        const bool extracts = row.extractions > 0;
        if (extracts) {
            ASSERT_TRUE(
                CopyFileW((GetExeDir() + L"launcher-packages\\first.7z").c_str(), package.c_str(), FALSE));
            answer.package_md5 = FileMd5(package);
        }
        CreateDirectoryTree(folder_ + L"bin");
        if (row.gameFiles) {
            WriteFile(folder_ + L"QMTR_config.ini", "[game]\n");
            WriteFile(folder_ + L"bin\\game.exe", "MZ");
        } else {
            DeleteFileW((folder_ + L"QMTR_config.ini").c_str());
            DeleteFileW((folder_ + L"bin\\game.exe").c_str());
        }
        // The records of extracted packages are loaded whatever the plan.
        SavePackageRecords(PackageRecordFilePath("1.0.3"), {PackageRecord{"u", row.name, "m"}});
        wnd_->m_vecPackageRecords.clear();
        wnd_->m_bGameUpdatePending = row.updatePending;
        wnd_->m_bUpdateMode = 0;
        wnd_->m_bIdle = 0;
        ASSERT_TRUE(RunCycle(answer));
        if (extracts) {
            // The end of the extraction presses again, and its thread deletes
            // the package after its message.
            ASSERT_TRUE(Pump([&] {
                return std::count(posted_.begin(), posted_.end(), WM_LAUNCHER_AUTO_EXECUTE) == 2 &&
                       !FileExists(package);
            }));
        }

        EXPECT_EQ(VisibleButtons(), std::vector<std::wstring>{row.button});
        // The extraction adds its own events, sent from its thread.
        std::vector<int> statuses = Statuses();
        std::sort(statuses.begin(), statuses.end());
        EXPECT_EQ(statuses, extracts ? (std::vector<int>{2, 3, 11}) : (std::vector<int>{row.status}));
        ASSERT_EQ(wnd_->m_vecPackageRecords.size(), extracts ? 2u : 1u);
        EXPECT_EQ(wnd_->m_vecPackageRecords[0].name, row.name);
        EXPECT_EQ(wnd_->m_vecDownloadUrls.size(), row.downloads);
        EXPECT_TRUE(wnd_->m_vecUncompressFiles.empty());
        EXPECT_EQ(wnd_->m_nPackageCount, static_cast<int>(row.extractions));
        EXPECT_EQ(wnd_->m_bIdle, row.patch ? 0 : 1);
        EXPECT_FALSE(wnd_->m_pLabelCompareMd5->IsVisible());
        // Outside the internet-cafe build nothing is pressed by itself.
        EXPECT_EQ(wnd_->m_pAutoExecuteBtn.load(), nullptr);
        EXPECT_EQ(Posted(WM_LAUNCHER_AUTO_GAME_UPDATE), row.patch);
        EXPECT_EQ(Posted(WM_LAUNCHER_GAME_UPDATE_POP), row.updatePending);
        EXPECT_FALSE(wnd_->m_bGameUpdatePending);
        EXPECT_EQ(wnd_->m_bUpdateMode, row.status == 6 ? 1 : 0);
        if (row.downloads == 1) {
            EXPECT_EQ(wnd_->m_dTotalDownloadSize, row.patch ? 5 : 3);
            EXPECT_EQ(wnd_->m_downloader.batchTotal, wnd_->m_dTotalDownloadSize);
            EXPECT_TRUE(wnd_->m_downloader.batchMode);
        } else {
            EXPECT_EQ(wnd_->m_dTotalDownloadSize, 0);
        }
        if (row.status == 5) {
            EXPECT_EQ(wnd_->m_strCurDownloadUrl, Utf8ToWide(wnd_->m_gameInfo.packageUrl));
        }
        if (extracts) {
            EXPECT_EQ(wnd_->m_strCurUncompressFile, package);
            EXPECT_EQ(runtime_->gameversion, L"1.0.3");
        }
        if (row.status == 3) {
            EXPECT_TRUE(wnd_->m_pBtnStartGame->IsEnabled());
        }
    }
}

TEST_F(CheckCycleTest, LocalHashIgnoresLetterCaseAndTheVersionLineShowsNoneWhenNotInstalled) {
    Open();
    GamePackageInfo answer = Answer("1.0.3");
    std::wstring package = folder_ + L"game_1.0.3.7z";
    ASSERT_TRUE(CopyFileW((GetExeDir() + L"launcher-packages\\first.7z").c_str(), package.c_str(), FALSE));
    std::string upper = FileMd5(package);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    answer.package_md5 = upper;
    ASSERT_TRUE(RunCycle(answer));
    EXPECT_EQ(VisibleButtons(), std::vector<std::wstring>{L"btn_startgame"});
    EXPECT_EQ(wnd_->m_gameInfo.localMd5, upper);
    EXPECT_EQ(wnd_->m_gameInfo.localPath, WideToUtf8(package));
    EXPECT_GE(CountLogLines("当前版本：无  最新版本：1.0.3"), 1);
    // The match leads to the extraction, which installs the version.
    ASSERT_TRUE(Pump([this] { return wnd_->m_pBtnStartGame->IsEnabled(); }));
    EXPECT_EQ(std::wstring(wnd_->m_pLabStep->GetText().GetData()), L"当前版本：1.0.3  最新版本：1.0.3");
}

TEST_F(CheckCycleTest, MissingGameFilesDiscardTheInstallationAndOfferTheFullPackage) {
    Open();
    runtime_->gameversion = L"1.0.3";
    GamePackageInfo answer = Answer("1.0.3");
    WriteFile(folder_ + L"QMTR_config.ini", "[game]\n");
    std::wstring record = PackageRecordFilePath("1.0.3");
    SavePackageRecords(record, {PackageRecord{"u", "n", "m"}});
    ASSERT_TRUE(FileExists(record));
    ASSERT_TRUE(RunCycle(answer));

    EXPECT_EQ(VisibleButtons(), std::vector<std::wstring>{L"btn_download"});
    EXPECT_EQ(Statuses(), std::vector<int>{4});
    EXPECT_FALSE(FileExists(record));
    EXPECT_FALSE(FileExists(folder_ + L"QMTR_config.ini"));
    EXPECT_TRUE(runtime_->gameversion.empty());
    EXPECT_TRUE(wnd_->m_vecPackageRecords.empty());
    EXPECT_EQ(wnd_->m_vecDownloadUrls, std::vector<std::string>{answer.package_url});
    EXPECT_EQ(wnd_->m_dTotalDownloadSize, 3);
    EXPECT_EQ(wnd_->m_gameInfo.unpackedSize, 4096);
    EXPECT_EQ(std::wstring(wnd_->m_pLabStep->GetText().GetData()), L"当前版本：无  最新版本：1.0.3");
    EXPECT_EQ(process_->CdnRequests(), std::vector<std::string>{"HEAD /pkg/game_1.0.3.7z"});
}

TEST_F(CheckCycleTest, HostileNamesFromTheServerAreRefusedWithTheBoxAndNoPlan) {
    Open();
    struct Row {
        const char* name;
        std::string version;
        std::string packagePath;
        std::string exe;
        const char* logged;
    } rows[] = {
        {"package escaping the folder", "1.0.3", "/pkg/..%5C..%5Cevil.7z?x=1", "bin\\game.exe", "package: "},
        {"package with a backslash", "1.0.3", "/pkg/..\\evil.7z", "bin\\game.exe", "package: "},
        {"version with a path", "../1", "", "bin\\game.exe", "game_version: ../1"},
        {"executable outside the folder", "1.0.3", "", "..\\..\\evil.exe", "game_exe: ..\\..\\evil.exe"},
        {"absolute executable", "1.0.3", "", "C:\\evil.exe", "game_exe: C:\\evil.exe"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        process_->Mark();
        GamePackageInfo answer = Answer("1.0.3");
        answer.game_version = row.version;
        answer.game_exe = row.exe;
        if (!row.packagePath.empty()) {
            answer.package_url = standin_->url("cdn", "/x") + row.packagePath;
        } else {
            // Up to date: only the executable is looked at.
            runtime_->gameversion = Utf8ToWide(row.version);
        }
        bool boxSeen = false;
        int refusedBefore = CountLogLines(std::string("服务器返回的名称不安全，已拒绝：") + row.logged);
        wnd_->m_packageInfo = answer;
        wnd_->m_gameInfo = GameUpdateInfo();
        posted_.clear();
        wnd_->StartGameInfoThread();
        std::vector<std::wstring> buttonsWithBox;
        WhenModal([&] {
            HWND box = wnd_->m_hMsgBoxWnd;
            if (box == nullptr || !IsWindowVisible(box))
                return false;
            boxSeen = true;
            buttonsWithBox = VisibleButtons();
            SkinUI::WindowImplBase* object = WindowObject(box);
            object->GetPaintManager()->SendNotify(object->GetPaintManager()->FindControl(L"btnOk"), L"click");
            return true;
        });
        ASSERT_TRUE(Pump([&] { return boxSeen && wnd_->m_hMsgBoxWnd == nullptr; }));
        EXPECT_EQ(buttonsWithBox, std::vector<std::wstring>{L"btn_cannotdown"});
        // No plan was made; looked at before the box's new check reports
        // its own status.
        EXPECT_TRUE(Statuses().empty());
        // The box offers a new check; its version answer is in before the
        // next row sets its own.
        EXPECT_TRUE(Pump([&] { return Posted(WM_LAUNCHER_RECHECK); }));
        EXPECT_TRUE(Pump([&] { return Posted(CGameLauncherWnd::kVersionCheckDoneMessage); }));
        EXPECT_EQ(CountLogLines(std::string("服务器返回的名称不安全，已拒绝：") + row.logged),
                  refusedBefore + 1);
        EXPECT_TRUE(wnd_->m_vecDownloadUrls.empty());
        EXPECT_FALSE(Posted(WM_LAUNCHER_AUTO_EXECUTE));
        runtime_->gameversion.clear();
    }
}

TEST_F(CheckCycleTest, ANewCycleSupersedesTheRunningOneAndStartsFromZero) {
    Open();
    GamePackageInfo answer = Answer("1.0.3");
    wnd_->m_packageInfo = answer;
    wnd_->m_gameInfo = GameUpdateInfo();
    wnd_->StartGameInfoThread();
    // A second check before the first one's plan: exactly one plan follows.
    ASSERT_TRUE(RunCycle(answer));
    Pump([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(Statuses(), std::vector<int>{4});
    EXPECT_EQ(std::count(posted_.begin(), posted_.end(), WM_LAUNCHER_AUTO_EXECUTE), 1);
    EXPECT_EQ(wnd_->m_vecDownloadUrls.size(), 1u);
    EXPECT_EQ(wnd_->m_dTotalDownloadSize, 3);

    // A hand-over of a superseded cycle and a stray hash report change nothing.
    process_->Mark();
    posted_.clear();
    PostMessageW(window_, CGameLauncherWnd::kGameInfoReadyMessage, wnd_->m_nGameInfoCycle.load() - 1, 0);
    PostMessageW(window_, WM_LAUNCHER_FILE_MD5_DONE, 0, 0);
    Pump([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_FALSE(Posted(WM_LAUNCHER_AUTO_EXECUTE));
    EXPECT_TRUE(Statuses().empty());
}

// The window's close raises the hash's abort flag: the hash thread then ends
// without reporting, and no plan is made.
TEST_F(CheckCycleTest, AbortedHashEndsWithoutAPlan) {
    Open();
    GamePackageInfo answer = Answer("1.0.3");
    WriteFile(folder_ + L"game_1.0.3.7z", "abc");
    int doneBefore = CountLogLines("本地文件MD5获取完成");
    wnd_->m_packageInfo = answer;
    wnd_->m_gameInfo = GameUpdateInfo();
    posted_.clear();
    wnd_->StartGameInfoThread();
    wnd_->m_md5.SetAbort(true);
    ASSERT_TRUE(Pump([this] { return wnd_->m_hFileMd5Thread != nullptr; }));
    EXPECT_EQ(WaitForSingleObject(wnd_->m_hFileMd5Thread, 30000), WAIT_OBJECT_0);
    Pump([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(Posted(WM_LAUNCHER_FILE_MD5_DONE));
    EXPECT_FALSE(Posted(WM_LAUNCHER_AUTO_EXECUTE));
    EXPECT_EQ(CountLogLines("本地文件MD5获取完成"), doneBefore);
    EXPECT_TRUE(Statuses().empty());
    EXPECT_TRUE(wnd_->m_gameInfo.localMd5.empty());
}

TEST_F(CheckCycleTest, AutoExecuteWithoutARememberedButtonPressesNothing) {
    Open();
    wnd_->m_bIdle = 0;
    wnd_->ShowActionButton(wnd_->m_pBtnDownload);
    wnd_->SetAutoExecuteBtn(wnd_->m_pBtnDownload);
    EXPECT_EQ(wnd_->m_pAutoExecuteBtn.load(), nullptr);
    EXPECT_FALSE(wnd_->CanAutoExecuteStart());
    posted_.clear();
    PostMessageW(window_, WM_LAUNCHER_AUTO_EXECUTE, 0, 0);
    ASSERT_TRUE(Pump([this] { return Posted(WM_LAUNCHER_AUTO_EXECUTE); }));
    EXPECT_EQ(VisibleButtons(), std::vector<std::wstring>{L"btn_download"});
}

} // namespace
