#include "CControlUI.h"

#include "CPaintManagerUI.h"

namespace SkinUI {

CControlUI::~CControlUI() = default;

// Partial until the control base arrives with its layout-dirty flag and its
// invalidation: what the paint manager relies on is being told.
void CControlUI::RequestLayout() {
    CPaintManagerUI* manager = GetManager();
    if (manager != nullptr)
        manager->NeedUpdate();
}

} // namespace SkinUI
