#pragma once

#include <windows.h>

#include "CWideString.h"

namespace Gdiplus {
class Image;
}

namespace SkinUI {

class CControlUI;
class CPaintManagerUI;
struct TImageStyle;

// One loaded image. The loaders allocate it, the paint manager's image tables
// own it and CDrawEngine::FreeImage releases it.
struct TImageEntry {
    // Top-down 32-bit DIB section of premultiplied BGRA pixels; missing when
    // only the GDI+ image loaded.
    HBITMAP bitmap = nullptr;
    Gdiplus::Image* gdiplusImage = nullptr;
    // GDI+'s decoding of an opaque image, top-down and premultiplied, which
    // gdiplusImage draws from; null when that is bitmap or GDI+ keeps the
    // pixels itself.
    HBITMAP gdiplusBitmap = nullptr;
    // Live pixels and a copy as loaded, for colour adjustment; the loaders
    // leave both empty.
    BYTE* pixels = nullptr;
    BYTE* loadedPixels = nullptr;
    int width = 0;
    int height = 0;
    // Some pixel is not fully opaque, or the mask made one transparent.
    bool alpha = false;
    // Filled by the paint manager when it stores the entry.
    bool useHsl = false;
    CWideString resourceType;
    DWORD mask = 0;
};

// The render engine: stateless drawing functions for colours, lines, images
// and text. Encoded images come from the module's resources, the skin folder,
// the skin zip or a plain path, and are decoded into premultiplied bitmaps.
// Colours are 0xAARRGGBB.
class CDrawEngine {
public:
    // Limits checked before anything is allocated for an image: downloaded
    // banners and backgrounds reach these loaders too.
    static constexpr DWORD kMaxEncodedBytes = 32 * 1024 * 1024;
    static constexpr int kMaxImageSide = 16384;
    static constexpr long long kMaxImagePixels = 16LL * 1024 * 1024;

    // name is a path or skin name, or with a type a resource name or
    // MAKEINTRESOURCE id. A null instance means the paint manager's resource
    // module.
    static TImageEntry* LoadImage(const wchar_t* name, const wchar_t* type, DWORD mask, HINSTANCE instance);
    static TImageEntry* LoadImageFromResource(UINT id, const wchar_t* type, DWORD mask, HINSTANCE instance);
    // Without a type a registered image id is mapped to its path first.
    static TImageEntry* LoadImageByName(const wchar_t* name, const wchar_t* type, DWORD mask,
                                        HINSTANCE instance);
    // Bitmap and GDI+ image; null only when neither could be made.
    static TImageEntry* LoadImageWithGdiplus(const wchar_t* name, const wchar_t* type, DWORD mask,
                                             HINSTANCE instance);
    // The image named by an image-description string, for animated images.
    static Gdiplus::Image* LoadGdiplusImage(const wchar_t* imageText);
    static Gdiplus::Image* LoadGdiplusImageFromMemory(const void* data, DWORD size);
    static void FreeImage(TImageEntry* entry, bool deleteRecord = true);

    // Image drawing. rc is the control's rectangle, paint the part being
    // painted; nothing outside paint is drawn.
    static bool DrawImageString(HDC dc, CPaintManagerUI* manager, const RECT& rc, const RECT& paint,
                                const wchar_t* imageText, const wchar_t* modifierText = nullptr,
                                HINSTANCE instance = nullptr);
    static bool DrawImageInfo(HDC dc, CPaintManagerUI* manager, const RECT& rc, const RECT& paint,
                              const TImageStyle* style, HINSTANCE instance = nullptr);
    static bool DrawImageByName(HDC dc, CPaintManagerUI* manager, const RECT& rc, const RECT& paint,
                                const wchar_t* name, const wchar_t* type, RECT dest, RECT source,
                                RECT corners, DWORD mask, BYTE fade, DWORD rotate, bool gdiplus, bool hole,
                                bool xTiled, bool yTiled, HINSTANCE instance = nullptr);
    // Nine-grid drawing: corners keep their size, edges and middle stretch or
    // tile.
    static void DrawImage(HDC dc, HBITMAP bitmap, const RECT& dest, const RECT& paint, const RECT& source,
                          const RECT& corners, bool alpha, BYTE fade = 255, bool hole = false,
                          bool xTiled = false, bool yTiled = false);
    // What GDI+ draws is kept per image and size (CRenderCache); whoever
    // changes an image's pixels or frame forgets it there first. bitmap, a
    // top-down DIB of the same image, is used in place of a copy wherever
    // the drawing equals its pixels.
    static void DrawGdiplusImage(HDC dc, Gdiplus::Image* image, const RECT& dest, const RECT& source,
                                 BYTE fade, int rotate, HBITMAP bitmap = nullptr);
    static void AdjustImageHsl(bool apply, TImageEntry* entry, short hue, short saturation, short lightness);

