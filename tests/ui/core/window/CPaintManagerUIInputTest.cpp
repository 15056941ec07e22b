/*
 * Drives a CPaintManagerUI with synthetic window messages and checks what its controls and
 * notifiers record. Each test gets a fresh ManagedWindow whose root holds three recording
 * controls, laid out by a first paint. The test sends mouse, key, wheel, menu, hover and close
 * messages with SendMessageW, then compares the shared log of control events and notifications
 * with an expected order. Several tests also check native state the manager changes: mouse
 * capture, keyboard focus, the tooltip window and its window procedure, and OLE drag and drop.
 * Tests that free a control or the whole window inside a handler end by checking the heaps.
 */
#include "RecordingTree.h"

#include <algorithm>

#include <commctrl.h>
#include <olectl.h>

using namespace recording;

namespace {

// A window 300 x 200 with the root and three controls:
// A (10,10)-(100,50), B (120,10)-(200,50), C (10,100)-(100,150).
class InputTest : public ::testing::Test {
protected:
    // A fatal ASSERT on window creation returns from SetUp early, and gtest then skips the test
    // body, so no test runs against a null window.
    void SetUp() override {
        // The log is shared by every test, so it is emptied before anything this fixture builds
        // can write to it.
        Log().clear();
        // A cursor left over the new window by an earlier test would hover
        // the root before the first synthetic move.
        SetCursorPos(2000, 2000);
        // windowGone is handed to the window so the fixture learns when the window and its manager
        // are freed; TearDown and the tests that close the window read it.
        window = new ManagedWindow(&windowGone);
        // The window object frees itself when its window goes, so tests that close the window read
        // windowGone and never touch window afterwards.
        window->deleteOnFinal = true;
        ASSERT_NE(window->CreateAt(300, 200), nullptr) << "error " << GetLastError();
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
        // Delivers what the first paint queued; clearing the log after it makes each expected
        // sequence start with the test's own first message.
        Drain();
        Log().clear();
    }
    void TearDown() override {
        // A test that closed the window has already freed the manager and the tree, so only a live
        // window is destroyed here.
        if (!windowGone)
            DestroyWindow(hwnd);
        Drain();
    }
    CPaintManagerUI& manager() { return window->manager; }
    // Synchronous: the manager has handled the message and logged its events before this returns.
    LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) {
        return SendMessageW(hwnd, message, wParam, lParam);
    }
    // WM_CONTEXTMENU and WM_MOUSEWHEEL carry screen coordinates, unlike the client coordinates of
    // the other mouse messages, so their tests convert with this.
    LPARAM Screen(int x, int y) {
        POINT point = {x, y};
        ClientToScreen(hwnd, &point);
        return MAKELPARAM(point.x, point.y);
    }

    // The tooltip window the manager made for this window, if any.
    HWND FindTooltip() {
        // first holds the owner to match, second receives the result; the callback always returns
        // TRUE, so if several match, the last one enumerated wins.
        std::pair<HWND, HWND> context(hwnd, nullptr);
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND candidate, LPARAM data) CALLBACK -> BOOL {
                wchar_t name[64] = {};
                GetClassNameW(candidate, name, 64);
                auto* found = reinterpret_cast<std::pair<HWND, HWND>*>(data);
                // Only a tooltip-class window owned by this test's window counts, so tooltips of
                // other windows on the thread are ignored.
                if (lstrcmpiW(name, TOOLTIPS_CLASSW) == 0 && GetWindow(candidate, GW_OWNER) == found->first)
                    found->second = candidate;
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&context));
        return context.second;
    }

    ManagedWindow* window = nullptr;
    bool windowGone = false;
    HWND hwnd = nullptr;
    // Once attached, the manager owns root and root owns a, b and c, so these pointers go stale
    // when a test removes a control; those tests set them to null.
    RecordingControl* root = nullptr;
    RecordingControl* a = nullptr;
    RecordingControl* b = nullptr;
    RecordingControl* c = nullptr;
    RecordingNotifier notifier;
};

