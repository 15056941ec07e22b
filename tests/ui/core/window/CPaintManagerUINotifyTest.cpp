/*
 * Checks how CPaintManagerUI delivers notifications, timers, focus and keyboard navigation. Each
 * test gets a window whose root holds T1, T2, the label L and T3, with no paint unless the test
 * asks for one. Notifications sent with the queue flag wait for the manager's posted WM_APP+1, so
 * Drain, TranslateMessage and MessageLoop are the paths by which queued work and keys reach the
 * controls. Tests that free a control or the window from inside a delegate end by checking the
 * heaps.
 */
#include "RecordingTree.h"

#include "CShadowUI.h"

using namespace recording;

namespace {

// The message the manager posts to itself to deliver queued notifications; the queue test counts
// how many are pending.
constexpr UINT kAsyncMessage = WM_APP + 1;

// A window with a root and the tab stops T1, T2 and T3, and a label L with
// the shortcut N. The walk for shortcuts goes topmost first, so T2 follows
// the label there. Nothing is painted unless a test paints.
class NotifyTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log().clear();
        window = new ManagedWindow(&windowGone);
        window->deleteOnFinal = true;
        ASSERT_NE(window->CreateAt(300, 200), nullptr) << "error " << GetLastError();
        hwnd = window->GetHWND();
        root = new RecordingControl(L"root", RECT{0, 0, 300, 200});
        t1 = root->Add(new RecordingControl(L"T1", RECT{10, 10, 50, 30}));
        t2 = root->Add(new RecordingControl(L"T2", RECT{60, 40, 100, 60}));
        label = root->Add(new RecordingControl(L"L", RECT{10, 40, 50, 60}, L"LabelUI"));
        t3 = root->Add(new RecordingControl(L"T3", RECT{10, 70, 50, 90}));
        // Only T1, T2 and T3 are tab stops, so Tab cycles through them alone.
        for (RecordingControl* stop : {t1, t2, t3})
            stop->flags = CControlUI::kFlagTabStop;
        // Lower case here, while the Alt test sends upper case N and still matches, so the
        // shortcut match ignores case.
        label->shortcut = L'n';
        manager().AddNotifier(&notifier);
        manager().AttachRoot(root);
    }
    void TearDown() override {
        if (!windowGone)
            DestroyWindow(hwnd);
        Drain();
    }
    CPaintManagerUI& manager() { return window->manager; }
    void Paint() {
        InvalidateRect(hwnd, nullptr, FALSE);
        UpdateWindow(hwnd);
    }
    // Runs one message through the loop's translation, then dispatches it
    // unless consumed.
    bool Translate(UINT message, WPARAM wParam) {
        MSG msg = {hwnd, message, wParam, 0, 0, {0, 0}};
        if (CPaintManagerUI::TranslateMessage(&msg))
            return true;
        DispatchMessageW(&msg);
        return false;
    }
    // Shift is put into the thread's keyboard state for this one key and cleared afterwards, so no
    // later key sees it held.
    void PressTab(bool shift) {
        BYTE keys[256] = {};
        GetKeyboardState(keys);
        keys[VK_SHIFT] = shift ? 0x80 : 0;
        SetKeyboardState(keys);
        // Tab is always consumed by the translation, so it is never dispatched.
        EXPECT_TRUE(Translate(WM_KEYDOWN, VK_TAB));
        keys[VK_SHIFT] = 0;
        SetKeyboardState(keys);
    }

    ManagedWindow* window = nullptr;
    bool windowGone = false;
    HWND hwnd = nullptr;
    RecordingControl* root = nullptr;
    RecordingControl* t1 = nullptr;
    RecordingControl* label = nullptr;
    RecordingControl* t2 = nullptr;
    RecordingControl* t3 = nullptr;
    RecordingNotifier notifier;
};

