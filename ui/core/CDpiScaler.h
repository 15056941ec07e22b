#pragma once

#include "CUIRect.h"

#include <windows.h>

namespace SkinUI {

// Turns design pixels at 96 DPI into device pixels. Rectangles scale by
// origin and extent, so neighbours keep their rounded sizes.
class CDpiScaler {
public:
    static constexpr int kDesignDpi = 96;

    enum Awareness : int {
        kUnaware = 0,
        kSystemAware = 1,
        kPerMonitorAware = 2,
    };

    CDpiScaler();

    int GetScale() const;
    int GetDpi() const;
    // Sets the per-monitor percent from a DPI and returns it.
    int SetScale(int dpi);

    int Scale(int value) const;
    RECT ScaledRect(RECT rect) const;
    void ScaleRect(RECT* rect) const;
    void ScaleUIRect(CUIRect* rect) const;
    SIZE ScaledSize(SIZE size) const;
    void ScaleSize(SIZE* size) const;

private:
    int perMonitorPercent_ = 0;
    int systemPercent_ = 0;
    int awareness_ = kPerMonitorAware;
};

} // namespace SkinUI
