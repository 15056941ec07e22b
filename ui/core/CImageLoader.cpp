// Image loading of the draw engine: skin bytes to premultiplied bitmaps and
// GDI+ images, with the checks that keep damaged or oversized files from the
// decoders. The drawing is in CDrawEngine.cpp.
#include "CDrawEngine.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <zlib.h>

#include "CLogger.h"
#include "CPaintManagerUI.h"
#include "CRenderCache.h"
#include "CResourceRegistry.h"
#include "CSkinFileData.h"
#include "DibBlend.h"
#include "GdiplusHeaders.h"
#include "TImageStyle.h"
#include "TextUtils.h"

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

// Filtered scanline bytes a PNG with this header needs: a filter byte and
// the packed pixels of every row, of every pass when interlaced; 0 for a
// colour type that does not exist.
uint64_t PngImageDataSize(uint32_t width, uint32_t height, BYTE bitDepth, BYTE colourType, BYTE interlace) {
    static const BYTE kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    if (colourType >= sizeof(kChannels) || kChannels[colourType] == 0)
        return 0;
    const uint64_t bitsPerPixel = uint64_t(kChannels[colourType]) * bitDepth;
    auto passSize = [bitsPerPixel](uint64_t w, uint64_t h) {
        return w == 0 || h == 0 ? 0 : h * (1 + (w * bitsPerPixel + 7) / 8);
    };
    if (interlace == 0)
        return passSize(width, height);
    // Adam7: first column, first row, column step, row step of each pass.
    static const BYTE kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                       {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    uint64_t total = 0;
    for (const BYTE* pass : kPasses) {
        const uint64_t w = width > pass[0] ? (width - pass[0] + pass[2] - 1) / pass[2] : 0;
        const uint64_t h = height > pass[1] ? (height - pass[1] + pass[3] - 1) / pass[3] : 0;
        total += passSize(w, h);
    }
    return total;
}

// Inflates the image data chunks into a scratch buffer only as far as the
// header's size needs, so data that inflates to more (a bomb) is refused
// after reading what a true image holds. Other inflate failures are left to
// the decoder.
bool PngImageDataFits(const BYTE* data, const std::vector<DWORD>& chunks, uint64_t needed) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return false;
    BYTE scratch[16 * 1024];
    uint64_t produced = 0;
    bool fits = true;
    bool ended = false;
    for (size_t i = 0; fits && !ended && i < chunks.size(); ++i) {
        stream.next_in = const_cast<BYTE*>(data + chunks[i] + 8);
        stream.avail_in = ReadBigEndian32(data + chunks[i]);
        while (stream.avail_in > 0) {
            stream.next_out = scratch;
            stream.avail_out = sizeof(scratch);
            const int z = inflate(&stream, Z_NO_FLUSH);
            produced += sizeof(scratch) - stream.avail_out;
            if (produced > needed) {
                fits = false;
                break;
            }
            if (z != Z_OK) {
                ended = true;
                break;
            }
        }
    }
    inflateEnd(&stream);
    return fits;
}

// stb_image reads no chunk checksums and fills a short PNG with zeros, so the
// chunk chain is walked here: every chunk whole, every CRC right, IEND last.
const wchar_t* CheckPng(const BYTE* data, DWORD size) {
    static const BYTE kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < sizeof(kSignature) || std::memcmp(data, kSignature, sizeof(kSignature)) != 0)
        return L"not a PNG";
    DWORD pos = sizeof(kSignature);
    bool first = true;
    uint64_t needed = 0;
    std::vector<DWORD> imageChunks;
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
            const uint32_t width = ReadBigEndian32(type + 4);
            const uint32_t height = ReadBigEndian32(type + 8);
            if (!DimensionsAllowed(width, height))
                return L"PNG dimensions out of bounds";
            needed = PngImageDataSize(width, height, type[12], type[13], type[16]);
            if (needed == 0)
                return L"damaged PNG (colour type)";
            first = false;
        }
        if (std::memcmp(type, "IDAT", 4) == 0)
            imageChunks.push_back(pos);
        pos += 12 + length;
        if (std::memcmp(type, "IEND", 4) == 0)
            break;
    }
    if (!PngImageDataFits(data, imageChunks, needed))
        return L"PNG image data inflates past what its size needs";
    return nullptr;
}

