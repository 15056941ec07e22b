/*
 * Drives the tray menu window through a real message loop. Each test opens a CountingTrayWnd owned
 * by a RecorderWindow that plays the main window, then clicks a row, moves the focus away, presses
 * Escape or opens a second menu. The menu is expected to delete itself, so the tests never delete
 * it. They learn of its end only through the counter the subclass increments in its destructor.
 * Commands reach the main window as posted WM_LAUNCHER_TRAY_COMMAND messages, which the recorder
 * collects; the closing cases check that none was posted.
 */
#include "CTrayWnd.h"

#include "CControlUI.h"
#include "CPaintManagerUI.h"
#include "DialogTestSupport.h"
#include "LauncherMessages.h"
#include "Screenshot.h"

#include <gtest/gtest.h>

#include <string>

using dialogtest::IsPlaced;
using dialogtest::PostClick;
using dialogtest::PumpUntil;
using dialogtest::RecorderWindow;
using SkinUI::CControlUI;

namespace {

// Counts its own deletion, which the menu does by itself.
class CountingTrayWnd : public CTrayWnd {
public:
    CountingTrayWnd(HWND mainWindow, int& deleted) : CTrayWnd(mainWindow), deleted_(deleted) {}
    ~CountingTrayWnd() override { ++deleted_; }

private:
    // Refers to a counter on the test's stack; each test pumps until the count reaches one before
    // that counter goes out of scope.
    int& deleted_;
};

// What the display shows at a screen point; a layered window is only there.
COLORREF ScreenPixel(POINT at) {
    // The DC of the whole screen, so the pixel read is the composed display, including the layered
    // menu.
    HDC screen = GetDC(nullptr);
    const COLORREF pixel = GetPixel(screen, at.x, at.y);
    ReleaseDC(nullptr, screen);
    return pixel;
}

// Dark means all three channels below 0x60; CLR_INVALID (a point GetPixel cannot read) counts as
// not dark, so an unreadable pixel fails the check.
bool IsDark(COLORREF pixel) {
    return pixel != CLR_INVALID && GetRValue(pixel) < 0x60 && GetGValue(pixel) < 0x60 &&
           GetBValue(pixel) < 0x60;
}

class CTrayWndTest : public ::testing::Test {
protected:
    // The recorder's window is the menu's owner and the target of its commands; without it no test
    // can run.
    void SetUp() override { ASSERT_NE(main_.Handle(), nullptr); }

    // Shows a menu as the main window does for a right click at (x, y) and
    // waits until it has the focus and its rows are laid out. The test keeps
    // the pointer only while the native window lives.
    CTrayWnd* Open(int& deleted, int x = 600, int y = 500) {
        // Allocated with new and left to the menu's own lifetime: the menu deletes itself on
        // closing, so the pointer returned is never deleted here.
        auto* tray = new CountingTrayWnd(main_.Handle(), deleted);
        HWND window = tray->Create(main_.Handle(), L"托盘菜单", WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                                   WS_EX_TOOLWINDOW | WS_EX_TOPMOST, 0, 0, 0, 0);
        if (window == nullptr) {
            ADD_FAILURE() << "the menu window was not created";
            return nullptr;
        }
        tray->ShowWindow(true, true);
        SetForegroundWindow(window);
        // The bottom edge sits at y, so the defaults (600, 500) give a 100x60 window spanning x
        // 600..700 and y 440..500, like a menu opening above the click point.
        MoveWindow(window, x, y - 60, 100, 60, FALSE);
        SetWindowPos(window, HWND_TOPMOST, x, y - 60, 100, 60, SWP_SHOWWINDOW);
        // Focus matters because losing it closes the menu; a placed exit row means the layout has
        // run, so row rectangles are valid for clicks and pixel reads.
        const bool ready = PumpUntil([&] {
            return GetFocus() == window && IsPlaced(tray->GetPaintManager()->FindControl(L"menu_exit"));
        });
        EXPECT_TRUE(ready) << "the menu never took the focus or laid out its rows";
        return tray;
    }

