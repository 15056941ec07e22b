// The real launcher starting the demo game: the start from the install
// folder, the hide to the tray and the watch until the game ends, the check
// after the game, the failures' boxes, the VC++ runtime prompts in front of
// the start and the game-update prompt after it.
#include "LauncherRun.h"

#include "LauncherDriver.h"
#include "PathUtils.h"
#include "StandinServer.h"
#include "TextUtils.h"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace launcher_driver;
using Clock = std::chrono::steady_clock;

const char kVersionCheckPath[] = "/api/pcg/config/pkgVerCheck/v2";
const char kVcConfigPath[] = "/tool/pcgame/vc_redist_config.json";
const char kGameStartEvents[][64] = {
    "launcher_mainInterface.game_start.click", "launcher_mainInterface.create_process.api",
    "launcher_mainInterface.game_process_result.api", "launcher_mainInterface.game_process_close.api"};

using Version = std::array<int, 4>;

// The file version of a runtime file of the system folder; zeros when it has
// none.
Version SystemFileVersion(const wchar_t* name) {
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    std::wstring path = std::wstring(system) + L"\\" + name;
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    std::vector<BYTE> data(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, data.data()) ||
        !VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) || info == nullptr)
        return Version{};
    return Version{HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS),
                   HIWORD(info->dwFileVersionLS), LOWORD(info->dwFileVersionLS)};
}

// The versions the prefix's runtime satisfies (the older of its two files)
// and one that both files are below.
Version SatisfiedVersion() {
    return std::min(SystemFileVersion(L"vcruntime140.dll"), SystemFileVersion(L"vcruntime140_1.dll"));
}
Version UnsatisfiedVersion() {
    Version newer =
        std::max(SystemFileVersion(L"vcruntime140.dll"), SystemFileVersion(L"vcruntime140_1.dll"));
    newer[3] += 1;
    return newer;
}

std::string VersionText(const Version& v) {
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
           std::to_string(v[3]);
}

std::string DefaultConf() {
    wchar_t documents[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents);
    return ReadFileBytes(std::wstring(documents) + L"\\QMTR\\default.conf");
}

size_t VersionChecks(const StandinServer& standin) {
    size_t count = 0;
    for (const StandinServer::Request& request : standin.requests("api"))
        count += request.path == kVersionCheckPath ? 1 : 0;
    return count;
}

std::vector<nlohmann::json> EventsNamed(const StandinServer& standin, const std::string& eventId) {
    std::vector<nlohmann::json> found;
    for (const nlohmann::json& kvs : CollectorEvents(standin)) {
        if (kvs.value("event_id", "") == eventId)
            found.push_back(kvs);
    }
    return found;
}

// The demo game's window of a recorded start; null when none came.
HWND GameWindow(const nlohmann::json& start) {
    return WaitForWindow(L"VeltharionDemoGame", start.value("process_id", 0u), true);
}

bool Enabled(const WindowState& state, const char* name) {
    const ControlInfo* control = state.Find(name);
    return control != nullptr && control->enabled;
}

struct VcBlock {
    int vcSwitch = 0;
    Version version{};
    std::string downloadUrl;
};

class GameStartE2E : public LauncherE2ETest {
protected:
    // The VC block the cloud configuration serves; a switch of 0 keeps the
    // check out of a test about the game itself.
    void ServeVcBlock(const VcBlock& vc) {
        vcUrl_ =
            vc.downloadUrl.empty() ? standin.url("cdn", "/tool/pcgame/VC_redist.x64.exe") : vc.downloadUrl;
        nlohmann::json document = {{"VC_redist",
                                    {{{"gameId", 47203},
                                      {"switch", vc.vcSwitch},
                                      {"version1", vc.version[0]},
                                      {"version2", vc.version[1]},
                                      {"version3", vc.version[2]},
                                      {"version4", vc.version[3]},
                                      {"download_url", vcUrl_}}}}};
        standin.setResponse("cdn", "GET", kVcConfigPath, 200, document.dump(),
                            {{"Content-Type", "application/json"}});
    }

    // The installed demo game of the served version; starts the launcher
    // and waits for the enabled play button and the stored VC block.
    HWND StartInstalled(LauncherRun& run, const VcBlock& vc = VcBlock{}) {
        ServeVcBlock(vc);
        standin.setDemo({{"game_version", "1.0.1"}, {"patches", nlohmann::json::array()}});
        game_ = run.InstallDemoGame("1.0.1") + L"Veltharion.exe";
        HWND main = StartMain(run);
        if (main == nullptr)
            return nullptr;
        EXPECT_TRUE(WaitForState(main, [](const WindowState& state) {
            return Shown(state, "btn_startgame") && Enabled(state, "btn_startgame");
        })) << "no play button";
        EXPECT_TRUE(WaitUntil([&] {
            return DefaultConf().find("download_url=" + vcUrl_) != std::string::npos;
        })) << "the VC block was not stored";
        return main;
    }

    std::vector<nlohmann::json> GameStarts() const { return LauncherRun::DemoStarts(game_); }