// The first move enters A, and a second move within A only moves. Crossing to B sends A its leave
// before B's enter, and (250,180) lies in no child, so the root gets enter and move.
TEST_F(InputTest, MovingBetweenControlsSendsLeaveEnterThenMove) {
    Send(WM_MOUSEMOVE, 0, At(20, 20));
    Send(WM_MOUSEMOVE, 0, At(30, 20));
    Send(WM_MOUSEMOVE, 0, At(130, 20));
    Send(WM_MOUSEMOVE, 0, At(250, 180));
    ExpectSequence({L"A:enter", L"A:move", L"A:move", L"A:leave", L"B:enter", L"B:move", L"B:leave",
                    L"root:enter", L"root:move"},
                   "A to B to the root");
    // B's first event is its enter at (130,20); its last is its leave, which carries (250,180),
    // the point that caused it.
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
    // The position stored by that move is what GetMousePos reports afterwards.
    EXPECT_EQ(manager().GetMousePos().x, -1);
    EXPECT_EQ(manager().GetMousePos().y, -1);
}

// The press focuses A before the down event and takes both the manager's capture and the window
// capture. The release at (-40,500), far outside the 300 x 200 client area, still reaches A and
// frees both captures.
TEST_F(InputTest, ButtonReleasedOutsideTheWindowStillReachesThePressedControl) {
    Send(WM_LBUTTONDOWN, MK_LBUTTON, At(20, 20));
    EXPECT_TRUE(manager().IsCaptured());
    EXPECT_EQ(GetCapture(), hwnd);
    EXPECT_EQ(manager().GetFocus(), a);
    // Captured: the move outside goes to the pressed control, without leave.
    Send(WM_MOUSEMOVE, MK_LBUTTON, At(-40, 500));
    Send(WM_LBUTTONUP, 0, At(-40, 500));
    ExpectSequence({L"A:setfocus", L"notify:setfocus:A", L"A:down", L"A:move", L"A:up"},
                   "press, drag out, release");
    EXPECT_FALSE(manager().IsCaptured());
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(a->events.back().mouse.x, -40);
}

// The menu goes to B, where the right button was released. The second WM_CONTEXTMENU at the same
// point adds no B:menu, so the target is not found again from the point.
TEST_F(InputTest, RightClickSendsDownUpThenContextMenuToTheReleasedControl) {
    Send(WM_RBUTTONDOWN, MK_RBUTTON, At(130, 20));
    Send(WM_RBUTTONUP, 0, At(130, 20));
    Send(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), Screen(130, 20));
    // A second menu without a click finds no control.
    Send(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), Screen(130, 20));
    ExpectSequence({L"B:setfocus", L"notify:setfocus:B", L"B:rdown", L"B:rup", L"B:menu"}, "right click");
    const TUIEvent& menu = b->events.back();
    // The menu event's lParam is the control itself.
    EXPECT_EQ(menu.lParam, reinterpret_cast<LPARAM>(b));
    // The screen point is turned back into client coordinates, so the event carries (130,20).
    EXPECT_EQ(menu.mouse.x, 130);
    EXPECT_EQ(menu.mouse.y, 20);
}

