#include "CDrawEngine.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <zlib.h>

#include "CLogger.h"
#include "GdiplusHeaders.h"
#include "CPaintManagerUI.h"
#include "CResourceRegistry.h"
#include "TImageStyle.h"
#include "TextUtils.h"
#include "CSkinFileData.h"

#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 16384
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace SkinUI {

static_assert(STBI_MAX_DIMENSIONS == CDrawEngine::kMaxImageSide,
              "stb_image must refuse what the loader refuses");

namespace {

std::wstring Describe(const wchar_t* name) {
    if (name == nullptr)
        return L"(none)";
    if (IS_INTRESOURCE(name))
        return FormatWide(L"#%u", static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(name)));
    return name;
}

void LogImage(const std::wstring& what, const std::wstring& problem) {
    LOG_INFO(L"image " + what + L": " + problem);
}

// Resource, else skin folder or skin zip, else the name as a path. With
// fallbackToRegistered the skin-folder case also tries the path registered
// for the name.
bool ReadImageBytes(const wchar_t* name, const wchar_t* type, HINSTANCE instance, bool fallbackToRegistered,
                    TSkinBytes& bytes) {
    const DWORD limit = CDrawEngine::kMaxEncodedBytes;
    if (name == nullptr)
        return false;
    if (type != nullptr) {
        HMODULE module = instance != nullptr ? instance : CPaintManagerUI::GetResourceDll();
        return CSkinFileData::ReadResource(module, name, type, limit, bytes);
    }
    if (IS_INTRESOURCE(name))
        return false;

    bool found = CSkinFileData::ReadFromSkin(name, limit, bytes);
    if (!found && fallbackToRegistered && CPaintManagerUI::GetResourceZip()[0] == L'\0') {
        const wchar_t* registered = CResourceRegistry::GetInstance().GetImagePath(name);
        if (registered != nullptr) {
            std::wstring path = std::wstring(CPaintManagerUI::GetResourcePath()) + registered;
            found = CSkinFileData::ReadFile(path.c_str(), limit, bytes);
        }
    }
    if (!found)
        found = CSkinFileData::ReadFile(name, limit, bytes);
    if (!found)
        LogImage(Describe(name), L"not found");
    return found;
}

uint32_t ReadBigEndian32(const BYTE* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

bool DimensionsAllowed(long long width, long long height) {
    return width > 0 && height > 0 && width <= CDrawEngine::kMaxImageSide &&
           height <= CDrawEngine::kMaxImageSide && width * height <= CDrawEngine::kMaxImagePixels;
}

// stb_image reads no chunk checksums and fills a short PNG with zeros, so the
// chunk chain is walked here: every chunk whole, every CRC right, IEND last.
const wchar_t* CheckPng(const BYTE* data, DWORD size) {
    static const BYTE kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < sizeof(kSignature) || std::memcmp(data, kSignature, sizeof(kSignature)) != 0)
        return L"not a PNG";
    DWORD pos = sizeof(kSignature);
    bool first = true;
    for (;;) {
        if (size - pos < 12)
            return L"truncated PNG";
        uint32_t length = ReadBigEndian32(data + pos);
        if (length > size - pos - 12)
            return L"truncated PNG";
        const BYTE* type = data + pos + 4;
        uint32_t crc = static_cast<uint32_t>(crc32(0, type, length + 4));
        if (crc != ReadBigEndian32(type + 4 + length))
            return L"damaged PNG (chunk checksum)";
        if (first) {
            if (std::memcmp(type, "IHDR", 4) != 0 || length != 13)
                return L"damaged PNG (no header chunk)";
            if (!DimensionsAllowed(ReadBigEndian32(type + 4), ReadBigEndian32(type + 8)))
                return L"PNG dimensions out of bounds";
            first = false;
        }
        pos += 12 + length;
        if (std::memcmp(type, "IEND", 4) == 0)
            return nullptr;
    }
}

bool IsStartOfFrame(BYTE marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// stb_image decodes a JPEG cut short as if the rest were zeros; a complete
// one has its segments whole and ends its last scan with EOI.
const wchar_t* CheckJpeg(const BYTE* data, DWORD size) {
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return L"not a JPEG";
    DWORD pos = 2;
    bool sawFrame = false;
    for (;;) {
        if (pos >= size || data[pos] != 0xFF)
            return pos >= size ? L"truncated JPEG" : L"damaged JPEG (marker expected)";
        while (pos < size && data[pos] == 0xFF)
            ++pos;
        if (pos >= size)
            return L"truncated JPEG";
        BYTE marker = data[pos++];
        if (marker == 0xD9)
            return sawFrame ? nullptr : L"damaged JPEG (no frame)";
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01)
            continue;
        if (size - pos < 2)
            return L"truncated JPEG";
        DWORD length = (DWORD(data[pos]) << 8) | data[pos + 1];
        if (length < 2 || length > size - pos)
            return L"truncated JPEG";
        if (IsStartOfFrame(marker)) {
            if (length < 7)
                return L"damaged JPEG (short frame header)";
            DWORD height = (DWORD(data[pos + 3]) << 8) | data[pos + 4];
            DWORD width = (DWORD(data[pos + 5]) << 8) | data[pos + 6];
            if (!DimensionsAllowed(width, height))
                return L"JPEG dimensions out of bounds";
            sawFrame = true;
        }
        pos += length;
        if (marker != 0xDA)
            continue;
        // Entropy-coded data: a 0xFF inside it is followed by 0x00 (stuffing),
        // a restart marker or more 0xFF fill; anything else is the next marker.
        for (;;) {
            if (size - pos < 2)
                return L"truncated JPEG";
            if (data[pos] == 0xFF) {
                BYTE next = data[pos + 1];
                if (next != 0x00 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7))
                    break;
                pos += next == 0xFF ? 1 : 2;
                continue;
            }
            ++pos;
        }
    }
}

