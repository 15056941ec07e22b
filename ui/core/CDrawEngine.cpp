/*
 * Paints skin images, colour fills, gradients, lines, rounded frames and text onto GDI device
 * contexts. An image drawing goes from a style, through the manager's image entry, to a GDI
 * nine-grid painter or a GDI+ drawing. Fills, gradients, rounded paths and unscaled GDI+ images
 * first offer their work to CRenderCache under a string key, and draw directly when the cache
 * returns false. Alpha blending tries an in-memory DIB blend first, then the system AlphaBlend,
 * then a software fallback. Text goes to GDI+ for layered windows or when the manager asks for it,
 * and otherwise to GDI DrawTextW.
 */
#include "CDrawEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "CControlUI.h"
#include "CDpiScaler.h"
#include "CPaintManagerUI.h"
#include "CSystemEntryPoints.h"
#include "CRenderCache.h"
#include "CTaggedTextLayout.h"
#include "DibBlend.h"
#include "GdiplusHeaders.h"
#include "TImageStyle.h"

namespace SkinUI {

namespace {

// Returns the DIB section and writes its pixel pointer to bits. That pointer is only valid while
// the bitmap lives.
HBITMAP CreateTopDownDib(int width, int height, BYTE** bits) {
    void* pixels = nullptr;
    HBITMAP bitmap = DibBlend::CreateTopDown(width, height, &pixels);
    *bits = static_cast<BYTE*>(pixels);
    return bitmap;
}

// Drops the alpha byte and reorders the channels into COLORREF order. For example, 0xFF102030
// becomes RGB(0x10, 0x20, 0x30).
COLORREF ToColorRef(DWORD argb) {
    return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

int Width(const RECT& rc) {
    return rc.right - rc.left;
}

int Height(const RECT& rc) {
    return rc.bottom - rc.top;
}

// True only when the two rectangles overlap by at least one pixel. An empty rectangle never meets
// anything.
bool Meets(const RECT& a, const RECT& b) {
    RECT common;
    return IntersectRect(&common, &a, &b) != FALSE;
}

// Styles and callers use an all-zero rectangle to mean "not given". The dest, source and corners
// arguments are each checked this way.
bool IsZero(const RECT& rc) {
    return rc.left == 0 && rc.top == 0 && rc.right == 0 && rc.bottom == 0;
}

// A memory dc with a bitmap selected; both go when it does.
class CMemoryDC {
public:
    // The bitmap is selected only when both handles exist. Ok() also requires that the selection
    // succeeded.
    CMemoryDC(HDC compatible, HBITMAP bitmap) : dc_(CreateCompatibleDC(compatible)), bitmap_(bitmap) {
        if (dc_ != nullptr && bitmap_ != nullptr)
            old_ = SelectObject(dc_, bitmap_);
    }
    // The previous object is put back before DeleteDC, so the bitmap is no longer selected when it
    // is deleted.
    ~CMemoryDC() {
        if (dc_ != nullptr) {
            if (old_ != nullptr)
                SelectObject(dc_, old_);
            DeleteDC(dc_);
        }
        if (bitmap_ != nullptr && owns_)
            DeleteObject(bitmap_);
    }
    CMemoryDC(const CMemoryDC&) = delete;
    CMemoryDC& operator=(const CMemoryDC&) = delete;
    // A failed CreateCompatibleDC, a null bitmap or a failed SelectObject each make this false,
    // and callers then draw nothing.
    bool Ok() const { return dc_ != nullptr && bitmap_ != nullptr && old_ != nullptr; }
    HDC Get() const { return dc_; }
    // The bitmap stays when the dc goes.
    HBITMAP Release() {
        owns_ = false;
        return bitmap_;
    }
    // Used for bitmaps owned elsewhere, such as an image entry's bitmap, so the destructor only
    // deselects them.
    void Borrow() { owns_ = false; }

private:
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ old_ = nullptr;
    bool owns_ = true;
};

// Draws the pieces of one nine-grid image.
class CPiecePainter {
public:
    CPiecePainter(HDC dc, HDC source, bool blend, BYTE fade) : dc_(dc), source_(source), blend_(blend) {
        // SourceConstantAlpha carries the fade, and AC_SRC_ALPHA also applies each pixel's own
        // alpha.
        function_ = {AC_SRC_OVER, 0, fade, AC_SRC_ALPHA};
    }

    // A piece with no extent on either side is skipped: a corner larger than
    // the image or the destination gives one, and it must neither divide by
    // zero nor stretch mirrored.
    void Stretch(const RECT& d, const RECT& s) const {
        // Pieces that are degenerate in any of the four extents are skipped.
        if (Width(d) <= 0 || Height(d) <= 0 || Width(s) <= 0 || Height(s) <= 0)
            return;
        if (blend_)
            CDrawEngine::Blend(dc_, d.left, d.top, Width(d), Height(d), source_, s.left, s.top, Width(s),
                               Height(s), function_);
        else
            StretchBlt(dc_, d.left, d.top, Width(d), Height(d), source_, s.left, s.top, Width(s), Height(s),
                       SRCCOPY);
    }

    // A tile of the source's own size.
    void Tile(const RECT& d, int sourceX, int sourceY) const {
        if (Width(d) <= 0 || Height(d) <= 0)
            return;
        // With blending, a tile becomes an equal-size stretch, which Blend can then do in memory.
        if (blend_)
            Stretch(d, {sourceX, sourceY, sourceX + Width(d), sourceY + Height(d)});
        else
            BitBlt(dc_, d.left, d.top, Width(d), Height(d), source_, sourceX, sourceY, SRCCOPY);
    }

    // Tiles repeat the source piece at its own size, and the last tile is cut short. A destination
    // 25 wide with a tile 10 wide gives 3 columns of widths 10, 10 and 5, and the source is
    // cropped to the same width so the piece is not squeezed.
    void Middle(const RECT& d, const RECT& s, bool xTiled, bool yTiled) const {
        const int tileWidth = Width(s);
        const int tileHeight = Height(s);
        if (tileWidth <= 0 || tileHeight <= 0 || Width(d) <= 0 || Height(d) <= 0)
            return;
        if (!xTiled && !yTiled) {
            Stretch(d, s);
        } else if (xTiled && !yTiled) {
            const int count = (Width(d) + tileWidth - 1) / tileWidth;
            for (int i = 0; i < count; ++i) {
                int left = d.left + i * tileWidth;
                // With tiling along x only, each column is still stretched over the full
                // destination height.
                int width = std::min<int>(tileWidth, d.right - left);
                Stretch({left, d.top, left + width, d.bottom}, {s.left, s.top, s.left + width, s.bottom});
            }
        } else if (yTiled && !xTiled) {
            const int count = (Height(d) + tileHeight - 1) / tileHeight;
            for (int i = 0; i < count; ++i) {
                int top = d.top + i * tileHeight;
                int height = std::min<int>(tileHeight, d.bottom - top);
                Stretch({d.left, top, d.right, top + height}, {s.left, s.top, s.right, s.top + height});
            }
        } else {
            const int columns = (Width(d) + tileWidth - 1) / tileWidth;
            const int rows = (Height(d) + tileHeight - 1) / tileHeight;
            for (int row = 0; row < rows; ++row) {
                int top = d.top + row * tileHeight;
                int height = std::min<int>(tileHeight, d.bottom - top);
                for (int column = 0; column < columns; ++column) {
                    int left = d.left + column * tileWidth;
                    int width = std::min<int>(tileWidth, d.right - left);
                    // Tiling on both axes copies pieces at their own size, so no stretching
                    // happens.
                    Tile({left, top, left + width, top + height}, s.left, s.top);
                }
            }
        }
    }

private:
    HDC dc_;
    HDC source_;
    bool blend_;
    BLENDFUNCTION function_{};
};

// d is the destination, p the paint area, s the source and c the corner sizes. The middle goes
// first, then the eight border pieces. Only pieces that meet the paint area are drawn.
void DrawNineGrid(const CPiecePainter& painter, const RECT& d, const RECT& p, const RECT& s, const RECT& c,
                  bool hole, bool xTiled, bool yTiled) {
    RECT middle = {d.left + c.left, d.top + c.top, d.right - c.right, d.bottom - c.bottom};
    // With hole set, the middle is left undrawn so whatever is underneath shows through the frame.
    if (!hole && Meets(middle, p))
        painter.Middle(middle, {s.left + c.left, s.top + c.top, s.right - c.right, s.bottom - c.bottom},
                       xTiled, yTiled);

    struct TPiece {
        bool wanted;
        RECT dest;
        RECT source;
    };
    // The order is top-left, top, top-right, left, right, bottom-left, bottom, bottom-right.
    // Corners are copied at corner size, top and bottom edges stretch horizontally, and side edges
    // stretch vertically.
    const TPiece pieces[] = {
        {c.left > 0 && c.top > 0,
         {d.left, d.top, d.left + c.left, d.top + c.top},
         {s.left, s.top, s.left + c.left, s.top + c.top}},
        {c.top > 0,
         {d.left + c.left, d.top, d.right - c.right, d.top + c.top},
         {s.left + c.left, s.top, s.right - c.right, s.top + c.top}},
        {c.right > 0 && c.top > 0,
         {d.right - c.right, d.top, d.right, d.top + c.top},
         {s.right - c.right, s.top, s.right, s.top + c.top}},
        {c.left > 0,
         {d.left, d.top + c.top, d.left + c.left, d.bottom - c.bottom},
         {s.left, s.top + c.top, s.left + c.left, s.bottom - c.bottom}},
        {c.right > 0,
         {d.right - c.right, d.top + c.top, d.right, d.bottom - c.bottom},
         {s.right - c.right, s.top + c.top, s.right, s.bottom - c.bottom}},
        {c.left > 0 && c.bottom > 0,
         {d.left, d.bottom - c.bottom, d.left + c.left, d.bottom},
         {s.left, s.bottom - c.bottom, s.left + c.left, s.bottom}},
        {c.bottom > 0,
         {d.left + c.left, d.bottom - c.bottom, d.right - c.right, d.bottom},
         {s.left + c.left, s.bottom - c.bottom, s.right - c.right, s.bottom}},
        {c.right > 0 && c.bottom > 0,
         {d.right - c.right, d.bottom - c.bottom, d.right, d.bottom},
         {s.right - c.right, s.bottom - c.bottom, s.right, s.bottom}},
    };
    for (const TPiece& piece : pieces) {
        if (piece.wanted && Meets(piece.dest, p))
            painter.Stretch(piece.dest, piece.source);
    }
}

// This is the piecewise-linear channel of the usual HSL-to-RGB conversion. t is first wrapped into
// 0 to 1, and 0.6666667 stands for two thirds.
float HueToChannel(float p, float q, float t) {
    if (t < 0)
        t += 1;
    if (t > 1)
        t -= 1;
    if (t < 1.0f / 6)
        return p + (q - p) * 6 * t;
    if (t < 0.5f)
        return q;
    if (t < 0.6666667f)
        return p + (q - p) * (0.6666667f - t) * 6;
    return p;
}

BYTE ToChannel(float value) {
    float scaled = value * 255;
    if (scaled < 0)
        scaled = 0;
    if (scaled > 255)
        scaled = 255;
    // The cast truncates, so a channel of 0.999 gives 254, not 255.
    return static_cast<BYTE>(scaled);
}

} // namespace

// Image drawing.

bool CDrawEngine::DrawImageString(HDC dc, CPaintManagerUI* manager, const RECT& rc, const RECT& paint,
                                  const wchar_t* imageText, const wchar_t* modifierText, HINSTANCE instance) {
    if (dc == nullptr || manager == nullptr || imageText == nullptr)
        return false;
    // The manager turns the image text and the modifier into a parsed style.
    const TImageStyle* style = manager->GetDrawInfo(imageText, modifierText);
    return DrawImageInfo(dc, manager, rc, paint, style, instance);
}

bool CDrawEngine::DrawImageInfo(HDC dc, CPaintManagerUI* manager, const RECT& rc, const RECT& paint,
                                const TImageStyle* style, HINSTANCE instance) {
    if (dc == nullptr || manager == nullptr || style == nullptr)
        return false;
    RECT dest = rc;
    // Style dest offsets are relative to rc, and their right and bottom are clipped to rc. For
    // example, rc {10,10,110,60} with dest {5,5,200,20} gives {15,15,110,30}.
    if (!IsZero(style->dest)) {
        dest = {rc.left + style->dest.left, rc.top + style->dest.top,
                std::min(rc.right, rc.left + style->dest.right),
                std::min(rc.bottom, rc.top + style->dest.bottom)};
    }
    // A fixed size, scaled for DPI, is placed inside rc by the align keywords. Left is checked
    // before hcenter, and hcenter before right. With no keyword on an axis, that axis keeps the
    // earlier dest. For example, with hcenter, rc width 100 and size 40, the left edge is rc.left
    // + 30.
    if (style->size.cx > 0 && style->size.cy > 0) {
        const CDpiScaler* scaler = manager->GetDpiScaler();
        const SIZE size = scaler->ScaledSize(style->size);
        const RECT padding = scaler->ScaledRect(style->padding);
        const CWideString& align = style->align;
        if (align.Find(L"left") >= 0) {
            dest.left = rc.left;
            dest.right = rc.left + size.cx;
        } else if (align.Find(L"hcenter") >= 0) {
            dest.left = rc.left + (Width(rc) - size.cx) / 2;
            dest.right = dest.left + size.cx;
        } else if (align.Find(L"right") >= 0) {
            dest.left = rc.right - size.cx;
            dest.right = rc.right;
        }
        if (align.Find(L"top") >= 0) {
            dest.top = rc.top;
            dest.bottom = rc.top + size.cy;
        } else if (align.Find(L"vcenter") >= 0) {
            dest.top = rc.top + (Height(rc) - size.cy) / 2;
            dest.bottom = dest.top + size.cy;
        } else if (align.Find(L"bottom") >= 0) {
            dest.top = rc.bottom - size.cy;
            dest.bottom = rc.bottom;
        }
        // Padding moves the box by left minus right and top minus bottom. Only the right and
        // bottom edges are then clipped back to rc.
        OffsetRect(&dest, padding.left, padding.top);
        OffsetRect(&dest, -padding.right, -padding.bottom);
        dest.right = std::min(dest.right, rc.right);
        dest.bottom = std::min(dest.bottom, rc.bottom);
    }
    // An empty resource type is passed on as null.
    const wchar_t* type = style->resourceType.IsEmpty() ? nullptr : style->resourceType.GetData();
    return DrawImageByName(dc, manager, rc, paint, style->imageName.GetData(), type, dest, style->source,
                           style->corner, style->mask, static_cast<BYTE>(style->fade), style->rotate,
                           style->gdiplus, style->hole, style->xTiled, style->yTiled, instance);
}

bool CDrawEngine::DrawImageByName(HDC dc, CPaintManagerUI* manager, const RECT& rc, const RECT& paint,
                                  const wchar_t* name, const wchar_t* type, RECT dest, RECT source,
                                  RECT corners, DWORD mask, BYTE fade, DWORD rotate, bool gdiplus, bool hole,
                                  bool xTiled, bool yTiled, HINSTANCE instance) {
    if (name == nullptr || name[0] == L'\0' || manager == nullptr)
        return false;
    // An empty type string is treated the same as no type.
    if (type != nullptr && type[0] == L'\0')
        type = nullptr;
    // The manager finds or loads the image entry. A null result means the image could not be had,
    // so nothing is drawn.
    TImageEntry* entry = manager->GetImageEx(name, type, mask, false, gdiplus, instance);
    if (entry == nullptr)
        return false;
    // A zero source means the whole image. Any source is then clipped to the image's size.
    if (IsZero(source))
        source = {0, 0, entry->width, entry->height};
    source.right = std::min<LONG>(source.right, entry->width);
    source.bottom = std::min<LONG>(source.bottom, entry->height);
    // Nothing visible is not a failure, so the function still reports success.
    if (!Meets(dest, rc) || !Meets(dest, paint))
        return true;
    // A layered window always takes the blending path, even for an image without alpha.
    const bool alpha = manager->IsLayered() || entry->alpha;
    if (gdiplus) {
        // Colour adjustment changes the bitmap's pixels after the image drew.
        HBITMAP pixels = entry->gdiplusBitmap;
        if (pixels == nullptr && !entry->useHsl)
            pixels = entry->bitmap;
        // A null pixels argument makes DrawGdiplusImage skip the comparison of image pixels to
        // bitmap pixels.
        DrawGdiplusImage(dc, entry->gdiplusImage, dest, source, fade, static_cast<int>(rotate), pixels);
    } else {
        DrawImage(dc, entry->bitmap, dest, paint, source, corners, alpha, fade, hole, xTiled, yTiled);
    }
    return true;
}

void CDrawEngine::DrawImage(HDC dc, HBITMAP bitmap, const RECT& dest, const RECT& paint, const RECT& source,
                            const RECT& corners, bool alpha, BYTE fade, bool hole, bool xTiled, bool yTiled) {
    if (dc == nullptr || bitmap == nullptr)
        return;
    // The entry's bitmap is borrowed, so it is deselected but kept when the memory DC goes.
    CMemoryDC memory(dc, bitmap);
    memory.Borrow();
    if (!memory.Ok())
        return;
    // HALFTONE on the target gives averaged, not dropped, pixels when StretchBlt shrinks a piece.
    SetStretchBltMode(dc, HALFTONE);
    // A fade below 255 forces blending even for an opaque image.
    const bool blend = alpha || fade < 255;
    // With no blending, no scaling and no corners, only the visible part is copied. For example,
    // dest {100,100,150,150} with paint starting at x 120 copies from source.left + 20.
    if (!blend && Width(dest) == Width(source) && Height(dest) == Height(source) && IsZero(corners)) {
        RECT visible;
        if (IntersectRect(&visible, &dest, &paint))
            BitBlt(dc, visible.left, visible.top, Width(visible), Height(visible), memory.Get(),
                   source.left + visible.left - dest.left, source.top + visible.top - dest.top, SRCCOPY);
        return;
    }
    CPiecePainter painter(dc, memory.Get(), blend, fade);
    DrawNineGrid(painter, dest, paint, source, corners, hole, xTiled, yTiled);
}

namespace {

// Fade scales only the alpha row of the colour matrix. Rotation is in degrees about the centre of
// dest, made by translating there, rotating and translating back.
void DrawWithGdiplus(HDC dc, Gdiplus::Image* image, const RECT& dest, const RECT& source, BYTE fade,
                     int rotate) {
    Gdiplus::Graphics graphics(dc);
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
    Gdiplus::ImageAttributes attributes;
    if (fade != 255) {
        Gdiplus::ColorMatrix matrix = {{{1, 0, 0, 0, 0},
                                        {0, 1, 0, 0, 0},
                                        {0, 0, 1, 0, 0},
                                        {0, 0, 0, fade / 255.0f, 0},
                                        {0, 0, 0, 0, 1}}};
        attributes.SetColorMatrix(&matrix);
    }
    if (rotate != 0) {
        const Gdiplus::REAL centreX = dest.left + Width(dest) / 2.0f;
        const Gdiplus::REAL centreY = dest.top + Height(dest) / 2.0f;
        graphics.TranslateTransform(centreX, centreY);
        graphics.RotateTransform(static_cast<Gdiplus::REAL>(rotate));
        graphics.TranslateTransform(-centreX, -centreY);
    }
    graphics.DrawImage(image, Gdiplus::Rect(dest.left, dest.top, Width(dest), Height(dest)), source.left,
                       source.top, Width(source), Height(source), Gdiplus::UnitPixel, &attributes);
    if (rotate != 0)
        graphics.ResetTransform();
}

// Whether GDI+ drawing this part of image unscaled gives exactly the
// pixels of same there: GDI+ copies opaque pixels at their own size, so
// that is when the image's pixels equal same's and are all opaque. Reading
// them costs a fraction of drawing them.
bool OpaqueAndEqual(Gdiplus::Image* image, const TDibPixels& same, POINT origin, int width, int height) {
    // Only bitmaps can be locked for reading, so any other image type counts as not equal.
    if (image->GetType() != Gdiplus::ImageTypeBitmap)
        return false;
    Gdiplus::Rect part(origin.x, origin.y, width, height);
    Gdiplus::BitmapData data = {};
    auto* bitmap = static_cast<Gdiplus::Bitmap*>(image);
    // The part is read as premultiplied ARGB. Each pixel is compared with same as a whole DWORD
    // and must also have alpha 0xFF.
    if (bitmap->LockBits(&part, Gdiplus::ImageLockModeRead, PixelFormat32bppPARGB, &data) != Gdiplus::Ok)
        return false;
    bool equal = true;
    for (int y = 0; y < height && equal; ++y) {
        const auto* row = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(data.Scan0) +
                                                         static_cast<ptrdiff_t>(y) * data.Stride);
        const DWORD* own = same.Row(origin.y + y) + origin.x;
        for (int x = 0; x < width; ++x) {
            if (row[x] != own[x] || (row[x] >> 24) != 0xFF) {
                equal = false;
                break;
            }
        }
    }
    bitmap->UnlockBits(&data);
    return equal;
}

// Values are joined as decimals, each followed by a comma, so {1,23} gives "1,23," and never
// collides with {12,3}.
std::string CacheKey(std::initializer_list<long long> values) {
    std::string key;
    for (long long value : values)
        key += std::to_string(value) + ",";
    return key;
}

} // namespace

void CDrawEngine::DrawGdiplusImage(HDC dc, Gdiplus::Image* image, const RECT& dest, const RECT& source,
                                   BYTE fade, int rotate, HBITMAP bitmap) {
    if (dc == nullptr || image == nullptr)
        return;
    // A turned image reaches past its rectangle; it is drawn each time.
    const int width = Width(dest);
    const int height = Height(dest);
    // Only an unscaled drawing can equal the image's own pixels.
    TDibPixels pixels;
    const bool unscaled = width == Width(source) && height == Height(source);
    // The bitmap's pixels are read only when the drawing is unscaled and a bitmap was given.
    // Otherwise same stays null.
    const TDibPixels* same =
        unscaled && bitmap != nullptr && DibBlend::PixelsOfBitmap(bitmap, true, pixels) ? &pixels : nullptr;
    // The cache is offered only unrotated, non-empty drawings. The key holds the source rectangle
    // and fade, and the last callback lets the cache test a part against same. It can only succeed
    // at full opacity. When Blend returns false, the image is drawn directly.
    if (rotate == 0 && width > 0 && height > 0 &&
        CRenderCache::Get().Blend(
            dc, dest, image, CacheKey({source.left, source.top, source.right, source.bottom, fade}),
            [&](HDC cache) { DrawWithGdiplus(cache, image, dest, source, fade, 0); }, 1, 255, same,
            {source.left, source.top},
            [&](POINT origin, int partWidth, int partHeight) {
                return fade == 255 && OpaqueAndEqual(image, *same, origin, partWidth, partHeight);
            }))
        return;
    DrawWithGdiplus(dc, image, dest, source, fade, rotate);
}

void CDrawEngine::AdjustImageHsl(bool apply, TImageEntry* entry, short hue, short saturation,
                                 short lightness) {
    // Only entries that use HSL and hold both a working and an original pixel buffer can be
    // adjusted.
    if (entry == nullptr || !entry->useHsl || entry->bitmap == nullptr || entry->pixels == nullptr ||
        entry->loadedPixels == nullptr)
        return;
    const size_t count = size_t(entry->width) * size_t(entry->height);
    // Each adjustment starts again from loadedPixels, so repeated calls do not compound. Neutral
    // values, or apply being false, restore the loaded pixels.
    if (!apply || (hue == 180 && saturation == 100 && lightness == 100)) {
        std::memcpy(entry->pixels, entry->loadedPixels, count * 4);
        return;
    }
    // Pixels are 4 bytes each. They are copied through a DWORD so the buffers need no alignment.
    for (size_t i = 0; i < count; ++i) {
        DWORD color;
        std::memcpy(&color, entry->loadedPixels + i * 4, sizeof(color));
        color = AdjustColorHsl(color, hue, saturation, lightness);
        std::memcpy(entry->pixels + i * 4, &color, sizeof(color));
    }
}

// Colours, fills and lines.

namespace {

// The pixel GDI+ leaves where it fills with color over a transparent one: a
// solid fill without smoothing is that pixel blended over each pixel. The
// last colours asked for are kept.
DWORD FilledPixel(DWORD color) {
    // Eight recent results are kept per thread and replaced round-robin. Colour 0 is never looked
    // up, because empty slots hold {0, 0}.
    static thread_local std::pair<DWORD, DWORD> known[8] = {};
    static thread_local unsigned next = 0;
    for (const auto& entry : known) {
        if (entry.first == color && color != 0)
            return entry.second;
    }
    BYTE* bits = nullptr;
    // A 1×1 DIB compatible with the screen receives a single GDI+ fill.
    CMemoryDC one(nullptr, CreateTopDownDib(1, 1, &bits));
    if (!one.Ok())
        return 0;
    {
        Gdiplus::Graphics graphics(one.Get());
        Gdiplus::SolidBrush brush{Gdiplus::Color(static_cast<Gdiplus::ARGB>(color))};
        graphics.FillRectangle(&brush, 0, 0, 1, 1);
    }
    // GdiFlush makes pending GDI work finish before the DIB memory is read directly.
    GdiFlush();
    DWORD pixel = 0;
    std::memcpy(&pixel, bits, sizeof(pixel));
    known[next++ % 8] = {color, pixel};
    return pixel;
}

} // namespace

void CDrawEngine::FillColor(HDC dc, const RECT& rc, DWORD color) {
    // Colours with zero alpha draw nothing.
    if (dc == nullptr || (color >> 24) == 0)
        return;
    // When the cache is enabled, DibBlend blends the pixel GDI+ would leave over each target
    // pixel, which matches a GDI+ fill. If that fails, GDI+ does the fill.
    if (Width(rc) > 0 && Height(rc) > 0 && CRenderCache::Get().Enabled() &&
        DibBlend::FillOver(dc, rc, FilledPixel(color)))
        return;
    Gdiplus::Graphics graphics(dc);
    Gdiplus::SolidBrush brush{Gdiplus::Color(static_cast<Gdiplus::ARGB>(color))};
    graphics.FillRectangle(&brush, static_cast<INT>(rc.left), static_cast<INT>(rc.top), Width(rc),
                           Height(rc));
}

namespace {

void PaintGradient(HDC target, const RECT& area, DWORD first, DWORD second, bool vertical, int steps) {
    auto channel = [](DWORD color, int shift) { return static_cast<int>((color >> shift) & 0xFF); };
    // The system GradientFill is used when present. Each 8-bit channel is moved into the high byte
    // of COLOR16, so 0x12 becomes 0x1200, and the colours' alpha is ignored.
    if (CSystemEntryPoints::GradientFillFn gradientFill = CSystemEntryPoints::GradientFill()) {
        TRIVERTEX vertices[2] = {};
        const DWORD colors[2] = {first, second};
        const POINT corners[2] = {{area.left, area.top}, {area.right, area.bottom}};
        for (int i = 0; i < 2; ++i) {
            vertices[i].x = corners[i].x;
            vertices[i].y = corners[i].y;
            vertices[i].Red = static_cast<COLOR16>(channel(colors[i], 16) << 8);
            vertices[i].Green = static_cast<COLOR16>(channel(colors[i], 8) << 8);
            vertices[i].Blue = static_cast<COLOR16>(channel(colors[i], 0) << 8);
            vertices[i].Alpha = 0xFF00;
        }
        GRADIENT_RECT mesh = {0, 1};
        gradientFill(target, vertices, 2, &mesh, 1, vertical ? GRADIENT_FILL_RECT_V : GRADIENT_FILL_RECT_H);
        return;
    }
    // Without GradientFill, steps is rounded down to a power of two from 2 to 64, so steps 10
    // gives 8 bands.
    const int bands = steps < 4 ? 2 : steps < 8 ? 4 : steps < 16 ? 8 : steps < 32 ? 16 : steps < 64 ? 32 : 64;
    const int length = vertical ? Height(area) : Width(area);
    const int edge = vertical ? area.bottom : area.right;
    for (int i = 0; i < bands; ++i) {
        // Bands run back from the far edge, and integer division spreads any remainder. A length
        // of 10 in 4 bands gives widths 2, 3, 2 and 3.
        const int from = edge - ((i + 1) * length / bands);
        const int to = edge - (i * length / bands);
        RECT band = vertical ? RECT{area.left, from, area.right, to} : RECT{from, area.top, to, area.bottom};
        // When length is smaller than bands, some bands have no size and are skipped.
        if (IsRectEmpty(&band))
            continue;
        auto mix = [&](int shift) {
            // Band 0, at the far edge, is pure second. Band i mixes second at weight bands − i
            // with first at weight i, so with 4 bands the last band is (second + 3 × first) / 4.
            return (channel(second, shift) * (bands - i) + channel(first, shift) * i) / bands;
        };
        HBRUSH brush = CreateSolidBrush(RGB(mix(16), mix(8), mix(0)));
        FillRect(target, &band, brush);
        DeleteObject(brush);
    }
}

// GDI leaves the alpha bytes of a fill at 0; the gradient itself is opaque
// and the constant alpha makes it translucent.
void MakeOpaque(const TDibPixels& pixels, const RECT& area) {
    // GDI writes must land before the alpha bytes are set. Rows and columns are clipped to the
    // bitmap.
    GdiFlush();
    for (int y = std::max<LONG>(area.top, 0); y < std::min<LONG>(area.bottom, pixels.height); ++y) {
        DWORD* row = pixels.Row(y);
        for (int x = std::max<LONG>(area.left, 0); x < std::min<LONG>(area.right, pixels.width); ++x)
            row[x] |= 0xFF000000u;
    }
}

} // namespace

void CDrawEngine::FillGradient(HDC dc, const RECT& rc, DWORD first, DWORD second, bool vertical, int steps) {
    // The blend alpha is the average of the two colours' alphas. For example, 0xFF and 0x80 give
    // (255 + 128) / 2 = 191.
    const BYTE alpha = static_cast<BYTE>(((first >> 24) + (second >> 24)) / 2);
    if (dc == nullptr || alpha == 0 || Width(rc) <= 0 || Height(rc) <= 0)
        return;
    // A fully opaque result needs no blend and is painted straight onto dc.
    if (alpha == 255) {
        PaintGradient(dc, rc, first, second, vertical, steps);
        return;
    }
    // A translucent gradient is an opaque one in memory, blended with the
    // constant alpha; that one is kept for later paints.
    const bool system = CSystemEntryPoints::GradientFill() != nullptr;
    // The leading 2 keeps gradient keys apart from round-path keys, which start with 1. Steps goes
    // into the key only without GradientFill, because only then does it change the result.
    if (CRenderCache::Get().Blend(
            dc, rc, nullptr, CacheKey({2, first, second, vertical, system ? 0 : steps, system}),
            [&](HDC cache) {
                PaintGradient(cache, rc, first, second, vertical, steps);
                TDibPixels pixels;
                if (DibBlend::PixelsOfDc(cache, pixels))
                    MakeOpaque(pixels, rc);
            },
            1, alpha))
        return;
    // This fallback paints the gradient at the origin of a DIB of rc's size, marks it opaque, and
    // blends it onto dc at rc.
    const int width = Width(rc);
    const int height = Height(rc);
    BYTE* bits = nullptr;
    CMemoryDC memory(dc, CreateTopDownDib(width, height, &bits));
    if (!memory.Ok())
        return;
    const RECT area = {0, 0, width, height};
    PaintGradient(memory.Get(), area, first, second, vertical, steps);
    TDibPixels gradient;
    gradient.bits = bits;
    gradient.width = width;
    gradient.height = height;
    gradient.stride = width * 4;
    gradient.topDown = true;
    MakeOpaque(gradient, area);
    Blend(dc, rc.left, rc.top, width, height, memory.Get(), 0, 0, width, height,
          {AC_SRC_OVER, 0, alpha, AC_SRC_ALPHA});
}

// rc is used as two end points, from its top-left to its bottom-right. The pen is GDI, so the
// colour's alpha is dropped.
void CDrawEngine::DrawLine(HDC dc, const RECT& rc, int width, DWORD color, int style) {
    if (dc == nullptr)
        return;
    HPEN pen = CreatePen(style, width, ToColorRef(color));
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, rc.left, rc.top, nullptr);
    LineTo(dc, rc.right, rc.bottom);
    SelectObject(dc, old);
    DeleteObject(pen);
}

