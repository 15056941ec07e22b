/*
 * Routes window messages to a paint manager and its controls. The static TranslateMessage runs
 * from MessageLoop before the system translation. It finds the manager whose window is the
 * message's window or, for a child window, an ancestor of it, and gives that manager's
 * accelerators and then PreMessageHandler the first look. Pre-filters may swallow a message, and
 * PreMessageHandler itself takes Tab navigation and Alt shortcuts. Messages that reach the window
 * procedure come to MessageHandler, which runs the message filters, then the layered frame
 * handling, then turns mouse, key, focus, size, timer and paint messages into events for the
 * focused, hovered or clicked controls. Most steps that call out to controls or filters hold a
 * TWatch and stop at once when it reports the manager gone.
 */
#include "CPaintManagerUI.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <string>

#include <olectl.h>
#include <shlobj.h>
#include <windowsx.h>

#include "CClipGuard.h"
#include "CControlUI.h"
#include "CCustomToolTipWnd.h"
#include "CDpiScaler.h"
#include "CDrawEngine.h"
#include "CNotifyPump.h"
#include "CIDataObject.h"
#include "CLogger.h"
#include "CIDropSource.h"
#include "CShadowUI.h"
#include "CSystemEntryPoints.h"
#include "PaintManagerShared.h"
#include "TextUtils.h"

// Message dispatch: the window messages a manager handles, the filters that see them first, pre-translation
// and the message loops.

