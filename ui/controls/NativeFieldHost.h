#pragma once

#include "CControlUI.h"
#include "CPaintManagerUI.h"
#include "CWindowWnd.h"

#include <windows.h>

namespace SkinUI {

// Shared by the labels that lay a native system control over themselves
// while they are edited (date picker, IP address, hot key).

// The base of the native windows: it owns itself and is deleted, as
// Window, when its window is destroyed, first telling its owner.
template <class Window, class Owner> class CNativeFieldWnd : public CWindowWnd {
public:
    // The owner is going away: the window closes without touching it.
    void Detach() { owner_ = nullptr; }
    void OnFinalMessage(HWND /*window*/) override {
        if (owner_ != nullptr) {
            owner_->Invalidate();
            owner_->window_ = nullptr;
        }
        delete static_cast<Window*>(this);
    }

protected:
    Owner* owner_ = nullptr;
};

// Registers the common-control classes the native control superclasses;
// false when the system refuses.
bool InitCommonControlClasses(DWORD classes);

// The control's position clipped by every visible ancestor's client area;
// empty when an ancestor is hidden or the intersection is empty.
RECT ClipToAncestors(const CControlUI& control, RECT rc);

// Destroys the native window of a control that is going away. The window
// object deletes itself when its window is destroyed.
template <class Window> void DestroyNativeField(CControlUI* owner, Window*& window) {
    if (owner->GetManager() != nullptr)
        owner->GetManager()->ForgetControl(owner);
    if (window == nullptr)
        return;
    Window* closing = window;
    window = nullptr;
    closing->Detach();
    DestroyWindow(closing->GetHWND());
}

// Makes a native window object for owner, or leaves window null when its
// window could not be made.
template <class Window, class Owner> void OpenNativeField(Owner* owner, Window*& window) {
    if (owner->GetManager() == nullptr || window != nullptr)
        return;
    window = new Window();
    Window* made = window;
    made->Init(owner);
    if (window == made && made->GetHWND() == nullptr) {
        window = nullptr;
        made->OnFinalMessage(nullptr);
    }
}

// The events of a label with a native editor (date picker, IP address):
// focus and clicks open the editor, the mouse is swallowed, the wheel too
// while the editor is open. True when the event is done with; false when
// the label's own handling should follow.
template <class Window, class Owner>
bool RouteNativeFieldEvent(Owner* owner, Window*& window, TUIEvent& event) {
    if (!owner->IsMouseEnabled() && event.type >= kEventMouseMove && event.type <= kEventScrollWheel) {
        if (owner->GetParent() == nullptr)
            return false;
        owner->GetParent()->HandleEvent(event);
        return true;
    }
    CPaintManagerUI* manager = owner->GetManager();
    switch (event.type) {
    case kEventSetCursor:
        if (!owner->IsEnabled())
            return false;
        ::SetCursor(::LoadCursorW(nullptr, IDC_IBEAM));
        return true;
    case kEventWindowSize:
        if (window != nullptr && manager != nullptr)
            manager->SetFocusNeeded(owner);
        return false;
    case kEventScrollWheel:
        return window != nullptr;
    case kEventSetFocus:
        if (!owner->IsEnabled() || window != nullptr)
            return false;
        OpenNativeField(owner, window);
        return true;
    case kEventKillFocus:
        if (owner->IsEnabled())
            owner->Invalidate();
        return false;
    case kEventMouseMove:
    case kEventMouseLeave:
    case kEventMouseEnter:
    case kEventButtonUp:
    case kEventContextMenu:
        return true;
    case kEventButtonDown:
    case kEventRButtonDown:
    case kEventDblClick:
        if (!owner->IsEnabled())
            return false;
        if (manager != nullptr)
            manager->ReleaseCapture();
        if (owner->IsFocused() && window == nullptr)
            OpenNativeField(owner, window);
        else if (window != nullptr)
            window->Init(owner);
        return true;
    default:
        return false;
    }
}

} // namespace SkinUI