void CDrawEngine::DrawRectFrame(HDC dc, const RECT& rc, int width, DWORD color) {
    if (dc == nullptr)
        return;
    Gdiplus::Graphics graphics(dc);
    Gdiplus::Pen pen(Gdiplus::Color(static_cast<Gdiplus::ARGB>(color)), static_cast<Gdiplus::REAL>(width));
    pen.SetAlignment(Gdiplus::PenAlignmentInset);
    // Inset alignment keeps a wide pen inside the rectangle. One is taken from each extent because
    // a GDI+ outline also covers the far row and column.
    graphics.DrawRectangle(&pen, static_cast<INT>(rc.left), static_cast<INT>(rc.top), Width(rc) - 1,
                           Height(rc) - 1);
}

void CDrawEngine::DrawRoundRectFrame(HDC dc, const RECT& rc, int width, int cornerWidth, int cornerHeight,
                                     DWORD color) {
    (void)cornerHeight;
    // Only cornerWidth sets the radius, which is half of it. The extents are reduced by one, as in
    // DrawRectFrame.
    DrawRoundRectPath(dc, rc.left, rc.top, Width(rc) - 1, Height(rc) - 1, cornerWidth / 2, width, color);
}

namespace {

void DrawRoundPathWithGdiplus(HDC dc, int x, int y, int width, int height, int radius, int penWidth,
                              DWORD penColor, bool fill, DWORD fillColor) {
    // The path runs clockwise from the top edge. Each corner is a 90-degree arc of diameter 2r, so
    // r 0 gives a plain rectangle.
    const int r = radius;
    const int d = 2 * r;
    Gdiplus::GraphicsPath path;
    // An arc of no size is an invalid argument to GDI+ and spoils the path.
    auto arc = [&](int left, int top, float start) {
        if (r > 0)
            path.AddArc(left, top, d, d, start, 90.0f);
    };
    path.AddLine(x + r, y, x + width - r, y);
    arc(x + width - d, y, 270.0f);
    path.AddLine(x + width, y + r, x + width, y + height - r);
    arc(x + width - d, y + height - d, 0.0f);
    path.AddLine(x + width - r, y + height, x + r, y + height);
    arc(x, y + height - d, 90.0f);
    path.AddLine(x, y + height - r, x, y + r);
    arc(x, y, 180.0f);
    Gdiplus::Graphics graphics(dc);
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    Gdiplus::Pen pen(Gdiplus::Color(static_cast<Gdiplus::ARGB>(penColor)),
                     static_cast<Gdiplus::REAL>(penWidth));
    graphics.DrawPath(&pen, &path);
    // The fill comes after the outline, and a fill colour with zero alpha falls back to the pen
    // colour.
    if (fill) {
        Gdiplus::SolidBrush brush{
            Gdiplus::Color(static_cast<Gdiplus::ARGB>((fillColor >> 24) == 0 ? penColor : fillColor))};
        graphics.FillPath(&brush, &path);
    }
}

} // namespace

