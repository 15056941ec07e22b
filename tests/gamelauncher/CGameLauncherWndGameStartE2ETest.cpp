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

#include <algorithm>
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

// The path on the "cdn" host at which ServeVcBlock answers the VC configuration; the launcher's
// stored download_url, which StartInstalled polls for, comes from this answer.
const char kVcConfigPath[] = "/tool/pcgame/vc_redist_config.json";
// The four events of one play click, in order: the click, the process creation, the process result
// and the process close. The tests use their indices: 2 carries "result" and 3 is the last to
// arrive. Each id fits the 64-character width with its terminator.
const char kGameStartEvents[][64] = {
    "launcher_mainInterface.game_start.click", "launcher_mainInterface.create_process.api",
    "launcher_mainInterface.game_process_result.api", "launcher_mainInterface.game_process_close.api"};

using Version = std::array<int, 4>;

// The runtime the tests give the launcher's check: both files are copies of
// the launcher program, so their version is the launcher's file version.
Version RuntimeVersion() {
    // The launcher program in GetExeDir(); StartInstalled copies this same file as both runtime
    // files, so its version is the one the check reads.
    std::wstring path = GetExeDir() + L"VeltharionLauncher.exe";
    DWORD ignored = 0;
    // Returns 0 when the file has no version resource, and size is tested first below, so
    // GetFileVersionInfoW never gets an empty buffer.
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    std::vector<BYTE> data(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, data.data()) ||
        !VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) || info == nullptr)
        return Version{};
    // The fixed info packs four 16-bit parts into two DWORDs: an MS of 0x00020003 and an LS of
    // 0x00040005 give {2, 3, 4, 5}.
    return Version{HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS),
                   HIWORD(info->dwFileVersionLS), LOWORD(info->dwFileVersionLS)};
}

// Equal to the files' own version, so the check finds nothing older and no prompt shows.
Version SatisfiedVersion() {
    return RuntimeVersion();
}
Version UnsatisfiedVersion() {
    Version newer = RuntimeVersion();
    // One step up in the last part makes the configured version newer than both files: {2, 3, 4,
    // 5} becomes {2, 3, 4, 6}, and the runtime counts as older.
    newer[3] += 1;
    return newer;
}

std::string VersionText(const Version& v) {
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
           std::to_string(v[3]);
}

// The launcher's settings file under the user's Documents folder; StartInstalled polls it for the
// stored VC address, and the refuse row reads its [VC_REDIST] section.
std::string DefaultConf() {
    wchar_t documents[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents);
    return ReadFileBytes(std::wstring(documents) + L"\\QMTR\\default.conf");
}

// Counts the version-check requests on the "api" host. Tests take the count before a step and
// compare it after, since earlier checks from startup and from earlier loop rows stay recorded.
size_t VersionCheckCount(const StandinServer& standin) {
    size_t count = 0;
    for (const StandinServer::Request& request : standin.requests("api"))
        count += request.path == kVersionCheckPath ? 1 : 0;
    return count;
}

// A missing event_id reads as "", so it never matches a real id. Results keep arrival order, so
// back() is the newest.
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
    // A start without "process_id" looks for process 0.
    return WaitForWindow(L"VeltharionDemoGame", start.value("process_id", 0u), true);
}

bool Enabled(const WindowState& state, const char* name) {
    const ControlInfo* control = state.Find(name);
    // A control the state lacks counts as disabled.
    return control != nullptr && control->enabled;
}

struct VcBlock {
    int vcSwitch = 0;
    Version version{};
    std::string downloadUrl;
};

