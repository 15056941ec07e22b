/*
 * CDateTimeUI is a label that shows a date as year-month-day text, and CDateTimeWnd is a native
 * date-time picker placed over that label while the date is being edited. Init creates the picker,
 * clipped to the label's ancestors, and seeds it with the owner's time. It also keeps a copy of
 * that time for Escape. The picker's notifications copy each picked date back through TakeDate.
 * Escape restores the saved copy, and losing focus closes the picker unless its calendar is
 * dropped down. The owner's mode_ tells UpdateText whether to write the formatted date, clear the
 * text, or leave it alone.
 */
#include "CDateTimeUI.h"

#include "CPaintManagerUI.h"
#include "NativeFieldHost.h"

#include <commctrl.h>

#include <cwchar>

namespace SkinUI {

// The native control.

void CDateTimeWnd::Init(CDateTimeUI* owner) {
    owner_ = owner;
    owner->mode_ = CDateTimeUI::kModeKeep;
    CPaintManagerUI* manager = owner->GetManager();
    if (window_ == nullptr) {
        if (!InitCommonControlClasses(ICC_DATE_CLASSES))
            return;
        const RECT rc = ClipToAncestors(*owner, owner->GetPos());
        if (Create(manager->GetPaintWindow(), nullptr, WS_CHILD, 0, rc) == nullptr)
            return;
        SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(manager->GetFont(owner->GetFont())), TRUE);
    }
    // An empty label opens the picker on today's date instead of the stored time.
    if (owner->GetText().IsEmpty())
        GetLocalTime(&owner->time_);
    // This copy is what Escape puts back, so it must be taken before any change notification
    // arrives.
    saved_ = owner->time_;
    SendMessage(DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&owner->time_));
    ::ShowWindow(window_, SW_SHOWNOACTIVATE);
    ::SetFocus(window_);
    initialised_ = true;
}

const wchar_t* CDateTimeWnd::GetWindowClassName() const {
    return L"DateTimeWnd";
}

const wchar_t* CDateTimeWnd::GetSuperClassName() const {
    return DATETIMEPICK_CLASSW;
}

void CDateTimeWnd::TakeDate() {
    if (owner_ == nullptr)
        return;
    SYSTEMTIME time = {};
    // When the picker reports no valid date, the stored time stays as it was, but the text is
    // still rewritten from it.
    if (SendMessage(DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&time)) == GDT_VALID)
        owner_->time_ = time;
    owner_->mode_ = CDateTimeUI::kModeWrite;
    owner_->UpdateText();
}

// A layered window shows only what its own paint hands to
// UpdateLayeredWindow, so a pending paint of it goes first; its children are
// left out, this window among them, as it is painting now. False when that
// paint destroyed this window, and with it this object.
bool CDateTimeWnd::RefreshLayeredOwner() {
    CPaintManagerUI* manager = owner_ != nullptr ? owner_->GetManager() : nullptr;
    if (manager == nullptr || !manager->IsLayered())
        return true;
    // The handle is copied first because this object may be destroyed by the redraw, so window_
    // cannot be read afterwards.
    HWND self = window_;
    RedrawWindow(manager->GetPaintWindow(), nullptr, nullptr, RDW_UPDATENOW | RDW_NOCHILDREN);
    return IsWindow(self) != FALSE;
}

LRESULT CDateTimeWnd::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_KILLFOCUS:
        // The calendar takes the focus while it is dropped down.
        if (!droppedDown_)
            PostMessage(WM_CLOSE);
        break;
    case WM_PAINT:
        if (!RefreshLayeredOwner())
            return 0;
        break;
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE) {
            if (owner_ != nullptr) {
                // Writing the saved time back undoes every TakeDate made while the picker was
                // open.
                owner_->time_ = saved_;
                owner_->mode_ = CDateTimeUI::kModeWrite;
                owner_->UpdateText();
            }
            PostMessage(WM_CLOSE);
            return 0;
        }
        break;
    case kReflectedNotify: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header == nullptr || header->hwndFrom != window_)
            break;
        if (header->code == DTN_DATETIMECHANGE) {
            TakeDate();
        } else if (header->code == DTN_DROPDOWN) {
            droppedDown_ = true;
        } else if (header->code == DTN_CLOSEUP) {
            TakeDate();
            PostMessage(WM_CLOSE);
            // WM_CLOSE is only posted here, so this flag is reset before the close is handled.
            droppedDown_ = false;
        }
        return 0;
    }
    default:
        break;
    }
    return CWindowWnd::HandleMessage(message, wParam, lParam);
}

// The label.

CDateTimeUI::CDateTimeUI() {
    GetLocalTime(&time_);
    // Write mode gives the label its first text. Keep mode then stops later UpdateText calls from
    // changing that text until a set or a pick.
    mode_ = kModeWrite;
    UpdateText();
    mode_ = kModeKeep;
}

CDateTimeUI::~CDateTimeUI() {
    DestroyNativeField(this, window_);
}

const wchar_t* CDateTimeUI::GetClass() const {
    return L"DateTimeUI";
}

void* CDateTimeUI::GetInterface(const wchar_t* name) {
    if (std::wcscmp(name, L"DateTime") == 0)
        return this;
    return CLabelUI::GetInterface(name);
}

HWND CDateTimeUI::GetNativeWindow() const {
    return window_ != nullptr ? window_->GetHWND() : nullptr;
}

void CDateTimeUI::SetTime(const SYSTEMTIME& time) {
    time_ = time;
    mode_ = kModeWrite;
    UpdateText();
    mode_ = kModeKeep;
}

void CDateTimeUI::UpdateText() {
    if (mode_ == kModeClear) {
        SetText(L"");
    } else if (mode_ == kModeWrite) {
        CWideString text;
        // The year is padded with spaces to four places, and the month and day with zeros to two,
        // so month 3 shows as 03.
        text.FormatFixed(L"%4d-%02d-%02d", time_.wYear, time_.wMonth, time_.wDay);
        SetText(text.GetData());
    }
}

void CDateTimeUI::HandleEvent(TUIEvent& event) {
    // The shared router sees each event first; only events it does not take reach the label.
    if (!RouteNativeFieldEvent(this, window_, event))
        CLabelUI::HandleEvent(event);
}

} // namespace SkinUI