// Each queued record keeps the tick count of its sending, which must lie between before and after,
// not the delivery time at least 20 ticks later. Only one WM_APP+1 is posted, because the second
// send finds one already pending.
TEST_F(NotifyTest, QueuedNotificationsArriveInOrderWithTheirSendingTimeAndOnePost) {
    auto waitTicks = [](DWORD ticks) {
        DWORD start = GetTickCount();
        while (GetTickCount() - start < ticks)
            Sleep(1);
    };
    Log().clear();
    DWORD before[2], after[2];
    before[0] = GetTickCount();
    manager().SendNotify(t1, L"first", 1, 0, true);
    after[0] = GetTickCount();
    waitTicks(20);
    before[1] = GetTickCount();
    manager().SendNotify(t2, L"second", 2, 0, true);
    after[1] = GetTickCount();
    waitTicks(20);
    EXPECT_TRUE(Log().empty()) << "nothing is delivered before the queue is drained";
    // One pending WM_APP+1 serves both.
    MSG msg;
    int posted = 0;
    // Only this window's WM_APP+1 messages are pulled, and dispatching the first delivers both
    // notifications in the order they were sent.
    while (PeekMessageW(&msg, hwnd, kAsyncMessage, kAsyncMessage, PM_REMOVE)) {
        ++posted;
        DispatchMessageW(&msg);
    }
    EXPECT_EQ(posted, 1);
    ExpectSequence({L"notify:first:T1", L"notify:second:T2"}, "two queued notifications");
    ASSERT_EQ(notifier.records.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_GE(notifier.records[i].timestamp, before[i]) << i;
        EXPECT_LE(notifier.records[i].timestamp, after[i]) << i;
        EXPECT_EQ(notifier.records[i].wParam, WPARAM(i + 1)) << i;
    }
}

// Delegates on the sender run before the notifiers. T2 is freed while its notification still waits
// in the queue; delivery goes ahead with the sender cleared, logged as (none), and T2's delegate
// never runs.
TEST_F(NotifyTest, DelegatesRunBeforeNotifiersAndAForgottenSenderArrivesWithout) {
    struct Delegate {
        bool OnNotify(void* record) {
            Log().push_back(std::wstring(L"delegate:") +
                            static_cast<SkinUI::tagTNotifyUI*>(record)->type.GetData());
            return true;
        }
    } delegate;
    t1->OnNotify += SkinUI::CDelegate<Delegate, Delegate>(&delegate, &Delegate::OnNotify);
    t2->OnNotify += SkinUI::CDelegate<Delegate, Delegate>(&delegate, &Delegate::OnNotify);
    Log().clear();
    manager().SendNotify(t1, L"now");
    manager().SendNotify(t2, L"later", 0, 0, true);
    root->Remove(t2);
    Drain();
    ExpectSequence({L"delegate:now", L"notify:now:T1", L"T2:deleted", L"notify:later:(none)"},
                   "delegates, then a queued notification whose sender is gone");
}

// A notify delegate may free its own control, or the window with the
// manager and every control: the delegate list holding it must not be read
// after the call, and later delegates of that list do not run.
TEST_F(NotifyTest, DelegateThatFreesItsControlOrTheWindow) {
    struct Delegate {
        bool Free(void*) {
            Log().push_back(L"delegate:free");
            free();
            return true;
        }
        bool Late(void*) {
            Log().push_back(L"delegate:late");
            return true;
        }
        std::function<void()> free;
    } delegate;
    delegate.free = [this] {
        root->Remove(t1);
        t1 = nullptr;
    };
    t1->OnNotify += SkinUI::CDelegate<Delegate, Delegate>(&delegate, &Delegate::Free);
    // Late is added after Free in both cases, so its absence from each sequence shows the list is
    // left once Free has run.
    t1->OnNotify += SkinUI::CDelegate<Delegate, Delegate>(&delegate, &Delegate::Late);
    Log().clear();
    manager().SendNotify(t1, L"click");
    ExpectSequence({L"delegate:free", L"T1:deleted", L"notify:click:(none)"}, "a delegate frees its control");

    t2->OnNotify += SkinUI::CDelegate<Delegate, Delegate>(&delegate, &Delegate::Free);
    t2->OnNotify += SkinUI::CDelegate<Delegate, Delegate>(&delegate, &Delegate::Late);
    delegate.free = [this] { DestroyWindow(hwnd); };
    Log().clear();
    manager().SendNotify(t2, L"click");
    EXPECT_TRUE(windowGone);
    ExpectSequence({L"delegate:free", L"T2:deleted", L"L:deleted", L"T3:deleted", L"root:deleted"},
                   "a delegate closes the window");
    EXPECT_TRUE(HeapsValid());
}