void CDrawEngine::DrawRoundRectPath(HDC dc, int x, int y, int width, int height, int radius, int penWidth,
                                    DWORD penColor, bool fill, DWORD fillColor) {
    if (dc == nullptr)
        return;
    // The pen and its smoothed edge reach past the rectangle by up to a pen
    // width each side.
    const int margin = std::max(penWidth, 0) + 2;
    const RECT area = {x - margin, y - margin, x + width + 1 + margin, y + height + 1 + margin};
    // The leading 1 marks round-path keys. fillColor counts in the key only when filling.
    if (width > 0 && height > 0 &&
        CRenderCache::Get().Blend(
            dc, area, nullptr,
            CacheKey({1, width, height, radius, penWidth, penColor, fill, fill ? fillColor : 0}),
            [&](HDC cache) {
                DrawRoundPathWithGdiplus(cache, x, y, width, height, radius, penWidth, penColor, fill,
                                         fillColor);
            }))
        return;
    DrawRoundPathWithGdiplus(dc, x, y, width, height, radius, penWidth, penColor, fill, fillColor);
}

// Hue is in degrees from 0 to under 360, and saturation and lightness are from 0 to 1. A grey
// gives hue and saturation 0. Pure red gives l 0.5, s 1 and h 0, and pure green gives h (0 − 0) /
// 1 + 2 = 2, times 60, which is 120.
void CDrawEngine::RgbToHsl(DWORD color, float* hue, float* saturation, float* lightness) {
    const float r = ((color >> 16) & 0xFF) / 255.0f;
    const float g = ((color >> 8) & 0xFF) / 255.0f;
    const float b = (color & 0xFF) / 255.0f;
    const float high = std::max(r, std::max(g, b));
    const float low = std::min(r, std::min(g, b));
    float h = 0;
    float s = 0;
    const float l = (high + low) / 2;
    if (high != low) {
        const float delta = high - low;
        s = l <= 0.5f ? delta / (high + low) : delta / (2 - high - low);
        if (high == r)
            h = (g - b) / delta + (g < b ? 6 : 0);
        else if (high == g)
            h = (b - r) / delta + 2;
        else
            h = (r - g) / delta + 4;
        h *= 60;
    }
    *hue = h;
    *saturation = s;
    *lightness = l;
}

