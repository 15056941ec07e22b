#pragma once

#include "CVerticalLayoutUI.h"

namespace SkinUI {

// A vertical layout drawn as a frame with its title set into the top line.
class CGroupBoxUI : public CVerticalLayoutUI {
public:
    CGroupBoxUI();

    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;
    const CAttributeTable& GetAttributeTable() const override;
    static const CAttributeTable& Attributes();
    void PaintText(HDC dc) override;
    void PaintBorder(HDC dc) override;

    DWORD GetTextColor() const { return textColor_; }
    DWORD GetDisabledTextColor() const { return disabledTextColor_; }
    int GetFont() const { return font_; }
    UINT GetTextStyle() const { return textStyle_; }

private:
    DWORD textColor_ = 0;
    DWORD disabledTextColor_ = 0;
    int font_ = -1;
    UINT textStyle_ = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
};

} // namespace SkinUI
