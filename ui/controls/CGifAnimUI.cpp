/*
 * Plays a multi-frame image named by the bkimage attribute, loading it through GDI+ at OnInit or,
 * failing that, at the first paint that reaches the control. LoadFrames reads the frame count and
 * per-frame delays, refuses images above kMaxFramePixels, and starts playback when autoplay is on.
 * Each timer tick invalidates, advances currentFrame_ modulo frameCount_ and re-arms the timer
 * with that frame's delay. PaintContent draws the image and selects currentFrame_ as its active
 * frame. Showing the control starts playback; hiding it stops playback and rewinds to frame 0.
 */
#include "CGifAnimUI.h"

#include "GdiplusHeaders.h"

#include "AttributeValues.h"
#include "CDrawEngine.h"
#include "CPaintManagerUI.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <memory>

namespace SkinUI {

namespace {

// {6AEDBD6D-3FB5-418A-83A6-7F45229DC872}
const GUID kFrameDimensionTime = {
    0x6aedbd6d, 0x3fb5, 0x418a, {0x83, 0xa6, 0x7f, 0x45, 0x22, 0x9d, 0xc8, 0x72}};
constexpr PROPID kFrameDelayTag = 0x5100;

} // namespace

CGifAnimUI::CGifAnimUI() = default;

CGifAnimUI::~CGifAnimUI() {
    if (manager_ != nullptr)
        manager_->KillTimer(this, kTimerId);
    FreeFrames();
}

const wchar_t* CGifAnimUI::GetClass() const {
    return L"GifAnimUI";
}

void* CGifAnimUI::GetInterface(const wchar_t* name) {
    if (_wcsicmp(name, L"GifAnim") == 0)
        return this;
    return CControlUI::GetInterface(name);
}

void CGifAnimUI::LoadFrames() {
    if (gifImage_ != nullptr || loadFailed_ || gifImageName_.IsEmpty())
        return;
    // The unique_ptr frees the image on every early return; only a successful load hands it over
    // to gifImage_ further down.
    std::unique_ptr<Gdiplus::Image> image(CDrawEngine::LoadGdiplusImage(gifImageName_.GetData()));
    UINT frames = 0;
    if (image != nullptr) {
        UINT dimensions = image->GetFrameDimensionsCount();
        if (dimensions > 0) {
            std::vector<GUID> ids(dimensions);
            if (image->GetFrameDimensionsList(ids.data(), dimensions) == Gdiplus::Ok)
                frames = image->GetFrameCount(&ids[0]);
        }
    }
    long long pixels = image != nullptr ? static_cast<long long>(image->GetWidth()) * image->GetHeight() : 0;
    // No frames, or more frames than the bound allows, is a failed load.
    if (frames == 0 || pixels * frames > kMaxFramePixels) {
        loadFailed_ = true;
        return;
    }
    frameDelays_.clear();
    // A single-frame image needs no delays, so frameDelays_ stays empty.
    if (frames > 1) {
        UINT size = image->GetPropertyItemSize(kFrameDelayTag);
        if (size >= sizeof(Gdiplus::PropertyItem)) {
            std::vector<unsigned char> buffer(size);
            auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(buffer.data());
            if (image->GetPropertyItem(kFrameDelayTag, size, item) == Gdiplus::Ok && item->value != nullptr) {
                // Only the delays the property really holds, inside its buffer.
                const auto* begin = static_cast<const unsigned char*>(item->value);
                const auto* end = buffer.data() + buffer.size();
                // The count is limited to the bytes that follow value inside the buffer and then
                // to the frame count. Example: 10 frames with a 40-byte value give 10 delays. A
                // value pointer outside the buffer gives no delays, and FrameDelay then uses the
                // default.
                UINT count = item->length / sizeof(UINT);
                if (begin >= buffer.data() && begin <= end)
                    count = std::min<UINT>(count, static_cast<UINT>((end - begin) / sizeof(UINT)));
                else
                    count = 0;
                count = std::min(count, frames);
                frameDelays_.resize(count);
                if (count > 0)
                    std::memcpy(frameDelays_.data(), begin, count * sizeof(UINT));
            }
        }
    }
    gifImage_ = image.release();
    frameCount_ = frames;
    currentFrame_ = 0;
    // With autosize on, the control is fixed to the image's pixel size.
    if (autoSize_) {
        SetFixedWidth(static_cast<int>(gifImage_->GetWidth()));
        SetFixedHeight(static_cast<int>(gifImage_->GetHeight()));
    }
    if (autoPlay_)
        StartAnimation();
}

void CGifAnimUI::FreeFrames() {
    delete gifImage_;
    gifImage_ = nullptr;
    frameDelays_.clear();
    frameCount_ = 0;
    currentFrame_ = 0;
}

UINT CGifAnimUI::FrameDelay(UINT frame) const {
    // Delays are stored in hundredths of a second. Example: a stored 5 gives 50 ms, while a stored
    // 0 or a frame past the stored delays gives kDefaultDelayMs.
    if (frame >= frameDelays_.size() || frameDelays_[frame] == 0)
        return kDefaultDelayMs;
    return frameDelays_[frame] * 10;
}

void CGifAnimUI::StartTimer() {
    timerPeriod_ = FrameDelay(currentFrame_);
    // timerPeriod_ goes back to 0 when there is no manager or SetTimer fails, so GetTimerPeriod
    // reports no timer; StartAnimation still sets playing_ in that case.
    if (manager_ == nullptr || !manager_->SetTimer(this, kTimerId, timerPeriod_))
        timerPeriod_ = 0;
}

void CGifAnimUI::StartAnimation() {
    // A single-frame image never animates, and a call made while already playing does nothing.
    if (playing_ || gifImage_ == nullptr || frameCount_ < 2)
        return;
    StartTimer();
    playing_ = true;
}

void CGifAnimUI::StopAnimation() {
    if (!playing_)
        return;
    if (manager_ != nullptr)
        manager_->KillTimer(this, kTimerId);
    timerPeriod_ = 0;
    // Rewinds so that playback restarts at frame 0, and invalidates so the rewind is painted.
    currentFrame_ = 0;
    Invalidate();
    playing_ = false;
}

void CGifAnimUI::OnInit() {
    CControlUI::OnInit();
    LoadFrames();
}

void CGifAnimUI::SetVisible(bool show) {
    CControlUI::SetVisible(show);
    if (show)
        StartAnimation();
    else
        StopAnimation();
}

void CGifAnimUI::HandleEvent(TUIEvent& event) {
    switch (event.type) {
    case kEventButtonUp:
    case kEventDblClick:
        SendNotify(L"click", event.wParam, event.lParam);
        if (manager_ != nullptr)
            manager_->ReleaseCapture();
        return;
    case kEventTimer:
        if (event.wParam != kTimerId || frameCount_ == 0)
            return;
        // The timer is killed and re-armed on each tick because frames may have different delays.
        // With delays {2, 50}, moving to frame 1 arms 500 ms and moving back to frame 0 arms 20
        // ms.
        if (manager_ != nullptr)
            manager_->KillTimer(this, kTimerId);
        Invalidate();
        currentFrame_ = (currentFrame_ + 1) % frameCount_;
        StartTimer();
        return;
    default:
        return;
    }
}

bool CGifAnimUI::PaintContent(HDC dc, const RECT& paint, CControlUI* /*stopControl*/) {
    RECT visible = {0, 0, 0, 0};
    // A paint rect that misses the control draws nothing and loads nothing.
    if (!IntersectRect(&visible, &paint, &pos_))
        return true;
    // This is the lazy load; loadFailed_ keeps a bad name from being read again at every paint.
    if (gifImage_ == nullptr)
        LoadFrames();
    if (dc == nullptr || gifImage_ == nullptr)
        return true;
    {
        Gdiplus::Graphics graphics(dc);
        graphics.DrawImage(gifImage_, static_cast<INT>(pos_.left), static_cast<INT>(pos_.top),
                           static_cast<INT>(pos_.right - pos_.left),
                           static_cast<INT>(pos_.bottom - pos_.top));
    }
    // The active frame chosen here is the one the next DrawImage call renders.
    gifImage_->SelectActiveFrame(&kFrameDimensionTime, currentFrame_);
    return true;
}

const CAttributeTable& CGifAnimUI::Attributes() {
    using C = CGifAnimUI;
    // The table is built once, on the first call, and chained to CControlUI's table for every name
    // not listed here.
    static const CAttributeTable table(
        &CControlUI::Attributes(),
        {
            {L"bkimage",
             +[](C& c, const wchar_t* v) {
                 // A null value or the same name leaves the loaded image and playback untouched. A
                 // new name stops playback, frees the old frames and clears the failure flag, so
                 // the next paint loads the new image.
                 if (v == nullptr || c.gifImageName_ == v)
                     return;
                 c.gifImageName_ = v;
                 c.StopAnimation();
                 c.FreeFrames();
                 c.loadFailed_ = false;
                 c.Invalidate();
             }},
            {L"autoplay", +[](C& c, const wchar_t* v) { c.autoPlay_ = ParseAttributeBool(v); }},
            {L"autosize", +[](C& c, const wchar_t* v) { c.autoSize_ = ParseAttributeBool(v); }},
        });
    return table;
}

const CAttributeTable& CGifAnimUI::GetAttributeTable() const {
    return Attributes();
}

} // namespace SkinUI
