/*
 * Blends premultiplied 32-bit pixels by writing straight into the DIB section selected into a
 * memory dc, without going through GDI. PixelsOfDc accepts only a dc whose logical units are its
 * pixels, reads the bitmap's layout, and works out the row order with a one-pixel probe that
 * FirstRowOnTop caches. VisibleRects cuts the target area down to the bitmap and the dc's clip
 * region. BlendOver and FillOver then walk each visible row through TDibPixels::Row, calling
 * GdiFlush first so queued GDI drawing is already in the bits. A false result means nothing was
 * written, and the caller draws with GDI instead.
 */
#include "DibBlend.h"

#include <algorithm>
#include <memory>

namespace SkinUI {
namespace DibBlend {

namespace {

// x * y / 255 rounded to nearest, the way the system's blend rounds.
inline DWORD Scale(DWORD x, DWORD y) {
    // Example: Scale(128, 255) = (32640 + 127) / 255 = 128, and Scale(x, 0) = 127 / 255 = 0 for
    // any x.
    return (x * y + 127) / 255;
}

// Computes over + under * (255 - alpha) / 255 for each byte, with no masking of the sums. A
// channel stays within its byte only while the source channel is at most the source alpha, as in
// premultiplied pixels. Example: alpha 128, channel 64 over 200 gives 64 + Scale(200, 127) = 64 +
// 100 = 164.
inline DWORD Over(DWORD under, DWORD over) {
    const DWORD keep = 255 - (over >> 24);
    return (((over & 0xFF) + Scale(under & 0xFF, keep))) |
           (((over >> 8) & 0xFF) + Scale((under >> 8) & 0xFF, keep)) << 8 |
           (((over >> 16) & 0xFF) + Scale((under >> 16) & 0xFF, keep)) << 16 |
           ((over >> 24) + Scale(under >> 24, keep)) << 24;
}

// Scales alpha along with the colours, so a premultiplied pixel stays premultiplied. Example: a
// channel of 200 with constant 128 becomes (25600 + 127) / 255 = 100.
inline DWORD Faded(DWORD pixel, DWORD constant) {
    return Scale(pixel & 0xFF, constant) | Scale((pixel >> 8) & 0xFF, constant) << 8 |
           Scale((pixel >> 16) & 0xFF, constant) << 16 | Scale(pixel >> 24, constant) << 24;
}

// True only when window and viewport origins are zero, the mode is MM_TEXT and any world transform
// is the identity. Only then is a logical coordinate the pixel index the loops use. A failing
// query also gives false.
bool IdentityMapping(HDC dc) {
    POINT origin = {};
    if (!GetWindowOrgEx(dc, &origin) || origin.x != 0 || origin.y != 0)
        return false;
    if (!GetViewportOrgEx(dc, &origin) || origin.x != 0 || origin.y != 0)
        return false;
    if (GetMapMode(dc) != MM_TEXT)
        return false;
    // The world transform only applies in advanced mode, so it is checked only there.
    if (GetGraphicsMode(dc) == GM_ADVANCED) {
        XFORM transform = {};
        if (!GetWorldTransform(dc, &transform) || transform.eM11 != 1 || transform.eM12 != 0 ||
            transform.eM21 != 0 || transform.eM22 != 1 || transform.eDx != 0 || transform.eDy != 0)
            return false;
    }
    return true;
}

// Whether the first row in memory is the top one. The system reports every
// DIB section's height as positive, so the first pixel in memory is made
// unlike the last row's and read back through the dc; answers are kept for
// the last few bitmaps.
bool FirstRowOnTop(HDC dc, HBITMAP bitmap, const TDibPixels& pixels) {
    // With one row, both orders address the same memory.
    if (pixels.height <= 1)
        return true;
    struct TKnown {
        HBITMAP bitmap;
        BYTE* bits;
        int width;
        int height;
        bool topDown;
    };
    // The cache is per thread and holds 16 entries, keyed by handle, bits pointer and size, so a
    // reused handle over other bits is probed again.
    static thread_local TKnown known[16] = {};
    static thread_local unsigned next = 0;
    for (const TKnown& entry : known) {
        if (entry.bitmap == bitmap && entry.bits == pixels.bits && entry.width == pixels.width &&
            entry.height == pixels.height)
            return entry.topDown;
    }
    void* probeBits = nullptr;
    // The probe receives logical pixel (0,0) of the dc, which is the top row.
    HBITMAP probe = CreateTopDown(1, 1, &probeBits);
    HDC reader = CreateCompatibleDC(nullptr);
    bool topDown = false;
    if (probe != nullptr && reader != nullptr) {
        HGDIOBJ old = SelectObject(reader, probe);
        // Flushes pending GDI work so it cannot overwrite the marker or be overwritten by it.
        GdiFlush();
        DWORD* first = reinterpret_cast<DWORD*>(pixels.bits);
        const DWORD* lastRow = reinterpret_cast<const DWORD*>(
            pixels.bits + static_cast<ptrdiff_t>(pixels.height - 1) * pixels.stride);
        const DWORD saved = *first;
        // The marker differs from the last row's first pixel in every colour bit. The copied pixel
        // therefore equals the marker only if the first row in memory is the one drawn at the top.
        // Alpha is masked out of the comparison.
        const DWORD marked = (*lastRow ^ 0x00FFFFFF) & 0x00FFFFFF;
        *first = marked;
        BitBlt(reader, 0, 0, 1, 1, dc, 0, 0, SRCCOPY);
        GdiFlush();
        topDown = (*static_cast<DWORD*>(probeBits) & 0x00FFFFFF) == marked;
        *first = saved;
        SelectObject(reader, old);
    }
    if (reader != nullptr)
        DeleteDC(reader);
    if (probe != nullptr)
        DeleteObject(probe);
    // If the probe or the dc could not be made, bottom-up is assumed and cached like a measured
    // answer. Slots are overwritten in turn.
    known[next++ % 16] = {bitmap, pixels.bits, pixels.width, pixels.height, topDown};
    return topDown;
}

} // namespace

HBITMAP CreateTopDown(int width, int height, void** bits) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height asks for rows stored top row first.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    *bits = nullptr;
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

bool PixelsOfBitmap(HBITMAP bitmap, bool topDown, TDibPixels& pixels) {
    DIBSECTION section = {};
    // GetObjectW fills a whole DIBSECTION only for DIB sections, so a device-dependent bitmap
    // fails this size check.
    if (bitmap == nullptr || GetObjectW(bitmap, sizeof(section), &section) != sizeof(section))
        return false;
    if (section.dsBm.bmBitsPixel != 32 || section.dsBm.bmBits == nullptr ||
        section.dsBmih.biCompression != BI_RGB)
        return false;
    pixels.bits = static_cast<BYTE*>(section.dsBm.bmBits);
    pixels.width = section.dsBm.bmWidth;
    pixels.height = section.dsBm.bmHeight;
    pixels.stride = section.dsBm.bmWidthBytes;
    pixels.topDown = topDown;
    return true;
}

bool PixelsOfDc(HDC dc, TDibPixels& pixels) {
    // Only a memory dc has a selected bitmap whose bits can be written.
    if (dc == nullptr || GetObjectType(dc) != OBJ_MEMDC || !IdentityMapping(dc))
        return false;
    HBITMAP bitmap = static_cast<HBITMAP>(GetCurrentObject(dc, OBJ_BITMAP));
    if (!PixelsOfBitmap(bitmap, false, pixels))
        return false;
    // The false passed above is only a placeholder until the probe answers.
    pixels.topDown = FirstRowOnTop(dc, bitmap, pixels);
    return true;
}

std::vector<RECT> VisibleRects(HDC dc, const TDibPixels& target, const RECT& area) {
    std::vector<RECT> visible;
    RECT bounded = {};
    const RECT whole = {0, 0, target.width, target.height};
    if (!IntersectRect(&bounded, &area, &whole))
        return visible;
    HRGN clip = CreateRectRgn(0, 0, 0, 0);
    if (clip == nullptr)
        return visible;
    // 0 means no clip region, so the whole bounded area is visible. 1 means the region's
    // rectangles are used. An error returns an empty list, so nothing is drawn even though the
    // caller gets true.
    const int has = GetClipRgn(dc, clip);
    if (has == 0) {
        visible.push_back(bounded);
    } else if (has == 1) {
        // The first call only asks for the size. A size smaller than a header counts as failure.
        const DWORD size = GetRegionData(clip, 0, nullptr);
        std::unique_ptr<BYTE[]> buffer(size >= sizeof(RGNDATAHEADER) ? new BYTE[size] : nullptr);
        if (buffer && GetRegionData(clip, size, reinterpret_cast<RGNDATA*>(buffer.get())) == size) {
            const RGNDATA* data = reinterpret_cast<const RGNDATA*>(buffer.get());
            const RECT* rects = reinterpret_cast<const RECT*>(data->Buffer);
            for (DWORD i = 0; i < data->rdh.nCount; ++i) {
                RECT part = {};
                if (IntersectRect(&part, &rects[i], &bounded))
                    visible.push_back(part);
            }
        }
    }
    DeleteObject(clip);
    return visible;
}

bool BlendOver(HDC dc, int x, int y, int width, int height, const TDibPixels& source, int sourceX,
               int sourceY, BYTE constantAlpha) {
    // The system refuses a source rectangle outside the source; so does this.
    if (width <= 0 || height <= 0 || sourceX < 0 || sourceY < 0 || sourceX + width > source.width ||
        sourceY + height > source.height)
        return false;
    TDibPixels target;
    if (!PixelsOfDc(dc, target))
        return false;
    const std::vector<RECT> visible = VisibleRects(dc, target, {x, y, x + width, y + height});
    GdiFlush();
    const DWORD constant = constantAlpha;
    for (const RECT& part : visible) {
        for (int row = part.top; row < part.bottom; ++row) {
            DWORD* to = target.Row(row) + part.left;
            // Maps each target pixel back to the source. Example: x 10, sourceX 2, part.left 15
            // gives source column 7. Clipping only raises part.left above x, so the column never
            // drops below sourceX.
            const DWORD* from = source.Row(sourceY + row - y) + sourceX + part.left - x;
            const int count = part.right - part.left;
            // Copying opaque pixels and skipping all-zero ones gives exactly what Over would,
            // since Scale(u, 0) is 0 and Scale(u, 255) is u.
            if (constant == 255) {
                for (int i = 0; i < count; ++i) {
                    const DWORD over = from[i];
                    if ((over >> 24) == 255)
                        to[i] = over;
                    else if (over != 0)
                        to[i] = Over(to[i], over);
                }
            } else {
                for (int i = 0; i < count; ++i) {
                    // A zero pixel stays zero after fading, and Over then leaves the target
                    // unchanged.
                    if (from[i] != 0)
                        to[i] = Over(to[i], Faded(from[i], constant));
                }
            }
        }
    }
    return true;
}

bool FillOver(HDC dc, const RECT& area, DWORD pixel) {
    TDibPixels target;
    if (!DibBlend::PixelsOfDc(dc, target))
        return false;
    const std::vector<RECT> visible = VisibleRects(dc, target, area);
    GdiFlush();
    // A zero pixel changes nothing. True is still returned once the dc is known to be reachable,
    // so the caller does not draw again with GDI.
    if (pixel == 0)
        return true;
    for (const RECT& part : visible) {
        for (int row = part.top; row < part.bottom; ++row) {
            DWORD* to = target.Row(row);
            for (int x = part.left; x < part.right; ++x)
                to[x] = (pixel >> 24) == 255 ? pixel : Over(to[x], pixel);
        }
    }
    return true;
}

} // namespace DibBlend
} // namespace SkinUI
