/*
 * Extends the progress bar into a draggable slider whose thumb rectangle is derived from value_
 * within [min_, max_] whenever it is painted or hit-tested. A press captures the thumb, moves make
 * value_ follow the pointer, and release fixes the value and sends "valuechanged"; the wheel steps
 * by step_. ValueAt maps a point to a value, and ComputeThumbRect maps the value back to a
 * rectangle. Vertical sliders run from min at the bottom to max at the top. buttonState_ holds the
 * hot and captured bits that choose the thumb image.
 */
#include "CSliderUI.h"

#include "AttributeValues.h"
#include "CDpiScaler.h"
#include "CPaintManagerUI.h"

#include <cwchar>

namespace SkinUI {

namespace {

bool IsName(const wchar_t* name, const wchar_t* expected) {
    return _wcsicmp(name, expected) == 0;
}

} // namespace

CSliderUI::CSliderUI() {
    textStyle_ = DT_CENTER | DT_SINGLELINE;
}

const wchar_t* CSliderUI::GetClass() const {
    return L"SliderUI";
}

void* CSliderUI::GetInterface(const wchar_t* name) {
    if (IsName(name, L"Slider"))
        return this;
    return CProgressUI::GetInterface(name);
}

void CSliderUI::SetEnabled(bool enable) {
    CProgressUI::SetEnabled(enable);
    // Clearing the bits ends a drag in progress, since mouse moves follow the pointer whenever the
    // captured bit is set.
    if (!IsEnabled())
        buttonState_ = 0;
}

RECT CSliderUI::ComputeThumbRect() const {
    // The thumb size is DPI-scaled before placement.
    SIZE thumb = {Scaled(thumbSize_.cx), Scaled(thumbSize_.cy)};
    // The difference is taken in 64 bits so a range spanning most of int does not overflow.
    long long range = static_cast<long long>(max_) - min_;
    long long done = static_cast<long long>(value_) - min_;
    // An empty or inverted range leaves the thumb at the start.
    if (range <= 0)
        done = 0, range = 1;
    RECT rc = {0, 0, 0, 0};
    if (horizontal_) {
        // The left edge moves over the width minus the thumb width. A 200-pixel slider with a
        // 10-pixel thumb at value 50 of 0..100 puts it 50*190/100 = 95 pixels in; the thumb is
        // centred across the slider.
        rc.left = pos_.left + static_cast<LONG>(done * (pos_.right - pos_.left - thumb.cx) / range);
        rc.right = rc.left + thumb.cx;
        rc.top = (pos_.top + pos_.bottom - thumb.cy) / 2;
        rc.bottom = rc.top + thumb.cy;
    } else {
        rc.left = (pos_.left + pos_.right - thumb.cx) / 2;
        rc.right = rc.left + thumb.cx;
        // Vertical sliders grow upward, so done is measured from the bottom edge.
        rc.bottom = pos_.bottom - static_cast<LONG>((pos_.bottom - pos_.top - thumb.cy) * done / range);
        rc.top = rc.bottom - thumb.cy;
    }
    return rc;
}

int CSliderUI::ValueAt(POINT point, bool exact) const {
    long long range = static_cast<long long>(max_) - min_;
    if (horizontal_) {
        int half = thumbSize_.cx / 2;
        // Points within half a thumb of either end snap to that end's value; horizontally the
        // right end is max_.
        if (point.x >= pos_.right - half)
            return max_;
        if (point.x <= pos_.left + half)
            return min_;
        long long track = pos_.right - pos_.left - thumbSize_.cx;
        // A track no longer than the thumb has no inner values.
        if (track <= 0)
            return min_;
        // offset is measured from where the thumb centre sits at min_. In a 200-pixel slider with
        // a 10-pixel thumb, x = 100 gives offset 95 of track 190, so the value is 50 of 0..100.
        long long offset = point.x - half - pos_.left;
        // The exact form divides in floating point; the other uses 64-bit integer division.
        if (exact)
            return min_ + static_cast<int>(static_cast<double>(offset) * range / track);
        return min_ + static_cast<int>(offset * range / track);
    }
    int half = thumbSize_.cy / 2;
    // Vertically, the bottom end is min_ and the top end is max_.
    if (point.y >= pos_.bottom - half)
        return min_;
    if (point.y <= pos_.top + half)
        return max_;
    long long track = pos_.bottom - pos_.top - thumbSize_.cy;
    if (track <= 0)
        return min_;
    long long offset = pos_.bottom - half - point.y;
    if (exact)
        return min_ + static_cast<int>(static_cast<double>(offset) * range / track);
    return min_ + static_cast<int>(offset * range / track);
}

void CSliderUI::SetHot(bool hot) {
    if (hot)
        buttonState_ |= kStateHot;
    else
        buttonState_ &= ~kStateHot;
    Invalidate();
}

void CSliderUI::HandleEvent(TUIEvent& event) {
    if (!IsMouseEnabled() && event.type >= kEventMouseMove && event.type <= kEventScrollWheel) {
        if (parent_ != nullptr)
            parent_->HandleEvent(event);
        else
            CControlUI::HandleEvent(event);
        return;
    }
    switch (event.type) {
    case kEventButtonDown:
    case kEventDblClick:
        if (!IsEnabled())
            break;
        // A press captures the thumb and jumps the value to the pointer without sending a
        // notification; the release sends it.
        buttonState_ |= kStateCaptured;
        {
            int value = ValueAt(event.mouse, true);
            if (value != value_ && value >= min_ && value <= max_) {
                value_ = value;
                Invalidate();
            }
        }
        UpdateText();
        return;
    case kEventButtonUp:
    // A right-button release also sets the value from the pointer.
    case kEventRButtonUp:
        if (!IsEnabled())
            break;
        if ((buttonState_ & kStateCaptured) != 0)
            buttonState_ &= ~kStateCaptured;
        {
            // The release recomputes the value from the pointer and notifies whenever it is in
            // range, even if the value did not change.
            int value = ValueAt(event.mouse, false);
            if (value >= min_ && value <= max_) {
                value_ = value;
                SendNotify(L"valuechanged");
                Invalidate();
            }
        }
        UpdateText();
        return;
    case kEventContextMenu:
        return;
    case kEventScrollWheel:
        if (!IsEnabled())
            break;
        // During a drag the wheel leaves the value alone, but "valuechanged" is sent either way.
        // SB_LINEUP raises the value.
        if ((buttonState_ & kStateCaptured) == 0) {
            if (LOWORD(event.wParam) == SB_LINEUP)
                SetValue(value_ + step_);
            else
                SetValue(value_ - step_);
        }
        SendNotify(L"valuechanged");
        return;
    case kEventMouseMove: {
        if ((buttonState_ & kStateCaptured) != 0) {
            // During a drag the value follows the pointer on every move. The text update and
            // "movevaluechanged" happen only when sendmove is set.
            value_ = ValueAt(event.mouse, true);
            if (sendMove_) {
                UpdateText();
                SendNotify(L"movevaluechanged");
            }
            Invalidate();
        }
        RECT thumb = ComputeThumbRect();
        // Hot state is recomputed after the value moves, so it matches the thumb's new place.
        SetHot(IsEnabled() && PtInRect(&thumb, event.mouse) != FALSE);
        return;
    }
    case kEventSetCursor:
        if (IsEnabled()) {
            ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
            return;
        }
        break;
    case kEventMouseLeave:
        if (IsEnabled()) {
            SetHot(false);
            return;
        }
        break;
    default:
        break;
    }
    CControlUI::HandleEvent(event);
}

const CAttributeTable& CSliderUI::Attributes() {
    using C = CSliderUI;
    static const CAttributeTable table(
        &CProgressUI::Attributes(),
        {
            {L"thumbimage",
             +[](C& c, const wchar_t* v) {
                 c.thumbImage_ = v;
                 c.Invalidate();
             }},
            {L"thumbhotimage",
             +[](C& c, const wchar_t* v) {
                 c.thumbHotImage_ = v;
                 c.Invalidate();
             }},
            {L"thumbpushedimage",
             +[](C& c, const wchar_t* v) {
                 c.thumbPushedImage_ = v;
                 c.Invalidate();
             }},
            {L"thumbsize",
             +[](C& c, const wchar_t* v) {
                 // Both parts start at 0 before parsing, and no repaint follows the new size.
                 long size[2] = {0, 0};
                 ParseAttributeInts(v, size, 2);
                 c.thumbSize_ = SIZE{size[0], size[1]};
             }},
            {L"step", +[](C& c, const wchar_t* v) { c.step_ = ParseAttributeInt(v); }},
            {L"sendmove", +[](C& c, const wchar_t* v) { c.sendMove_ = ParseAttributeBool(v); }},
        });
    return table;
}

const CAttributeTable& CSliderUI::GetAttributeTable() const {
    return Attributes();
}

void CSliderUI::PaintForeImage(HDC dc) {
    CProgressUI::PaintForeImage(dc);
    RECT thumb = ComputeThumbRect();
    // Image destinations are in layout units: the window scales them again.
    int scale = manager_ != nullptr ? manager_->GetDpiScaler()->GetScale() : 100;
    if (scale <= 0)
        scale = 100;
    // At scale 200, a thumb 190 pixels from the slider's left edge is written as 95.
    thumbModifier_.FormatFixed(L"dest='%d,%d,%d,%d'", (thumb.left - pos_.left) * 100 / scale,
                               (thumb.top - pos_.top) * 100 / scale, (thumb.right - pos_.left) * 100 / scale,
                               (thumb.bottom - pos_.top) * 100 / scale);
    // The pushed image is used while captured, then the hot image, then the normal one. Each step
    // falls through to the next if its image is empty or not drawn.
    if ((buttonState_ & kStateCaptured) != 0 && !thumbPushedImage_.IsEmpty() &&
        DrawImage(dc, thumbPushedImage_.GetData(), thumbModifier_.GetData()))
        return;
    if ((buttonState_ & kStateHot) != 0 && !thumbHotImage_.IsEmpty() &&
        DrawImage(dc, thumbHotImage_.GetData(), thumbModifier_.GetData()))
        return;
    if (!thumbImage_.IsEmpty())
        DrawImage(dc, thumbImage_.GetData(), thumbModifier_.GetData());
}

} // namespace SkinUI