// Shares the game's path and the served VC address between its helpers. game_ is set by
// StartInstalled, or by a test directly, and GameStarts, WaitForGameStart and EndGame all read it,
// so it must be set before any of them run.
class GameStartE2E : public LauncherE2ETest {
protected:
    // The VC block the cloud configuration serves; a switch of 0 keeps the
    // check out of a test about the game itself.
    void ServeVcBlock(const VcBlock& vc) {
        // Kept in vcUrl_ because StartInstalled waits to see exactly this address in default.conf.
        vcUrl_ =
            vc.downloadUrl.empty() ? standin.url("cdn", "/tool/pcgame/VC_redist.x64.exe") : vc.downloadUrl;
        // The inner triple braces make "VC_redist" an array holding one object, with the four
        // version parts as separate fields.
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
        // The served version equals the installed one and there are no patches, so nothing is
        // offered for update and the play button is the one that ends up enabled.
        standin.setDemo({{"game_version", "1.0.1"}, {"patches", nlohmann::json::array()}});
        // InstallDemoGame's folder evidently ends in a separator, since the program name is
        // appended directly.
        game_ = run.InstallDemoGame("1.0.1") + L"Veltharion.exe";
        std::wstring runtime = run.Folder() + L"system";
        // A failure because the folder already exists is ignored; the copies below overwrite, as
        // FALSE for bFailIfExists allows.
        CreateDirectoryW(runtime.c_str(), nullptr);
        for (const wchar_t* name : {L"\\runtime_a.dll", L"\\runtime_b.dll"})
            EXPECT_TRUE(CopyFileW((GetExeDir() + L"VeltharionLauncher.exe").c_str(), (runtime + name).c_str(),
                                  FALSE));
        // Wine answers the version of its built-in runtime for the runtime's
        // own names, so the files the check reads are named apart.
        run.SetVariable(L"VELTHARION_TEST_VC_RUNTIME_FILES",
                        runtime + L"\\runtime_a.dll|" + runtime + L"\\runtime_b.dll");
        HWND main = StartMain(run);
        // Callers ASSERT_NE on the result, so a missing main window ends the test there.
        if (main == nullptr)
            return nullptr;
        // EXPECT rather than ASSERT: a timeout is reported but the main window is still returned.
        EXPECT_TRUE(WaitForState(main, [](const WindowState& state) {
            return Shown(state, "btn_startgame") && Enabled(state, "btn_startgame");
        })) << "no play button";
        // The address appears only once the launcher has fetched and stored the served block, so
        // the click that follows meets the configured check.
        EXPECT_TRUE(WaitUntil([&] {
            return DefaultConf().find("download_url=" + vcUrl_) != std::string::npos;
        })) << "the VC block was not stored";
        return main;
    }

    // DemoStarts keeps the records by program path, so they include starts made under earlier
    // launcher runs that used the same path.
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

    // The ASSERT returns only from this void helper, not from the test. The message is posted, so
    // the call does not wait for the game to end.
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
    // Taken after startup, so only checks made after the game ends raise the count.
    size_t checksBefore = VersionCheckCount(standin);

    // Measured from before the click, for the lower bound checked below.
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
    // The button comes back no sooner than one second after the click.
    EXPECT_GE(Clock::now() - clicked, std::chrono::milliseconds(1000));
    EXPECT_FALSE(IsWindowVisible(main)) << "the window came back while the game runs";

    EndGame(start);
    // The window returns only when the game, the launcher's only running one, has ended.
    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(main) != FALSE; })) << "the window did not come back";
    EXPECT_TRUE(run.WaitForLog(L"游戏已经退出，没有剩余游戏进程，执行自动更新检测"));
    EXPECT_TRUE(WaitUntil([&] { return VersionCheckCount(standin) > checksBefore; })) << "no new check";

    // Waiting for the close event, the last of the four, before counting each event exactly once.
    ASSERT_FALSE(WaitForEvent(standin, kGameStartEvents[3]).is_null());
    std::set<std::string> clickIds;
    for (const char* eventId : kGameStartEvents) {
        std::vector<nlohmann::json> events = EventsNamed(standin, eventId);
        ASSERT_EQ(events.size(), 1u) << eventId;
        nlohmann::json extensions = Extensions(events[0]);
        // All four events must share one click id; the set collapses duplicates, so a size of one
        // proves it.
        clickIds.insert(extensions.value("click_id", ""));
        if (std::string(eventId) == kGameStartEvents[2]) {
            // The defaults are the opposite of what is expected, so a missing key fails.
            EXPECT_EQ(extensions.value("result", false), true);
        }
        if (std::string(eventId) == kGameStartEvents[0]) {
            // false means a start by hand.
            EXPECT_EQ(extensions.value("auto_start", true), false);
        }
    }
    ASSERT_EQ(clickIds.size(), 1u);
    EXPECT_EQ(clickIds.begin()->size(), 32u);
}