// The first paint sends windowinit to the root and focuses the first tab stop before drawing, then
// paints the controls in the order they were added.
TEST_F(NotifyTest, FirstPaintLaysOutSendsWindowInitAndFocusesBeforeDrawing) {
    Log().clear();
    Paint();
    ExpectSequence({L"notify:windowinit:root", L"T1:setfocus", L"notify:setfocus:T1", L"root:paint",
                    L"T1:paint", L"T2:paint", L"L:paint", L"T3:paint"},
                   "first paint");
    // "windowsize" comes through the queue, once.
    Log().clear();
    Drain();
    ExpectSequence({L"notify:windowsize:root"}, "after the first paint");
}

// Attaching a new root does not delete the old tree at once: the deletion waits for the queue, and
// afterwards its controls are no longer found by name.
TEST_F(NotifyTest, SecondRootHandsTheFirstToDelayedCleanup) {
    RecordingControl* next = new RecordingControl(L"next", RECT{0, 0, 300, 200});
    Log().clear();
    manager().AttachRoot(next);
    EXPECT_EQ(std::count(Log().begin(), Log().end(), L"root:deleted"), 0);
    Drain();
    EXPECT_EQ(std::count(Log().begin(), Log().end(), L"root:deleted"), 1);
    EXPECT_EQ(manager().FindControl(L"T1"), nullptr);
    EXPECT_EQ(manager().GetRoot(), next);
}

// The shadow is wanted before the window exists and before any root is attached. Attaching is
// where the shadow subclasses its owner, so a second attach must leave the window procedure as the
// first left it.
TEST_F(NotifyTest, ShadowTakesOverItsOwnerOnceHoweverOftenARootIsAttached) {
    // A window for the shadow of its own: SetUp's root was attached before
    // the shadow was wanted.
    ManagedWindow* owner = new ManagedWindow;
    owner->deleteOnFinal = true;
    owner->manager.GetShadow()->ShowShadow(true);
    ASSERT_NE(owner->CreateAt(120, 80), nullptr);
    HWND ownerWindow = owner->GetHWND();
    owner->manager.AttachRoot(new RecordingControl(L"first", RECT{0, 0, 120, 80}));
    const LONG_PTR procedure = GetWindowLongPtrW(ownerWindow, GWLP_WNDPROC);
    owner->manager.AttachRoot(new RecordingControl(L"second", RECT{0, 0, 120, 80}));
    EXPECT_EQ(GetWindowLongPtrW(ownerWindow, GWLP_WNDPROC), procedure);
    // Taken over twice, the procedure would call itself until the stack ran out.
    SetWindowPos(ownerWindow, nullptr, 5, 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    int shadows = 0;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND candidate, LPARAM data) CALLBACK -> BOOL {
            wchar_t name[64] = {};
            GetClassNameW(candidate, name, 64);
            if (lstrcmpW(name, L"DovanShadowWnd") == 0 && IsWindow(candidate))
                ++*reinterpret_cast<int*>(data);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&shadows));
    // Exactly one live window of the shadow class exists on this thread.
    EXPECT_EQ(shadows, 1);
    // Drain lets the owner, which frees itself on destruction, finish going before TearDown.
    DestroyWindow(ownerWindow);
    Drain();
}

// FindControl matches the name exactly, case included, while FindSubControlByName from a null
// parent finds T2 without regard to case.
TEST_F(NotifyTest, NamesAreExactButTheSubtreeSearchIgnoresCase) {
    EXPECT_EQ(manager().FindControl(L"T2"), t2);
    EXPECT_EQ(manager().FindControl(L"t2"), nullptr);
    EXPECT_EQ(manager().FindSubControlByName(nullptr, L"t2"), t2);
}