namespace SkinUI {

// Adds the filter only if it is not already listed; a duplicate or a failed add returns false.
bool CPaintManagerUI::AddPreMessageFilter(IMessageFilterUI* filter) {
    return preMessageFilters_.Find(filter) < 0 && preMessageFilters_.Add(filter);
}

bool CPaintManagerUI::RemovePreMessageFilter(IMessageFilterUI* filter) {
    int index = preMessageFilters_.Find(filter);
    return index >= 0 && preMessageFilters_.Remove(index);
}

bool CPaintManagerUI::AddTranslateAccelerator(ITranslateAccelerator* accelerator) {
    return accelerators_.Find(accelerator) < 0 && accelerators_.Add(accelerator);
}

bool CPaintManagerUI::RemoveTranslateAccelerator(ITranslateAccelerator* accelerator) {
    int index = accelerators_.Find(accelerator);
    return index >= 0 && accelerators_.Remove(index);
}

// Asks each accelerator in registration order; the first one that returns 0 ends the search and
// the message counts as translated, so later accelerators never see it.
bool CPaintManagerUI::TranslateAccelerator(MSG* msg) {
    for (int i = 0; i < accelerators_.GetSize(); ++i) {
        if (static_cast<ITranslateAccelerator*>(accelerators_[i])->TranslateAccelerator(msg) == 0)
            return true;
    }
    return false;
}

// Gives the pre-filters first claim on a queued message, then handles Tab and Alt keys itself.
// Returns true only when the message must not go on to system translation and dispatch; result is
// set only when a filter claims the message.
bool CPaintManagerUI::PreMessageHandler(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    TWatch alive(this);
    for (int i = 0; i < preMessageFilters_.GetSize(); ++i) {
        bool handled = false;
        LRESULT answer = static_cast<IMessageFilterUI*>(preMessageFilters_[i])
                             ->MessageHandler(message, wParam, lParam, handled);
        if (handled) {
            result = answer;
            return true;
        }
        // A filter may have destroyed the manager, so the loop stops without touching any member.
        if (alive.managerGone)
            return false;
    }
    switch (message) {
    case WM_KEYDOWN:
        if (wParam != VK_TAB)
            return false;
        // A web view keeps Tab for its page, a rich edit that wants tabs for
        // its text.
        if (focus_ != nullptr && focus_->IsVisible() && focus_->IsEnabled()) {
            if (ClassContains(focus_, L"WebViewUI"))
                return false;
            auto* keeper = dynamic_cast<ITabKeeperUI*>(focus_);
            if (ClassContains(focus_, L"RichEdit") && keeper != nullptr && keeper->IsWantTab())
                return false;
        }
        // Passes true when Shift is up (GetKeyState not negative) and false when it is held; the
        // Tab is consumed either way, even with no focused control.
        SetNextTabControl(GetKeyState(VK_SHIFT) >= 0);
        return true;
    case WM_SYSKEYDOWN:
        if (focus_ != nullptr) {
            TUIEvent event = MakeEvent(kEventSysKey, nullptr);
            event.key = LOWORD(wParam);
            SendEvent(focus_, event);
        }
        // The focused control hears of the system key, but returning false still lets the message
        // go on to translation and dispatch.
        return false;
    case WM_SYSCHAR: {
        if (root_ == nullptr)
            return false;
        // The character is upper-cased before the search, so Alt+s and Alt+S find the same
        // control.
        TFindShortcut info = {UpperChar(static_cast<wchar_t>(wParam)), false};
        TWatch found(this, root_->FindControl(FindControlFromShortcut, &info, kFindShortcut));
        if (found.control == nullptr)
            return false;
        // SetFocus may destroy the manager or the control, so the watch is checked again before
        // Activate.
        found.control->SetFocus();
        if (!found.managerGone && found.control != nullptr)
            found.control->Activate();
        return true;
    }
    default:
        return false;
    }
}

bool CPaintManagerUI::TranslateMessage(const MSG* msg) {
    // Accelerators receive a copy, so anything they change stays out of the caller's message.
    MSG copy = *msg;
    if ((GetWindowLongPtrW(msg->hwnd, GWL_STYLE) & WS_CHILD) != 0) {
        for (int i = 0; i < g_managers.GetSize(); ++i) {
            CPaintManagerUI* manager = static_cast<CPaintManagerUI*>(g_managers[i]);
            // Walks up from the parent; a manager whose window is the child itself or any ancestor
            // gets the message, at most once because of the break. The pre-handler's answer is
            // ignored here, so only an accelerator can stop a child's message from being
            // dispatched.
            for (HWND ancestor = GetParent(msg->hwnd); ancestor != nullptr; ancestor = GetParent(ancestor)) {
                if (manager->paintWindow_ != msg->hwnd && manager->paintWindow_ != ancestor)
                    continue;
                if (manager->TranslateAccelerator(&copy))
                    return true;
                LRESULT result = 0;
                manager->PreMessageHandler(msg->message, msg->wParam, msg->lParam, result);
                break;
            }
        }
        return false;
    }
    // For a top-level window only the manager painting that exact window is asked, and its answer
    // decides.
    for (int i = 0; i < g_managers.GetSize(); ++i) {
        CPaintManagerUI* manager = static_cast<CPaintManagerUI*>(g_managers[i]);
        if (manager->paintWindow_ != msg->hwnd)
            continue;
        if (manager->TranslateAccelerator(&copy))
            return true;
        LRESULT result = 0;
        return manager->PreMessageHandler(msg->message, msg->wParam, msg->lParam, result);
    }
    return false;
}

// Runs until GetMessage returns 0 for WM_QUIT or -1 for an error; the error is logged before
// returning.
void CPaintManagerUI::MessageLoop() {
    MSG msg = {};
    for (;;) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0)
            return;
        if (got == -1) {
            LOG_INFO(FormatWide(L"GetMessage failed, error %lu; the message loop ends", GetLastError()));
            return;
        }
        // A message claimed by a manager skips both the system translation and dispatch.
        if (!CPaintManagerUI::TranslateMessage(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
}

// Builds the control key-state mask from the live keyboard state; a negative GetKeyState value
// means the key is down.
WORD CPaintManagerUI::MapKeyState() {
    WORD state = 0;
    if (GetKeyState(VK_LBUTTON) < 0)
        state |= kKeyStateLButton;
    if (GetKeyState(VK_RBUTTON) < 0)
        state |= kKeyStateRButton;
    if (GetKeyState(VK_SHIFT) < 0)
        state |= kKeyStateShift;
    if (GetKeyState(VK_CONTROL) < 0)
        state |= kKeyStateControl;
    if (GetKeyState(VK_MENU) < 0)
        state |= kKeyStateAlt;
    return state;
}

// Unlike the pre-filters, a duplicate or a failed add is ignored without any answer.
void CPaintManagerUI::AddMessageFilter(IMessageFilterUI* filter) {
    if (messageFilters_.Find(filter) < 0)
        messageFilters_.Add(filter);
}

void CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* filter) {
    int index = messageFilters_.Find(filter);
    if (index >= 0)
        messageFilters_.Remove(index);
}

// Window-procedure entry: returns true when the message is fully handled and result holds its
// answer, false to let default processing run as well. Nothing is handled until the manager has a
// window.
bool CPaintManagerUI::MessageHandler(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (paintWindow_ == nullptr)
        return false;
    bool handled = false;
    // A filter that claimed the message, or one that destroyed the manager, ends handling here
    // with that filter's handled flag as the answer.
    if (RunMessageFilters(message, wParam, lParam, result, handled))
        return handled;
    if (layered_ && HandleLayeredFrame(message, wParam, result))
        return true;

    switch (message) {
    case WM_PAINT:
        OnPaint();
        return true;
    case WM_ERASEBKGND:
        // Claims the erase so the background is never cleared before the buffered paint; a result
        // of 1 tells the system the erase was done.
        result = 1;
        return true;
    case WM_PRINTCLIENT:
        OnPrintClient(reinterpret_cast<HDC>(wParam), lParam);
        // The controls are printed, but false is returned so default processing still follows.
        return false;
    case WM_SIZE:
        OnSize();
        return true;
    case WM_GETMINMAXINFO:
        OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam));
        return false;
    case WM_CLOSE:
        OnClose();
        // Returns false, leaving the close itself to default processing.
        return false;
    case WM_MOUSEMOVE:
        OnMouseMove(wParam, lParam);
        return false;
    case WM_MOUSEHOVER:
        return OnMouseHover(wParam, lParam);
    case WM_MOUSELEAVE:
        OnMouseLeave();
        return false;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_CONTEXTMENU:
    case WM_MOUSEWHEEL:
        OnButton(message, wParam, lParam);
        return false;
    case WM_SETCURSOR:
        return OnSetCursor(wParam, lParam);
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
        OnKey(message, wParam, lParam);
        return false;
    case WM_SETFOCUS:
        OnWindowSetFocus(wParam, lParam);
        return false;
    case WM_KILLFOCUS:
        // Losing the keyboard focus ends any mouse capture this manager holds.
        if (mouseCaptured_)
            ReleaseCapture();
        return false;
    case WM_TIMER:
        OnTimer(wParam, lParam);
        return false;
    case kAsyncNotifyMessage:
        OnAsyncNotify();
        return false;
    case WM_NOTIFY:
    case WM_COMMAND:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
        return ReflectToChild(message, wParam, lParam, result);
    default:
        return false;
    }
}