// Refuses bytes that must not reach a decoder; logs why.
bool CheckEncoded(const BYTE* data, DWORD size, const std::wstring& what) {
    const wchar_t* problem = nullptr;
    if (size >= 8 && data[0] == 0x89 && data[1] == 'P')
        problem = CheckPng(data, size);
    else if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8)
        problem = CheckJpeg(data, size);
    int width = 0;
    int height = 0;
    int channels = 0;
    if (problem == nullptr &&
        stbi_info_from_memory(data, static_cast<int>(size), &width, &height, &channels) &&
        !DimensionsAllowed(width, height))
        problem = L"dimensions out of bounds";
    if (problem != nullptr) {
        LogImage(what, problem);
        return false;
    }
    return true;
}

HBITMAP CreateTopDownDib(int width, int height, BYTE** bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    *bits = static_cast<BYTE*>(pixels);
    return bitmap;
}

struct StbiDeleter {
    void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

// RGBA from the decoder to premultiplied BGRA in the DIB; pixels equal to the
// mask (as 0xAARRGGBB) become fully transparent.
bool StorePixels(const stbi_uc* rgba, int width, int height, DWORD mask, BYTE* bits) {
    bool alpha = false;
    size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count; ++i) {
        const stbi_uc* src = rgba + i * 4;
        BYTE* dst = bits + i * 4;
        BYTE a = src[3];
        dst[3] = a;
        if (a == 255) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        } else {
            dst[0] = static_cast<BYTE>(src[2] * a / 255);
            dst[1] = static_cast<BYTE>(src[1] * a / 255);
            dst[2] = static_cast<BYTE>(src[0] * a / 255);
            alpha = true;
        }
        DWORD value = DWORD(dst[0]) | (DWORD(dst[1]) << 8) | (DWORD(dst[2]) << 16) | (DWORD(dst[3]) << 24);
        if (value == mask) {
            std::memset(dst, 0, 4);
            alpha = true;
        }
    }
    return alpha;
}

// The premultiplied bitmap of the bytes, in a new entry; null with a log line
// when the bytes are refused, do not decode or memory runs out.
TImageEntry* DecodeToEntry(const TSkinBytes& bytes, DWORD mask, const std::wstring& what) {
    if (!CheckEncoded(bytes.data.get(), bytes.size, what))
        return nullptr;
    int width = 0;
    int height = 0;
    int channels = 0;
    std::unique_ptr<stbi_uc, StbiDeleter> rgba(
        stbi_load_from_memory(bytes.data.get(), static_cast<int>(bytes.size), &width, &height, &channels, 4));
    if (!rgba) {
        const char* reason = stbi_failure_reason();
        LogImage(what, L"cannot decode: " + Utf8ToWide(reason != nullptr ? reason : "unknown"));
        return nullptr;
    }
    if (!DimensionsAllowed(width, height)) {
        LogImage(what, L"dimensions out of bounds");
        return nullptr;
    }
    BYTE* bits = nullptr;
    HBITMAP bitmap = CreateTopDownDib(width, height, &bits);
    if (bitmap == nullptr || bits == nullptr) {
        if (bitmap != nullptr)
            DeleteObject(bitmap);
        LogImage(what, FormatWide(L"no bitmap of %dx%d", width, height));
        return nullptr;
    }
    TImageEntry* entry = new (std::nothrow) TImageEntry;
    if (entry == nullptr) {
        DeleteObject(bitmap);
        LogImage(what, L"no memory for the entry");
        return nullptr;
    }
    entry->alpha = StorePixels(rgba.get(), width, height, mask, bits);
    entry->bitmap = bitmap;
    entry->width = width;
    entry->height = height;
    return entry;
}