void CDrawEngine::HslToRgb(DWORD* color, float hue, float saturation, float lightness) {
    float r = lightness;
    float g = lightness;
    float b = lightness;
    // At zero saturation all three channels equal lightness, a grey.
    if (saturation != 0) {
        const float q =
            lightness < 0.5f ? lightness * (1 + saturation) : lightness + saturation - lightness * saturation;
        const float p = 2 * lightness - q;
        const float h = hue / 360;
        // Red and blue are a third of the circle either side of hue, with 0.33333334 standing for
        // one third.
        r = HueToChannel(p, q, h + 0.33333334f);
        g = HueToChannel(p, q, h);
        b = HueToChannel(p, q, h - 0.33333334f);
    }
    *color = (*color & 0xFF000000) | (DWORD(ToChannel(r)) << 16) | (DWORD(ToChannel(g)) << 8) | ToChannel(b);
}

// Hue 180, saturation 100 and lightness 100 are neutral. Hue is an offset of hue − 180 degrees, so
// 200 turns the colour by 20. The other two are percentages, and values above 100 can push a
// channel past 1, which ToChannel then clamps.
DWORD CDrawEngine::AdjustColorHsl(DWORD color, short hue, short saturation, short lightness) {
    if (hue == 180 && saturation == 100 && lightness == 100)
        return color;
    float h;
    float s;
    float l;
    RgbToHsl(color, &h, &s, &l);
    h += hue - 180;
    // A result of 0 or below wraps up by 360. A result above 360 is left for HueToChannel's own
    // wrap of t.
    if (h <= 0)
        h += 360;
    s = s * saturation / 100;
    l = l * lightness / 100;
    HslToRgb(&color, h, s, l);
    return color;
}