    // A member, so it is built before SetUp and destroyed with its window after each test; at
    // (100, 100) sized 640x420 it lies under both menu positions used here.
    RecorderWindow main_{100, 100, 640, 420};
};

struct Choice {
    const wchar_t* row;
    const wchar_t* text;
    WPARAM command;
};

TEST_F(CTrayWndTest, ChoosingARowPostsItsCommandClosesAndDeletesTheMenu) {
    const Choice choices[] = {
        {L"menu_open", L"打开主窗口", TRAY_COMMAND_SHOW},
        {L"menu_exit", L"退出", TRAY_COMMAND_EXIT},
    };
    for (const Choice& choice : choices) {
        SCOPED_TRACE(testing::Message() << "command " << choice.command);
        int deleted = 0;
        CTrayWnd* tray = Open(deleted);
        ASSERT_NE(tray, nullptr);
        HWND window = tray->GetHWND();
        CControlUI* row = tray->GetPaintManager()->FindControl(choice.row);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(std::wstring(row->GetText().GetData()), choice.text);
        // The row paints its own dark background over whatever lies behind
        // the transparent window (here the grey stand-in main window).
        const RECT& place = row->GetPos();
        // Four pixels inside the row's right edge at its vertical middle, converted from client to
        // screen coordinates for the screen DC.
        POINT inRow = {place.right - 4, (place.top + place.bottom) / 2};
        ClientToScreen(window, &inRow);
        // Pumped, since the layered window's painting may reach the screen only after some
        // messages.
        EXPECT_TRUE(PumpUntil([&] { return IsDark(ScreenPixel(inRow)); }))
            << "the row's background is " << std::hex << ScreenPixel(inRow);
        if (choice.command == TRAY_COMMAND_SHOW)
            screenshot::SaveWindow(window, "tray_menu");
        // The count before the click lets the test demand exactly one new post below.
        const size_t postedBefore = main_.Posts().size();
        PostClick(window, row);
        ASSERT_TRUE(PumpUntil([&] { return deleted == 1; })) << "the menu did not delete itself";
        EXPECT_FALSE(IsWindow(window));
        ASSERT_TRUE(PumpUntil([&] { return main_.Posts().size() > postedBefore; }));
        ASSERT_EQ(main_.Posts().size(), postedBefore + 1);
        const RecorderWindow::Posted& posted = main_.Posts().back();
        EXPECT_EQ(posted.message, static_cast<UINT>(WM_LAUNCHER_TRAY_COMMAND));
        EXPECT_EQ(posted.wParam, choice.command);
        EXPECT_EQ(posted.lParam, 0);
    }
}

TEST_F(CTrayWndTest, LosingTheFocusClosesWithoutACommand) {
    int deleted = 0;
    CTrayWnd* tray = Open(deleted);
    ASSERT_NE(tray, nullptr);
    HWND window = tray->GetHWND();
    // A click elsewhere: another window takes the focus.
    SetForegroundWindow(main_.Handle());
    SetFocus(main_.Handle());
    ASSERT_TRUE(PumpUntil([&] { return deleted == 1; }));
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(main_.Posts().empty());
}

TEST_F(CTrayWndTest, EscapeClosesWithoutACommand) {
    int deleted = 0;
    CTrayWnd* tray = Open(deleted);
    ASSERT_NE(tray, nullptr);
    HWND window = tray->GetHWND();
    // lParam 1 is a repeat count of one, as a real key press sends.
    PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 1);
    ASSERT_TRUE(PumpUntil([&] { return deleted == 1; }));
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(main_.Posts().empty());
}

TEST_F(CTrayWndTest, ASecondMenuClosesTheFirst) {
    int firstDeleted = 0;
    int secondDeleted = 0;
    CTrayWnd* first = Open(firstDeleted);
    ASSERT_NE(first, nullptr);
    HWND firstWindow = first->GetHWND();
    // A second menu at another point (640, 520) while the first is still open.
    CTrayWnd* second = Open(secondDeleted, 640, 520);
    ASSERT_NE(second, nullptr);
    HWND secondWindow = second->GetHWND();
    ASSERT_TRUE(PumpUntil([&] { return firstDeleted == 1; })) << "the first menu stayed open";
    EXPECT_FALSE(IsWindow(firstWindow));
    EXPECT_TRUE(IsWindow(secondWindow));
    EXPECT_EQ(secondDeleted, 0);

    // Closes the second menu so its counter is reached before the test's locals go away.
    PostMessageW(secondWindow, WM_KEYDOWN, VK_ESCAPE, 1);
    ASSERT_TRUE(PumpUntil([&] { return secondDeleted == 1; }));
    EXPECT_TRUE(main_.Posts().empty());
}

} // namespace