// Only the exact "true" brings the window back with a new check.
TEST_F(GameStartE2E, OtherStartAfterGameValuesLeaveTheLauncherInTheTrayWithoutACheck) {
    // Each value gets a fresh launcher, but standin keeps recording across iterations, hence the
    // counts taken before each step.
    for (const char* value : {"True", "1"}) {
        SCOPED_TRACE(value);
        LauncherRun run(standin);
        // Written before the launcher starts, so it is read at startup.
        run.WriteSetting("SETTING", "start_after_game", value);
        HWND main = StartInstalled(run);
        ASSERT_NE(main, nullptr);
        // Close events from the previous iteration are still recorded.
        size_t closesBefore = EventsNamed(standin, kGameStartEvents[3]).size();
        ASSERT_TRUE(Click(main, "btn_startgame"));
        nlohmann::json start = WaitForGameStart(1);
        ASSERT_TRUE(start.is_object());
        ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(main) == FALSE; }));
        // Taken once the window is hidden, so only a check that follows the game's end would raise
        // it.
        size_t checksBefore = VersionCheckCount(standin);
        EndGame(start);
        // The close event and then the log line mark that the launcher has seen the exit.
        ASSERT_TRUE(
            WaitUntil([&] { return EventsNamed(standin, kGameStartEvents[3]).size() > closesBefore; }));
        ASSERT_TRUE(run.WaitForLog(L"游戏进程退出"));
        // The window handles the watch's hand-over before it answers this.
        ASSERT_TRUE(Query(main).has_value());
        EXPECT_FALSE(IsWindowVisible(main));
        // No new check and no log line of the check path.
        EXPECT_EQ(VersionCheckCount(standin), checksBefore);
        EXPECT_EQ(run.Log().find(L"执行自动更新检测"), std::wstring::npos);
    }
}

} // namespace

namespace {

// The launcher window's tray message; the test posts it with WM_LBUTTONUP in lParam as a click on
// the icon.
constexpr UINT kTrayNotify = WM_USER + 1;

bool Running(const nlohmann::json& start) {
    // SYNCHRONIZE is all the zero-timeout wait needs. A process id that no longer exists fails to
    // open and counts as not running.
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, start.value("process_id", 0u));
    if (process == nullptr)
        return false;
    // WAIT_TIMEOUT with a zero wait means the handle is unsignalled, so the process has not ended.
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
    // The button coming back marks that the first start has run through, before the window is
    // brought back from the tray.
    ASSERT_TRUE(WaitForState(main, [](const WindowState& state) { return Enabled(state, "btn_startgame"); }));
    // The tray icon's click brings the window back while the game runs.
    ASSERT_TRUE(PostMessageW(main, kTrayNotify, 0, WM_LBUTTONUP));
    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(main) != FALSE; }));
    ASSERT_TRUE(Click(main, "btn_startgame"));
    nlohmann::json second = WaitForGameStart(2);
    ASSERT_TRUE(second.is_object());
    // Two processes, so ending one leaves the other for the launcher to notice.
    ASSERT_NE(first.value("process_id", 0u), second.value("process_id", 0u));
    ASSERT_TRUE(WaitForState(main, [](const WindowState& state) { return Enabled(state, "btn_startgame"); }));
    size_t checksBefore = VersionCheckCount(standin);

    EndGame(first);
    // Ending the first game with the second still running logs the remaining-process line and
    // makes no check.
    EXPECT_TRUE(run.WaitForLog(L"游戏已经退出，但是还存在其他游戏进程"));
    EXPECT_EQ(run.Log().find(L"执行自动更新检测"), std::wstring::npos);
    EXPECT_EQ(VersionCheckCount(standin), checksBefore);

    EndGame(second);
    // Only after the last game ends does the check run.
    EXPECT_TRUE(run.WaitForLog(L"游戏已经退出，没有剩余游戏进程，执行自动更新检测"));
    EXPECT_TRUE(WaitUntil([&] { return VersionCheckCount(standin) > checksBefore; }));
    std::set<std::string> clickIds;
    for (const nlohmann::json& kvs : EventsNamed(standin, kGameStartEvents[0]))
        clickIds.insert(Extensions(kvs).value("click_id", ""));
    // Two clicks give two distinct click ids.
    EXPECT_EQ(clickIds.size(), 2u) << "each start has its own click id";
}

