// The real launcher's whole check cycle against the stand-in publisher: the
// player's state on disk before the start, the plan it leads to (the one
// action button, the status event, the requests made), the version check's
// signature and failures, and names from the server that must not become
// local paths.
// libcurl's headers bring winsock2.h, which must come before windows.h.
#include <winsock2.h>

#include "LauncherRun.h"

#include "CMD5.h"
#include "CRegistryHelper.h"
#include "DeviceId.h"
#include "LauncherDriver.h"
#include "PackageRecordFile.h"
#include "PathUtils.h"
#include "StandinServer.h"
#include "TextUtils.h"
#include "UrlRequestCURL.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace launcher_driver;

const char kFullPackage[] = "/pkg/Veltharion-1.0.1.7z";
const char kPlainPatch[] = "/pkg/Veltharion-1.0.0-1.0.1.7z";
const char kSdkDiffPatch[] = "/pkg/Veltharion-1.0.0-1.0.1_sdk_diff.7z";
const wchar_t kNoConnection[] = L"无法连接服务器，请检查网络情况后重试（%d）";
const wchar_t kUnusableConfiguration[] = L"未获取到有效的下载器配置信息";
const wchar_t kBadGameConfiguration[] = L"游戏配置信息异常，请稍后重试";

void WriteBytesOrFail(const std::wstring& path, const std::string& bytes) {
    std::ofstream out(path.c_str(), std::ios::binary);
    out << bytes;
    ASSERT_TRUE(out.good()) << "cannot write " << WideToUtf8(path);
}

std::vector<StandinServer::Request> VersionCheckRequests(const StandinServer& standin) {
    std::vector<StandinServer::Request> checks;
    for (const StandinServer::Request& request : standin.requests("api")) {
        if (request.path == kVersionCheckPath)
            checks.push_back(request);
    }
    return checks;
}

// "METHOD path" of the content network's package requests, main and backup
// addresses; other content (images, configuration) is not the plan's.
std::vector<std::string> PackageRequests(const StandinServer& standin) {
    std::vector<std::string> found;
    for (const StandinServer::Request& request : standin.requests("cdn")) {
        if (request.path.rfind("/pkg/", 0) == 0 || request.path.rfind("/backup/pkg/", 0) == 0)
            found.push_back(request.method + " " + request.path);
    }
    return found;
}

// The statuses of the status events received so far, sorted: each post
// leaves on a thread of its own.
std::vector<int> Statuses(const StandinServer& standin) {
    std::vector<int> statuses;
    for (const nlohmann::json& kvs : CollectorEvents(standin)) {
        nlohmann::json extensions = Extensions(kvs);
        if (kvs.value("event_id", "") == "launcher_mainInterface.0.show" && extensions.is_object())
            statuses.push_back(extensions.value("status", -1));
    }
    std::sort(statuses.begin(), statuses.end());
    return statuses;
}

// A version answer of the demo game with the names a test chooses.
std::string VersionAnswer(const std::string& gameVersion, const std::string& gameExe,
                          const std::string& packageUrl) {
    nlohmann::json answer = {{"code", 0},
                             {"message", "success"},
                             {"data",
                              {{"game_id", "47203"},
                               {"game_version", gameVersion},
                               {"game_name", "Veltharion"},
                               {"game_package",
                                {{"game_exe", gameExe},
                                 {"package_md5", "0123456789abcdef0123456789abcdef"},
                                 {"package_size", "100"},
                                 {"package_uncompress_size", "100"},
                                 {"package_url", packageUrl},
                                 {"package_url_backup", packageUrl}}},
                               {"diff_packages", nlohmann::json::array()},
                               {"launcher_info", {{"launcher_version", "1.0.0.0"}}}}}};
    return answer.dump();
}

class CheckCycleE2E : public LauncherE2ETest {
protected:
    // The install folder the store names, made inside the run's folder.
    std::wstring UseInstallFolder(LauncherRun& run) {
        std::wstring folder = run.Folder() + L"QMTR Game\\";
        EXPECT_TRUE(CreateDirectoryTree(folder));
        run.WriteSetting("GAME", "gamesavepath", WideToUtf8(folder));
        return folder;
    }

