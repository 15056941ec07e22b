#pragma once

#include <windows.h>

#include "CPaintManagerUI.h"
#include "CWindowWnd.h"

namespace SkinUI {

class CControlUI;

// A control's tooltip built from a layout: subclasses the paint manager's
// standard tooltip window, paints the layout's controls in it and keeps the
// window centred below the control. Final: it is deleted through its own
// type, and its base has no virtual destructor.
class CCustomToolTipWnd final : public CWindowWnd {
public:
    explicit CCustomToolTipWnd(CControlUI* owner);
    ~CCustomToolTipWnd();

    const wchar_t* GetWindowClassName() const override;
    UINT GetClassStyle() const override;
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND window) override;

    // Builds the layout into the subclassed window; call after Subclass.
    void Init(const wchar_t* layout, int param);
    // Gives every control named "content" below control the owner's
    // tooltip text.
    void ApplyTooltipText(CControlUI* control);

    int GetParam() const { return param_; }
    CControlUI* GetOwner() const { return owner_; }
    // The owner is being freed: nothing reads it from here on.
    void Disown() { owner_ = nullptr; }
    CPaintManagerUI* GetPaintManager() { return &manager_; }

private:
    void PlaceBelowOwner(WINDOWPOS* position);

    CPaintManagerUI manager_;
    int param_ = 0;
    CControlUI* owner_ = nullptr;
};

} // namespace SkinUI
