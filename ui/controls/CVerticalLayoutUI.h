#pragma once

#include "CContainerUI.h"

namespace SkinUI {

// Stacks its visible children from top to bottom; with a separator size it
// is also a splitter whose top or bottom strip the user drags.
class CVerticalLayoutUI : public CContainerUI {
public:
    static constexpr UINT kDragging = 0x40;
    static constexpr DWORD kDragLineColor = 0xAA000000;

    CVerticalLayoutUI();

    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;
    UINT GetControlFlags() const override;
    void SetPos(RECT rc, bool invalidate = true) override;
    void HandleEvent(TUIEvent& event) override;
    const CAttributeTable& GetAttributeTable() const override;
    static const CAttributeTable& Attributes();
    void PaintOverlay(HDC dc, const RECT& paint) override;

    RECT GetSeparatorRect(bool useNew) const;
    int GetSeparatorSize() const { return separator_; }
    bool IsImmediateMode() const { return immediate_; }

private:
    int separator_ = 0;
    UINT dragState_ = 0;
    POINT lastMouse_ = {0, 0};
    RECT newPos_ = {0, 0, 0, 0};
    bool immediate_ = false;
};

} // namespace SkinUI