    // Waits for the count-th start of the game and returns it.
    nlohmann::json WaitForGameStart(size_t count) {
        nlohmann::json start;
        WaitUntil([&] {
            std::vector<nlohmann::json> starts = GameStarts();
            if (starts.size() < count)
                return false;
            start = starts[count - 1];
            return true;
        });
        return start;
    }

    void EndGame(const nlohmann::json& start) {
        HWND window = GameWindow(start);
        ASSERT_NE(window, nullptr) << "the game shows no window";
        PostMessageW(window, WM_CLOSE, 0, 0);
    }

    std::wstring game_;
    std::string vcUrl_;
};

TEST_F(GameStartE2E, PlayStartsTheGameHidesToTheTrayAndComesBackWithANewCheckWhenItEnds) {
    LauncherRun run(standin);
    HWND main = StartInstalled(run);
    ASSERT_NE(main, nullptr);
    size_t checksBefore = VersionChecks(standin);

    Clock::time_point clicked = Clock::now();
    std::string why;
    ASSERT_TRUE(Click(main, "btn_startgame", &why)) << why;
    nlohmann::json start = WaitForGameStart(1);
    ASSERT_TRUE(start.is_object()) << "the game did not start";
    EXPECT_EQ(Utf8ToWide(start.value("exe_path", "")), game_);
    EXPECT_EQ(start.value("game_version", ""), "1.0.1");
    // No current folder given: the game runs in the launcher's.
    EXPECT_EQ(Utf8ToWide(start.value("working_folder", "")) + L"\\", run.Folder());

    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(main) == FALSE; })) << "the window stays";
    EXPECT_TRUE(WaitForState(main, [](const WindowState& state) { return Enabled(state, "btn_startgame"); }))
        << "the start button did not come back";
    EXPECT_GE(Clock::now() - clicked, std::chrono::milliseconds(1000));
    EXPECT_FALSE(IsWindowVisible(main)) << "the window came back while the game runs";

    EndGame(start);
    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(main) != FALSE; })) << "the window did not come back";
    EXPECT_TRUE(run.WaitForLog(L"游戏已经退出，没有剩余游戏进程，执行自动更新检测"));
    EXPECT_TRUE(WaitUntil([&] { return VersionChecks(standin) > checksBefore; })) << "no new check";

    ASSERT_FALSE(WaitForEvent(standin, kGameStartEvents[3]).is_null());
    std::set<std::string> clickIds;
    for (const char* eventId : kGameStartEvents) {
        std::vector<nlohmann::json> events = EventsNamed(standin, eventId);
        ASSERT_EQ(events.size(), 1u) << eventId;
        nlohmann::json extensions = Extensions(events[0]);
        clickIds.insert(extensions.value("click_id", ""));
        if (std::string(eventId) == kGameStartEvents[2]) {
            EXPECT_EQ(extensions.value("result", false), true);
        }
        if (std::string(eventId) == kGameStartEvents[0]) {
            EXPECT_EQ(extensions.value("auto_start", true), false);
        }
    }
    ASSERT_EQ(clickIds.size(), 1u);
    EXPECT_EQ(clickIds.begin()->size(), 32u);
}

// Only the exact "true" brings the window back with a new check.
TEST_F(GameStartE2E, OtherStartAfterGameValuesLeaveTheLauncherInTheTrayWithoutACheck) {
    for (const char* value : {"True", "1"}) {
        SCOPED_TRACE(value);
        LauncherRun run(standin);
        run.WriteSetting("SETTING", "start_after_game", value);
        HWND main = StartInstalled(run);
        ASSERT_NE(main, nullptr);
        size_t closesBefore = EventsNamed(standin, kGameStartEvents[3]).size();
        ASSERT_TRUE(Click(main, "btn_startgame"));
        nlohmann::json start = WaitForGameStart(1);
        ASSERT_TRUE(start.is_object());
        ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(main) == FALSE; }));
        size_t checksBefore = VersionChecks(standin);
        EndGame(start);
        ASSERT_TRUE(
            WaitUntil([&] { return EventsNamed(standin, kGameStartEvents[3]).size() > closesBefore; }));
        ASSERT_TRUE(run.WaitForLog(L"游戏进程退出"));
        // The window handles the watch's hand-over before it answers this.
        ASSERT_TRUE(Query(main).has_value());
        EXPECT_FALSE(IsWindowVisible(main));
        EXPECT_EQ(VersionChecks(standin), checksBefore);
        EXPECT_EQ(run.Log().find(L"执行自动更新检测"), std::wstring::npos);
    }
}

} // namespace

namespace {

constexpr UINT kTrayNotify = WM_USER + 1;

bool Running(const nlohmann::json& start) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, start.value("process_id", 0u));
    if (process == nullptr)
        return false;
    bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

// The launcher's box once it shows; null when none came.
HWND WaitForBoxText(DWORD processId, std::wstring* text) {
    HWND box = WaitForWindow(L"CErrorMsgWnd", processId, true);
    if (box == nullptr)
        return nullptr;
    std::optional<WindowState> last;
    WaitForState(
        box,
        [](const WindowState& state) {
            const ControlInfo* message = state.Find("lbMsg");
            return message != nullptr && !message->text.empty();
        },
        &last);
    if (last && last->Find("lbMsg") != nullptr)
        *text = Utf8ToWide(last->Find("lbMsg")->text);
    return box;
}