BOOL CDrawEngine::AlphaBlendFallback(HDC dest, int x, int y, int width, int height, HDC source, int sourceX,
                                     int sourceY, int sourceWidth, int sourceHeight, BLENDFUNCTION blend) {
    // Empty sizes return 0 without drawing.
    if (width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0)
        return 0;
    BYTE* sourceBits = nullptr;
    BYTE* destBits = nullptr;
    CMemoryDC sourceCopy(dest, CreateTopDownDib(width, height, &sourceBits));
    CMemoryDC destCopy(dest, CreateTopDownDib(width, height, &destBits));
    if (!sourceCopy.Ok() || !destCopy.Ok())
        return 0;
    // COLORONCOLOR stretches the source without averaging, so premultiplied pixels are not mixed
    // with their neighbours.
    SetStretchBltMode(sourceCopy.Get(), COLORONCOLOR);
    StretchBlt(sourceCopy.Get(), 0, 0, width, height, source, sourceX, sourceY, sourceWidth, sourceHeight,
               SRCCOPY);
    // The destination area is copied out, blended in memory and copied back, because the target
    // DC's pixels cannot be reached directly.
    BitBlt(destCopy.Get(), 0, 0, width, height, dest, x, y, SRCCOPY);
    GdiFlush();
    // Source pixels are premultiplied, as AlphaBlend takes them: the source
    // is scaled by the constant alpha only, the destination by what the
    // source leaves uncovered.
    const bool perPixel = (blend.AlphaFormat & AC_SRC_ALPHA) != 0;
    const float constant = blend.SourceConstantAlpha / 255.0f;
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
        const BYTE* s = sourceBits + i * 4;
        BYTE* d = destBits + i * 4;
        const float sourceAlpha = perPixel ? s[3] / 255.0f : 1.0f;
        const float cover = std::max(0.0f, constant * sourceAlpha);
        // For example, with constant alpha 128 (about 0.502), source alpha 255, source 200 and
        // destination 100, the result is 100 × 0.498 + 200 × 0.502 + 0.5 = 150.7, stored as 150.
        for (int c = 0; c < 3; ++c)
            d[c] = static_cast<BYTE>(std::min(255.0f, d[c] * (1 - cover) + s[c] * constant + 0.5f));
        const float sourceAlphaByte = perPixel ? s[3] : 255.0f;
        d[3] = static_cast<BYTE>(std::min(255.0f, d[3] * (1 - cover) + sourceAlphaByte * constant + 0.5f));
    }
    BitBlt(dest, x, y, width, height, destCopy.Get(), 0, 0, SRCCOPY);
    return 1;
}

