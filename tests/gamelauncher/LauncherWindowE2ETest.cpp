// The running launcher's main window, message box and tray menu driven from
// outside: close settings, a close with a box open, the tray menu, the action
// buttons and the repair speed texts.
#include "LauncherRun.h"

#include "LauncherDriver.h"
#include "LauncherMessages.h"
#include "StandinServer.h"
#include "TextUtils.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace launcher_driver;

bool Alive(const LauncherRun::Process& process) {
    return WaitForSingleObject(process.handle, 0) == WAIT_TIMEOUT;
}

class LauncherWindowE2E : public LauncherE2ETest {
protected:
    // Starts the launcher and waits for its painted main window.
};

} // namespace

TEST_F(LauncherWindowE2E, MainWindowDrawsItsChineseTextsAndOnlyTheDisabledStartButton) {
    LauncherRun run(standin);
    HWND main = StartMain(run);
    ASSERT_NE(main, nullptr);
    std::optional<WindowState> state = Query(main);
    ASSERT_TRUE(state) << "the main window does not answer the control query";
    EXPECT_EQ(state->title, "Veltharion");
    // Language texts were resolved: some visible control shows Chinese.
    bool chinese = false;
    for (const ControlInfo& control : state->controls) {
        std::wstring text = Utf8ToWide(control.text);
        for (wchar_t ch : text)
            chinese |= control.effectiveVisible && ch >= 0x4E00 && ch <= 0x9FFF;
    }
    EXPECT_TRUE(chinese) << "no visible control shows a Chinese text";
    // The check cycle starts with the start button shown and disabled.
    EXPECT_EQ(Joined(VisibleActionButtons(*state)), "btn_startgame");
    EXPECT_FALSE(state->Find("btn_startgame")->enabled);
    EXPECT_FALSE(SaveScreenshot(main, "main-window").empty());
}

TEST_F(LauncherWindowE2E, CloseButtonFollowsTheCloseSetting) {
    const struct {
        const char* closeType; // null: not set
        bool quits;
    } cases[] = {{nullptr, true}, {"2", true}, {"1", false}, {"22", false}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.closeType == nullptr ? "close_type unset"
                                              : std::string("close_type ") + row.closeType);
        LauncherRun run(standin);
        if (row.closeType != nullptr)
            run.WriteSetting("SETTING", "close_type", row.closeType);
        HWND main = StartMain(run);
        ASSERT_NE(main, nullptr);
        std::string why;
        ASSERT_TRUE(Click(main, "closebtn", &why)) << why;
        ASSERT_TRUE(run.WaitForLog(L"点击关闭按钮"));
        if (row.quits) {
            EXPECT_EQ(run.WaitForExit(process_), 0u);
        } else {
            EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(main) == FALSE; }))
                << "the window stays shown";
            // Hidden, not destroyed: the launcher lives on in the tray.
            EXPECT_TRUE(IsWindow(main));
            EXPECT_TRUE(Alive(process_));
        }
    }
}

TEST_F(LauncherWindowE2E, CloseWithABoxOpenClosesTheBoxFirstThenTheWindow) {
    LauncherRun run(standin);
    HWND main = StartMain(run);
    ASSERT_NE(main, nullptr);
    // The download failure box of the download run none has started yet.
    ASSERT_TRUE(PostMessageW(main, WM_LAUNCHER_DOWNLOAD_FAILED, 0, 0));
    HWND box = WaitForWindow(L"CErrorMsgWnd", process_.id, true);
    ASSERT_NE(box, nullptr) << "no message box";

    ASSERT_TRUE(PostMessageW(main, WM_CLOSE, 0, 0));
    bool windowWentBeforeBox = false;
    WaitUntil([&] {
        bool boxThere = IsWindow(box) != FALSE;
        bool mainThere = IsWindow(main) != FALSE;
        windowWentBeforeBox |= boxThere && !mainThere;
        return !boxThere && !mainThere;
    });
    EXPECT_FALSE(IsWindow(box));
    EXPECT_FALSE(IsWindow(main));
    EXPECT_FALSE(windowWentBeforeBox);
    EXPECT_EQ(run.WaitForExit(process_), 0u);
}

