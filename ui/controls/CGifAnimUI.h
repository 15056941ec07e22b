#pragma once

#include "CControlUI.h"

#include <vector>

namespace Gdiplus {
class Image;
}

namespace SkinUI {

// Plays an animated GIF from the skin, one frame per timer tick at the
// frame's own delay.
class CGifAnimUI : public CControlUI {
public:
    static constexpr UINT kTimerId = 100;
    // A frame without a delay, or with 0, is shown this long.
    static constexpr UINT kDefaultDelayMs = 100;
    // Frames times pixels per frame: GDI+ may keep every frame decoded, so a
    // long, large animation is refused as a failed load.
    static constexpr long long kMaxFramePixels = 64LL * 1024 * 1024;

    CGifAnimUI();
    ~CGifAnimUI() override;

    const wchar_t* GetClass() const override;
    void* GetInterface(const wchar_t* name) override;
    void SetVisible(bool show = true) override;
    void OnInit() override;
    void HandleEvent(TUIEvent& event) override;
    bool PaintContent(HDC dc, const RECT& paint, CControlUI* stopControl) override;
    const CAttributeTable& GetAttributeTable() const override;
    static const CAttributeTable& Attributes();

    void LoadFrames();
    void FreeFrames();
    void StartAnimation();
    void StopAnimation();

    // How long frame is shown, in milliseconds.
    UINT FrameDelay(UINT frame) const;
    bool IsLoaded() const { return gifImage_ != nullptr; }
    bool IsPlaying() const { return playing_; }
    UINT GetFrameCount() const { return frameCount_; }
    UINT GetCurrentFrame() const { return currentFrame_; }
    // The period of the running timer, 0 when none runs.
    UINT GetTimerPeriod() const { return timerPeriod_; }

private:
    void StartTimer();

    Gdiplus::Image* gifImage_ = nullptr;
    UINT frameCount_ = 0;
    UINT currentFrame_ = 0;
    // Hundredths of a second per frame, as many as the image's property held.
    std::vector<UINT> frameDelays_;
    CWideString gifImageName_;
    bool autoPlay_ = true;
    bool autoSize_ = false;
    bool playing_ = false;
    // A name that failed is not read again at every paint.
    bool loadFailed_ = false;
    UINT timerPeriod_ = 0;
};

} // namespace SkinUI
