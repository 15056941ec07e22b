#pragma once

#include "CLabelUI.h"

namespace SkinUI {

// A label whose text enters at the right edge and leaves at the left, a few
// pixels further on every repaint. Timer 20 repaints, timer 21 ends the
// rolling with "textrollend"; whoever uses the control starts them.
class CRollTextUI : public CLabelUI {
public:
    static constexpr UINT kRepaintTimerId = 20;
    static constexpr UINT kRollEndTimerId = 21;

    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;
    void SetText(const wchar_t* text) override;
    void SetPos(RECT rc, bool invalidate = true) override;
    void HandleEvent(TUIEvent& event) override;
    void PaintText(HDC dc) override;

    int GetRollOffset() const { return rollOffset_; }
    int GetTextExtent() const { return textExtent_; }

private:
    int rollStep_ = 5;
    int rollOffset_ = 0;
    // 0 until the text is measured at the next paint.
    int textExtent_ = 0;
};

} // namespace SkinUI
