/*
 * Shows a value inside a minimum and maximum as the filled part of the control, drawn either as a
 * colour or as a foreground image. SetValue and the "value" attribute reject values outside the
 * range, while min and max may be changed freely; painting therefore first calls Normalize, which
 * clamps the stored value back into the range. The fill is measured from the left for a horizontal
 * bar and from the bottom for a vertical one. With showPercent_ set, a value change also rewrites
 * the label text.
 */
#include "CProgressUI.h"

#include "AttributeValues.h"
#include "CDpiScaler.h"
#include "CDrawEngine.h"
#include "CPaintManagerUI.h"

#include <cwchar>

namespace SkinUI {

namespace {

bool IsName(const wchar_t* name, const wchar_t* expected) {
    return _wcsicmp(name, expected) == 0;
}

} // namespace

CProgressUI::CProgressUI() {
    textStyle_ = DT_CENTER | DT_SINGLELINE;
    SetFixedHeight(12);
}

const wchar_t* CProgressUI::GetClass() const {
    return L"ProgressUI";
}

void* CProgressUI::GetInterface(const wchar_t* name) {
    if (IsName(name, L"Progress"))
        return this;
    return CLabelUI::GetInterface(name);
}

void CProgressUI::UpdateText() {
    // Skipped when the range is empty or inverted, which would otherwise divide by zero.
    if (!showPercent_ || max_ <= min_)
        return;
    // Example: min 0, max 200, value 50 gives 25, shown as "25%".
    float percent = static_cast<float>(value_ - min_) * 100.0f / static_cast<float>(max_ - min_);
    CWideString text;
    text.FormatFixed(L"%.0f%%", percent);
    SetText(text.GetData());
}

void CProgressUI::SetValue(int value) {
    // Out-of-range values are ignored, not clamped; setting the current value again does nothing.
    if (value == value_ || value < min_ || value > max_)
        return;
    value_ = value;
    Invalidate();
    UpdateText();
}

const CAttributeTable& CProgressUI::Attributes() {
    using C = CProgressUI;
    static const CAttributeTable table(
        &CLabelUI::Attributes(),
        {
            {L"hor",
             +[](C& c, const wchar_t* v) {
                 bool horizontal = ParseAttributeBool(v);
                 if (horizontal != c.horizontal_) {
                     c.horizontal_ = horizontal;
                     c.Invalidate();
                 }
             }},
            {L"min",
             +[](C& c, const wchar_t* v) {
                 c.min_ = ParseAttributeInt(v);
                 c.Invalidate();
             }},
            {L"max",
             +[](C& c, const wchar_t* v) {
                 c.max_ = ParseAttributeInt(v);
                 c.Invalidate();
             }},
            {L"value", +[](C& c, const wchar_t* v) { c.SetValue(ParseAttributeInt(v)); }},
            {L"isstretchfore",
             +[](C& c, const wchar_t* v) {
                 bool stretch = ParseAttributeBool(v);
                 if (stretch != c.stretchForeImage_) {
                     c.stretchForeImage_ = stretch;
                     c.Invalidate();
                 }
             }},
        });
    return table;
}

const CAttributeTable& CProgressUI::GetAttributeTable() const {
    return Attributes();
}

bool CProgressUI::Normalize() {
    // An empty or inverted range has no filled part to show.
    if (min_ >= max_)
        return false;
    if (value_ > max_)
        value_ = max_;
    if (value_ < min_)
        value_ = min_;
    return true;
}

void CProgressUI::PaintForeColor(HDC dc) {
    if (foreColor_ == 0)
        return;
    if (!Normalize())
        return;
    // Done in 64-bit so extreme int bounds cannot overflow. Example: width 200, range 0..100,
    // value 25 gives a fill 50 pixels wide from the left.
    long long range = static_cast<long long>(max_) - min_;
    long long done = static_cast<long long>(value_) - min_;
    RECT fill = pos_;
    if (horizontal_)
        fill.right = fill.left + static_cast<LONG>((pos_.right - pos_.left) * done / range);
    else
        fill.top = fill.top + static_cast<LONG>((pos_.bottom - pos_.top) *
                                                (max_ - static_cast<long long>(value_)) / range);
    CDrawEngine::FillColor(dc, fill, AdjustColor(foreColor_));
}

void CProgressUI::PaintForeImage(HDC dc) {
    if (!Normalize())
        return;
    int width = pos_.right - pos_.left;
    int height = pos_.bottom - pos_.top;
    float range = static_cast<float>(static_cast<long long>(max_) - min_);
    int filledWidth = width;
    int top = 0;
    if (horizontal_)
        filledWidth =
            static_cast<int>(static_cast<float>(static_cast<long long>(value_) - min_) * width / range);
    else
        top = static_cast<int>(height * static_cast<float>(static_cast<long long>(max_) - value_) / range);
    if (foreImage_.IsEmpty())
        return;
    int scale = manager_ != nullptr ? manager_->GetDpiScaler()->GetScale() : 100;
    if (scale <= 0)
        scale = 100;
    // The rectangle is divided by the DPI percentage to give its size at 100%. Example: a filled
    // width of 100 at scale 150 gives w = 66.
    int l = 0;
    int t = top * 100 / scale;
    int w = filledWidth * 100 / scale;
    int h = (height - top) * 100 / scale;
    // Stretching draws the whole image into the filled rectangle; otherwise the same rectangle of
    // the image is cut out, so the image is revealed rather than squeezed.
    if (stretchForeImage_)
        foreImageModifier_.FormatFixed(L"dest='%d,%d,%d,%d'", l, t, l + w, t + h);
    else
        foreImageModifier_.FormatFixed(L"dest='%d,%d,%d,%d' source='%d,%d,%d,%d'", l, t, l + w, t + h, l, t,
                                       l + w, t + h);
    DrawImage(dc, foreImage_.GetData(), foreImageModifier_.GetData());
}

} // namespace SkinUI
