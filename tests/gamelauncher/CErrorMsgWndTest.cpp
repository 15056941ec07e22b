/*
 * Tests the error box on its own, running it modally as the main window does. ModalDriver's thread
 * timer calls a test's step from inside ShowModal until the step reports the box shown and laid
 * out; the step then checks controls and clicks or closes the box. Each case checks the code
 * ShowModal returns and, where it matters, IsRetryChosen afterwards: 1 from the OK or retry
 * button, 2 from cancel, 0 from a plain WM_CLOSE. Other cases cover a double click on the title
 * strip, control timers inside the modal loop, and centring over an owner window.
 */
#include "CErrorMsgWnd.h"

#include "CControlUI.h"
#include "CPaintManagerUI.h"
#include "DialogTestSupport.h"
#include "Screenshot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

using dialogtest::IsPlaced;
using dialogtest::PostClick;
using dialogtest::RecorderWindow;
using SkinUI::CControlUI;
using SkinUI::tagTNotifyUI;

namespace {

// A close code no path of the box gives: the driver gave up waiting.
constexpr UINT kStuck = 77;

// Runs the box's modal loop as the main window does and drives it from a
// thread timer inside that loop: each tick runs the step until it answers
// true. Past the ceiling the box is closed with kStuck, so a box that never
// gets where the step waits fails the test instead of hanging it.
class ModalDriver {
public:
    // The window is created with zero size. A failed creation returns kStuck, so the caller's code
    // check fails instead of running a box that does not exist.
    static UINT Run(CErrorMsgWnd& box, HWND owner, std::function<bool()> step) {
        HWND window =
            box.Create(owner, L"错误弹框", WS_OVERLAPPEDWINDOW | WS_VISIBLE, WS_EX_WINDOWEDGE, 0, 0, 0, 0);
        if (window == nullptr)
            return kStuck;
        ModalDriver driver(window, std::move(step));
        // The timer procedure gets no user pointer, so the driver is reached through this static;
        // only one driver can run at a time, and it is cleared once ShowModal returns.
        current_ = &driver;
        // A thread timer with no window posts WM_TIMER to this thread's queue. The box's modal
        // loop dispatches it, so Tick runs every 30 ms inside ShowModal.
        const UINT_PTR timer = SetTimer(nullptr, 0, 30, &ModalDriver::Tick);
        const UINT code = box.ShowModal();
        KillTimer(nullptr, timer);
        current_ = nullptr;
        return code;
    }

private:
    ModalDriver(HWND window, std::function<bool()> step)
        : window_(window), step_(std::move(step)), start_(GetTickCount()) {}

    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        ModalDriver* driver = current_;
        // Once the step has answered true, or the ceiling has passed, later ticks return at once
        // until KillTimer runs.
        if (driver == nullptr || driver->done_)
            return;
        if (driver->step_()) {
            driver->done_ = true;
        } else if (GetTickCount() - driver->start_ > 10000) {
            driver->done_ = true;
            PostMessageW(driver->window_, WM_CLOSE, kStuck, 0);
        }
    }

    static ModalDriver* current_;
    HWND window_;
    std::function<bool()> step_;
    DWORD start_;
    bool done_ = false;
};
ModalDriver* ModalDriver::current_ = nullptr;

CControlUI* Find(CErrorMsgWnd& box, const wchar_t* name) {
    return box.GetPaintManager()->FindControl(name);
}

std::wstring TextOf(CControlUI* control) {
    // A missing control gives readable text, so comparisons fail with a message instead of
    // dereferencing null.
    return control != nullptr ? std::wstring(control->GetText().GetData()) : L"<missing>";
}

// Shown and laid out, so the buttons have the rectangles a click hits.
bool Ready(CErrorMsgWnd& box) {
    // btnOk is the marker because every box shows it, with or without retry.
    return IsWindowVisible(box.GetHWND()) && IsPlaced(Find(box, L"btnOk"));
}

int CentreX(const RECT& rect) {
    // Integer midpoint: for left 100 and right 301 this gives 200, which is why callers allow a
    // pixel or two.
    return (rect.left + rect.right) / 2;
}