// Each (control, id) pair gets its own native id, counting up from 0x1001 in the order the timers
// are set. WM_TIMER with that id reaches the control with its own id in the event's wParam.
// Killing a timer keeps the pairing, so setting it again reuses the same native id.
TEST_F(NotifyTest, TimersUseTheirOwnNativeIdsAndKeepThemAcrossKillAndSet) {
    // Native ids start above the windows' own small timer ids.
    const UINT first = 0x1001;
    ASSERT_TRUE(manager().SetTimer(t1, 5, 60000));
    ASSERT_TRUE(manager().SetTimer(t2, 5, 60000));
    ASSERT_TRUE(manager().SetTimer(t3, 9, 60000));
    EXPECT_FALSE(manager().SetTimer(t1, 5, 10)) << "a running timer is not set again";

    struct Row {
        UINT nativeId;
        const wchar_t* receiver;
        UINT controlId;
    } rows[] = {{first, L"T1", 5}, {first + 1, L"T2", 5}, {first + 2, L"T3", 9}};
    for (const Row& row : rows) {
        Log().clear();
        SendMessageW(hwnd, WM_TIMER, row.nativeId, 0);
        ExpectSequence({std::wstring(row.receiver) + L":timer"}, "native id to control");
        RecordingControl* control = static_cast<RecordingControl*>(manager().FindControl(row.receiver));
        EXPECT_EQ(control->events.back().wParam, row.controlId);
    }

    EXPECT_TRUE(manager().KillTimer(t2, 5));
    // A second kill of the same timer reports failure.
    EXPECT_FALSE(manager().KillTimer(t2, 5));
    Log().clear();
    SendMessageW(hwnd, WM_TIMER, first + 1, 0);
    ExpectSequence({}, "a killed timer sends nothing");
    ASSERT_TRUE(manager().SetTimer(t2, 5, 10));
    SendMessageW(hwnd, WM_TIMER, first + 1, 0);
    ExpectSequence({L"T2:timer"}, "set again on the same native id");

    // The native timer itself fires.
    t2->events.clear();
    // The 10 ms native timer set just above fires during pumping.
    EXPECT_TRUE(PumpUntil([&] { return !t2->events.empty(); }));
    EXPECT_EQ(t2->events.front().type, SkinUI::kEventTimer);
    EXPECT_EQ(t2->events.front().sender, t2);
}

// The loop takes every id from 0x1002 to 0xFFFF and frees each again with its control. The next id
// wraps to 0x1001, which T1 still holds, so T2 gets 0x1002.
TEST_F(NotifyTest, TimerIdsWrapPastIdsStillHeld) {
    ASSERT_TRUE(manager().SetTimer(t1, 1, 60000)); // holds 0x1001
    // Timers of short-lived controls walk the whole range; their records go
    // with the controls.
    for (UINT id = 0x1002; id <= 0xFFFF; ++id) {
        RecordingControl* passing = root->Add(new RecordingControl(L"", RECT{0, 0, 0, 0}));
        passing->SetManager(&manager(), root, false);
        ASSERT_TRUE(manager().SetTimer(passing, 1, 60000)) << id;
        root->Remove(passing);
    }
    ASSERT_TRUE(manager().SetTimer(t2, 1, 60000));
    Log().clear();
    SendMessageW(hwnd, WM_TIMER, 0x1001, 0);
    SendMessageW(hwnd, WM_TIMER, 0x1002, 0);
    ExpectSequence({L"T1:timer", L"T2:timer"}, "the wrapped id skips the one T1 holds");
}

// After the first Drain, focus sits on T1. With T3's layout pending, Tab leaves focus on T1 until
// Drain runs the paint that lays out, and then focus moves to T2.
TEST_F(NotifyTest, TabWrapsBothWaysAndWaitsForAPendingLayout) {
    // The first paints lay the tree out and focus the first tab stop.
    Paint();
    Drain();
    ASSERT_EQ(manager().GetFocus(), t1);
    // With a layout pending, Tab waits for the paint that lays out.
    t3->RequestLayout();
    PressTab(false);
    EXPECT_EQ(manager().GetFocus(), t1);
    Drain();
    EXPECT_EQ(manager().GetFocus(), t2);

    struct Row {
        bool shift;
        RecordingControl* expected;
    } rows[] = {{false, t3}, {false, t1}, {true, t3}, {true, t2}, {true, t1}, {true, t3}};
    int index = 0;
    for (const Row& row : rows) {
        PressTab(row.shift);
        EXPECT_EQ(manager().GetFocus(), row.expected) << "row " << index;
        ++index;
    }
}