// A negative delta, one notch of 120 toward the user, maps to SB_LINEDOWN and a positive one to
// SB_LINEUP; the delta itself travels unchanged in the high word of the event's wParam.
TEST_F(InputTest, WheelCarriesDeltaAndDirectionThenAMove) {
    struct Case {
        short delta;
        WORD direction;
    } cases[] = {{-120, SB_LINEDOWN}, {120, SB_LINEUP}};
    for (const Case& turn : cases) {
        Log().clear();
        a->events.clear();
        // MAKEWPARAM puts the delta in the high word and no key flags in the low word.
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

// Key down and char go to the focused A. After focus moves to B, key up still goes to A, the
// control that took the key down. Each focus change sends killfocus, then setfocus, each followed
// by its notification.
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
    // The event's key field holds the virtual key code taken from wParam.
    EXPECT_EQ(a->events.front().key, 'X');
}

TEST_F(InputTest, HoverSendsHoverAndMakesTheTooltipOnlyForATooltipText) {
    Send(WM_MOUSEMOVE, 0, At(20, 20));
    Log().clear();
    // The manager answers WM_MOUSEHOVER with 0, and A has no tooltip text, so only the hover event
    // is logged.
    EXPECT_TRUE(Send(WM_MOUSEHOVER, 0, At(20, 20)) == 0);
    ExpectSequence({L"A:hover"}, "hover without tooltip");
    auto findTooltip = [this]() { return FindTooltip(); };
    EXPECT_EQ(findTooltip(), nullptr);

    b->toolTip = L"about B";
    Send(WM_MOUSEMOVE, 0, At(130, 20));
    Send(WM_MOUSEHOVER, 0, At(130, 20));
    HWND tooltip = findTooltip();
    ASSERT_NE(tooltip, nullptr);
    // One tool with a maximum width of 200 is registered for B's text.
    EXPECT_EQ(SendMessageW(tooltip, TTM_GETTOOLCOUNT, 0, 0), 1);
    EXPECT_EQ(SendMessageW(tooltip, TTM_GETMAXTIPWIDTH, 0, 0), 200);
    wchar_t text[64] = {};
    TTTOOLINFOW tool = {};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    // The tool is looked up with hwnd and uId both set to the manager's window, which is how the
    // one tool is found.
    tool.hwnd = hwnd;
    tool.uId = reinterpret_cast<UINT_PTR>(hwnd);
    tool.lpszText = text;
    // wParam gives the buffer size of 64 characters for the copied text.
    SendMessageW(tooltip, TTM_GETTEXTW, 64, reinterpret_cast<LPARAM>(&tool));
    EXPECT_STREQ(text, L"about B");
}

// A control with a tooltip layout gets the custom tooltip: the standard
// tooltip window takes the layout's size and sits centred below the control.
// Leaving the window destroys it, so the next hover starts afresh; without a
// custom tooltip the standard window is kept for reuse.
TEST_F(InputTest, TooltipLayoutSubclassesTheTooltipUntilTheMouseLeaves) {
    b->toolTip = L"about B";
    b->userToolTip = L"<Window size=\"60,24\"/>";
    c->toolTip = L"about C";
    // Reads the window procedure registered for the tooltip class; a tooltip whose GWLP_WNDPROC
    // differs from it has been subclassed.
    auto classProcedure = []() {
        WNDCLASSW tooltipClass = {};
        GetClassInfoW(nullptr, TOOLTIPS_CLASSW, &tooltipClass);
        return reinterpret_cast<LONG_PTR>(tooltipClass.lpfnWndProc);
    };
    auto expectBelowB = [this](HWND tooltip) {
        // B spans x 120 to 200 and y 10 to 50, so its bottom centre is (160,50). The 60-wide
        // layout is centred by starting 30 to the left, at client x 130, with its top on B's
        // bottom.
        POINT below = {160, 50}; // B's centre and bottom
        ClientToScreen(hwnd, &below);
        RECT rc = {};
        GetWindowRect(tooltip, &rc);
        EXPECT_EQ(60, rc.right - rc.left);
        EXPECT_EQ(24, rc.bottom - rc.top);
        EXPECT_EQ(below.x - 30, rc.left);
        EXPECT_EQ(below.y, rc.top);
    };

    for (int visit = 0; visit < 2; ++visit) {
        SCOPED_TRACE(visit == 0 ? "first visit" : "after leaving");
        Send(WM_MOUSEMOVE, 0, At(130, 20));
        Send(WM_MOUSEHOVER, 0, At(130, 20));
        HWND tooltip = FindTooltip();
        ASSERT_NE(tooltip, nullptr);
        EXPECT_NE(GetWindowLongPtrW(tooltip, GWLP_WNDPROC), classProcedure()) << "subclassed";
        // Shrinking the tooltip to 10 x 10 tests that the subclass restores the layout's 60 x 24
        // and its place below B whenever the window is moved or sized.
        SetWindowPos(tooltip, nullptr, 0, 0, 10, 10, SWP_NOZORDER | SWP_NOACTIVATE);
        expectBelowB(tooltip);

        // Another control's plain tooltip gets the standard window back.
        Send(WM_MOUSEMOVE, 0, At(20, 120));
        Send(WM_MOUSEHOVER, 0, At(20, 120));
        EXPECT_EQ(FindTooltip(), tooltip);
        EXPECT_EQ(GetWindowLongPtrW(tooltip, GWLP_WNDPROC), classProcedure()) << "returned to plain";

        // A move within C just before the leave keeps C the hover control, so the leave reaches
        // it.
        Send(WM_MOUSEMOVE, 0, At(20, 121));
        Log().clear();
        Send(WM_MOUSELEAVE, 0, 0);
        ExpectSequence({L"C:leave"}, "the leave reaches the hover control");
        // Leaving destroys the subclassed tooltip, so the second pass of the loop must create and
        // subclass a new one.
        EXPECT_FALSE(IsWindow(tooltip));
        EXPECT_EQ(FindTooltip(), nullptr);
    }

    // C has only plain text, so the tooltip made here is never subclassed and survives the leave.
    Send(WM_MOUSEMOVE, 0, At(20, 120));
    Send(WM_MOUSEHOVER, 0, At(20, 120));
    HWND plain = FindTooltip();
    ASSERT_NE(plain, nullptr);
    Send(WM_MOUSEMOVE, 0, At(20, 121));
    Send(WM_MOUSELEAVE, 0, 0);
    EXPECT_TRUE(IsWindow(plain)) << "no custom tooltip: the window stays";
}

// For WM_COMMAND and WM_CTLCOLORSTATIC the child is taken from lParam, and for WM_NOTIFY from the
// NMHDR sender; the message is sent back to that child as OCM__BASE plus its value. For WM_COMMAND
// an answer of 0 counts as unhandled, and a nonzero answer is handled and becomes the result. The
// WM_CTLCOLORSTATIC and WM_NOTIFY rows count as handled with the answers shown, including 0 for
// WM_NOTIFY.
TEST_F(InputTest, ReflectedCommandsAreHandledOnlyWhenTheChildAnswers) {
    // Static so that the captureless lambda, turned into a plain window procedure, can read and
    // write them.
    static UINT reflected = 0;
    static LRESULT answer = 0;
    WNDCLASSW childClass = {};
    childClass.lpfnWndProc = [](HWND child, UINT message, WPARAM wParam, LPARAM lParam) CALLBACK -> LRESULT {
        // Messages from OCM__BASE up are the reflected ones; anything else gets default handling,
        // so window creation still works.
        if (message >= OCM__BASE)
            reflected = message;
        return message >= OCM__BASE ? answer : DefWindowProcW(child, message, wParam, lParam);
    };
    childClass.hInstance = GetModuleHandleW(nullptr);
    childClass.lpszClassName = L"SkinUIReflectChild";
    // A repeat registration within the same process fails and is ignored; the class registered
    // first has the same procedure.
    RegisterClassW(&childClass);
    HWND child = CreateWindowExW(0, L"SkinUIReflectChild", nullptr, WS_CHILD, 0, 0, 10, 10, hwnd, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(child, nullptr);

    struct Case {
        UINT message;
        LRESULT childAnswer;
        bool handled;
    } cases[] = {
        {WM_COMMAND, 0, false}, {WM_COMMAND, 7, true}, {WM_CTLCOLORSTATIC, 9, true}, {WM_NOTIFY, 0, true}};
    for (const Case& row : cases) {
        reflected = 0;
        answer = row.childAnswer;
        // NMHDR is hwndFrom, idFrom, code: the child is named as the sender the manager reflects
        // to.
        NMHDR header = {child, 1, 0};
        LPARAM lParam =
            row.message == WM_NOTIFY ? reinterpret_cast<LPARAM>(&header) : reinterpret_cast<LPARAM>(child);
        LRESULT result = -1;
        EXPECT_EQ(manager().MessageHandler(row.message, 0, lParam, result), row.handled) << row.message;
        EXPECT_EQ(reflected, OCM__BASE + row.message) << row.message;
        if (row.handled) {
            EXPECT_EQ(result, row.childAnswer) << row.message;
        }
    }
    LRESULT result = 0;
    // A WM_NOTIFY whose lParam holds no NMHDR is reported as unhandled.
    EXPECT_FALSE(manager().MessageHandler(WM_NOTIFY, 0, 0, result));
    DestroyWindow(child);
}

// Takes what is dropped on its window and keeps the data object.
class KeepingDropTarget : public IDropTarget {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropTarget)) {
            *object = static_cast<IDropTarget*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Reference counts are fixed because the object lives on the test's stack: neither call ever
    // frees it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override {
        *effect = DROPEFFECT_COPY;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
        *effect = DROPEFFECT_COPY;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
    // Takes its own reference, so once OLE and the drag source have released theirs, this one
    // keeps the data object alive for the test to inspect.
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
        data->AddRef();
        dropped = data;
        *effect = DROPEFFECT_COPY;
        return S_OK;
    }
    IDataObject* dropped = nullptr;
};

