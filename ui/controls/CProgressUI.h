#pragma once

#include "CLabelUI.h"

namespace SkinUI {

// A value between a minimum and a maximum shown as the filled part of the
// rectangle, by a foreground colour or a foreground image.
class CProgressUI : public CLabelUI {
public:
    CProgressUI();

    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;
    const CAttributeTable& GetAttributeTable() const override;
    static const CAttributeTable& Attributes();
    void PaintForeColor(HDC dc) override;
    void PaintForeImage(HDC dc) override;

    virtual void UpdateText();

    int GetValue() const { return value_; }
    void SetValue(int value);
    int GetMinValue() const { return min_; }
    int GetMaxValue() const { return max_; }
    bool IsHorizontal() const { return horizontal_; }

protected:
    // Pulls the value into the range and keeps it there; false when the
    // minimum is not below the maximum, which leaves nothing to draw.
    bool Normalize();

    bool showPercent_ = false;
    bool horizontal_ = true;
    bool stretchForeImage_ = true;
    int max_ = 100;
    int min_ = 0;
    int value_ = 0;
    CWideString foreImageModifier_;
};

} // namespace SkinUI
