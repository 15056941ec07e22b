#pragma once

#include "CControlUI.h"

namespace SkinUI {

// A text in one font and colour, aligned by DrawText flags, optionally with
// inline formatting tags, able to size itself to its text.
class CLabelUI : public CControlUI {
public:
    static constexpr UINT kStyleCalcRect = DT_CALCRECT;

    CLabelUI();

    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;
    UINT GetControlFlags() const override;
    void SetText(const wchar_t* text) override;
    void HandleEvent(TUIEvent& event) override;
    const CAttributeTable& GetAttributeTable() const override;
    static const CAttributeTable& Attributes();
    SIZE MeasureSize(SIZE available) override;
    void PaintText(HDC dc) override;

    virtual bool IsAutoCalcWidth() const;
    virtual void SetAutoCalcWidth(bool autoWidth);
    virtual bool IsAutoCalcHeight() const;
    virtual void SetAutoCalcHeight(bool autoHeight);

    int GetFont() const { return font_; }
    void SetFont(int font);
    DWORD GetTextColor() const { return textColor_; }
    void SetTextColor(DWORD color);
    DWORD GetDisabledTextColor() const { return disabledTextColor_; }
    UINT GetTextStyle() const { return textStyle_; }
    RECT GetTextPadding() const { return textPadding_; }
    void SetTextPadding(RECT padding);
    bool IsShowHtml() const { return showHtml_; }

protected:
    // Zero colours take the window's defaults, for good.
    void FillDefaultColors();
    // The position minus the text padding scaled by the window's DPI.
    RECT ScaledTextRect() const;
    // Draws text in rc the way the label draws its own: formatted or plain.
    void DrawLabelText(HDC dc, RECT rc, const wchar_t* text, DWORD color, int font);
    // Measures text with the calculate-rectangle flag added to style.
    RECT MeasureTextRect(RECT rc, const wchar_t* text, UINT style);

    DWORD textColor_ = 0;
    DWORD disabledTextColor_ = 0;
    int font_ = -1;
    UINT textStyle_ = DT_VCENTER | DT_SINGLELINE;
    RECT textPadding_ = {0, 0, 0, 0};
    bool showHtml_ = false;
    bool autoCalcWidth_ = false;
    bool autoCalcHeight_ = false;
    SIZE lastAvailable_ = {0, 0};
    SIZE measured_ = {0, 0};
    bool needMeasure_ = false;
};

} // namespace SkinUI