TEST(CErrorMsgWndTest, WithoutRetryOnlyOkShowsItsLayoutTextAndClosesWithOne) {
    CErrorMsgWnd box(L"下载失败", L"网络连接失败，请检查网络后重试。", false);
    const UINT code = ModalDriver::Run(box, nullptr, [&] {
        if (!Ready(box))
            return false;
        CControlUI* ok = Find(box, L"btnOk");
        EXPECT_FALSE(Find(box, L"btnCancel")->IsVisible());
        EXPECT_TRUE(ok->IsVisible());
        EXPECT_EQ(TextOf(ok), L"确定");
        EXPECT_EQ(TextOf(Find(box, L"lbTitle")), L"下载失败");
        EXPECT_EQ(TextOf(Find(box, L"lbMsg")), L"网络连接失败，请检查网络后重试。");
        RECT client;
        GetClientRect(box.GetHWND(), &client);
        EXPECT_NEAR(CentreX(ok->GetPos()), CentreX(client), 1) << "the one button stands in the middle";
        screenshot::SaveWindow(box.GetHWND(), "without_retry");
        // The click is posted, so the box closes after the step returns; returning true stops any
        // further steps.
        PostClick(box.GetHWND(), ok);
        return true;
    });
    EXPECT_EQ(code, 1u);
    // A box built without retry never reports retry, even after OK.
    EXPECT_FALSE(box.IsRetryChosen());
}

struct RetryCase {
    const wchar_t* button;
    UINT code;
    bool chosen;
};

TEST(CErrorMsgWndTest, WithRetryTheTwoButtonsDecideTheChoice) {
    const RetryCase cases[] = {
        {L"btnOk", 1, true},
        {L"btnCancel", 2, false},
    };
    for (const RetryCase& row : cases) {
        // Copies the wide name one character at a time; this is enough for the ASCII button names.
        SCOPED_TRACE(testing::Message()
                     << "pressing " << std::string(row.button, row.button + wcslen(row.button)));
        CErrorMsgWnd box(L"校验失败", L"游戏文件已损坏，是否重试？", true);
        const UINT code = ModalDriver::Run(box, nullptr, [&] {
            if (!Ready(box))
                return false;
            CControlUI* cancel = Find(box, L"btnCancel");
            CControlUI* ok = Find(box, L"btnOk");
            EXPECT_TRUE(cancel->IsVisible());
            EXPECT_EQ(TextOf(cancel), L"取消");
            EXPECT_EQ(TextOf(ok), L"重试");
            EXPECT_EQ(ok->GetPos().left - cancel->GetPos().right, 50) << "the gap between the buttons";
            // Only the retry row saves a screenshot, so the second row does not overwrite the same
            // picture.
            if (row.code == 1)
                screenshot::SaveWindow(box.GetHWND(), "with_retry");
            PostClick(box.GetHWND(), Find(box, row.button));
            return true;
        });
        EXPECT_EQ(code, row.code);
        EXPECT_EQ(box.IsRetryChosen(), row.chosen);
    }
}

TEST(CErrorMsgWndTest, ClosedOtherwiseTheRetryStaysUnchosen) {
    CErrorMsgWnd box(L"提示", L"启动器正在关闭。", true);
    const UINT code = ModalDriver::Run(box, nullptr, [&] {
        if (!Ready(box))
            return false;
        // What the main window does to an open box when it shuts down.
        PostMessageW(box.GetHWND(), WM_CLOSE, 0, 0);
        return true;
    });
    // A close that comes from neither button returns 0 and leaves retry unchosen.
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(box.IsRetryChosen());
}

