/*
 * Turns the window's mouse messages and focus requests into control events: each message is mapped
 * to a control of this manager, tracked in hover_, click_ and focus_, and delivered through
 * SendEvent. Any event handler may free its control or the whole manager, so nearly every step
 * that runs one holds a TWatch and then rereads the control from it or returns once the manager is
 * gone. A press takes the mouse capture and stores the pressed control in click_, which then gets
 * the moves and the left release. OnMouseMove arms TrackMouseEvent so that hover shows the tooltip
 * and leave replays a last move, and pressing a drag-enabled control arms an OLE drag that the
 * next left-only move starts.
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

// Focus and mouse: keyboard focus and tab order, mouse routing, capture, tooltips and dragging.

namespace SkinUI {

void CPaintManagerUI::SetFocus(CControlUI* control) {
    ChangeFocus(control, true);
}

// Focus changes in three stages (window focus, kill the old focus, set the new one), and each
// stage can run handlers, so the target is reread from the watch after each; it comes back null if
// a handler freed it.
void CPaintManagerUI::ChangeFocus(CControlUI* control, bool takeKeyboardFocus) {
    TWatch watch(this, control);
    // Moving the system focus sends the window its focus messages, which run framework code before
    // this call returns.
    if (takeKeyboardFocus && ::GetFocus() != paintWindow_ && control != focus_) {
        ::SetFocus(paintWindow_);
        if (watch.managerGone)
            return;
        control = watch.control;
    }
    // Also true when both are null, for example when the target was freed and nothing had focus.
    if (control == focus_)
        return;
    if (focus_ != nullptr) {
        CControlUI* old = focus_;
        TUIEvent event = {};
        event.type = kEventKillFocus;
        // The losing control is told which control is taking its place.
        event.sender = control;
        event.timestamp = GetTickCount();
        if (SendEvent(old, event))
            SendNotify(old, L"killfocus");
        if (watch.managerGone)
            return;
        // A handler may already have moved focus elsewhere; that choice is kept.
        if (focus_ == old)
            focus_ = nullptr;
        control = watch.control;
    }
    // Each rejection leaves focus_ null, so SetFocus(nullptr) or a hidden, disabled, foreign or
    // dying target ends with no focused control.
    if (control == nullptr || control->GetManager() != this || !control->IsVisible() ||
        !control->IsEnabled() || IsWaitingForCleanup(control))
        return;
    // focus_ is set before the event so the control's handler already sees itself focused.
    focus_ = control;
    TUIEvent event = {};
    event.type = kEventSetFocus;
    event.sender = control;
    event.timestamp = GetTickCount();
    if (SendEvent(control, event))
        SendNotify(control, L"setfocus");
}

// Unlike SetFocus, this always focuses the window and hands the control's focus over through the
// next layout instead of at once.
void CPaintManagerUI::SetFocusNeeded(CControlUI* control) {
    TWatch watch(this, control);
    ::SetFocus(paintWindow_);
    if (watch.managerGone || watch.control == nullptr)
        return;
    if (focus_ != nullptr) {
        CControlUI* old = focus_;
        TUIEvent event = {};
        event.type = kEventKillFocus;
        event.sender = watch.control;
        event.timestamp = GetTickCount();
        if (SendEvent(old, event))
            SendNotify(old, L"killfocus");
        if (watch.managerGone)
            return;
        if (focus_ == old)
            focus_ = nullptr;
        if (watch.control == nullptr)
            return;
    }
    // The next layout's forward tab move lands on the control itself.
    TFindTabInfo info = {watch.control, nullptr, false, false};
    // focus_ is written directly with no setfocus event; the event goes out when the layout's tab
    // move reaches the control.
    focus_ = root_ != nullptr ? root_->FindControl(FindControlFromTab, &info, kFindTab) : nullptr;
    focusNeeded_ = true;
    if (root_ != nullptr)
        root_->RequestLayout();
}

bool CPaintManagerUI::SetNextTabControl(bool forward) {
    // While a layout is pending, tab order and visibility may be stale, so the forward move is
    // deferred to the paint that InvalidateAll causes.
    if (updateNeeded_ && forward) {
        focusNeeded_ = true;
        InvalidateAll();
        return true;
    }
    CControlUI* found = nullptr;
    if (root_ != nullptr) {
        TFindTabInfo info = {focus_, nullptr, forward, false};
        found = root_->FindControl(FindControlFromTab, &info, kFindTab);
        // Nothing past the current control: a forward move wraps with a search from no control, a
        // backward one takes the last tab stop the search recorded.
        if (found == nullptr) {
            if (forward) {
                TFindTabInfo wrap = {nullptr, nullptr, true, false};
                found = root_->FindControl(FindControlFromTab, &wrap, kFindTab);
            } else {
                found = info.last;
            }
        }
    }
    TWatch alive(this);
    if (found != nullptr)
        SetFocus(found);
    // focusNeeded_ belongs to the manager; once a focus handler freed it, it cannot be touched.
    if (!alive.managerGone)
        focusNeeded_ = false;
    // Always true, whether or not a control was found.
    return true;
}

void CPaintManagerUI::SetCapture() {
    ::SetCapture(paintWindow_);
    mouseCaptured_ = true;
}

void CPaintManagerUI::ReleaseCapture() {
    // Both flags drop before the system call, because releasing the capture sends
    // WM_CAPTURECHANGED and its handlers should already see no capture and no drag.
    mouseCaptured_ = false;
    dragMode_ = false;
    ::ReleaseCapture();
}

TUIEvent CPaintManagerUI::MakeEvent(int type, CControlUI* sender) const {
    TUIEvent event = {};
    event.type = type;
    event.sender = sender;
    event.timestamp = GetTickCount();
    event.mouse = lastMousePos_;
    event.keyState = MapKeyState();
    return event;
}

bool CPaintManagerUI::SendEvent(CControlUI* control, TUIEvent& event) {
    // A control awaiting cleanup gets no input, and the send counts as failed.
    if (IsWaitingForCleanup(control))
        return false;
    TWatch watch(this, control);
    control->DispatchEvent(event);
    return !watch.managerGone && watch.control != nullptr;
}

void CPaintManagerUI::OnMouseMove(WPARAM wParam, LPARAM lParam) {
    // TrackMouseEvent is cancelled once hover or leave fires; OnMouseHover and OnMouseLeave clear
    // the flag so the next move arms it again.
    if (!mouseTracking_) {
        TRACKMOUSEEVENT track = {};
        track.cbSize = sizeof(track);
        track.dwFlags = TME_HOVER | TME_LEAVE;
        track.hwndTrack = paintWindow_;
        // The hover delay follows the tooltip's own initial delay once a tooltip exists, otherwise
        // hoverTime_ (400 ms unless set).
        track.dwHoverTime =
            toolTipWindow_ != nullptr
                ? static_cast<DWORD>(SendMessageW(toolTipWindow_, TTM_GETDELAYTIME, TTDT_INITIAL, 0))
                : static_cast<DWORD>(hoverTime_);
        TrackMouseEvent(&track);
        mouseTracking_ = true;
    }
    POINT point = PointOf(lParam);
    const bool moved = point.x != lastMousePos_.x || point.y != lastMousePos_.y;
    lastMousePos_ = point;
    CControlUI* control = FindControlAt(point);
    // A point over a control of another manager is dropped entirely: no hover change and no move
    // event.
    if (control != nullptr && control->GetManager() != this)
        return;
    // A drag starts only on a real change of position with the left button alone held (any
    // modifier or other button makes wParam differ), after a press on a drag-enabled control.
    if (moved && dragMode_ && wParam == MK_LBUTTON) {
        DoDragDrop();
        return;
    }
    TUIEvent event = MakeEvent(kEventMouseMove, nullptr);
    event.mouse = point;
    event.wParam = wParam;
    event.lParam = lParam;

    TWatch target(this, control);
    // While captured, hover_ stays frozen: no leave or enter is sent until the capture ends.
    if (!mouseCaptured_) {
        target.control = FindControlAt(point);
        if (target.control != nullptr && target.control->GetManager() != this)
            return;
        // Example: the cursor goes from control A to control B; A gets a leave, the tooltip hides,
        // B gets an enter, hover_ becomes B, and B gets the move.
        if (target.control != hover_ && hover_ != nullptr) {
            CControlUI* old = hover_;
            TUIEvent leave = event;
            leave.type = kEventMouseLeave;
            leave.sender = old;
            SendEvent(old, leave);
            if (target.managerGone)
                return;
            // The leave handler may already have set a new hover; only the stale one is cleared.
            if (hover_ == old)
                hover_ = nullptr;
            if (toolTipWindow_ != nullptr)
                SendMessageW(toolTipWindow_, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&toolTip_));
        }
        if (target.control != hover_ && target.control != nullptr) {
            CControlUI* entered = target.control;
            TUIEvent enter = event;
            enter.type = kEventMouseEnter;
            enter.sender = entered;
            if (SendEvent(entered, enter))
                hover_ = entered;
            if (target.managerGone)
                return;
        }
    }
    // During a press the pressed control gets every move, even with the cursor far outside it.
    CControlUI* receiver = click_ != nullptr ? click_ : target.control;
    if (receiver == nullptr)
        return;
    event.sender = receiver;
    SendEvent(receiver, event);
}

bool CPaintManagerUI::OnMouseHover(WPARAM wParam, LPARAM lParam) {
    // Re-arm tracking on the next move, since the system ends tracking after this hover.
    mouseTracking_ = false;
    POINT point = PointOf(lParam);
    if (root_ == nullptr)
        return false;
    // The tooltip comes from the control under the point, while the hover event goes to hover_;
    // the two can differ.
    TWatch found(this, root_->FindControl(FindControlFromPoint, &point, kFindPoint));
    if (found.control == nullptr)
        return false;
    if (hover_ != nullptr) {
        TUIEvent event = MakeEvent(kEventMouseHover, hover_);
        event.mouse = point;
        event.wParam = wParam;
        event.lParam = lParam;
        SendEvent(hover_, event);
        if (found.managerGone || found.control == nullptr)
            return true;
    }
    CWideString text = found.control->GetToolTip();
    // A control without tooltip text shows nothing, but the hover still counts as handled.
    if (text.IsEmpty())
        return true;

    toolTip_ = {};
    toolTip_.cbSize = TTTOOLINFOW_V2_SIZE;
    // With TTF_IDISHWND the tool is the whole paint window, identified by its handle, so one tool
    // serves every control.
    toolTip_.uFlags = TTF_IDISHWND;
    toolTip_.hwnd = paintWindow_;
    toolTip_.uId = reinterpret_cast<UINT_PTR>(paintWindow_);
    toolTip_.hinst = GetInstance();
    toolTip_.lpszText = const_cast<wchar_t*>(text.GetData());
    toolTip_.rect = found.control->GetPos();
    // The tooltip window is made once per manager and reused; DropCustomToolTip destroys it, and
    // the next hover makes it again.
    if (toolTipWindow_ == nullptr) {
        toolTipWindow_ = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                         CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                         paintWindow_, nullptr, GetInstance(), nullptr);
        SendMessageW(toolTipWindow_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&toolTip_));
    }
    if (customToolTip_ != nullptr && IsWindow(customToolTip_->GetHWND()))
        customToolTip_->Unsubclass();
    CWideString layout = found.control->GetUserToolTip();
    // A custom tooltip is built only when the control has a tooltip layout; if it cannot subclass
    // the tooltip window it is freed and the hover reports false.
    if (!layout.IsEmpty() && customToolTip_ == nullptr) {
        auto* custom = new (std::nothrow) CCustomToolTipWnd(found.control);
        if (custom == nullptr)
            return false;
        if (custom->Subclass(toolTipWindow_) == nullptr) {
            delete custom;
            return false;
        }
        customToolTip_ = custom;
        custom->Init(layout.GetData(), found.control->GetToolTipParam());
    }
    SendMessageW(toolTipWindow_, TTM_SETMAXTIPWIDTH, 0, found.control->GetToolTipWidth());
    SendMessageW(toolTipWindow_, TTM_SETTIPBKCOLOR, 0xFFFFFF, 0);
    // An already visible tooltip is left as it is, so the text changes only after it was hidden.
    if (!IsWindowVisible(toolTipWindow_)) {
        SendMessageW(toolTipWindow_, TTM_SETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&toolTip_));
        SendMessageW(toolTipWindow_, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&toolTip_));
    }
    // The tooltip control keeps its own copy of the text.
    toolTip_.lpszText = nullptr;
    return true;
}

void CPaintManagerUI::OnMouseLeave() {
    if (toolTipWindow_ != nullptr)
        SendMessageW(toolTipWindow_, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&toolTip_));
    // Only a leave from armed tracking replays a move; otherwise only the tooltip is hidden.
    if (mouseTracking_) {
        POINT point = {};
        GetCursorPos(&point);
        RECT window = {};
        GetWindowRect(paintWindow_, &window);
        // If the cursor is still over the client area of the active, unminimized window, its real
        // position is replayed; otherwise (-1, -1), a point on no control, so hover_ gets its
        // leave.
        if (!IsIconic(paintWindow_) && GetActiveWindow() == paintWindow_ && PtInRect(&window, point) &&
            SendMessageW(paintWindow_, WM_NCHITTEST, 0, MAKELPARAM(point.x, point.y)) == HTCLIENT) {
            ScreenToClient(paintWindow_, &point);
        } else {
            point = POINT{-1, -1};
        }
        TWatch alive(this);
        // The replay runs OnMouseMove while mouseTracking_ is still true, so it does not re-arm
        // tracking; wParam 0 also keeps it from starting a drag.
        SendMessageW(paintWindow_, WM_MOUSEMOVE, 0, MAKELPARAM(point.x, point.y));
        if (alive.managerGone)
            return;
        // The custom tooltip is rebuilt for the next hover rather than reused.
        if (toolTipWindow_ != nullptr && customToolTip_ != nullptr)
            DropCustomToolTip();
    }
    mouseTracking_ = false;
}

void CPaintManagerUI::DropCustomToolTip() {
    // Destroying the window ends the subclassing before the object goes.
    if (toolTipWindow_ != nullptr)
        DestroyWindow(toolTipWindow_);
    toolTipWindow_ = nullptr;
    delete customToolTip_;
    customToolTip_ = nullptr;
}

bool CPaintManagerUI::OnButton(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CONTEXTMENU:
        OnContextMenu(wParam, lParam);
        break;
    case WM_MOUSEWHEEL:
        OnMouseWheel(wParam, lParam);
        break;
    case WM_LBUTTONDOWN:
        OnLeftButtonDown(ButtonEvent(wParam, lParam));
        break;
    case WM_LBUTTONDBLCLK:
        OnDoubleClick(ButtonEvent(wParam, lParam));
        break;
    case WM_LBUTTONUP:
        OnLeftButtonUp(ButtonEvent(wParam, lParam));
        break;
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        OnOtherButtonDown(message == WM_RBUTTONDOWN ? kEventRButtonDown : kEventMButtonDown,
                          ButtonEvent(wParam, lParam));
        break;
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        OnOtherButtonUp(message == WM_RBUTTONUP ? kEventRButtonUp : kEventMButtonUp,
                        ButtonEvent(wParam, lParam));
        break;
    default:
        break;
    }
    // Always false: these messages are never marked handled here, so the window's own handling
    // still runs.
    return false;
}

void CPaintManagerUI::OnContextMenu(WPARAM wParam, LPARAM lParam) {
    if (root_ == nullptr)
        return;
    POINT point = PointOf(lParam);
    // WM_CONTEXTMENU carries screen coordinates, unlike the button messages.
    ScreenToClient(paintWindow_, &point);
    lastMousePos_ = point;
    // The menu goes only to click_; OnOtherButtonUp leaves it set to the control under the
    // released right button, so a right click reaches that control here.
    if (click_ == nullptr)
        return;
    // Capture and click_ are cleared before the send, so the menu handler runs with the mouse
    // free.
    ReleaseCapture();
    CControlUI* control = click_;
    click_ = nullptr;
    TUIEvent event = {};
    event.type = kEventContextMenu;
    event.sender = control;
    event.mouse = point;
    event.wParam = wParam;
    event.keyState = LOWORD(wParam);
    // The event's lParam carries the control itself rather than the message's point.
    event.lParam = reinterpret_cast<LPARAM>(control);
    event.timestamp = GetTickCount();
    SendEvent(control, event);
}

void CPaintManagerUI::OnMouseWheel(WPARAM wParam, LPARAM lParam) {
    if (root_ == nullptr)
        return;
    POINT point = PointOf(lParam);
    ScreenToClient(paintWindow_, &point);
    lastMousePos_ = point;
    CControlUI* control = FindControlAt(point);
    if (control == nullptr || control->GetManager() != this)
        return;
    TWatch alive(this);
    const int delta = GET_WHEEL_DELTA_WPARAM(wParam);
    TUIEvent event = MakeEvent(kEventScrollWheel, control);
    event.mouse = point;
    event.lParam = lParam;
    // Low word is the scroll direction, high word the raw delta: one notch toward the user gives
    // delta -120, so SB_LINEDOWN with -120.
    event.wParam = MAKEWPARAM(delta < 0 ? SB_LINEDOWN : SB_LINEUP, delta);
    SendEvent(control, event);
    if (alive.managerGone)
        return;
    // Hover states follow the scrolled content.
    SendMessageW(paintWindow_, WM_MOUSEMOVE, 0, MAKELPARAM(lastMousePos_.x, lastMousePos_.y));
}

// Client coordinates come from lParam and the button and modifier flags from wParam's low word;
// callers fill in type and sender.
TUIEvent CPaintManagerUI::ButtonEvent(WPARAM wParam, LPARAM lParam) {
    POINT point = PointOf(lParam);
    lastMousePos_ = point;
    TUIEvent event = {};
    event.mouse = point;
    event.wParam = wParam;
    event.lParam = lParam;
    event.keyState = LOWORD(wParam);
    event.timestamp = GetTickCount();
    return event;
}

CControlUI* CPaintManagerUI::OwnControlAt(POINT point) const {
    CControlUI* control = FindControlAt(point);
    // Controls owned by another manager count as no control at all.
    return control != nullptr && control->GetManager() == this ? control : nullptr;
}

bool CPaintManagerUI::FocusWindowForButton() {
    // A window that never activates leaves the keyboard focus where it is.
    if (noActivate_)
        return true;
    TWatch alive(this);
    ::SetFocus(paintWindow_);
    return !alive.managerGone;
}

void CPaintManagerUI::OnLeftButtonDown(TUIEvent event) {
    if (!FocusWindowForButton() || root_ == nullptr)
        return;
    TWatch target(this, OwnControlAt(event.mouse));
    if (target.control == nullptr)
        return;
    // The control is snapshotted at press time, replacing the previous image, so the drag shows it
    // as it looked when pressed.
    if (target.control->IsDragEnabled()) {
        dragMode_ = true;
        if (dragImage_ != nullptr)
            DeleteObject(dragImage_);
        dragImage_ = CDrawEngine::RenderControlToBitmap(this, target.control, target.control->GetPos());
    }
    // Capture and click_ come before the control takes focus, so the release still reaches this
    // window and control even if the focus handlers move the cursor's target.
    SetCapture();
    click_ = target.control;
    // Focusing can run handlers that free the control or the manager, so the watch is checked
    // before the event goes out.
    target.control->SetFocus();
    if (target.managerGone || target.control == nullptr)
        return;
    event.type = kEventButtonDown;
    event.sender = target.control;
    SendEvent(target.control, event);
}

void CPaintManagerUI::OnDoubleClick(TUIEvent event) {
    if (!FocusWindowForButton())
        return;
    CControlUI* control = OwnControlAt(event.mouse);
    if (control == nullptr)
        return;
    // A double click moves no control focus; click_ is set only if the control survived, so the
    // following left release goes to it.
    SetCapture();
    event.type = kEventDblClick;
    event.sender = control;
    if (SendEvent(control, event))
        click_ = control;
}

void CPaintManagerUI::OnLeftButtonUp(TUIEvent event) {
    // A release with no press in this window (the press landed elsewhere) is ignored.
    if (click_ == nullptr)
        return;
    // The release goes to the pressed control wherever the cursor now is, and capture ends before
    // the handler runs.
    ReleaseCapture();
    CControlUI* control = click_;
    click_ = nullptr;
    event.type = kEventButtonUp;
    event.sender = control;
    SendEvent(control, event);
}

void CPaintManagerUI::OnOtherButtonDown(int type, TUIEvent event) {
    if (!FocusWindowForButton())
        return;
    TWatch target(this, OwnControlAt(event.mouse));
    if (target.control == nullptr)
        return;
    // Unlike the left button, the control takes focus before the capture is taken.
    target.control->SetFocus();
    if (target.managerGone || target.control == nullptr)
        return;
    SetCapture();
    event.type = type;
    event.sender = target.control;
    if (SendEvent(target.control, event))
        click_ = target.control;
}

void CPaintManagerUI::OnOtherButtonUp(int type, TUIEvent event) {
    // The release goes to the control under the cursor, not to the pressed one, and click_ stays
    // set afterwards for a following context menu.
    click_ = FindControlAt(event.mouse);
    if (click_ == nullptr)
        return;
    ReleaseCapture();
    event.type = type;
    event.sender = click_;
    SendEvent(click_, event);
}

bool CPaintManagerUI::OnSetCursor(WPARAM wParam, LPARAM lParam) {
    // Outside the client area the default cursor handling runs.
    if (root_ == nullptr || LOWORD(lParam) != HTCLIENT)
        return false;
    // While captured the cursor is left as it is, and the message counts as handled.
    if (mouseCaptured_)
        return true;
    POINT point = {};
    GetCursorPos(&point);
    ScreenToClient(paintWindow_, &point);
    CControlUI* control = FindControlAt(point);
    // Only controls that ask for cursor messages choose the cursor; for the rest, false lets the
    // window's default cursor show.
    if (control == nullptr || control->GetManager() != this ||
        (control->GetControlFlags() & CControlUI::kFlagSetCursor) == 0)
        return false;
    TUIEvent event = MakeEvent(kEventSetCursor, control);
    event.mouse = point;
    event.wParam = wParam;
    event.lParam = lParam;
    SendEvent(control, event);
    return true;
}

// The creator holds one reference to the drop source and the data object and
// releases it whatever the drag's outcome; OLE holds its own meanwhile.
void CPaintManagerUI::DoDragDrop() {
    // ::DoDragDrop runs its own modal loop that tracks the mouse until drop or cancel, so this
    // window's capture and drag mode end first.
    ReleaseCapture();
    CIDropSource* source = new CIDropSource;
    source->AddRef();
    CIDataObject* data = new CIDataObject(source);
    data->AddRef();

    BITMAP bitmap = {};
    if (dragImage_ != nullptr && GetObjectW(dragImage_, sizeof(bitmap), &bitmap) != 0) {
        FORMATETC format = {CF_BITMAP, nullptr, DVASPECT_CONTENT, -1, TYMED_GDI};
        STGMEDIUM medium = {};
        medium.tymed = TYMED_GDI;
        medium.hBitmap = static_cast<HBITMAP>(OleDuplicateData(dragImage_, CF_BITMAP, 0));
        // With the last argument TRUE the data object owns the medium on success; on failure the
        // bitmap copy is still ours to delete.
        if (medium.hBitmap != nullptr && FAILED(data->SetData(&format, &medium, TRUE)))
            DeleteObject(medium.hBitmap);

        // The same picture is offered a second time as an enhanced metafile, so a target that
        // accepts only one of the two formats still gets it.
        HDC metafileDC = CreateEnhMetaFileW(paintDC_, nullptr, nullptr, nullptr);
        if (metafileDC != nullptr) {
            HDC imageDC = CreateCompatibleDC(paintDC_);
            HGDIOBJ old = SelectObject(imageDC, dragImage_);
            BitBlt(metafileDC, 0, 0, bitmap.bmWidth, bitmap.bmHeight, imageDC, 0, 0, SRCCOPY);
            SelectObject(imageDC, old);
            DeleteDC(imageDC);
            format.cfFormat = CF_ENHMETAFILE;
            format.tymed = TYMED_ENHMF;
            medium.tymed = TYMED_ENHMF;
            medium.hEnhMetaFile = CloseEnhMetaFile(metafileDC);
            if (medium.hEnhMetaFile != nullptr && FAILED(data->SetData(&format, &medium, TRUE)))
                DeleteEnhMetaFile(medium.hEnhMetaFile);
        }
    }

    IDragSourceHelper* helper = nullptr;
    if (dragImage_ != nullptr &&
        SUCCEEDED(CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER, IID_IDragSourceHelper,
                                   reinterpret_cast<void**>(&helper)))) {
        // The helper owns the bitmap it is given.
        SHDRAGIMAGE image = {};
        image.sizeDragImage = SIZE{bitmap.bmWidth, bitmap.bmHeight};
        // The drag image is centred on the cursor: a 100 by 40 snapshot is held at (50, 20).
        image.ptOffset = POINT{bitmap.bmWidth / 2, bitmap.bmHeight / 2};
        image.hbmpDragImage = static_cast<HBITMAP>(OleDuplicateData(dragImage_, CF_BITMAP, 0));
        // Pixels in the system window colour show as transparent in the drag image.
        image.crColorKey = GetSysColor(COLOR_WINDOW);
        if (image.hbmpDragImage != nullptr && FAILED(helper->InitializeFromBitmap(&image, data)))
            DeleteObject(image.hbmpDragImage);
    }

    // Drop handlers, this window's OnDrop among them, run inside the drag loop and may free the
    // manager.
    TWatch alive(this);
    DWORD effect = DROPEFFECT_NONE;
    ::DoDragDrop(data, source, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect);
    data->Release();
    source->Release();
    if (helper != nullptr)
        helper->Release();
    // Only a live manager's flag can be written after the loop.
    if (!alive.managerGone)
        dragMode_ = false;
}

} // namespace SkinUI
