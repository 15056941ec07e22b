/*
 * Two helpers for native editors laid over labels. One registers the requested common-control
 * classes through InitCommonControlsEx. The other narrows a rectangle by each ancestor's client
 * area, up to the root.
 */
#include "NativeFieldHost.h"

#include <commctrl.h>

namespace SkinUI {

bool InitCommonControlClasses(DWORD classes) {
    INITCOMMONCONTROLSEX init = {};
    init.dwSize = sizeof(init);
    init.dwICC = classes;
    return InitCommonControlsEx(&init) != FALSE;
}

RECT ClipToAncestors(const CControlUI& control, RECT rc) {
    for (CControlUI* ancestor = control.GetParent(); ancestor != nullptr; ancestor = ancestor->GetParent()) {
        RECT client = ancestor->GetClientPos();
        if (!ancestor->IsVisible() || !IntersectRect(&rc, &rc, &client))
            return RECT{0, 0, 0, 0};
    }
    return rc;
}

} // namespace SkinUI