// Offers the message to each message filter in order. Returns true when one claims it or when a
// filter destroys the manager; in that second case result is set only if that filter also claimed
// it, and handled keeps that filter's flag.
bool CPaintManagerUI::RunMessageFilters(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                        bool& handled) {
    TWatch alive(this);
    for (int i = 0; i < messageFilters_.GetSize(); ++i) {
        handled = false;
        LRESULT answer = static_cast<IMessageFilterUI*>(messageFilters_[i])
                             ->MessageHandler(message, wParam, lParam, handled);
        if (alive.managerGone) {
            if (handled)
                result = answer;
            return true;
        }
        if (!handled)
            continue;
        result = answer;
        // A claimed mouse message is still recorded, so later notifications carry the position
        // this filter saw.
        RememberFilteredMouse(message, lParam);
        return true;
    }
    handled = false;
    return false;
}

// Button and move messages carry client coordinates in lParam; WM_CONTEXTMENU and WM_MOUSEWHEEL
// carry screen coordinates, which are converted here.
void CPaintManagerUI::RememberFilteredMouse(UINT message, LPARAM lParam) {
    switch (message) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
        lastMousePos_ = PointOf(lParam);
        break;
    case WM_CONTEXTMENU:
    case WM_MOUSEWHEEL: {
        POINT point = PointOf(lParam);
        ScreenToClient(paintWindow_, &point);
        lastMousePos_ = point;
        break;
    }
    default:
        break;
    }
}

// Suppresses the system frame of a layered window: answering 0 to WM_NCCALCSIZE leaves the whole
// window as client area, and WM_NCPAINT draws nothing.
bool CPaintManagerUI::HandleLayeredFrame(UINT message, WPARAM wParam, LRESULT& result) {
    switch (message) {
    case WM_NCCALCSIZE:
    case WM_NCPAINT:
        result = 0;
        return true;
    case WM_NCACTIVATE:
        if (IsIconic(paintWindow_))
            return false;
        // On deactivation (wParam 0) the answer is 1, which lets the window lose activation; the
        // default caption repaint is skipped. A minimised window gets default handling.
        result = wParam == 0 ? 1 : 0;
        return true;
    default:
        return false;
    }
}

// Tells the focused control of the new size before the root is asked to lay itself out again.
void CPaintManagerUI::OnSize() {
    if (focus_ != nullptr) {
        TWatch alive(this);
        TUIEvent event = {};
        event.type = kEventWindowSize;
        event.timestamp = GetTickCount();
        if (!SendEvent(focus_, event) && alive.managerGone)
            return;
    }
    if (root_ != nullptr)
        root_->RequestLayout();
}