// After the drag only the drop target still holds the data object: its
// creator and OLE have released theirs.
TEST_F(InputTest, DragOfADragEnabledControlReleasesItsObjects) {
    // RegisterDragDrop and the drag itself need OLE on this thread; the test uninitializes it at
    // the end.
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    WNDCLASSW targetClass = {};
    targetClass.lpfnWndProc = DefWindowProcW;
    targetClass.hInstance = GetModuleHandleW(nullptr);
    targetClass.lpszClassName = L"SkinUIDropTargetWnd";
    RegisterClassW(&targetClass);
    // A topmost popup covering screen (400,0) to (500,100); the cursor is then placed at (450,50),
    // inside it, so the drag finds this target under the cursor and drops there.
    HWND target = CreateWindowExW(WS_EX_TOPMOST, L"SkinUIDropTargetWnd", nullptr, WS_POPUP | WS_VISIBLE, 400,
                                  0, 100, 100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(target, nullptr);
    KeepingDropTarget dropTarget;
    ASSERT_TRUE(SUCCEEDED(RegisterDragDrop(target, &dropTarget)));
    SetCursorPos(450, 50);

    a->dragEnabled = true;
    a->color = RGB(0, 128, 0);
    Send(WM_LBUTTONDOWN, MK_LBUTTON, At(20, 20));
    EXPECT_TRUE(manager().IsCaptured());
    // Not a plain left-button move: no drag.
    Send(WM_MOUSEMOVE, MK_LBUTTON | MK_SHIFT, At(25, 25));
    EXPECT_TRUE(manager().IsCaptured());
    EXPECT_EQ(dropTarget.dropped, nullptr);
    // The drag ends at once with a drop: no button is really down.
    Send(WM_MOUSEMOVE, MK_LBUTTON, At(30, 30));
    EXPECT_FALSE(manager().IsCaptured());
    ASSERT_NE(dropTarget.dropped, nullptr);
    FORMATETC bitmap = {CF_BITMAP, nullptr, DVASPECT_CONTENT, -1, TYMED_GDI};
    FORMATETC metafile = {CF_ENHMETAFILE, nullptr, DVASPECT_CONTENT, -1, TYMED_ENHMF};
    // The dragged data offers both a GDI bitmap and an enhanced metafile.
    EXPECT_EQ(dropTarget.dropped->QueryGetData(&bitmap), S_OK);
    EXPECT_EQ(dropTarget.dropped->QueryGetData(&metafile), S_OK);
    // AddRef returns the new count; the two Releases that follow drop this reference and the one
    // the target took in Drop, bringing the count to zero.
    EXPECT_EQ(dropTarget.dropped->AddRef(), 2u) << "the target's reference and this one";
    dropTarget.dropped->Release();
    dropTarget.dropped->Release();

    // The drag mode ended with the drag: a further move is a plain move.
    a->events.clear();
    // With the drag over, a left-button move reaches A as an ordinary mouse move.
    Send(WM_MOUSEMOVE, MK_LBUTTON, At(31, 31));
    ASSERT_FALSE(a->events.empty());
    EXPECT_EQ(a->events.back().type, SkinUI::kEventMouseMove);
    RevokeDragDrop(target);
    DestroyWindow(target);
    OleUninitialize();
}

// A click whose notification handler removes the clicked control, and one
// that closes the window: neither the control nor the manager is touched
// after it is freed (freed controls are poisoned, so a touch crashes).
// A plain window that counts the keyboard focus it loses.
LRESULT CALLBACK CountFocusLost(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The counter's address is stored in the window's user data right after creation, before the
    // test gives the window focus, so WM_KILLFOCUS always finds it.
    if (message == WM_KILLFOCUS)
        ++*reinterpret_cast<int*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return DefWindowProcW(window, message, wParam, lParam);
}

// Closing the manager's window while another window of the thread holds the keyboard focus must
// not pull that focus over on the way out: the other window loses focus zero times and keeps it,
// yet A still gets its killfocus.
TEST_F(InputTest, ClosingInTheBackgroundLeavesTheKeyboardFocusWhereItIs) {
    manager().SetFocus(a);
    ASSERT_EQ(manager().GetFocus(), a);
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = &CountFocusLost;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"SkinUIFocusKeeperTestWnd";
    RegisterClassW(&windowClass);
    HWND other = CreateWindowExW(0, windowClass.lpszClassName, L"other", WS_POPUP | WS_VISIBLE, 320, 0, 120,
                                 80, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(other, nullptr);
    int lost = 0;
    SetWindowLongPtrW(other, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&lost));
    SetForegroundWindow(other);
    SetFocus(other);
    ASSERT_EQ(GetFocus(), other);
    Log().clear();

    Send(WM_CLOSE, 0, 0);
    Drain();
    EXPECT_TRUE(windowGone);
    EXPECT_EQ(lost, 0) << "the closing window took the keyboard focus";
    EXPECT_EQ(GetFocus(), other);
    // Copied before searching, so the iterators stay valid.
    const std::vector<std::wstring> log = Log();
    EXPECT_NE(std::find(log.begin(), log.end(), L"A:killfocus"), log.end())
        << "the control focus is still removed";
    DestroyWindow(other);
}

// The custom tooltip places itself below its owner whenever it moves or
// hides: freeing the owner while the tooltip shows takes the tooltip with
// it, and the mouse leaving afterwards reads nothing freed.
TEST_F(InputTest, FreesTheTooltipOwnerWhileItShows) {
    b->toolTip = L"about B";
    b->userToolTip = L"<Window size=\"60,24\"/>";
    Send(WM_MOUSEMOVE, 0, At(130, 20));
    Send(WM_MOUSEHOVER, 0, At(130, 20));
    HWND tooltip = FindTooltip();
    ASSERT_NE(tooltip, nullptr);
    ASSERT_TRUE(IsWindowVisible(tooltip));

    // Removing B frees it while its custom tooltip is shown; the tooltip window must go at the
    // same moment.
    root->Remove(b);
    b = nullptr;
    EXPECT_FALSE(IsWindow(tooltip)) << "the tooltip goes with its owner";
    Send(WM_MOUSEMOVE, 0, At(131, 21));
    // The cursor is moved off the window so the leave that follows is treated as a real exit.
    SetCursorPos(2000, 2000);
    Send(WM_MOUSELEAVE, 0, 0);
    // A plain tooltip of another control still works afterwards.
    c->toolTip = L"about C";
    Send(WM_MOUSEMOVE, 0, At(20, 120));
    Send(WM_MOUSEHOVER, 0, At(20, 120));
    EXPECT_NE(FindTooltip(), nullptr);
    EXPECT_TRUE(HeapsValid());
}

// The first notifier's handler frees A on click. The second notifier then gets the same click with
// its sender cleared, logged as (none), and each setfocus notification appears once per notifier.
// The move at (21,21) then hits the root, and the key finds no focus, so it logs nothing.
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
    ExpectSequence({L"A:enter", L"A:move", L"A:setfocus", L"notify:setfocus:A", L"notify:setfocus:A",
                    L"A:down", L"A:up", L"notify:click:A", L"A:deleted", L"notify:click:(none)",
                    L"root:enter", L"root:move"},
                   "click removes the control");
    EXPECT_EQ(manager().GetFocus(), nullptr);
    EXPECT_EQ(manager().FindControl(L"A"), nullptr);
    manager().RemoveNotifier(&second);

    // Now B's release closes the window, which frees the manager with it.
    Log().clear();
    // The release destroys the window inside the manager's own message handling; every control of
    // the tree is deleted, and then the manager.
    b->onEvent = [this](RecordingControl&, TUIEvent& event) {
        if (event.type == SkinUI::kEventButtonUp)
            DestroyWindow(hwnd);
    };
    Send(WM_LBUTTONDOWN, MK_LBUTTON, At(130, 20));
    Send(WM_LBUTTONUP, 0, At(130, 20));
    EXPECT_TRUE(windowGone);
    EXPECT_FALSE(IsWindow(hwnd));
    ExpectSequence({L"B:setfocus", L"notify:setfocus:B", L"B:down", L"B:up", L"B:deleted", L"C:deleted",
                    L"root:deleted"},
                   "click closes the window");
    EXPECT_TRUE(HeapsValid());
}

} // namespace
