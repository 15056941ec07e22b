#pragma once

#include <windows.h>

#include "CWideString.h"

namespace Gdiplus {
class Image;
}

namespace SkinUI {

class CPaintManagerUI;

// One loaded image. The loaders allocate it, the paint manager's image tables
// own it and CDrawEngine::FreeImage releases it.
struct TImageEntry {
    // Top-down 32-bit DIB section of premultiplied BGRA pixels; missing when
    // only the GDI+ image loaded.
    HBITMAP bitmap = nullptr;
    Gdiplus::Image* gdiplusImage = nullptr;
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

// Image loading of the render engine. Encoded images come from the module's
// resources, the skin folder, the skin zip or a plain path, and are decoded
// into premultiplied bitmaps.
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
};

} // namespace SkinUI
