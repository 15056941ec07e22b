#include "CControlUI.h"

#include "CPaintManagerUI.h"

namespace SkinUI {

CControlUI::~CControlUI() = default;

// Partial until the control base arrives with its invalidation: what the
// paint manager relies on is the flag and being told.
void CControlUI::RequestLayout() {
    layoutDirty_ = true;
    CPaintManagerUI* manager = GetManager();
    if (manager != nullptr)
        manager->NeedUpdate();
}

CWideString CControlUI::GetVirtualWnd() const {
    for (const CControlUI* control = this; control != nullptr; control = control->GetParent()) {
        if (!control->virtualWnd_.IsEmpty())
            return control->virtualWnd_;
    }
    return CWideString();
}

void CControlUI::SetVirtualWnd(const wchar_t* name) {
    virtualWnd_ = name;
    CPaintManagerUI* manager = GetManager();
    if (manager != nullptr)
        manager->SetUseVirtualWindows(true);
}

} // namespace SkinUI
