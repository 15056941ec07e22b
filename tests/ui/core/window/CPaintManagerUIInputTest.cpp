#include "RecordingTree.h"

#include <commctrl.h>
#include <olectl.h>

using namespace recording;

namespace {

// A window 300 x 200 with the root and three controls:
// A (10,10)-(100,50), B (120,10)-(200,50), C (10,100)-(100,150).
class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log().clear();
        window = new ManagedWindow(&windowGone);
        window->deleteOnFinal = true;
        ASSERT_NE(window->CreateAt(300, 200), nullptr);
        hwnd = window->GetHWND();
        root = new RecordingControl(L"root", RECT{0, 0, 300, 200});
        a = root->Add(new RecordingControl(L"A", RECT{10, 10, 100, 50}));
        b = root->Add(new RecordingControl(L"B", RECT{120, 10, 200, 50}));
        c = root->Add(new RecordingControl(L"C", RECT{10, 100, 100, 150}));
        manager().AttachRoot(root);
        manager().AddNotifier(&notifier);
        // The first paint lays the tree out and sends its notifications.
        InvalidateRect(hwnd, nullptr, FALSE);
        UpdateWindow(hwnd);
        Drain();
        Log().clear();
    }
    void TearDown() override {
        if (!windowGone)
            DestroyWindow(hwnd);
        Drain();
    }
    CPaintManagerUI& manager() { return window->manager; }
    LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) { return SendMessageW(hwnd, message, wParam, lParam); }
    LPARAM Screen(int x, int y) {
        POINT point = {x, y};
        ClientToScreen(hwnd, &point);
        return MAKELPARAM(point.x, point.y);
    }

    ManagedWindow* window = nullptr;
    bool windowGone = false;
    HWND hwnd = nullptr;
    RecordingControl* root = nullptr;
    RecordingControl* a = nullptr;
    RecordingControl* b = nullptr;
    RecordingControl* c = nullptr;
    RecordingNotifier notifier;
};

TEST_F(InputTest, MovingBetweenControlsSendsLeaveEnterThenMove) {
    Send(WM_MOUSEMOVE, 0, At(20, 20));
    Send(WM_MOUSEMOVE, 0, At(30, 20));
    Send(WM_MOUSEMOVE, 0, At(130, 20));
    Send(WM_MOUSEMOVE, 0, At(250, 180));
    ExpectSequence({L"A:enter", L"A:move", L"A:move", L"A:leave", L"B:enter", L"B:move", L"B:leave",
                    L"root:enter", L"root:move"},
                   "A to B to the root");
    ASSERT_FALSE(b->events.empty());
    EXPECT_EQ(b->events.front().mouse.x, 130);
    EXPECT_EQ(b->events.front().mouse.y, 20);
    EXPECT_EQ(b->events.back().mouse.x, 250) << "the leave carries the new point";
}

TEST_F(InputTest, LeavingTheWindowSendsTheHoverControlLeave) {
    Send(WM_MOUSEMOVE, 0, At(20, 20));
    Log().clear();
    // The cursor of the test display is not over the window, so the leave
    // turns into a move at (-1, -1).
    SetCursorPos(2000, 2000);
    Send(WM_MOUSELEAVE, 0, 0);
    ExpectSequence({L"A:leave"}, "mouse leaves the window");
    EXPECT_EQ(manager().GetMousePos().x, -1);
    EXPECT_EQ(manager().GetMousePos().y, -1);
}

TEST_F(InputTest, ButtonReleasedOutsideTheWindowStillReachesThePressedControl) {
    Send(WM_LBUTTONDOWN, MK_LBUTTON, At(20, 20));
    EXPECT_TRUE(manager().IsCaptured());
    EXPECT_EQ(GetCapture(), hwnd);
    EXPECT_EQ(manager().GetFocus(), a);
    // Captured: the move outside goes to the pressed control, without leave.
    Send(WM_MOUSEMOVE, MK_LBUTTON, At(-40, 500));
    Send(WM_LBUTTONUP, 0, At(-40, 500));
    ExpectSequence({L"A:setfocus", L"notify:setfocus:A", L"A:down", L"A:move", L"A:up"}, "press, drag out, release");
    EXPECT_FALSE(manager().IsCaptured());
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(a->events.back().mouse.x, -40);
}