// Zero or negative limits keep the system's value. A maximum also caps the maximised size, so
// maxInfo_ of 800x600 keeps a maximised window at 800x600.
void CPaintManagerUI::OnGetMinMaxInfo(MINMAXINFO* info) {
    if (minInfo_.cx > 0)
        info->ptMinTrackSize.x = minInfo_.cx;
    if (minInfo_.cy > 0)
        info->ptMinTrackSize.y = minInfo_.cy;
    if (maxInfo_.cx > 0) {
        info->ptMaxTrackSize.x = maxInfo_.cx;
        info->ptMaxSize.x = maxInfo_.cx;
    }
    if (maxInfo_.cy > 0) {
        info->ptMaxTrackSize.y = maxInfo_.cy;
        info->ptMaxSize.y = maxInfo_.cy;
    }
}

// Keys go to the focus; the release goes to the control that took the
// press, wherever the focus went meanwhile.
void CPaintManagerUI::OnKey(UINT message, WPARAM wParam, LPARAM lParam) {
    if (root_ == nullptr)
        return;
    CControlUI* control = message == WM_KEYUP ? keyControl_ : focus_;
    if (control == nullptr)
        return;
    // The release is routed once: keyControl_ is cleared before the send, so a second key-up
    // without a new press finds no control.
    if (message == WM_KEYUP)
        keyControl_ = nullptr;
    const int type = message == WM_KEYDOWN ? kEventKeyDown : message == WM_KEYUP ? kEventKeyUp : kEventChar;
    TUIEvent event = MakeEvent(type, control);
    event.key = LOWORD(wParam);
    event.wParam = wParam;
    event.lParam = lParam;
    // Only a key-down that a control accepts (SendEvent true) is recorded for the matching key-up;
    // a rejected press leaves the previous keyControl_ in place.
    if (SendEvent(control, event) && message == WM_KEYDOWN)
        keyControl_ = control;
}

void CPaintManagerUI::OnWindowSetFocus(WPARAM wParam, LPARAM lParam) {
    if (focus_ == nullptr)
        return;
    TUIEvent event = {};
    event.type = kEventSetFocus;
    event.wParam = wParam;
    event.lParam = lParam;
    event.timestamp = GetTickCount();
    SendEvent(focus_, event);
}

// Notifications, commands and colour requests of native child windows go
// back to the child that sent them, for its own object to answer.
bool CPaintManagerUI::ReflectToChild(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (message == WM_NOTIFY) {
        const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header == nullptr)
            return false;
        // The notification returns to its source window at OCM__BASE plus the message; the child's
        // answer becomes result, and the message counts as handled whatever that answer is.
        result = SendMessageW(header->hwndFrom, OCM__BASE + message, wParam, lParam);
        return true;
    }
    if (lParam == 0)
        return false;
    // For commands and colour requests lParam is the child window; a zero answer counts as
    // unhandled, so default processing runs.
    result = SendMessageW(reinterpret_cast<HWND>(lParam), OCM__BASE + message, wParam, lParam);
    return result != 0;
}

// Before the window closes, the hovered control gets a mouse-leave and the pressed control a
// button-up so neither stays hovered or pressed. Then the control focus is dropped, the keyboard
// focus goes to the owner if this window was active, and the tooltip window is destroyed. Each
// call out is followed by a check that the manager still exists.
void CPaintManagerUI::OnClose() {
    TWatch alive(this);
    TUIEvent event = MakeEvent(0, nullptr);
    if (hover_ != nullptr) {
        event.type = kEventMouseLeave;
        event.sender = hover_;
        SendEvent(hover_, event);
        if (alive.managerGone)
            return;
    }
    if (click_ != nullptr) {
        event.type = kEventButtonUp;
        event.sender = click_;
        SendEvent(click_, event);
        if (alive.managerGone)
            return;
    }
    // A window closing in the background drops its control focus without
    // taking the keyboard focus back from the window that has it now.
    ChangeFocus(nullptr, GetActiveWindow() == paintWindow_);
    if (alive.managerGone)
        return;
    if (GetActiveWindow() == paintWindow_) {
        HWND owner = GetWindow(paintWindow_, GW_OWNER);
        if (owner != nullptr)
            ::SetFocus(owner);
        if (alive.managerGone)
            return;
    }
    if (toolTipWindow_ != nullptr) {
        DestroyWindow(toolTipWindow_);
        toolTipWindow_ = nullptr;
    }
}

} // namespace SkinUI
