#pragma once

#include <windows.h>

#include <vector>

namespace SkinUI {

// The pixels of a 32-bit DIB section, for blending in memory: under Wine
// AlphaBlend over a large area costs tens of milliseconds where a loop over
// the same pixels costs one.
struct TDibPixels {
    BYTE* bits = nullptr;
    int width = 0;
    int height = 0;
    LONG stride = 0;
    bool topDown = false;

    DWORD* Row(int y) const {
        return reinterpret_cast<DWORD*>(bits + static_cast<ptrdiff_t>(topDown ? y : height - 1 - y) * stride);
    }
};

namespace DibBlend {

// A top-down 32-bit DIB section and its pixels; null when it cannot be made.
HBITMAP CreateTopDown(int width, int height, void** bits);
// False unless the bitmap is a 32-bit uncompressed DIB section. The system
// does not say which way its rows run, so the caller who made it does.
bool PixelsOfBitmap(HBITMAP bitmap, bool topDown, TDibPixels& pixels);
// The DIB section selected into the dc, when the dc maps logical units 1:1
// onto its pixels (no origin, mapping mode or world transform).
bool PixelsOfDc(HDC dc, TDibPixels& pixels);
// The parts of area the dc's clip region lets through, within its bitmap.
std::vector<RECT> VisibleRects(HDC dc, const TDibPixels& target, const RECT& area);
// Premultiplied source over the target with AlphaBlend's AC_SRC_OVER and
// AC_SRC_ALPHA arithmetic, without stretching: width x height from (sourceX,
// sourceY) to (x, y), clipped by the dc. False when the dc or source cannot
// be blended in memory (the caller draws with GDI then).
bool BlendOver(HDC dc, int x, int y, int width, int height, const TDibPixels& source, int sourceX,
               int sourceY, BYTE constantAlpha);

// One premultiplied pixel over every pixel of area, clipped by the dc, with
// the same arithmetic. False when the dc cannot be reached in memory.
bool FillOver(HDC dc, const RECT& area, DWORD pixel);

} // namespace DibBlend

} // namespace SkinUI