TEST_F(InputTest, RightClickSendsDownUpThenContextMenuToTheReleasedControl) {
    Send(WM_RBUTTONDOWN, MK_RBUTTON, At(130, 20));
    Send(WM_RBUTTONUP, 0, At(130, 20));
    Send(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), Screen(130, 20));
    // A second menu without a click finds no control.
    Send(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), Screen(130, 20));
    ExpectSequence({L"B:setfocus", L"notify:setfocus:B", L"B:rdown", L"B:rup", L"B:menu"}, "right click");
    const TUIEvent& menu = b->events.back();
    EXPECT_EQ(menu.lParam, reinterpret_cast<LPARAM>(b));
    EXPECT_EQ(menu.mouse.x, 130);
    EXPECT_EQ(menu.mouse.y, 20);
}

TEST_F(InputTest, WheelCarriesDeltaAndDirectionThenAMove) {
    struct Case {
        short delta;
        WORD direction;
    } cases[] = {{-120, SB_LINEDOWN}, {120, SB_LINEUP}};
    for (const Case& turn : cases) {
        Log().clear();
        a->events.clear();
        Send(WM_MOUSEWHEEL, MAKEWPARAM(0, turn.delta), Screen(20, 20));
        ASSERT_GE(a->events.size(), 1u) << turn.delta;
        const TUIEvent& wheel = a->events.front();
        EXPECT_EQ(wheel.type, SkinUI::kEventScrollWheel) << turn.delta;
        EXPECT_EQ(static_cast<short>(HIWORD(wheel.wParam)), turn.delta);
        EXPECT_EQ(LOWORD(wheel.wParam), turn.direction) << turn.delta;
        // The synthetic move that follows keeps hover states in step.
        EXPECT_EQ(Log().back(), L"A:move") << turn.delta;
    }
}

TEST_F(InputTest, KeysGoToTheFocusAndTheReleaseToTheKeyControl) {
    manager().SetFocus(a);
    Log().clear();
    a->events.clear();
    Send(WM_KEYDOWN, 'X', 0);
    Send(WM_CHAR, 'x', 0);
    manager().SetFocus(b);
    Send(WM_KEYUP, 'X', 0);
    ExpectSequence({L"A:keydown", L"A:char", L"A:killfocus", L"notify:killfocus:A", L"B:setfocus",
                    L"notify:setfocus:B", L"A:keyup"},
                   "key down, focus moves, key up");
    EXPECT_EQ(a->events.front().key, 'X');
}

TEST_F(InputTest, HoverSendsHoverAndMakesTheTooltipOnlyForATooltipText) {
    Send(WM_MOUSEMOVE, 0, At(20, 20));
    Log().clear();
    EXPECT_TRUE(Send(WM_MOUSEHOVER, 0, At(20, 20)) == 0);
    ExpectSequence({L"A:hover"}, "hover without tooltip");
    auto findTooltip = [this]() {
        std::pair<HWND, HWND> context(hwnd, nullptr);
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND candidate, LPARAM data) -> BOOL {
                wchar_t name[64] = {};
                GetClassNameW(candidate, name, 64);
                auto* found = reinterpret_cast<std::pair<HWND, HWND>*>(data);
                if (lstrcmpiW(name, TOOLTIPS_CLASSW) == 0 && GetWindow(candidate, GW_OWNER) == found->first)
                    found->second = candidate;
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&context));
        return context.second;
    };
    EXPECT_EQ(findTooltip(), nullptr);

    b->toolTip = L"about B";
    Send(WM_MOUSEMOVE, 0, At(130, 20));
    Send(WM_MOUSEHOVER, 0, At(130, 20));
    HWND tooltip = findTooltip();
    ASSERT_NE(tooltip, nullptr);
    EXPECT_EQ(SendMessageW(tooltip, TTM_GETTOOLCOUNT, 0, 0), 1);
    EXPECT_EQ(SendMessageW(tooltip, TTM_GETMAXTIPWIDTH, 0, 0), 200);
    wchar_t text[64] = {};
    TTTOOLINFOW tool = {};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = hwnd;
    tool.uId = reinterpret_cast<UINT_PTR>(hwnd);
    tool.lpszText = text;
    SendMessageW(tooltip, TTM_GETTEXTW, 64, reinterpret_cast<LPARAM>(&tool));
    EXPECT_STREQ(text, L"about B");
}