TEST_F(LauncherWindowE2E, TrayMenuOpensTheWindowAndExits) {
    LauncherRun run(standin);
    run.WriteSetting("SETTING", "close_type", "1");
    HWND main = StartMain(run);
    ASSERT_NE(main, nullptr);
    std::string why;
    ASSERT_TRUE(Click(main, "closebtn", &why)) << why;
    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(main) == FALSE; })) << "not hidden to the tray";

    const struct { const char* item; } steps[] = {{"menu_open"}, {"menu_exit"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.item);
        // The menu closes itself when it loses the focus, which a window of
        // a test running beside this one, or the display's late activation
        // of another window, may take, also after the click was posted and
        // before the menu read it: such a menu is opened again, a few times
        // at most, until the click has its effect.
        const bool opening = std::string(step.item) == "menu_open";
        bool done = false;
        HWND menu = nullptr;
        for (int attempt = 0; attempt < 3 && !done; ++attempt) {
            ASSERT_TRUE(PostMessageW(main, WM_LAUNCHER_TRAY_NOTIFY, 1, WM_RBUTTONUP));
            menu = WaitForWindow(L"CTrayWnd", process_.id, true, std::chrono::seconds(20));
            if (menu == nullptr)
                continue;
            WaitForState(
                menu,
                [&](const WindowState& s) {
                    const ControlInfo* item = s.Find(step.item);
                    return item != nullptr && item->effectiveVisible;
                },
                nullptr, std::chrono::seconds(20));
            if (!Click(menu, step.item, &why))
                continue;
            EXPECT_TRUE(WaitUntil([&] { return IsWindow(menu) == FALSE; })) << "the menu stays open";
            done = opening ? WaitUntil([&] { return IsWindowVisible(main) && !IsIconic(main); },
                                       std::chrono::seconds(10))
                           : run.WaitForExit(process_, std::chrono::seconds(15)) != STILL_ACTIVE;
        }
        ASSERT_TRUE(done) << "the tray menu's " << step.item << " had no effect: " << why;
        if (opening) {
            EXPECT_TRUE(Alive(process_));
        } else {
            EXPECT_EQ(run.WaitForExit(process_), 0u);
        }
    }
}

TEST_F(LauncherWindowE2E, RepairSpeedAndTimeTextsAsShown) {
    const struct {
        WPARAM bytesPerSecond;
        LPARAM seconds;
        const char* speed;
        const char* time;
    } cases[] = {
        {1024, 0, "1024.00B/s", "00:00:00"},
        {1025, 3661, "1.00KB/s", "01:01:01"},
        {1048576, 89999, "1024.00KB/s", "24:59:59"},
        {1048577, 90000, "1.00MB/s", "1\xE5\xA4\xA9\xE4\xBB\xA5\xE4\xB8\x8A"}, // "1天以上"
    };
    LauncherRun run(standin);
    HWND main = StartMain(run);
    ASSERT_NE(main, nullptr);
    for (const auto& row : cases) {
        SCOPED_TRACE(std::to_string(row.bytesPerSecond) + " B/s, " + std::to_string(row.seconds) + " s");
        ASSERT_TRUE(PostMessageW(main, WM_LAUNCHER_REPAIR_SPEED, row.bytesPerSecond, row.seconds));
        std::optional<WindowState> state;
        bool shown = WaitForState(
            main,
            [&](const WindowState& s) {
                const ControlInfo* speed = s.Find("label_speed");
                const ControlInfo* time = s.Find("label_time");
                return speed != nullptr && time != nullptr && speed->text == row.speed &&
                       time->text == row.time;
            },
            &state);
        const ControlInfo* speed = state ? state->Find("label_speed") : nullptr;
        const ControlInfo* time = state ? state->Find("label_time") : nullptr;
        EXPECT_TRUE(shown) << "label_speed \"" << (speed ? speed->text : "?") << "\", label_time \""
                           << (time ? time->text : "?") << "\"";
    }
}