TEST_F(GameStartE2E, ASecondGameStillRunningSuppressesTheCheckAfterTheFirstEnds) {
    LauncherRun run(standin);
    HWND main = StartInstalled(run);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(Click(main, "btn_startgame"));
    nlohmann::json first = WaitForGameStart(1);
    ASSERT_TRUE(first.is_object());
    ASSERT_TRUE(WaitForState(main, [](const WindowState& state) { return Enabled(state, "btn_startgame"); }));
    // The tray icon's click brings the window back while the game runs.
    ASSERT_TRUE(PostMessageW(main, kTrayNotify, 0, WM_LBUTTONUP));
    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(main) != FALSE; }));
    ASSERT_TRUE(Click(main, "btn_startgame"));
    nlohmann::json second = WaitForGameStart(2);
    ASSERT_TRUE(second.is_object());
    ASSERT_NE(first.value("process_id", 0u), second.value("process_id", 0u));
    ASSERT_TRUE(WaitForState(main, [](const WindowState& state) { return Enabled(state, "btn_startgame"); }));
    size_t checksBefore = VersionChecks(standin);

    EndGame(first);
    EXPECT_TRUE(run.WaitForLog(L"游戏已经退出，但是还存在其他游戏进程"));
    EXPECT_EQ(run.Log().find(L"执行自动更新检测"), std::wstring::npos);
    EXPECT_EQ(VersionChecks(standin), checksBefore);

    EndGame(second);
    EXPECT_TRUE(run.WaitForLog(L"游戏已经退出，没有剩余游戏进程，执行自动更新检测"));
    EXPECT_TRUE(WaitUntil([&] { return VersionChecks(standin) > checksBefore; }));
    std::set<std::string> clickIds;
    for (const nlohmann::json& kvs : EventsNamed(standin, kGameStartEvents[0]))
        clickIds.insert(Extensions(kvs).value("click_id", ""));
    EXPECT_EQ(clickIds.size(), 2u) << "each start has its own click id";
}

TEST_F(GameStartE2E, MissingExecutableShowsItsBoxAndStartsNothing) {
    LauncherRun run(standin);
    HWND main = StartInstalled(run);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(DeleteFileW(game_.c_str()));
    ASSERT_TRUE(Click(main, "btn_startgame"));
    std::wstring text;
    ASSERT_NE(WaitForBoxText(process_.id, &text), nullptr);
    EXPECT_EQ(text, game_ + L" \r\n游戏启动程序文件不存在,请检查是否已被删除");
    EXPECT_TRUE(IsWindowVisible(main));
    EXPECT_FALSE(WaitForEvent(standin, kGameStartEvents[0]).is_null());
    EXPECT_TRUE(EventsNamed(standin, kGameStartEvents[1]).empty());
    EXPECT_TRUE(EventsNamed(standin, kGameStartEvents[2]).empty());
}

TEST_F(GameStartE2E, ExecutableThatCannotBeStartedShowsTheErrorCode) {
    LauncherRun run(standin);
    HWND main = StartInstalled(run);
    ASSERT_NE(main, nullptr);
    {
        std::ofstream out(game_.c_str(), std::ios::binary | std::ios::trunc);
        out << "these bytes are no program";
    }
    ASSERT_TRUE(Click(main, "btn_startgame"));
    std::wstring text;
    ASSERT_NE(WaitForBoxText(process_.id, &text), nullptr);
    std::wstring prefix = game_ + L" 启动失败，错误码:";
    ASSERT_EQ(text.substr(0, prefix.size()), prefix) << WideToUtf8(text);
    std::wstring code = text.substr(prefix.size());
    EXPECT_FALSE(code.empty());
    EXPECT_EQ(code.find_first_not_of(L"0123456789"), std::wstring::npos);
    EXPECT_NE(code, L"0");
    nlohmann::json result = WaitForEvent(standin, kGameStartEvents[2]);
    ASSERT_FALSE(result.is_null());
    EXPECT_EQ(Extensions(result).value("result", true), false);
    EXPECT_TRUE(IsWindowVisible(main));
}

// The watch lets the launcher end at once; the game goes on.
TEST_F(GameStartE2E, ClosingTheLauncherWhileTheGameRunsEndsTheLauncherAndLeavesTheGame) {
    LauncherRun run(standin);
    HWND main = StartInstalled(run);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(Click(main, "btn_startgame"));
    nlohmann::json start = WaitForGameStart(1);
    ASSERT_TRUE(start.is_object());
    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(main) == FALSE; }));
    Clock::time_point closed = Clock::now();
    ASSERT_TRUE(PostMessageW(main, WM_CLOSE, 0, 0));
    EXPECT_EQ(run.WaitForExit(process_), 0u);
    EXPECT_LT(Clock::now() - closed, std::chrono::seconds(10));
    EXPECT_TRUE(Running(start)) << "the game ended with the launcher";
}

} // namespace