BOOL CDrawEngine::Blend(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                        int sourceWidth, int sourceHeight, BLENDFUNCTION blend) {
    // Unstretched blends between DIB sections are done in memory: the same
    // arithmetic, without the system's cost per call and per pixel.
    TDibPixels sourcePixels;
    // The in-memory route needs equal sizes, source-over with per-pixel alpha, and a source DC
    // holding a DIB. DibBlend can still refuse, and then the next tier is tried.
    if (width == sourceWidth && height == sourceHeight && blend.BlendOp == AC_SRC_OVER &&
        blend.AlphaFormat == AC_SRC_ALPHA && DibBlend::PixelsOfDc(source, sourcePixels) &&
        DibBlend::BlendOver(dest, x, y, width, height, sourcePixels, sourceX, sourceY,
                            blend.SourceConstantAlpha))
        return TRUE;
    // The system AlphaBlend is the second tier, and the software fallback is used only when it is
    // absent.
    if (CSystemEntryPoints::AlphaBlendFn alphaBlend = CSystemEntryPoints::AlphaBlend())
        return alphaBlend(dest, x, y, width, height, source, sourceX, sourceY, sourceWidth, sourceHeight,
                          blend);
    return AlphaBlendFallback(dest, x, y, width, height, source, sourceX, sourceY, sourceWidth, sourceHeight,
                              blend);
}