// Walks the blocks of a GIF, every frame of it, since GDI+ decodes frames
// that stb_image never reaches: each frame inside the logical screen, with a
// colour table and an LZW code size stb_image takes, and no block cut short.
const wchar_t* CheckGif(const BYTE* data, DWORD size) {
    if (size < 13 || std::memcmp(data, "GIF8", 4) != 0 || (data[4] != '7' && data[4] != '9') ||
        data[5] != 'a')
        return L"not a GIF";
    auto le16 = [data](DWORD at) { return DWORD(data[at]) | (DWORD(data[at + 1]) << 8); };
    const DWORD screenWidth = le16(6);
    const DWORD screenHeight = le16(8);
    if (!DimensionsAllowed(screenWidth, screenHeight))
        return L"GIF dimensions out of bounds";
    const bool globalTable = (data[10] & 0x80) != 0;
    DWORD pos = 13 + (globalTable ? 3u * (2u << (data[10] & 7)) : 0u);
    // Data sub-blocks: a length byte and that many bytes, up to a length 0.
    auto skipSubBlocks = [data, size](DWORD& at) {
        for (;;) {
            if (at >= size)
                return false;
            const DWORD length = data[at++];
            if (length == 0)
                return true;
            if (length > size - at)
                return false;
            at += length;
        }
    };
    for (;;) {
        // Players stop at the end of the data as at the trailer.
        if (pos >= size || data[pos] == 0x3B)
            return pos > size ? L"truncated GIF" : nullptr;
        const BYTE block = data[pos++];
        if (block == 0x21) {
            if (pos >= size)
                return L"truncated GIF";
            ++pos;
            if (!skipSubBlocks(pos))
                return L"truncated GIF";
            continue;
        }
        if (block != 0x2C)
            return L"damaged GIF (unknown block)";
        if (size - pos < 10)
            return L"truncated GIF";
        const DWORD x = le16(pos), y = le16(pos + 2), w = le16(pos + 4), h = le16(pos + 6);
        const BYTE flags = data[pos + 8];
        if (x + w > screenWidth || y + h > screenHeight)
            return L"damaged GIF (frame outside the screen)";
        if (!(flags & 0x80) && !globalTable)
            return L"damaged GIF (no colour table)";
        pos += 9 + ((flags & 0x80) ? 3u * (2u << (flags & 7)) : 0u);
        if (pos >= size)
            return L"truncated GIF";
        if (data[pos++] > 12)
            return L"damaged GIF (LZW code size)";
        if (!skipSubBlocks(pos))
            return L"truncated GIF";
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
    else if (size >= 4 && std::memcmp(data, "GIF8", 4) == 0)
        problem = CheckGif(data, size);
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
    void* pixels = nullptr;
    HBITMAP bitmap = DibBlend::CreateTopDown(width, height, &pixels);
    BYTE* bits = static_cast<BYTE*>(pixels);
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

bool OneFrameBitmap(Gdiplus::Image* image) {
    if (image->GetType() != Gdiplus::ImageTypeBitmap || (image->GetPixelFormat() & PixelFormatIndexed) != 0)
        return false;
    const UINT dimensions = image->GetFrameDimensionsCount();
    if (dimensions > 1)
        return false;
    GUID dimension = {};
    return dimensions == 0 || (image->GetFrameDimensionsList(&dimension, 1) == Gdiplus::Ok &&
                               image->GetFrameCount(&dimension) <= 1);
}

// GDI+ keeps the decoder of an image read from a stream, and with it a second
// decoded copy of the pixels. A bitmap of one frame is copied out in its own
// format, the same pixels, and the decoder goes; frames and palettes stay.
Gdiplus::Image* DetachedFromDecoder(Gdiplus::Image* image) {
    if (!OneFrameBitmap(image))
        return image;
    Gdiplus::Bitmap* copy = static_cast<Gdiplus::Bitmap*>(image)->Clone(
        0, 0, static_cast<INT>(image->GetWidth()), static_cast<INT>(image->GetHeight()),
        image->GetPixelFormat());
    if (copy == nullptr || copy->GetLastStatus() != Gdiplus::Ok) {
        delete copy;
        return image;
    }
    delete image;
    return copy;
}

Gdiplus::Image* DecodedByGdiplus(const void* data, DWORD size) {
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

Gdiplus::Image* GdiplusImageFromBytes(const void* data, DWORD size) {
    Gdiplus::Image* image = DecodedByGdiplus(data, size);
    return image != nullptr ? DetachedFromDecoder(image) : nullptr;
}

// GDI+ draws an opaque image at its own size as its own pixels. The render
// cache keeps no copy of such a drawing when it can read those pixels in a
// DIB, so an opaque decoding is kept in one: the entry's bitmap when stb
// decoded the very same pixels, else a DIB of its own. Either way the GDI+
// image drawn is a bitmap over that memory; drawn scaled or faded it gives
// what the decoded image gives, as both are premultiplied before drawing.
// Null, and the entry untouched, for anything else.
Gdiplus::Image* OpaqueViewOf(Gdiplus::Image* image, TImageEntry& entry) {
    if (!OneFrameBitmap(image))
        return nullptr;
    const int width = static_cast<int>(image->GetWidth());
    const int height = static_cast<int>(image->GetHeight());
    void* bits = nullptr;
    HBITMAP own = DibBlend::CreateTopDown(width, height, &bits);
    if (own == nullptr)
        return nullptr;
    Gdiplus::Rect whole(0, 0, width, height);
    Gdiplus::BitmapData data = {};
    data.Width = static_cast<UINT>(width);
    data.Height = static_cast<UINT>(height);
    data.Stride = width * 4;
    data.PixelFormat = PixelFormat32bppPARGB;
    data.Scan0 = bits;
    auto* decoded = static_cast<Gdiplus::Bitmap*>(image);
    const size_t count = size_t(width) * size_t(height);
    const DWORD* pixels = static_cast<const DWORD*>(bits);
    bool opaque = decoded->LockBits(&whole, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeUserInputBuf,
                                    PixelFormat32bppPARGB, &data) == Gdiplus::Ok;
    if (opaque) {
        decoded->UnlockBits(&data);
        for (size_t i = 0; i < count && opaque; ++i)
            opaque = (pixels[i] >> 24) == 0xFF;
    }
    if (!opaque) {
        DeleteObject(own);
        return nullptr;
    }
    TDibPixels same;
    if (entry.bitmap != nullptr && !entry.alpha && entry.width == width && entry.height == height &&
        DibBlend::PixelsOfBitmap(entry.bitmap, true, same) && same.stride == width * 4 &&
        std::memcmp(same.bits, bits, count * 4) == 0) {
        DeleteObject(own);
        own = nullptr;
        bits = same.bits;
    }
    // GDI+'s own allocator gives null rather than throwing.
    auto* view =
        new Gdiplus::Bitmap(width, height, width * 4, PixelFormat32bppPARGB, static_cast<BYTE*>(bits));
    if (view == nullptr || view->GetLastStatus() != Gdiplus::Ok) {
        delete view;
        if (own != nullptr)
            DeleteObject(own);
        return nullptr;
    }
    entry.gdiplusBitmap = own;
    return view;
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
    Gdiplus::Image* image = DecodedByGdiplus(bytes.data.get(), bytes.size);
    if (image != nullptr) {
        Gdiplus::Image* view = entry != nullptr ? OpaqueViewOf(image, *entry) : nullptr;
        if (view != nullptr) {
            delete image;
            image = view;
        } else {
            image = DetachedFromDecoder(image);
        }
    }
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
    // The cache may blend straight from the bitmap's pixels.
    CRenderCache::Get().Forget(entry->gdiplusImage);
    // The GDI+ image may draw from either bitmap's memory.
    delete entry->gdiplusImage;
    entry->gdiplusImage = nullptr;
    if (entry->gdiplusBitmap != nullptr)
        DeleteObject(entry->gdiplusBitmap);
    entry->gdiplusBitmap = nullptr;
    if (entry->bitmap != nullptr)
        DeleteObject(entry->bitmap);
    entry->bitmap = nullptr;
    std::free(entry->pixels);
    entry->pixels = nullptr;
    std::free(entry->loadedPixels);
    entry->loadedPixels = nullptr;
    if (deleteRecord)
        delete entry;
}

} // namespace SkinUI