    // Colours, fills and lines.
    static void FillColor(HDC dc, const RECT& rc, DWORD color);
    static void FillGradient(HDC dc, const RECT& rc, DWORD first, DWORD second, bool vertical, int steps);
    static void DrawLine(HDC dc, const RECT& rc, int width, DWORD color, int style = PS_SOLID);
    static void DrawRectFrame(HDC dc, const RECT& rc, int width, DWORD color);
    static void DrawRoundRectFrame(HDC dc, const RECT& rc, int width, int cornerWidth, int cornerHeight,
                                   DWORD color);
    static void DrawRoundRectPath(HDC dc, int x, int y, int width, int height, int radius, int penWidth,
                                  DWORD penColor, bool fill = false, DWORD fillColor = 0);
    // Hue in degrees 0-360, saturation and lightness 0-1.
    static void RgbToHsl(DWORD color, float* hue, float* saturation, float* lightness);
    // Keeps the alpha byte of *color.
    static void HslToRgb(DWORD* color, float hue, float saturation, float lightness);
    // hue is a shift around 180, saturation and lightness percentages.
    static DWORD AdjustColorHsl(DWORD color, short hue, short saturation, short lightness);
    // Stands in for AlphaBlend where the system has none; same arguments.
    static BOOL AlphaBlendFallback(HDC dest, int x, int y, int width, int height, HDC source, int sourceX,
                                   int sourceY, int sourceWidth, int sourceHeight, BLENDFUNCTION blend);
    // Pure black (RGB part 0) becomes 0x000001, for surfaces where pure black
    // means transparent.
    static void AvoidPureBlack(DWORD& color);
    // Bottom-up 32-bit DIB section.
    static HBITMAP CreateARGB32Bitmap(HDC dc, int width, int height, BYTE** pixels);
    static HBITMAP RenderToBitmap(CPaintManagerUI* manager, RECT rc, CControlUI* stopControl = nullptr,
                                  DWORD background = 0);
    static HBITMAP RenderControlToBitmap(CPaintManagerUI* manager, CControlUI* control, RECT rc,
                                         DWORD background = 0);

    // Text. Styles are DrawText's DT_ bits.
    // Tagged text: bold, italic, underline, fonts, colours, links, images,
    // selection and line controls inline. linkCount is the capacity of the two
    // link arrays on the way in and the number of links found on the way out.
    static void DrawTaggedText(HDC dc, CPaintManagerUI* manager, RECT& rc, const wchar_t* text, DWORD color,
                               RECT* linkRects, CWideString* linkTexts, int& linkCount, int font, UINT style);
    static void DrawPlainText(HDC dc, CPaintManagerUI* manager, RECT& rc, const wchar_t* text, DWORD color,
                              int font, UINT style);
    static void DrawTextOnColor(HDC dc, CPaintManagerUI* manager, const RECT& rc, const wchar_t* text,
                                DWORD color, int font, UINT style, DWORD background);
    // The size of the text on one line.
    static SIZE MeasureText(HDC dc, CPaintManagerUI* manager, const wchar_t* text, int font);

    // AlphaBlend where the system has it, else the fallback.
    static BOOL Blend(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                      int sourceWidth, int sourceHeight, BLENDFUNCTION blend);
};

} // namespace SkinUI