void CDrawEngine::AvoidPureBlack(DWORD& color) {
    // Any colour whose RGB part is zero gets blue 1, and its alpha is kept.
    if ((color & 0x00FFFFFF) == 0)
        color |= 1;
}

// A positive height makes this DIB bottom-up, unlike CreateTopDownDib's. The pixel pointer is
// written only when asked for.
HBITMAP CDrawEngine::CreateARGB32Bitmap(HDC dc, int width, int height, BYTE** pixels) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (pixels != nullptr)
        *pixels = static_cast<BYTE*>(bits);
    return bitmap;
}

namespace {

HBITMAP RenderPainted(CPaintManagerUI* manager, CControlUI* control, const RECT& rc, CControlUI* stop,
                      DWORD background) {
    if (manager == nullptr || control == nullptr || Width(rc) <= 0 || Height(rc) <= 0 || rc.right <= 0 ||
        rc.bottom <= 0)
        return nullptr;
    HDC paintDC = manager->GetPaintDC();
    BYTE* bits = nullptr;
    // The first DIB spans from the origin to rc's right and bottom, so the control paints at its
    // own coordinates.
    CMemoryDC window(paintDC, CreateTopDownDib(rc.right, rc.bottom, &bits));
    if (!window.Ok())
        return nullptr;
    control->Paint(window.Get(), rc, stop);
    // The rc part is copied into a new ARGB bitmap. bits is reused, and the first DIB's pointer is
    // no longer needed.
    CMemoryDC result(paintDC, CDrawEngine::CreateARGB32Bitmap(paintDC, Width(rc), Height(rc), &bits));
    if (!result.Ok())
        return nullptr;
    BitBlt(result.Get(), 0, 0, Width(rc), Height(rc), window.Get(), rc.left, rc.top, SRCCOPY);
    // A background with non-zero alpha is filled over the copied pixels.
    if ((background >> 24) != 0)
        CDrawEngine::FillColor(result.Get(), {0, 0, Width(rc), Height(rc)}, background);
    GdiFlush();
    // Release hands the bitmap to the caller, who must delete it. The DC still goes when result
    // does.
    return result.Release();
}

} // namespace

HBITMAP CDrawEngine::RenderToBitmap(CPaintManagerUI* manager, RECT rc, CControlUI* stopControl,
                                    DWORD background) {
    // The whole root is painted, and painting stops at stopControl.
    return RenderPainted(manager, manager != nullptr ? manager->GetRoot() : nullptr, rc, stopControl,
                         background);
}

HBITMAP CDrawEngine::RenderControlToBitmap(CPaintManagerUI* manager, CControlUI* control, RECT rc,
                                           DWORD background) {
    return RenderPainted(manager, control, rc, nullptr, background);
}

// Text.

void CDrawEngine::DrawTaggedText(HDC dc, CPaintManagerUI* manager, RECT& rc, const wchar_t* text, DWORD color,
                                 RECT* linkRects, CWideString* linkTexts, int& linkCount, int font,
                                 UINT style) {
    CTaggedTextLayout layout(dc, manager, rc, text, color, linkRects, linkTexts, linkCount, font, style);
    // linkCount comes in as the room in the link arrays and goes out as the count that
    // CTaggedTextLayout::Run returns.
    linkCount = layout.Run();
}

