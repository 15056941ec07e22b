// The real launcher's version check against the stand-in web API: the signed
// request, the hand-over to the game check, the newer launcher and the
// failures as the player sees them.
#include "LauncherRun.h"

#include "LauncherDriver.h"
#include "StandinServer.h"
#include "TextUtils.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace launcher_driver;

// Adds nothing to LauncherE2ETest; the tests below use its standin server member and its process_
// directly.
class VersionCheckE2E : public LauncherE2ETest {
protected:
};

TEST_F(VersionCheckE2E, CurrentLauncherSendsASignedCheckAndMovesOnToTheGameCheck) {
    // The "current" demo answer names a launcher version equal to the one the launcher reports, so
    // the check passes and the window moves on to the game check.
    standin.setDemo({{"launcher", "current"}});
    LauncherRun run(standin);
    HWND main = StartMain(run);
    ASSERT_NE(main, nullptr);
    std::optional<WindowState> last;
    // Holds only when the step label is visible and starts with the game-check text (rfind at 0 is
    // a starts-with test), the start button is visible but still disabled, and the cannot-download
    // button is hidden; on failure the last label text seen is printed.
    EXPECT_TRUE(WaitForState(
        main,
        [](const WindowState& state) {
            const ControlInfo* step = state.Find("label_compremd5");
            const ControlInfo* start = state.Find("btn_startgame");
            return step != nullptr && step->effectiveVisible &&
                   Utf8ToWide(step->text).rfind(L"正在检查游戏版本", 0) == 0 && start != nullptr &&
                   start->effectiveVisible && !start->enabled && !Shown(state, "btn_cannotdown");
        },
        &last))
        << (last ? last->Find("label_compremd5")->text : std::string("no state"));

    // Only requests to kVersionCheckPath are kept, so other API traffic such as reported events
    // does not affect the count of exactly one check.
    std::vector<StandinServer::Request> checks;
    for (const StandinServer::Request& request : standin.requests("api")) {
        if (request.path == kVersionCheckPath)
            checks.push_back(request);
    }
    ASSERT_EQ(checks.size(), 1u);
    // signMatched is empty when the server did not judge a signature; it must be present and true,
    // meaning the server's recomputed sign equals the one sent.
    ASSERT_TRUE(checks[0].signMatched.has_value());
    EXPECT_TRUE(*checks[0].signMatched) << checks[0].body;
    // The fields come in alphabetical order with an empty key; the timestamp changes on each run,
    // so only the part up to it is compared.
    EXPECT_EQ(checks[0].body.rfind("downloader_key=&downloader_version=3.0.16.0&game_id=47203&timestamp=", 0),
              0u)
        << checks[0].body;

    nlohmann::json event = WaitForEvent(standin, "launcher_init.ver_check.api");
    ASSERT_FALSE(event.is_null());
    EXPECT_EQ(Extensions(event)["result"], true);
    EXPECT_EQ(Extensions(event)["httpcode"], 200);
}

TEST_F(VersionCheckE2E, NewerLauncherHandsOverToTheSelfUpdate) {
    standin.setDemo({{"launcher", "newer"}});
    LauncherRun run(standin);
    HWND main = StartMain(run);
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(run.WaitForLog(L"更新下载器:9.0.0.0"));
    nlohmann::json status = WaitForEvent(standin, "launcher_mainInterface.0.show");
    ASSERT_FALSE(status.is_null());
    EXPECT_EQ(Extensions(status)["status"], 1);
    EXPECT_EQ(Extensions(status)["status_msg"], "update launcher");
    nlohmann::json key = WaitForKeyEvent(standin, "update launcher");
    ASSERT_FALSE(key.is_null());
    EXPECT_EQ(KeyEventValue(key), "9.0.0.0");
    // The update window opens over the main window, which waits behind it.
    HWND update = WaitForWindow(L"CLauncherUpdateWnd", process_.id, true);
    ASSERT_NE(update, nullptr) << "no update window";
    // The main window owns the update window and is disabled while it is open, so the player
    // cannot act on it underneath.
    EXPECT_EQ(GetWindow(update, GW_OWNER), main);
    EXPECT_FALSE(IsWindowEnabled(main));
    std::optional<WindowState> state = Query(main);
    ASSERT_TRUE(state);
    EXPECT_TRUE(Shown(*state, "label_compremd5")) << "the step label keeps checking";
    EXPECT_FALSE(Shown(*state, "btn_cannotdown"));
    EXPECT_TRUE(Shown(*state, "plugin_wnd")) << "the overlay covers the main window";
}

TEST_F(VersionCheckE2E, FailureShowsTheBoxWithItsCodeAndTheCannotDownloadButton) {
    // refuse makes the server reject connections, so there is no HTTP status; that row expects
    // code 7 in the box text instead of a status.
    struct Row {
        const char* name;
        bool refuse;
        int status;
        const char* body;
        std::wstring text;
    } rows[] = {
        {"http error", false, 500, "down", L"无法连接服务器，请检查网络情况后重试（500）"},
        {"refused", true, 0, "", L"无法连接服务器，请检查网络情况后重试（7）"},
        {"not json", false, 200, "<html></html>", L"未获取到有效的下载器配置信息"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own server, so a refusal or canned answer in one row cannot reach the
        // next.
        StandinServer own;
        if (row.refuse)
            own.setRefusing("api", true);
        else
            own.setResponse("api", "POST", kVersionCheckPath, row.status, row.body);
        LauncherRun run(own);
        // Stored in process_ so that the fixture handles the launched process as it does in the
        // other tests.
        process_ = run.Start();
        HWND box = WaitForWindow(L"CErrorMsgWnd", process_.id, true);
        ASSERT_NE(box, nullptr) << "no message box";
        std::optional<WindowState> boxState;
        EXPECT_TRUE(WaitForState(
            box, [](const WindowState& state) { return state.Find("lbMsg") != nullptr; }, &boxState));
        ASSERT_TRUE(boxState);
        EXPECT_EQ(Utf8ToWide(boxState->Find("lbMsg")->text), row.text);
        HWND main = WaitForWindow(kMainWindowClass, process_.id);
        ASSERT_NE(main, nullptr);
        std::optional<WindowState> state = Query(main);
        ASSERT_TRUE(state);
        // After a failure, only the cannot-download action remains, and the step label is hidden.
        EXPECT_TRUE(Shown(*state, "btn_cannotdown"));
        EXPECT_FALSE(Shown(*state, "btn_startgame"));
        EXPECT_FALSE(Shown(*state, "label_compremd5"));
    }
}

} // namespace