TEST(CErrorMsgWndTest, DoubleClickOnTheTitleStripChangesNothing) {
    CErrorMsgWnd box(L"提示", L"双击标题栏", false);
    RECT before = {};
    RECT after = {};
    LRESULT hit = HTNOWHERE;
    // Starts as true, so the zoom check cannot pass unless the step ran.
    bool zoomed = true;
    const UINT code = ModalDriver::Run(box, nullptr, [&] {
        if (!Ready(box))
            return false;
        HWND window = box.GetHWND();
        GetWindowRect(window, &before);
        // Point (320, 20) in client coordinates lies in the title strip. It is converted because
        // WM_NCHITTEST and the non-client mouse messages take screen coordinates.
        POINT point = {320, 20};
        ClientToScreen(window, &point);
        const LPARAM at = MAKELPARAM(point.x, point.y);
        hit = SendMessageW(window, WM_NCHITTEST, 0, at);
        // The hit-test result is passed as wParam, as the system does for a real double click.
        SendMessageW(window, WM_NCLBUTTONDBLCLK, hit, at);
        zoomed = IsZoomed(window) != FALSE;
        GetWindowRect(window, &after);
        PostClick(window, Find(box, L"btnOk"));
        return true;
    });
    EXPECT_EQ(code, 1u);
    EXPECT_EQ(hit, HTCAPTION) << "the title strip is the caption";
    EXPECT_FALSE(zoomed);
    EXPECT_TRUE(EqualRect(&before, &after) != FALSE);
}

// Counts the timer notifications of the message label.
class TimerWatchBox : public CErrorMsgWnd {
public:
    using CErrorMsgWnd::CErrorMsgWnd;
    void Notify(tagTNotifyUI& msg) override {
        // Only timer 7 from the message label is counted, so timers of other controls do not add
        // ticks.
        if (msg.type == L"timer" && msg.sender == GetPaintManager()->FindControl(L"lbMsg") && msg.wParam == 7)
            ++ticks;
        // The notification is forwarded, so the base box still handles everything it normally
        // would.
        CErrorMsgWnd::Notify(msg);
    }
    int ticks = 0;
};

TEST(CErrorMsgWndTest, TimersOfItsControlsKeepRunning) {
    TimerWatchBox box(L"提示", L"计时器", false);
    bool started = false;
    bool armed = false;
    const UINT code = ModalDriver::Run(box, nullptr, [&] {
        if (!Ready(box))
            return false;
        // The first ready tick starts a 20 ms control timer and returns false. Later ticks wait
        // for three counts, which arrive only if the paint manager's timers are dispatched inside
        // the modal loop.
        if (!armed) {
            armed = true;
            started = box.GetPaintManager()->SetTimer(Find(box, L"lbMsg"), 7, 20);
            return false;
        }
        if (box.ticks < 3)
            return false;
        PostClick(box.GetHWND(), Find(box, L"btnOk"));
        return true;
    });
    EXPECT_TRUE(started);
    EXPECT_EQ(code, 1u) << "the control's timer ticked " << box.ticks << " times";
    EXPECT_GE(box.ticks, 3);
}

TEST(CErrorMsgWndTest, OwnedBoxIsModalAndCentredOverItsOwner) {
    RecorderWindow owner(150, 120, 900, 560);
    ASSERT_NE(owner.Handle(), nullptr);
    CErrorMsgWnd box(L"提示", L"磁盘空间不足。", false);
    bool ownerEnabledWhileOpen = true;
    RECT boxRect = {};
    const UINT code = ModalDriver::Run(box, owner.Handle(), [&] {
        if (!Ready(box))
            return false;
        // The owner is disabled while the box is open and enabled again after ShowModal returns,
        // as the next checks expect.
        ownerEnabledWhileOpen = IsWindowEnabled(owner.Handle()) != FALSE;
        GetWindowRect(box.GetHWND(), &boxRect);
        PostClick(box.GetHWND(), Find(box, L"btnOk"));
        return true;
    });
    EXPECT_EQ(code, 1u);
    EXPECT_FALSE(ownerEnabledWhileOpen);
    EXPECT_TRUE(IsWindowEnabled(owner.Handle()));
    RECT ownerRect;
    GetWindowRect(owner.Handle(), &ownerRect);
    // The box's centre must lie within 2 pixels of the owner's centre on each axis, allowing for
    // the rounding of each midpoint.
    EXPECT_LE(std::abs(CentreX(boxRect) - CentreX(ownerRect)), 2);
    EXPECT_LE(std::abs((boxRect.top + boxRect.bottom) / 2 - (ownerRect.top + ownerRect.bottom) / 2), 2);
}

} // namespace