namespace {

// The single character a text such as "&#xE601;" names.
wchar_t EntityCharacter(const wchar_t* entity) {
    // At most four characters are read, and a trailing space, then a trailing ';', are dropped
    // before hex parsing. "E601;" gives 0xE601, and "41;" gives 0x41.
    std::wstring digits(entity, std::min<size_t>(std::wcslen(entity), 4));
    if (!digits.empty() && digits.back() == L' ')
        digits.pop_back();
    if (!digits.empty() && digits.back() == L';')
        digits.pop_back();
    return static_cast<wchar_t>(std::wcstoul(digits.c_str(), nullptr, 16));
}

// False when GDI+ could not draw and GDI has to.
bool DrawPlainTextWithGdiplus(HDC dc, CPaintManagerUI* manager, RECT& rc, const wchar_t* text, DWORD color,
                              HFONT font, UINT style) {
    // The wide LOGFONT keeps face names such as "微软雅黑" that the ANSI
    // one would turn into question marks.
    LOGFONTW logFont{};
    // When the handle gives no font, the font selected in the DC is used.
    if (GetObjectW(font, sizeof(logFont), &logFont) == 0)
        GetObjectW(GetCurrentObject(dc, OBJ_FONT), sizeof(logFont), &logFont);
    Gdiplus::Graphics graphics(dc);
    Gdiplus::Font gdiplusFont(dc, &logFont);
    const int hint = manager->GetGdiplusTextRenderingHint();
    // Hints outside 1 to 5 become 0.
    graphics.SetTextRenderingHint(static_cast<Gdiplus::TextRenderingHint>(hint >= 1 && hint <= 5 ? hint : 0));
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
    graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
    Gdiplus::SolidBrush brush{Gdiplus::Color(254, (color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF)};
    // The shared generic format is cloned so its flags are not changed for other users. unique_ptr
    // deletes the clone.
    std::unique_ptr<Gdiplus::StringFormat> format(Gdiplus::StringFormat::GenericTypographic()->Clone());
    if (!format)
        return false;
    if ((style & DT_END_ELLIPSIS) != 0)
        format->SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
    INT flags = format->GetFormatFlags();
    if ((style & DT_SINGLELINE) != 0)
        flags |= Gdiplus::StringFormatFlagsNoWrap;
    if ((style & DT_NOCLIP) != 0)
        flags |= Gdiplus::StringFormatFlagsNoClip;
    format->SetFormatFlags(flags);
    // DT_CENTER wins over DT_RIGHT, and DT_VCENTER over DT_BOTTOM. Neither gives near alignment.
    format->SetAlignment((style & DT_CENTER) != 0  ? Gdiplus::StringAlignmentCenter
                         : (style & DT_RIGHT) != 0 ? Gdiplus::StringAlignmentFar
                                                   : Gdiplus::StringAlignmentNear);
    format->SetLineAlignment((style & DT_VCENTER) != 0  ? Gdiplus::StringAlignmentCenter
                             : (style & DT_BOTTOM) != 0 ? Gdiplus::StringAlignmentFar
                                                        : Gdiplus::StringAlignmentNear);
    const Gdiplus::RectF layout(static_cast<Gdiplus::REAL>(rc.left), static_cast<Gdiplus::REAL>(rc.top),
                                static_cast<Gdiplus::REAL>(Width(rc)),
                                static_cast<Gdiplus::REAL>(Height(rc)));
    // DT_CALCRECT only measures and widens rc. Each extent is truncated and one is added.
    if ((style & DT_CALCRECT) != 0) {
        Gdiplus::RectF bounds;
        graphics.MeasureString(text, -1, &gdiplusFont, layout, format.get(), &bounds);
        rc.right = rc.left + static_cast<int>(bounds.Width) + 1;
        rc.bottom = rc.top + static_cast<int>(bounds.Height) + 1;
        return true;
    }
    graphics.DrawString(text, -1, &gdiplusFont, layout, format.get(), &brush);
    return graphics.DrawString(text, -1, &gdiplusFont, layout, format.get(), &brush) == Gdiplus::Ok;
}

} // namespace

void CDrawEngine::DrawPlainText(HDC dc, CPaintManagerUI* manager, RECT& rc, const wchar_t* text, DWORD color,
                                int font, UINT style) {
    if (dc == nullptr || manager == nullptr || text == nullptr)
        return;
    HFONT handle = manager->GetFont(font);
    HGDIOBJ oldFont = SelectObject(dc, handle);
    bool drawn = false;
    // GDI+ is used for layered windows or when the manager asks for GDI+ text. Its failure falls
    // through to GDI.
    if (manager->IsLayered() || manager->IsUseGdiplusText())
        drawn = DrawPlainTextWithGdiplus(dc, manager, rc, text, color, handle, style);
    if (!drawn) {
        const int oldMode = SetBkMode(dc, TRANSPARENT);
        const COLORREF oldColor = SetTextColor(dc, ToColorRef(color));
        // Any text containing "&#x" draws only the single character it names. The rest of the text
        // is ignored.
        if (const wchar_t* entity = std::wcsstr(text, L"&#x")) {
            wchar_t character = EntityCharacter(entity + 3);
            DrawTextW(dc, &character, 1, &rc, style);
        } else {
            DrawTextW(dc, text, -1, &rc, style);
        }
        SetTextColor(dc, oldColor);
        SetBkMode(dc, oldMode);
    }
    // The old font is put back on every path, including the GDI+ one.
    SelectObject(dc, oldFont);
}

void CDrawEngine::DrawTextOnColor(HDC dc, CPaintManagerUI* manager, const RECT& rc, const wchar_t* text,
                                  DWORD color, int font, UINT style, DWORD background) {
    if (text == nullptr || manager == nullptr)
        return;
    // The background is filled first and only when its alpha is non-zero. area is a copy, so
    // DT_CALCRECT cannot change the caller's rc.
    FillColor(dc, rc, background);
    RECT area = rc;
    DrawPlainText(dc, manager, area, text, color, font, style);
}

SIZE CDrawEngine::MeasureText(HDC dc, CPaintManagerUI* manager, const wchar_t* text, int font) {
    SIZE size = {0, 0};
    if (dc == nullptr || manager == nullptr || text == nullptr)
        return size;
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    HGDIOBJ oldFont = SelectObject(dc, manager->GetFont(font));
    // The extent is of one line in the chosen font, with no wrapping or format flags.
    GetTextExtentPoint32W(dc, text, static_cast<int>(std::wcslen(text)), &size);
    SelectObject(dc, oldFont);
    SetBkMode(dc, oldMode);
    return size;
}

} // namespace SkinUI
