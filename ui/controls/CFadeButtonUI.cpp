/*
 * Cross-fades a button between its normal and hot images. Mouse enter and leave start one of two
 * animations through StartFade, which stops the opposite animation and raises a pending flag.
 * Timer events drive OnAnimationStep, which turns the frame number into a 0-255 fade_ weight and
 * repaints. PaintStatusImage draws the start image on a fade's first paint, then both images at
 * complementary weights while an animation runs, and afterwards the image the last fade ended on.
 */
#include "CFadeButtonUI.h"

#include "TextUtils.h"

#include <cwchar>

namespace SkinUI {

CFadeButtonUI::CFadeButtonUI() {
    SetOwnerControl(this);
}

CFadeButtonUI::~CFadeButtonUI() {
    StopAnimation(0);
}

const wchar_t* CFadeButtonUI::GetClass() const {
    return L"FadeButtonUI";
}

void* CFadeButtonUI::GetInterface(const wchar_t* name) {
    if (wcscmp(name, L"FadeButton") == 0)
        return this;
    return CButtonUI::GetInterface(name);
}

void CFadeButtonUI::SetNormalImage(const wchar_t* image) {
    CButtonUI::SetNormalImage(image);
    // restingImage_ follows the new normal image, so an idle button shows it.
    restingImage_ = image;
}

void CFadeButtonUI::StartFade(int startId, int stopId, bool& pending) {
    // fade_ is reset and the pending flag raised before the animation starts, so the first paint
    // shows the start image.
    fade_ = 0;
    pending = true;
    StopAnimation(stopId);
    StartAnimation(kFadeElapse, kFadeFrames, startId, false);
    Invalidate();
}

void CFadeButtonUI::HandleEvent(TUIEvent& event) {
    if (IsEnabled()) {
        // An enter while fade-in is already running falls through to the button unchanged.
        if (event.type == kEventMouseEnter && !IsAnimationRunning(kFadeInId)) {
            StartFade(kFadeInId, kFadeOutId, fadeInPending_);
            return;
        }
        if (event.type == kEventMouseLeave && !IsAnimationRunning(kFadeOutId)) {
            StartFade(kFadeOutId, kFadeInId, fadeOutPending_);
            return;
        }
    }
    // The timer id in wParam selects the animation, and the event still reaches the button.
    if (event.type == kEventTimer)
        OnAnimationElapse(static_cast<int>(event.wParam));
    CButtonUI::HandleEvent(event);
}

void CFadeButtonUI::OnAnimationStep(int totalFrames, int currentFrame, int) {
    // Example: frame 15 of 30 gives 127. A result of 0 becomes 10.
    const double share = static_cast<double>(currentFrame) / totalFrames * 255;
    fade_ = static_cast<BYTE>(static_cast<int>(share) & 0xFF);
    if (fade_ == 0)
        fade_ = 10;
    Invalidate();
}

void CFadeButtonUI::PaintStatusImage(HDC dc) {
    RefreshState();
    const CWideString* chosen = nullptr;
    if ((state_ & kStateDisabled) != 0)
        chosen = &disabledImage_;
    else if ((state_ & kStatePushed) != 0)
        chosen = &pushedImage_;
    else if ((state_ & kStateFocused) != 0)
        chosen = &focusedImage_;
    if (chosen != nullptr && !chosen->IsEmpty() && DrawImage(dc, chosen->GetData()))
        return;
    if (normalImage_.IsEmpty())
        return;
    // The first paint of a fade shows where it starts from.
    if (fadeInPending_) {
        fadeInPending_ = false;
        // Pending paints set the resting image to the fade's end image, so that image stays once
        // the animation stops.
        restingImage_ = hotImage_;
        DrawImage(dc, normalImage_.GetData());
        return;
    }
    if (fadeOutPending_) {
        fadeOutPending_ = false;
        restingImage_ = normalImage_;
        DrawImage(dc, hotImage_.GetData());
        return;
    }
    const bool fadingIn = IsAnimationRunning(kFadeInId);
    if (fadingIn || IsAnimationRunning(kFadeOutId)) {
        fromImage_ = fadingIn ? normalImage_ : hotImage_;
        toImage_ = fadingIn ? hotImage_ : normalImage_;
        DrawImage(dc, fromImage_.GetData(), FormatWide(L"fade='%d'", 255 - fade_).c_str());
        DrawImage(dc, toImage_.GetData(), FormatWide(L"fade='%d'", static_cast<int>(fade_)).c_str());
        return;
    }
    if (restingImage_.IsEmpty())
        restingImage_ = normalImage_;
    DrawImage(dc, restingImage_.GetData());
}

} // namespace SkinUI
