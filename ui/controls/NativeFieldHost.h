#pragma once

#include "CControlUI.h"
#include "CPaintManagerUI.h"

#include <windows.h>

namespace SkinUI {

// Shared by the labels that lay a native system control over themselves
// while they are edited (date picker, IP address, hot key).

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

} // namespace SkinUI