// Alt+N finds L by its shortcut, moves focus to the control after it in the shortcut walk, T2, and
// activates T2. A letter that no label owns is not consumed.
TEST_F(NotifyTest, AltShortcutOfALabelFocusesAndActivatesTheNextControl) {
    Paint();
    Drain();
    Log().clear();
    EXPECT_TRUE(Translate(WM_SYSCHAR, L'N'));
    ExpectSequence(
        {L"T1:killfocus", L"notify:killfocus:T1", L"T2:setfocus", L"notify:setfocus:T2", L"T2:activate"},
        "Alt+N");
    EXPECT_FALSE(Translate(WM_SYSCHAR, L'z'));
}

TEST_F(NotifyTest, FocusNeededMovesSilentlyBeforeTheControlThenOntoItAfterLayout) {
    Paint();
    Drain();
    manager().SetFocus(t3);
    Log().clear();
    // From T3, focus is parked on T1, the tab stop before T2, and only T3's killfocus is sent. The
    // paint that Drain runs steps forward once onto T2, which gets exactly one setfocus.
    manager().SetFocusNeeded(t2);
    // Parked on the tab stop before T2 without events; the next paint's
    // forward move lands on T2 itself.
    EXPECT_EQ(manager().GetFocus(), t1);
    ExpectSequence({L"T3:killfocus", L"notify:killfocus:T3"}, "focus needed");
    Log().clear();
    Drain();
    EXPECT_EQ(manager().GetFocus(), t2);
    EXPECT_EQ(std::count(Log().begin(), Log().end(), L"T2:setfocus"), 1);
}

// Each refused SetFocus still removes the previous focus and leaves none. The refused controls are
// the disabled T2, the hidden T3, and a control never added to this manager.
TEST_F(NotifyTest, FocusSkipsHiddenDisabledAndForeignControls) {
    Paint();
    Drain();
    RecordingControl foreign(L"foreign", RECT{0, 0, 1, 1});
    t2->enabled = false;
    t3->visible = false;
    for (CControlUI* refused :
         {static_cast<CControlUI*>(t2), static_cast<CControlUI*>(t3), static_cast<CControlUI*>(&foreign)}) {
        manager().SetFocus(t1);
        manager().SetFocus(refused);
        EXPECT_EQ(manager().GetFocus(), nullptr) << refused->GetName().GetData()[0];
    }
}

// Answering 0 for 'A' marks that message consumed; any other key answers 1 and goes on to
// dispatch.
class Accelerator : public SkinUI::ITranslateAccelerator {
public:
    LRESULT TranslateAccelerator(MSG* msg) override {
        seen.push_back(msg->message);
        return msg->wParam == 'A' ? 0 : 1;
    }
    std::vector<UINT> seen;
};

TEST_F(NotifyTest, AcceleratorsAnsweringZeroConsumeTheMessage) {
    Accelerator accelerator;
    manager().AddTranslateAccelerator(&accelerator);
    EXPECT_TRUE(Translate(WM_KEYDOWN, 'A'));
    EXPECT_FALSE(Translate(WM_KEYDOWN, 'B'));
    EXPECT_EQ(accelerator.seen.size(), 2u);
    manager().RemoveTranslateAccelerator(&accelerator);
    // Once removed, the accelerator is no longer asked, so 'A' is dispatched and the count stays
    // at 2.
    EXPECT_FALSE(Translate(WM_KEYDOWN, 'A'));
    EXPECT_EQ(accelerator.seen.size(), 2u);
}

TEST_F(NotifyTest, MessageLoopRunsUntilQuitAndDeliversQueuedNotifications) {
    manager().SendNotify(t1, L"queued", 0, 0, true);
    PostQuitMessage(0);
    // GetMessage hands out WM_QUIT only when no other posted message waits, so the WM_APP+1 from
    // the queued notification is dispatched first and the loop then returns.
    CPaintManagerUI::MessageLoop();
    EXPECT_EQ(std::count(Log().begin(), Log().end(), L"notify:queued:T1"), 1);
}

} // namespace