TEST_F(GameStartE2E, MissingExecutableShowsItsBoxAndStartsNothing) {
    LauncherRun run(standin);
    HWND main = StartInstalled(run);
    ASSERT_NE(main, nullptr);
    // Deleted after startup, where the play button was already enabled, so only the click meets
    // the missing file.
    ASSERT_TRUE(DeleteFileW(game_.c_str()));
    ASSERT_TRUE(Click(main, "btn_startgame"));
    std::wstring text;
    ASSERT_NE(WaitForBoxText(process_.id, &text), nullptr);
    // The box shows the path, a space, CRLF, then the message.
    EXPECT_EQ(text, game_ + L" \r\n游戏启动程序文件不存在,请检查是否已被删除");
    EXPECT_TRUE(IsWindowVisible(main));
    // The click is still reported, but no creation or result follows because nothing was started.
    EXPECT_FALSE(WaitForEvent(standin, kGameStartEvents[0]).is_null());
    EXPECT_TRUE(EventsNamed(standin, kGameStartEvents[1]).empty());
    EXPECT_TRUE(EventsNamed(standin, kGameStartEvents[2]).empty());
}

TEST_F(GameStartE2E, ExecutableThatCannotBeStartedShowsTheErrorCode) {
    LauncherRun run(standin);
    HWND main = StartInstalled(run);
    ASSERT_NE(main, nullptr);
    {
        // The scope closes the stream before the click. The file exists but cannot be run, so the
        // start itself fails.
        std::ofstream out(game_.c_str(), std::ios::binary | std::ios::trunc);
        out << "these bytes are no program";
    }
    ASSERT_TRUE(Click(main, "btn_startgame"));
    std::wstring text;
    ASSERT_NE(WaitForBoxText(process_.id, &text), nullptr);
    std::wstring prefix = game_ + L" 启动失败，错误码:";
    // The box starts with the path and the failure text, followed by the code.
    ASSERT_EQ(text.substr(0, prefix.size()), prefix) << WideToUtf8(text);
    std::wstring code = text.substr(prefix.size());
    EXPECT_FALSE(code.empty());
    // The rest is all digits and is not "0", so a real error code is shown.
    EXPECT_EQ(code.find_first_not_of(L"0123456789"), std::wstring::npos);
    EXPECT_NE(code, L"0");
    nlohmann::json result = WaitForEvent(standin, kGameStartEvents[2]);
    ASSERT_FALSE(result.is_null());
    // Defaulting to true, so a missing key fails.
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
    // Timed from the close to bound how long the launcher takes to end.
    Clock::time_point closed = Clock::now();
    ASSERT_TRUE(PostMessageW(main, WM_CLOSE, 0, 0));
    // Exit code 0 and, below, under ten seconds, while the game keeps running.
    EXPECT_EQ(run.WaitForExit(process_), 0u);
    EXPECT_LT(Clock::now() - closed, std::chrono::seconds(10));
    EXPECT_TRUE(Running(start)) << "the game ended with the launcher";
}

} // namespace

namespace {

// Window classes of the first prompt and of the confirm window shown after its cancel.
const char kVcPrompt[] = "CLauncherVCRedistUpdateWnd";
const char kVcConfirm[] = "CLauncherVCRedistUpdateConfirmWnd";

class VcPromptE2E : public GameStartE2E {
protected:
    // A VC window of the launcher once its buttons show; null when none came.
    HWND WaitForVcWindow(const char* className) {
        // Only windows of the launcher process count, so stray windows of other programs are never
        // matched.
        HWND window = WaitForWindow(Utf8ToWide(className).c_str(), process_.id, true);
        if (window == nullptr)
            return nullptr;
        // Painted too: the screenshots are taken right after.
        bool ready = WaitForState(window, [](const WindowState& state) {
            return state.firstPaint != 0 && Shown(state, "btnCancel") && Shown(state, "btnUpdate");
        });
        return ready ? window : nullptr;
    }

    // Presses a button of a VC window and waits until the window is gone.
    void Press(HWND window, const char* button) {
        std::string why;
        ASSERT_TRUE(Click(window, button, &why)) << why;
        // IsWindow turns false once the window is destroyed, which marks that the button's
        // handling has finished.
        ASSERT_TRUE(WaitUntil([&] { return IsWindow(window) == FALSE; })) << "the window stays";
    }