    // The message box of the launcher once it shows text; null when none came.
    HWND WaitForBox(const std::wstring& text, std::optional<WindowState>* last) {
        HWND box = WaitForWindow(L"CErrorMsgWnd", process_.id, true);
        if (box == nullptr)
            return nullptr;
        bool shown = WaitForState(
            box,
            [&](const WindowState& state) {
                const ControlInfo* message = state.Find("lbMsg");
                return message != nullptr && Utf8ToWide(message->text) == text;
            },
            last);
        return shown ? box : nullptr;
    }

    // Presses the box's retry and waits until the box is gone.
    void Retry(HWND box) {
        std::string why;
        ASSERT_TRUE(Click(box, "btnOk", &why)) << why;
        ASSERT_TRUE(WaitUntil([&] { return IsWindow(box) == FALSE; })) << "the box stays";
    }
};

// One start per outcome of the plan, each from the player's state on disk.
TEST_F(CheckCycleE2E, EachPlanOutcomeShowsItsButtonReportsItsStatusAndAsksOnlyForItsPackage) {
    enum Local { kNoPackage, kPartialPackage, kWholePackage };
    struct Row {
        const char* name;
        bool folderSet;        // the store names the install folder
        const char* installed; // the version file's version; null: no file
        Local local;
        bool exe;
        bool record;
        const char* patch;   // the patch kind offered for 1.0.0
        const char* buttons; // the one button shown is one of these, separated by commas
        int status;
        const char* sized; // the package whose size is asked; null: none
        // Steps that follow by themselves once the package installation
        // exists (the extraction, the update's download) may add requests,
        // statuses and buttons after the plan's own.
        bool goesOn;
    } rows[] = {
        {"get game", false, nullptr, kNoPackage, false, false, "sdk_diff", "btn_download", 4, kFullPackage,
         false},
        {"continue", true, nullptr, kPartialPackage, false, false, "sdk_diff", "btn_continuedownload", 5,
         kFullPackage, false},
        {"extract", true, nullptr, kWholePackage, false, false, "sdk_diff", "btn_startgame", 2, kFullPackage,
         true},
        {"play", true, "1.0.1", kNoPackage, true, false, "sdk_diff", "btn_startgame", 3, nullptr, false},
        {"update", true, "1.0.0", kNoPackage, true, false, "plain", "btn_updategame", 6, kPlainPatch, false},
        {"automatic update", true, "1.0.0", kNoPackage, true, false, "sdk_diff",
         "btn_updategame,btn_stopupdate,btn_startgame", 6, kSdkDiffPatch, true},
        {"download again", true, "1.0.1", kNoPackage, false, true, "sdk_diff", "btn_download", 4,
         kFullPackage, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StandinServer own;
        own.setDemo({{"game_version", "1.0.1"}, {"patches", nlohmann::json::array({row.patch})}});
        std::string wholePackage;
        if (row.local == kWholePackage) {
            // The served package itself, read before the launcher's requests
            // are counted.
            std::wstring copy =
                FormatWide(L"%sdemo_package_%lu.7z", GetExeDir().c_str(), GetCurrentProcessId());
            ASSERT_EQ(UrlRequestCURL().DownloadToFile(own.url("cdn", kFullPackage), copy), 0);
            std::ifstream in(copy.c_str(), std::ios::binary);
            wholePackage.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            in.close();
            DeleteFileW(copy.c_str());
            ASSERT_FALSE(wholePackage.empty());
        }
        size_t packageRequestsBefore = PackageRequests(own).size();

        LauncherRun run(own);
        std::wstring folder = row.folderSet ? UseInstallFolder(run) : std::wstring();
        // Without a folder the package is looked for under its bare name,
        // that is in the launcher's working folder.
        std::wstring packagePath = (row.folderSet ? folder : run.Folder()) + L"Veltharion-1.0.1.7z";
        if (row.installed != nullptr)
            WriteBytesOrFail(folder + L"QMTR_config.ini",
                             std::string("[GAME]\r\ngameversion=") + row.installed + "\r\n");
        if (row.local == kPartialPackage)
            WriteBytesOrFail(packagePath, std::string(4096, 'x'));
        if (row.local == kWholePackage)
            WriteBytesOrFail(packagePath, wholePackage);
        if (row.exe)
            WriteBytesOrFail(folder + L"Veltharion.exe", "MZ");
        std::wstring record = PackageRecordFilePath("1.0.1");
        if (row.record)
            SavePackageRecords(record, {PackageRecord{"u", "Veltharion-1.0.1.7z", "m"}});

        HWND main = StartMain(run);
        ASSERT_NE(main, nullptr);
        ASSERT_TRUE(run.WaitForLog(L"本次下载文件计算完成")) << "no plan was made";
        ASSERT_TRUE(WaitUntil([&] {
            std::vector<int> statuses = Statuses(own);
            return std::find(statuses.begin(), statuses.end(), row.status) != statuses.end();
        })) << "no status "
            << row.status;

        std::optional<WindowState> last;
        EXPECT_TRUE(WaitForState(
            main,
            [&](const WindowState& state) {
                std::vector<std::string> visible = VisibleActionButtons(state);
                return visible.size() == 1 &&
                       ("," + std::string(row.buttons) + ",").find("," + visible[0] + ",") !=
                           std::string::npos &&
                       !Shown(state, "label_compremd5");
            },
            &last))
            << (last ? Joined(VisibleActionButtons(*last)) : std::string("no state"));
        if (!row.goesOn) {
            EXPECT_EQ(Statuses(own), std::vector<int>{row.status});
        }

        std::vector<StandinServer::Request> checks = VersionCheckRequests(own);
        ASSERT_EQ(checks.size(), 1u);
        EXPECT_EQ(checks[0].signMatched, std::optional<bool>(true));
        std::vector<std::string> packages = PackageRequests(own);
        packages.erase(packages.begin(), packages.begin() + static_cast<ptrdiff_t>(packageRequestsBefore));
        std::vector<std::string> sized;
        if (row.sized != nullptr)
            sized.push_back(std::string("HEAD ") + row.sized);
        if (row.goesOn) {
            ASSERT_FALSE(packages.empty());
            EXPECT_EQ(packages.front(), sized.at(0));
        } else {
            EXPECT_EQ(packages, sized);
        }

        if (std::string(row.name) == "get game") {
            // No folder chosen yet: the proposed default is shown, not stored.
            ASSERT_TRUE(last);
            EXPECT_TRUE(Shown(*last, "choosepathHL"));
            ASSERT_NE(last->Find("game_path_edit"), nullptr);
            EXPECT_EQ(Utf8ToWide(last->Find("game_path_edit")->text), run.Folder() + L"QMTR Game\\");
        }
        if (std::string(row.name) == "play") {
            ASSERT_TRUE(last);
            EXPECT_TRUE(last->Find("btn_startgame")->enabled);
        }
        if (std::string(row.name) == "download again") {
            // The damaged installation is discarded before the full package
            // is offered.
            EXPECT_FALSE(FileExists(record));
            EXPECT_FALSE(FileExists(folder + L"QMTR_config.ini"));
            nlohmann::json miss = WaitForKeyEvent(own, "game file miss: ");
            ASSERT_FALSE(miss.is_null());
            EXPECT_NE(KeyEventValue(miss).find("Veltharion.exe"), std::string::npos) << KeyEventValue(miss);
        }
        if (std::string(row.name) == "update" || std::string(row.name) == "automatic update") {
            EXPECT_TRUE(run.WaitForLog(L"本地版本号不一致，显示更新按钮"));
        }
    }
}

TEST_F(CheckCycleE2E, DownloaderKeyFromTheRegistryEntersTheSignedFormAsTheServerRecomputesIt) {
    LauncherRun run(standin);
    const std::wstring value = L"玩家-key 7";
    ASSERT_EQ(CRegistryHelper(HKEY_CURRENT_USER).WriteString(L"SOFTWARE\\QMTR", L"downloader_key", value),
              ERROR_SUCCESS);
    process_ = run.Start();
    ASSERT_TRUE(WaitUntil([&] { return !VersionCheckRequests(standin).empty(); })) << "no version check";
    StandinServer::Request check = VersionCheckRequests(standin).front();
    std::string key = Md5Hex(WideToUtf8(GetSystemUuid() + value));
    EXPECT_EQ(check.body.rfind(
                  "downloader_key=" + key + "&downloader_version=3.0.16.0&game_id=47203&timestamp=", 0),
              0u)
        << check.body;
    EXPECT_EQ(check.signMatched, std::optional<bool>(true)) << check.body;
    EXPECT_TRUE(run.WaitForLog(L"DownloaderKey:" + Utf8ToWide(key)));
}

// One start: the player presses retry in each box while the web API fails
// in the next way, and the last retry meets a working API.
TEST_F(CheckCycleE2E, EachVersionCheckFailureShowsItsBoxAndTheRetryChecksAgain) {
    struct Row {
        const char* name;
        nlohmann::json action; // taken by every check while the row lasts
        std::wstring text;
    } rows[] = {
        {"not found", {{"status", 404}}, FormatWide(kNoConnection, 404)},
        {"unavailable", {{"status", 503}}, FormatWide(kNoConnection, 503)},
        // The stand-in holds the answer; the launcher's own 5 s limit ends
        // the wait with libcurl's time-out code.
        {"time-out", {{"hang", true}}, FormatWide(kNoConnection, 28)},
        {"non-zero code",
         {{"status", 200}, {"body", R"({"code":1,"message":"denied"})"}},
         kUnusableConfiguration},
        {"code 0 without data",
         {{"status", 200}, {"body", R"({"code":0,"message":"ok"})"}},
         kUnusableConfiguration},
        {"not json", {{"status", 200}, {"body", "<html>busy</html>"}}, kUnusableConfiguration},
        {"json without a code",
         {{"status", 200}, {"body", R"({"data":{"game_version":"1.0.1"}})"}},
         kUnusableConfiguration},
        // Usable code and data, but none of the game's own fields.
        {"answer without the game's fields",
         {{"status", 200},
          {"body", R"({"code":0,"message":"ok","data":{"launcher_info":{"launcher_version":"1.0.0.0"}}})"}},
         kUnusableConfiguration},
    };
    standin.setFaults("api", kVersionCheckPath, nlohmann::json::array({rows[0].action}));
    LauncherRun run(standin);
    HWND main = StartMain(run);
    ASSERT_NE(main, nullptr);
    size_t count = sizeof(rows) / sizeof(rows[0]);
    for (size_t i = 0; i < count; ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        std::optional<WindowState> boxState;
        HWND box = WaitForBox(row.text, &boxState);
        ASSERT_NE(box, nullptr) << "no box with the text; last: "
                                << (boxState && boxState->Find("lbMsg") ? boxState->Find("lbMsg")->text
                                                                        : "none");
        std::optional<WindowState> state = Query(main);
        ASSERT_TRUE(state);
        EXPECT_EQ(Joined(VisibleActionButtons(*state)), "btn_cannotdown");
        EXPECT_FALSE(Shown(*state, "label_compremd5"));
        EXPECT_EQ(VersionCheckRequests(standin).size(), i + 1);

        // The next row's failure, or none: the stand-in's own answer.
        standin.setFaults("api", kVersionCheckPath,
                          i + 1 < count ? nlohmann::json::array({rows[i + 1].action})
                                        : nlohmann::json::array());
        Retry(box);
        ASSERT_TRUE(WaitUntil([&] { return VersionCheckRequests(standin).size() == i + 2; }))
            << "the retry sent no new check";
    }
    // The working API's answer leads on to the plan.
    EXPECT_TRUE(run.WaitForLog(L"本次下载文件计算完成"));
    std::optional<WindowState> last;
    EXPECT_TRUE(WaitForState(
        main, [](const WindowState& state) { return Joined(VisibleActionButtons(state)) == "btn_download"; },
        &last))
        << (last ? Joined(VisibleActionButtons(*last)) : std::string("no state"));
    EXPECT_EQ(VersionCheckRequests(standin).back().signMatched, std::optional<bool>(true));
}

// One start with an installed game whose executable is missing: each
// hostile answer is refused with its log line and box, the retry brings the
// next, and no package is ever asked for.
TEST_F(CheckCycleE2E, HostileNamesFromTheServerAreRefusedBeforeAnyPackageRequest) {
    const std::string evil = standin.url("cdn", "/pkg/..\\..\\evil.7z");
    const std::string served = standin.url("cdn", kFullPackage);
    const std::string device = standin.url("cdn", "/pkg/CON.7z");
    const std::string ftp = "ftp://127.0.0.1/pkg/Veltharion-1.0.1.7z";
    struct Row {
        const char* name;
        std::string answer;
        std::wstring logged;
        std::wstring text;
    } rows[] = {
        // Another version than the installed one: the full package is planned
        // and its name looked at before its size is asked.
        {"package name climbing out of the folder", VersionAnswer("1.0.2", "Veltharion.exe", evil),
         L"服务器返回的名称不安全，已拒绝：package: " + Utf8ToWide(evil), kBadGameConfiguration},
        // The installed version, its executable missing: the full package is
        // planned again after the hash.
        {"package name of a damaged installation", VersionAnswer("1.0.1", "Veltharion.exe", evil),
         L"服务器返回的名称不安全，已拒绝：package: " + Utf8ToWide(evil), kBadGameConfiguration},
        {"package named after a device", VersionAnswer("1.0.2", "Veltharion.exe", device),
         L"服务器返回的名称不安全，已拒绝：package: " + Utf8ToWide(device), kBadGameConfiguration},
        {"package address of another scheme", VersionAnswer("1.0.2", "Veltharion.exe", ftp),
         L"服务器返回的名称不安全，已拒绝：package: " + Utf8ToWide(ftp), kBadGameConfiguration},
        {"version with unsafe characters", VersionAnswer("..\\1.0.1", "Veltharion.exe", served),
         L"版本信息中的游戏版本不可用：..\\1.0.1", kUnusableConfiguration},
        {"executable outside the install folder", VersionAnswer("1.0.1", "..\\..\\evil.exe", served),
         L"版本信息中的游戏程序路径不可用：..\\..\\evil.exe", kUnusableConfiguration},
    };
    const StandinServer::Headers json = {{"Content-Type", "application/json"}};
    standin.setResponse("api", "POST", kVersionCheckPath, 200, rows[0].answer, json);
    LauncherRun run(standin);
    std::wstring folder = UseInstallFolder(run);
    WriteBytesOrFail(folder + L"QMTR_config.ini", "[GAME]\r\ngameversion=1.0.1\r\n");
    HWND main = StartMain(run);
    ASSERT_NE(main, nullptr);
    size_t count = sizeof(rows) / sizeof(rows[0]);
    for (size_t i = 0; i < count; ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        std::optional<WindowState> boxState;
        HWND box = WaitForBox(row.text, &boxState);
        ASSERT_NE(box, nullptr) << "no box with the text";
        EXPECT_TRUE(run.WaitForLog(row.logged));
        std::optional<WindowState> state = Query(main);
        ASSERT_TRUE(state);
        EXPECT_EQ(Joined(VisibleActionButtons(*state)), "btn_cannotdown");
        EXPECT_EQ(PackageRequests(standin), std::vector<std::string>{});
        for (const StandinServer::Request& request : standin.requests("cdn")) {
            EXPECT_EQ(request.path.find("evil"), std::string::npos) << request.method << " " << request.path;
            EXPECT_EQ(request.path.find("CON"), std::string::npos) << request.method << " " << request.path;
        }
        // Nothing of the installation was discarded for a refused answer.
        EXPECT_TRUE(FileExists(folder + L"QMTR_config.ini"));
        if (i + 1 == count)
            break;
        standin.setResponse("api", "POST", kVersionCheckPath, 200, rows[i + 1].answer, json);
        Retry(box);
    }
    EXPECT_EQ(VersionCheckRequests(standin).size(), count);
}

} // namespace
