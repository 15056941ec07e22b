/*
 * Declares a button that cross-fades between its normal and hot images, using its CUIAnimation
 * base for frame timing. fade_ and the two pending flags are shared by the event handler, the
 * animation step and the painter.
 */
#pragma once

#include "CButtonUI.h"
#include "CUIAnimation.h"

namespace SkinUI {

// A button that cross-fades between its normal and hot images as the mouse
// enters and leaves.
class CFadeButtonUI : public CButtonUI, public CUIAnimation {
public:
    // Separate ids let fade-in and fade-out be started, tested and stopped independently.
    static constexpr int kFadeInId = 8;
    static constexpr int kFadeOutId = 9;
    static constexpr int kFadeElapse = 10;
    static constexpr int kFadeFrames = 30;

    CFadeButtonUI();
    ~CFadeButtonUI() override;

    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;
    void HandleEvent(TUIEvent& event) override;
    void SetNormalImage(const wchar_t* image) override;
    void PaintStatusImage(HDC dc) override;

    void OnAnimationStep(int totalFrames, int currentFrame, int id) override;

    BYTE GetFadeValue() const { return fade_; }

private:
    void StartFade(int startId, int stopId, bool& pending);

    CWideString fromImage_;
    CWideString toImage_;
    CWideString restingImage_;
    // The weight of the target image, 0-255; the start image is drawn at 255 minus it.
    BYTE fade_ = 0;
    bool fadeInPending_ = false;
    bool fadeOutPending_ = false;
};

} // namespace SkinUI