TEST_F(InputTest, ReflectedCommandsAreHandledOnlyWhenTheChildAnswers) {
    static UINT reflected = 0;
    static LRESULT answer = 0;
    WNDCLASSW childClass = {};
    childClass.lpfnWndProc = [](HWND child, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message >= OCM__BASE)
            reflected = message;
        return message >= OCM__BASE ? answer : DefWindowProcW(child, message, wParam, lParam);
    };
    childClass.hInstance = GetModuleHandleW(nullptr);
    childClass.lpszClassName = L"SkinUIReflectChild";
    RegisterClassW(&childClass);
    HWND child = CreateWindowExW(0, L"SkinUIReflectChild", nullptr, WS_CHILD, 0, 0, 10, 10, hwnd, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(child, nullptr);

    struct Case {
        UINT message;
        LRESULT childAnswer;
        bool handled;
    } cases[] = {{WM_COMMAND, 0, false}, {WM_COMMAND, 7, true}, {WM_CTLCOLORSTATIC, 9, true}, {WM_NOTIFY, 0, true}};
    for (const Case& row : cases) {
        reflected = 0;
        answer = row.childAnswer;
        NMHDR header = {child, 1, 0};
        LPARAM lParam = row.message == WM_NOTIFY ? reinterpret_cast<LPARAM>(&header) : reinterpret_cast<LPARAM>(child);
        LRESULT result = -1;
        EXPECT_EQ(manager().MessageHandler(row.message, 0, lParam, result), row.handled) << row.message;
        EXPECT_EQ(reflected, OCM__BASE + row.message) << row.message;
        if (row.handled) {
            EXPECT_EQ(result, row.childAnswer) << row.message;
        }
    }
    LRESULT result = 0;
    EXPECT_FALSE(manager().MessageHandler(WM_NOTIFY, 0, 0, result));
    DestroyWindow(child);
}

// A click whose notification handler removes the clicked control, and one
// that closes the window: neither the control nor the manager is touched
// after it is freed (freed controls are poisoned, so a touch crashes).
TEST_F(InputTest, ClickHandlerThatFreesTheControlOrTheWindow) {
    // The control raises "click" on release, as a button does.
    a->onEvent = [this](RecordingControl& control, TUIEvent& event) {
        if (event.type == SkinUI::kEventButtonUp)
            manager().SendNotify(&control, L"click");
    };
    notifier.onNotify = [this](SkinUI::tagTNotifyUI& msg) {
        if (msg.type == L"click" && msg.sender == a) {
            root->Remove(a);
            a = nullptr;
        }
    };
    RecordingNotifier second;
    manager().AddNotifier(&second);
    Send(WM_MOUSEMOVE, 0, At(20, 20));
    Send(WM_LBUTTONDOWN, MK_LBUTTON, At(20, 20));
    Send(WM_LBUTTONUP, 0, At(20, 20));
    Send(WM_MOUSEMOVE, 0, At(21, 21));
    Send(WM_KEYDOWN, 'Q', 0);
    ExpectSequence({L"A:enter", L"A:move", L"A:setfocus", L"notify:setfocus:A", L"notify:setfocus:A", L"A:down",
                    L"A:up", L"notify:click:A", L"A:deleted", L"notify:click:(none)", L"root:enter", L"root:move"},
                   "click removes the control");
    EXPECT_EQ(manager().GetFocus(), nullptr);
    EXPECT_EQ(manager().FindControl(L"A"), nullptr);
    manager().RemoveNotifier(&second);

    // Now B's release closes the window, which frees the manager with it.
    Log().clear();
    b->onEvent = [this](RecordingControl&, TUIEvent& event) {
        if (event.type == SkinUI::kEventButtonUp)
            DestroyWindow(hwnd);
    };
    Send(WM_LBUTTONDOWN, MK_LBUTTON, At(130, 20));
    Send(WM_LBUTTONUP, 0, At(130, 20));
    EXPECT_TRUE(windowGone);
    EXPECT_FALSE(IsWindow(hwnd));
    ExpectSequence({L"B:setfocus", L"notify:setfocus:B", L"B:down", L"B:up", L"B:deleted",
                    L"C:deleted", L"root:deleted"},
                   "click closes the window");
}

} // namespace
