/*
 * Hosts a tooltip whose contents come from a layout: Init builds the layout into a private paint
 * manager and copies the owner's tooltip text into the leaf controls named content. Paint and
 * erase messages go to that manager. Every position change is rewritten to the layout's initial
 * size, centred horizontally under the owner control.
 */
#include "CCustomToolTipWnd.h"

#include <commctrl.h>

#include "CControlUI.h"
#include "CLayoutBuilder.h"
#include "IContainerUI.h"

namespace SkinUI {

CCustomToolTipWnd::CCustomToolTipWnd(CControlUI* owner) : owner_(owner) {}

CCustomToolTipWnd::~CCustomToolTipWnd() = default;

const wchar_t* CCustomToolTipWnd::GetWindowClassName() const {
    // The common-controls tooltip class.
    return TOOLTIPS_CLASSW;
}

UINT CCustomToolTipWnd::GetClassStyle() const {
    return 0;
}

void CCustomToolTipWnd::OnFinalMessage(HWND) {}

void CCustomToolTipWnd::Init(const wchar_t* layout, int param) {
    param_ = param;
    manager_.Init(window_);
    CLayoutBuilder builder;
    CControlUI* root = builder.Create(layout, nullptr, nullptr, &manager_);
    manager_.AttachRoot(root);
    if (root != nullptr)
        ApplyTooltipText(root);
}

void CCustomToolTipWnd::ApplyTooltipText(CControlUI* control) {
    // Containers are only walked, never checked for the name, so a container called content gets
    // no text; only leaves are filled.
    auto* container = static_cast<IContainerUI*>(control->GetInterface(L"IContainer"));
    if (container != nullptr) {
        for (int i = 0; i < container->GetCount(); ++i)
            ApplyTooltipText(container->GetItemAt(i));
        return;
    }
    if (!(control->GetName() == L"content") || owner_ == nullptr)
        return;
    CWideString text = owner_->GetToolTip();
    // An empty owner tooltip leaves the text the layout gave the control.
    if (!text.IsEmpty())
        control->SetText(text.GetData());
}

void CCustomToolTipWnd::PlaceBelowOwner(WINDOWPOS* position) {
    SIZE size = manager_.GetInitSize();
    position->cx = size.cx;
    position->cy = size.cy;
    HWND parent = ::GetParent(window_);
    // The size is already forced, so it applies even when there is no parent or owner to place
    // against.
    if (parent == nullptr || owner_ == nullptr)
        return;
    RECT owner = owner_->GetPos();
    // Owner left 100, right 200, tooltip width 60: x = 100 + 50 - 30 = 120, y = owner bottom. The
    // result is in the parent's client coordinates and is converted to screen coordinates next.
    POINT point = {owner.left + (owner.right - owner.left) / 2 - size.cx / 2, owner.bottom};
    ::ClientToScreen(parent, &point);
    position->x = point.x;
    position->y = point.y;
}

LRESULT CCustomToolTipWnd::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
    case WM_ERASEBKGND: {
        LRESULT result = 0;
        // Returns 1 when the manager handled the message and 0 otherwise, without reaching the
        // base handler in either case.
        return manager_.MessageHandler(message, wParam, lParam, result) ? 1 : 0;
    }
    case WM_WINDOWPOSCHANGING:
    case WM_WINDOWPOSCHANGED:
        // Both the pending and the final position are rewritten before the base handler sees them.
        PlaceBelowOwner(reinterpret_cast<WINDOWPOS*>(lParam));
        break;
    default:
        break;
    }
    return CWindowWnd::HandleMessage(message, wParam, lParam);
}

} // namespace SkinUI
