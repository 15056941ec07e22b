#pragma once

#include "CLabelUI.h"

namespace Gdiplus {
class Image;
}

namespace SkinUI {

// A label whose background image turns a tenth of a circle every 100 ms,
// as a busy indicator.
class CRingUI : public CLabelUI {
public:
    static constexpr UINT kTimerId = 100;
    static constexpr UINT kPeriodMs = 100;

    ~CRingUI() override;

    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;
    void HandleEvent(TUIEvent& event) override;
    const CAttributeTable& GetAttributeTable() const override;
    static const CAttributeTable& Attributes();
    void PaintBkImage(HDC dc) override;

    float GetAngle() const { return angle_; }
    bool IsImageLoaded() const { return ringImage_ != nullptr; }

private:
    void ReleaseImage();

    float angle_ = 0;
    Gdiplus::Image* ringImage_ = nullptr;
};

} // namespace SkinUI