    // Event names without their common prefix, sorted so comparisons ignore arrival order. They
    // include events from earlier loop rows, which is why tests take a before-list.
    std::vector<std::string> VcEvents() {
        std::vector<std::string> found;
        for (const nlohmann::json& kvs : CollectorEvents(standin)) {
            std::string id = kvs.value("event_id", "");
            // rfind at position 0 is a starts-with test; sizeof minus one leaves out the
            // terminator when cutting the prefix.
            if (id.rfind("launcher_vcredist_update.", 0) == 0)
                found.push_back(id.substr(sizeof("launcher_vcredist_update.") - 1));
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    // Switch on, a version one above the runtime's, and the default installer address: the prompt
    // is sure to show.
    VcBlock Needed() { return VcBlock{1, UnsatisfiedVersion(), ""}; }
};

// The versions decide; a switch of 0 turns the check off whatever they say.
TEST_F(VcPromptE2E, ThePromptShowsOnlyWhenTheRuntimeIsOlderThanTheConfiguredVersion) {
    struct Row {
        const char* name;
        VcBlock vc;
        bool prompt;
    };
    const Row rows[] = {
        {"runtime as configured", VcBlock{1, SatisfiedVersion(), ""}, false},
        {"switch off", VcBlock{0, UnsatisfiedVersion(), ""}, false},
        {"runtime older", VcBlock{1, UnsatisfiedVersion(), ""}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LauncherRun run(standin);
        HWND main = StartInstalled(run, row.vc);
        ASSERT_NE(main, nullptr);
        // Check events from earlier rows are still recorded.
        size_t checks = EventsNamed(standin, "launcher_vcredist_update.update_check.api").size();
        ASSERT_TRUE(Click(main, "btn_startgame"));
        if (row.prompt) {
            HWND prompt = WaitForVcWindow(kVcPrompt);
            ASSERT_NE(prompt, nullptr) << "no prompt";
            // While the prompt is open, the game has not been started.
            EXPECT_TRUE(GameStarts().empty());
            PostMessageW(prompt, WM_CLOSE, 0, 0);
            ASSERT_TRUE(WaitUntil([&] { return IsWindow(prompt) == FALSE; }));
        } else {
            ASSERT_TRUE(WaitForGameStart(1).is_object()) << "the game did not start";
            // The game started and no prompt window exists.
            EXPECT_TRUE(FindWindows(Utf8ToWide(kVcPrompt).c_str(), process_.id).empty());
        }
        ASSERT_TRUE(WaitUntil([&] {
            return EventsNamed(standin, "launcher_vcredist_update.update_check.api").size() > checks;
        }));
        // The newest check event is this row's; it reports the served version and switch, and the
        // version read from the runtime files.
        nlohmann::json check =
            Extensions(EventsNamed(standin, "launcher_vcredist_update.update_check.api").back());
        EXPECT_EQ(check.value("vcRVersion", ""), VersionText(row.vc.version));
        EXPECT_EQ(check.value("vc_switch", -1), row.vc.vcSwitch);
        // Switched off, no file is read.
        EXPECT_EQ(check.value("vcLVersion", ""), row.vc.vcSwitch == 0 ? "" : VersionText(RuntimeVersion()));
    }
}

// Each way through the two windows: what starts, what is saved, what is
// reported.
TEST_F(VcPromptE2E, EachAnswerStartsTheInstallerOrTheGameAndReportsIt) {
    struct Row {
        const char* name;
        const char* promptButton;
        const char* confirmButton; // null: no confirm window
        bool installer;
        bool game;
        std::vector<std::string> events;
    };
    const Row rows[] = {
        {"upgrade",
         "btnUpdate",
         nullptr,
         true,
         false,
         {"update_check.api", "update_immediately.click", "update_pop.show"}},
        {"ignore, then upgrade",
         "btnCancel",
         "btnUpdate",
         true,
         false,
         {"agree.click", "confirm.show", "update_check.api", "update_ignore.click", "update_pop.show"}},
        {"ignore, then refuse",
         "btnCancel",
         "btnCancel",
         false,
         true,
         {"confirm.show", "refuse.click", "update_check.api", "update_ignore.click", "update_pop.show"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LauncherRun run(standin);
        // Placed before startup so the upgrade paths find an installer to start.
        std::wstring installer = run.PlaceVcInstaller();
        HWND main = StartInstalled(run, Needed());
        ASSERT_NE(main, nullptr);
        std::vector<std::string> before = VcEvents();
        ASSERT_TRUE(Click(main, "btn_startgame"));
        HWND prompt = WaitForVcWindow(kVcPrompt);
        ASSERT_NE(prompt, nullptr);
        // The screenshot is taken only in the row where the prompt leads straight to the
        // installer.
        if (row.confirmButton == nullptr && row.installer) {
            EXPECT_FALSE(SaveScreenshot(prompt, "vc-runtime-prompt").empty());
        }
        Press(prompt, row.promptButton);
        if (row.confirmButton != nullptr) {
            HWND confirm = WaitForVcWindow(kVcConfirm);
            ASSERT_NE(confirm, nullptr);
            if (row.installer) {
                EXPECT_FALSE(SaveScreenshot(confirm, "vc-runtime-confirm").empty());
            }
            Press(confirm, row.confirmButton);
        }
        if (row.installer) {
            // The installer records its own start under its path, like the game.
            ASSERT_TRUE(WaitUntil([&] { return !LauncherRun::DemoStarts(installer).empty(); }))
                << "the installer did not start";
            EXPECT_EQ(Utf8ToWide(LauncherRun::DemoStarts(installer)[0].value("exe_path", "")), installer);
        }
        if (row.game) {
            EXPECT_TRUE(WaitForGameStart(1).is_object()) << "the game did not start";
        } else {
            // The window answers after the click has run to its end.
            ASSERT_TRUE(Query(main).has_value());
            // Without a game start, the window stays shown.
            EXPECT_TRUE(GameStarts().empty());
            EXPECT_TRUE(IsWindowVisible(main));
        }
        // The earlier events plus this row's, sorted like VcEvents, so the comparison is on sets
        // with duplicates.
        std::vector<std::string> expected = before;
        expected.insert(expected.end(), row.events.begin(), row.events.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_TRUE(WaitUntil([&] { return VcEvents() == expected; }))
            << "events: " << Joined(VcEvents()) << "; expected " << Joined(expected);
        // Only the refuse row goes on to check the saved setting and a restart.
        if (std::string(row.name) != "ignore, then refuse")
            continue;

        for (const nlohmann::json& kvs : EventsNamed(standin, "launcher_vcredist_update.refuse.click")) {
            // The refuse click reports type 1.
            EXPECT_EQ(Extensions(kvs).value("type", 0), 1);
        }
        std::string conf = DefaultConf();
        size_t section = conf.find("[VC_REDIST]");
        ASSERT_NE(section, std::string::npos);
        // Searched from the section onward, for the flag saved by the refusal.
        EXPECT_NE(conf.find("flag=0", section), std::string::npos) << conf;
        // "Never again": the next start of the launcher asks no more.
        ASSERT_TRUE(PostMessageW(main, WM_CLOSE, 0, 0));
        ASSERT_EQ(run.WaitForExit(process_), 0u);
        // A new launcher process on the same folder reads the saved flag.
        process_ = run.Start();
        main = run.WaitForMainWindow(process_);
        ASSERT_NE(main, nullptr);
        ASSERT_TRUE(
            WaitForState(main, [](const WindowState& state) { return Enabled(state, "btn_startgame"); }));
        ASSERT_TRUE(Click(main, "btn_startgame"));
        // Count 2, because the game's first start, after the refusal, is still recorded under the
        // same path.
        EXPECT_TRUE(WaitForGameStart(2).is_object()) << "the game did not start again";
        EXPECT_TRUE(FindWindows(Utf8ToWide(kVcPrompt).c_str(), process_.id).empty());
        EXPECT_TRUE(run.WaitForLog(L"用户拒绝安装VC，关闭VC检测!!!"));
    }
}

// Without the installer: Internet Explorer with its path, then the
// configured address, which is opened only when it is a web address.
TEST_F(VcPromptE2E, WithoutTheInstallerTheFallbacksComeInTheirOrder) {
    struct Row {
        const char* name;
        bool browserStarts;
        std::string downloadUrl; // empty: the stand-in's
        const wchar_t* lastLog;
    };
    const Row rows[] = {
        {"browser starts", true, "", L"VCRedist安装程序启动成功："},
        {"browser fails", false, "", L"打开VC下载地址：https://"},
        {"address no web address", false, "file:///C:/windows/system32/notepad.exe",
         L"VC下载地址不是网页地址，不打开：file:///C:/windows/system32/notepad.exe"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LauncherRun run(standin);
        // A copy of the demo program records its own start, so it shows whether the configured
        // browser was run and with which command line.
        std::wstring browser = run.Folder() + L"VC_redist_browser.exe";
        if (row.browserStarts) {
            ASSERT_TRUE(CopyFileW((GetExeDir() + L"demogame.exe").c_str(), browser.c_str(), FALSE));
        }
        // The browser path the launcher uses; for a row without the copy, this start fails.
        run.SetVariable(L"VELTHARION_TEST_IEXPLORE", browser);
        // Set for every row.
        run.SetVariable(L"VELTHARION_TEST_NO_BROWSER", L"1");
        VcBlock vc = Needed();
        vc.downloadUrl = row.downloadUrl;
        HWND main = StartInstalled(run, vc);
        ASSERT_NE(main, nullptr);
        ASSERT_TRUE(Click(main, "btn_startgame"));
        HWND prompt = WaitForVcWindow(kVcPrompt);
        ASSERT_NE(prompt, nullptr);
        Press(prompt, "btnUpdate");

        // The installer path the launcher tries first; no file is placed there, so the open fails
        // and the fallbacks follow.
        std::wstring installer = run.Folder() + L"VC_redist\\VC_redist.x64.exe";
        ASSERT_TRUE(run.WaitForLog(row.lastLog));
        std::wstring log = run.Log();
        // The failed open of the installer comes first in the log and before the row's last line.
        size_t open = log.find(L"ShellExecute:Open: " + installer + L" 启动失败，错误码:");
        EXPECT_NE(open, std::wstring::npos);
        size_t last = log.find(row.lastLog);
        EXPECT_LT(open, last);
        if (row.browserStarts) {
            ASSERT_TRUE(WaitUntil([&] { return !LauncherRun::DemoStarts(browser).empty(); }));
            // The browser was given the installer path on its command line.
            EXPECT_NE(
                LauncherRun::DemoStarts(browser)[0].value("command_line", "").find(WideToUtf8(installer)),
                std::string::npos);
        } else {
            // The browser's failure falls between the failed open and the address step.
            size_t browserFailed = log.find(L"ShellExecute:iexplore: " + installer + L" 启动失败，错误码:");
            EXPECT_NE(browserFailed, std::wstring::npos);
            EXPECT_LT(open, browserFailed);
            EXPECT_LT(browserFailed, last);
        }
        // The click's handling has ended, and no fallback starts the game.
        ASSERT_TRUE(Query(main).has_value());
        EXPECT_TRUE(GameStarts().empty());
    }
}

TEST_F(VcPromptE2E, ClosingTheLauncherDuringThePromptStartsNothing) {
    LauncherRun run(standin);
    std::wstring installer = run.PlaceVcInstaller();
    HWND main = StartInstalled(run, Needed());
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(Click(main, "btn_startgame"));
    HWND prompt = WaitForVcWindow(kVcPrompt);
    ASSERT_NE(prompt, nullptr);
    // The main window is closed while the prompt is still open.
    ASSERT_TRUE(PostMessageW(main, WM_CLOSE, 0, 0));
    EXPECT_EQ(run.WaitForExit(process_), 0u);
    EXPECT_TRUE(GameStarts().empty());
    // Neither the game nor the installer was started.
    EXPECT_TRUE(LauncherRun::DemoStarts(installer).empty());
}

} // namespace

namespace {

// The message that hands the update prompt to the main window; posting it again tests the
// already-open case.
constexpr UINT kGameUpdatePop = WM_USER + 134;

// The transfers of the newer version's package (main or backup address).
size_t PackageDownloads(const StandinServer& standin) {
    size_t count = 0;
    for (const StandinServer::Request& request : standin.requests("cdn")) {
        bool package =
            request.path == "/pkg/Veltharion-1.0.1.7z" || request.path == "/backup/pkg/Veltharion-1.0.1.7z";
        count += package && request.method == "GET" ? 1 : 0;
    }
    return count;
}

// After the game: a newer version served without a patch is offered in the
// game-update prompt.
TEST_F(GameStartE2E, TheUpdatePromptAfterTheGameStartsTheUpdateOrLeavesTheWindowAsItWas) {
    // Each answer runs against a fresh launcher; SCOPED_TRACE prints the enum's number.
    enum Answer { kUpdate, kIgnore, kCloseLauncher };
    for (Answer answer : {kUpdate, kIgnore, kCloseLauncher}) {
        SCOPED_TRACE(answer);
        LauncherRun run(standin);
        // The VC check is switched off, so no VC prompt sits in front of the game.
        ServeVcBlock(VcBlock{});
        // The served version equals the installed 1.0.0, so startup offers no update.
        standin.setDemo({{"game_version", "1.0.0"}, {"patches", nlohmann::json::array()}});
        game_ = run.InstallDemoGame("1.0.0") + L"Veltharion.exe";
        HWND main = StartMain(run);
        ASSERT_NE(main, nullptr);
        ASSERT_TRUE(WaitForState(main, [](const WindowState& state) {
            return Shown(state, "btn_startgame") && Enabled(state, "btn_startgame");
        }));
        ASSERT_TRUE(Click(main, "btn_startgame"));
        nlohmann::json start = WaitForGameStart(1);
        ASSERT_TRUE(start.is_object());
        // Served newer while the game runs, so the check after its end finds 1.0.1 available.
        standin.setDemo({{"game_version", "1.0.1"}, {"patches", nlohmann::json::array()}});
        size_t shows = EventsNamed(standin, "launcher_mainInterface.game_update_dlg.show").size();
        EndGame(start);

        // The update prompt shows after the game has ended.
        HWND prompt = WaitForWindow(L"CGameUpdatePopDlg", process_.id, true);
        ASSERT_NE(prompt, nullptr) << "no update prompt";
        ASSERT_TRUE(WaitForState(prompt, [](const WindowState& state) {
            return Shown(state, "btnCancel") && Shown(state, "btnUpdate") && Shown(state, "lbUpdateTips");
        }));
        EXPECT_TRUE(WaitUntil([&] {
            return EventsNamed(standin, "launcher_mainInterface.game_update_dlg.show").size() > shows;
        }));
        // The state in which the update button shows, before any answer, is the baseline the
        // ignore answer must leave unchanged.
        std::optional<WindowState> before;
        ASSERT_TRUE(WaitForState(
            main, [](const WindowState& state) { return Shown(state, "btn_updategame"); }, &before));
        std::vector<std::string> buttonsBefore = VisibleActionButtons(*before);

        if (answer == kCloseLauncher) {
            // The close waits for the prompt, then ends the launcher.
            ASSERT_TRUE(PostMessageW(main, WM_CLOSE, 0, 0));
            EXPECT_EQ(run.WaitForExit(process_), 0u);
            EXPECT_FALSE(IsWindow(prompt));
            continue;
        }
        if (answer == kUpdate) {
            EXPECT_FALSE(SaveScreenshot(prompt, "game-update-prompt").empty());
        } else {
            // A second hand-over while the prompt is open opens no second one.
            ASSERT_TRUE(PostMessageW(main, kGameUpdatePop, 0, 0));
            // The second request only logs that the prompt is already open.
            EXPECT_TRUE(run.WaitForLog(L"游戏更新弹窗已经打开"));
            EXPECT_EQ(FindWindows(L"CGameUpdatePopDlg", process_.id).size(), 1u);
        }
        // Counted before the click, so only the transfer that the answer starts is measured.
        size_t downloadsBefore = PackageDownloads(standin);
        std::string why;
        ASSERT_TRUE(Click(prompt, answer == kUpdate ? "btnUpdate" : "btnCancel", &why)) << why;
        ASSERT_TRUE(WaitUntil([&] { return IsWindow(prompt) == FALSE; }));
        // Update and cancel each have their own event.
        const char* event = answer == kUpdate ? "launcher_mainInterface.game_update_dlg.click"
                                              : "launcher_mainInterface.game_update_dlg.cancel";
        EXPECT_FALSE(WaitForEvent(standin, event).is_null()) << event;
        if (answer == kUpdate) {
            // The small package may be through before a look sees its pause button.
            EXPECT_TRUE(WaitUntil([&] {
                std::optional<WindowState> state = Query(main);
                return (state && Shown(*state, "btn_stopupdate")) ||
                       run.Log().find(L"所有文件下载完毕") != std::wstring::npos;
            })) << "the update download did not start";
            // At least one request for the package, at either address.
            EXPECT_TRUE(WaitUntil([&] { return PackageDownloads(standin) > downloadsBefore; }))
                << "the package was not asked for";
        } else {
            std::optional<WindowState> after = Query(main);
            ASSERT_TRUE(after);
            // After cancel, the same action buttons show and no package was requested.
            EXPECT_EQ(VisibleActionButtons(*after), buttonsBefore);
            EXPECT_EQ(PackageDownloads(standin), downloadsBefore);
        }
    }
}

} // namespace
