#pragma once

#include "CProgressUI.h"

namespace SkinUI {

// A progress bar with a thumb the mouse drags and the wheel steps. A changed
// value is announced with "valuechanged" when the button is released, and
// with "movevaluechanged" during a drag when asked for.
class CSliderUI : public CProgressUI {
public:
    static constexpr UINT kStateHot = 0x08;
    static constexpr UINT kStateCaptured = 0x40;

    CSliderUI();

    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;
    void SetEnabled(bool enable = true) override;
    void HandleEvent(TUIEvent& event) override;
    const CAttributeTable& GetAttributeTable() const override;
    static const CAttributeTable& Attributes();
    void PaintForeImage(HDC dc) override;

    // The thumb in window pixels.
    RECT ComputeThumbRect() const;

    UINT GetButtonState() const { return buttonState_; }
    SIZE GetThumbSize() const { return thumbSize_; }
    int GetStep() const { return step_; }
    bool IsSendMove() const { return sendMove_; }

private:
    // The value under a point; floating point for presses and drags,
    // integers for the release.
    int ValueAt(POINT point, bool exact) const;
    void SetHot(bool hot);

    SIZE thumbSize_ = {10, 10};
    UINT buttonState_ = 0;
    int step_ = 1;
    bool sendMove_ = false;
    CWideString thumbImage_;
    CWideString thumbHotImage_;
    CWideString thumbPushedImage_;
    CWideString thumbModifier_;
};

} // namespace SkinUI
