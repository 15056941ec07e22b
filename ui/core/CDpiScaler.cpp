/*
 * Converts design sizes at 96 DPI into device pixels through a percent scale. SetScale stores a
 * per-monitor percent and copies it into the system percent on its first call only. GetScale picks
 * one of these percents, or 100 when unaware, and every Scale call multiplies by it.
 */
#include "CDpiScaler.h"

namespace SkinUI {

namespace {

constexpr int kFullScale = 100;

} // namespace

CDpiScaler::CDpiScaler() {
    // The constructor starts at 96 DPI, which makes both percents 100.
    SetScale(kDesignDpi);
}

int CDpiScaler::GetScale() const {
    switch (awareness_) {
    case kUnaware:
        return kFullScale;
    case kSystemAware:
        // systemPercent_ keeps whatever the first SetScale call gave it, so later monitor changes
        // do not affect it.
        return systemPercent_;
    default:
        return perMonitorPercent_;
    }
}

int CDpiScaler::GetDpi() const {
    if (awareness_ == kUnaware)
        return kDesignDpi;
    return ::MulDiv(GetScale(), kDesignDpi, kFullScale);
}

int CDpiScaler::SetScale(int dpi) {
    // MulDiv rounds rather than truncates. For example, 144 DPI gives 144 * 100 / 96 = 150
    // percent, and 120 DPI gives 125.
    perMonitorPercent_ = ::MulDiv(dpi, kFullScale, kDesignDpi);
    if (systemPercent_ == 0)
        systemPercent_ = perMonitorPercent_;
    return perMonitorPercent_;
}

int CDpiScaler::Scale(int value) const {
    if (awareness_ == kUnaware)
        return value;
    // MulDiv rounds. At 150 percent a value of 5 gives 7.5, which rounds to 8.
    return ::MulDiv(value, GetScale(), kFullScale);
}

RECT CDpiScaler::ScaledRect(RECT rect) const {
    ScaleRect(&rect);
    return rect;
}

void CDpiScaler::ScaleRect(RECT* rect) const {
    // Width and height are scaled on their own and added to the scaled origin. Two rectangles of
    // equal size therefore keep equal sizes wherever they sit.
    int width = Scale(rect->right - rect->left);
    int height = Scale(rect->bottom - rect->top);
    rect->left = Scale(rect->left);
    rect->top = Scale(rect->top);
    rect->right = rect->left + width;
    rect->bottom = rect->top + height;
}

void CDpiScaler::ScaleUIRect(CUIRect* rect) const {
    ScaleRect(rect);
}

SIZE CDpiScaler::ScaledSize(SIZE size) const {
    ScaleSize(&size);
    return size;
}

void CDpiScaler::ScaleSize(SIZE* size) const {
    size->cx = Scale(size->cx);
    size->cy = Scale(size->cy);
}

} // namespace SkinUI