Gdiplus::Image* GdiplusImageFromBytes(const void* data, DWORD size) {
    HGLOBAL memory = GlobalAlloc(GMEM_FIXED, size);
    if (memory == nullptr)
        return nullptr;
    std::memcpy(memory, data, size);
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream))) {
        GlobalFree(memory);
        return nullptr;
    }
    Gdiplus::Image* image = Gdiplus::Image::FromStream(stream);
    stream->Release();
    if (image != nullptr && (image->GetLastStatus() != Gdiplus::Ok ||
                             !DimensionsAllowed(image->GetWidth(), image->GetHeight()))) {
        delete image;
        image = nullptr;
    }
    return image;
}

} // namespace

TImageEntry* CDrawEngine::LoadImage(const wchar_t* name, const wchar_t* type, DWORD mask,
                                    HINSTANCE instance) {
    TSkinBytes bytes;
    if (!ReadImageBytes(name, type, instance, false, bytes))
        return nullptr;
    return DecodeToEntry(bytes, mask, Describe(name));
}

TImageEntry* CDrawEngine::LoadImageFromResource(UINT id, const wchar_t* type, DWORD mask,
                                                HINSTANCE instance) {
    return LoadImage(MAKEINTRESOURCEW(id), type, mask, instance);
}

TImageEntry* CDrawEngine::LoadImageByName(const wchar_t* name, const wchar_t* type, DWORD mask,
                                          HINSTANCE instance) {
    if (type == nullptr && name != nullptr && !IS_INTRESOURCE(name)) {
        const wchar_t* registered = CResourceRegistry::GetInstance().GetImagePath(name);
        if (registered != nullptr)
            name = registered;
    }
    return LoadImage(name, type, mask, instance);
}

TImageEntry* CDrawEngine::LoadImageWithGdiplus(const wchar_t* name, const wchar_t* type, DWORD mask,
                                               HINSTANCE instance) {
    TSkinBytes bytes;
    if (!ReadImageBytes(name, type, instance, true, bytes))
        return nullptr;
    std::wstring what = Describe(name);
    // Bytes the checks refuse go to neither decoder.
    if (!CheckEncoded(bytes.data.get(), bytes.size, what))
        return nullptr;
    TImageEntry* entry = DecodeToEntry(bytes, mask, what);
    Gdiplus::Image* image = GdiplusImageFromBytes(bytes.data.get(), bytes.size);
    if (entry == nullptr && image == nullptr)
        return nullptr;
    if (entry == nullptr) {
        entry = new (std::nothrow) TImageEntry;
        if (entry == nullptr) {
            delete image;
            LogImage(what, L"no memory for the entry");
            return nullptr;
        }
        entry->width = static_cast<int>(image->GetWidth());
        entry->height = static_cast<int>(image->GetHeight());
    }
    entry->gdiplusImage = image;
    return entry;
}

Gdiplus::Image* CDrawEngine::LoadGdiplusImage(const wchar_t* imageText) {
    TImageStyle style;
    style.Parse(imageText, nullptr, nullptr);
    TSkinBytes bytes;
    if (style.imageName.IsEmpty() ||
        !ReadImageBytes(style.imageName.GetData(), nullptr, nullptr, false, bytes))
        return nullptr;
    return LoadGdiplusImageFromMemory(bytes.data.get(), bytes.size);
}

Gdiplus::Image* CDrawEngine::LoadGdiplusImageFromMemory(const void* data, DWORD size) {
    if (data == nullptr || size == 0 || size > kMaxEncodedBytes)
        return nullptr;
    if (!CheckEncoded(static_cast<const BYTE*>(data), size, L"in memory"))
        return nullptr;
    return GdiplusImageFromBytes(data, size);
}

void CDrawEngine::FreeImage(TImageEntry* entry, bool deleteRecord) {
    if (entry == nullptr)
        return;
    if (entry->bitmap != nullptr)
        DeleteObject(entry->bitmap);
    entry->bitmap = nullptr;
    delete entry->gdiplusImage;
    entry->gdiplusImage = nullptr;
    std::free(entry->pixels);
    entry->pixels = nullptr;
    std::free(entry->loadedPixels);
    entry->loadedPixels = nullptr;
    if (deleteRecord)
        delete entry;
}

} // namespace SkinUI
