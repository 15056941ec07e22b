/*
 * Tests CDrawEngine's image loading, drawing, blending, fills, colour helpers and text. Each test
 * draws into image_test::Canvas DIBs and compares the pixels, often against a reference from
 * GDI+'s own decoding or from the system AlphaBlend. The loading tests write bytes to scratch
 * files. They expect damaged, oversized or over-inflating input to be refused, and anything that
 * does load to describe a consistent bitmap. The drawing tests cover nine-grid corners, tiling,
 * holes, fades and paint rectangles. The render cache from CRenderCache::Get() is disabled,
 * cleared or counted around each case, so that kept drawings can be compared with direct ones.
 * System entry points are swapped for one scope through EntryReplaced.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "CDrawEngine.h"
#include "CPaintManagerUI.h"
#include "CRenderCache.h"
#include "CSystemEntryPoints.h"
#include "DibBlend.h"
#include "GdiplusHeaders.h"
#include "ImageTestSupport.h"
#include "LogCapture.h"
#include "TestControl.h"

#include <zlib.h>

using image_test::Canvas;
using SkinUI::CDrawEngine;
using SkinUI::CPaintManagerUI;
using SkinUI::CSystemEntryPoints;
using SkinUI::TImageEntry;

namespace {

// A unique_ptr calls its deleter only for a non-null pointer, so a failed load needs no freeing.
struct EntryDeleter {
    void operator()(TImageEntry* entry) const { CDrawEngine::FreeImage(entry, true); }
};
using EntryPtr = std::unique_ptr<TImageEntry, EntryDeleter>;

// Loads bytes written to a file of the scratch folder, by its full path.
class ImageLoading : public testing::Test {
protected:
    // Each call writes a new file (image0, image1 and so on), so no load can read bytes left by an
    // earlier one. counter_ is also used by the test that names its own files.
    EntryPtr LoadBytes(const std::string& bytes, DWORD mask = 0) {
        std::wstring path = folder_.Path() + L"image" + std::to_wstring(counter_++);
        EXPECT_TRUE(image_test::WriteBytes(path, bytes));
        return EntryPtr(CDrawEngine::LoadImage(path.c_str(), nullptr, mask, nullptr));
    }

    image_test::ScratchFolder folder_;
    int counter_ = 0;
};

// GDI+ is started by every paint manager; these tests only need it running.
class GdiplusSession {
public:
    // Starts GDI+ for the object's lifetime and shuts it down with the same token when the object
    // ends.
    GdiplusSession() {
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&token_, &input, nullptr);
    }
    ~GdiplusSession() { Gdiplus::GdiplusShutdown(token_); }

private:
    ULONG_PTR token_ = 0;
};

// GDI+'s own decoding of the bytes, from a stream on them; null when it fails.
std::unique_ptr<Gdiplus::Bitmap> DecodedByGdiplus(const std::string& bytes) {
    // GMEM_FIXED memory is its own pointer, so the bytes are copied straight in. Passing TRUE
    // below makes the stream free the memory when it is released, so only the failure path frees
    // it here.
    HGLOBAL memory = GlobalAlloc(GMEM_FIXED, bytes.size());
    if (memory == nullptr)
        return nullptr;
    std::memcpy(memory, bytes.data(), bytes.size());
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream))) {
        GlobalFree(memory);
        return nullptr;
    }
    std::unique_ptr<Gdiplus::Bitmap> image(Gdiplus::Bitmap::FromStream(stream));
    stream->Release();
    // A bitmap that was created but reports an error is dropped, so a null result is the only
    // failure a caller sees.
    if (image != nullptr && image->GetLastStatus() != Gdiplus::Ok)
        image.reset();
    return image;
}

} // namespace

TEST_F(ImageLoading, PixelsArePremultipliedAndTheAlphaFlagFollowsThem) {
    // Row 0: opaque red, half-transparent white; row 1: transparent green,
    // opaque blue.
    const std::vector<uint8_t> rgba = {255, 0, 0, 255, 255, 255, 255, 128, 0, 255, 0, 0, 0, 0, 255, 255};
    EntryPtr entry = LoadBytes(image_test::EncodePng(2, 2, rgba));
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(2, entry->width);
    EXPECT_EQ(2, entry->height);
    EXPECT_TRUE(entry->alpha);
    // The test expects no separate pixel buffer for this entry, only the bitmap.
    EXPECT_EQ(nullptr, entry->pixels);
    // Pixels read as 0xAARRGGBB.
    EXPECT_EQ(0xFFFF0000u, image_test::PixelAt(entry->bitmap, 0, 0));
    EXPECT_EQ(0x80808080u, image_test::PixelAt(entry->bitmap, 1, 0)); // 255 * 128 / 255
    // Premultiplying by alpha 0 zeroes every channel, so the transparent green reads as 0.
    EXPECT_EQ(0x00000000u, image_test::PixelAt(entry->bitmap, 0, 1));
    EXPECT_EQ(0xFF0000FFu, image_test::PixelAt(entry->bitmap, 1, 1));

    EntryPtr opaque = LoadBytes(image_test::EncodePng(2, 1, image_test::SolidRgba(2, 1, 10, 20, 30, 255)));
    ASSERT_NE(nullptr, opaque);
    // Every pixel has alpha 255, so the alpha flag stays off.
    EXPECT_FALSE(opaque->alpha);
    // The channel values 10, 20 and 30 read as 0x0A, 0x14 and 0x1E.
    EXPECT_EQ(0xFF0A141Eu, image_test::PixelAt(opaque->bitmap, 1, 0));
}

TEST_F(ImageLoading, TheMaskColourTurnsMatchingPixelsTransparent) {
    const std::vector<uint8_t> rgba = {255, 0, 255, 255, 1, 2, 3, 255};
    // The mask equals the first pixel's colour with full alpha. That pixel turns fully
    // transparent, so the entry gains alpha although every pixel in the file was opaque.
    EntryPtr masked = LoadBytes(image_test::EncodePng(2, 1, rgba), 0xFFFF00FF);
    ASSERT_NE(nullptr, masked);
    EXPECT_TRUE(masked->alpha);
    EXPECT_EQ(0u, image_test::PixelAt(masked->bitmap, 0, 0));
    EXPECT_EQ(0xFF010203u, image_test::PixelAt(masked->bitmap, 1, 0));
}

TEST_F(ImageLoading, JpegDecodesToOpaquePixels) {
    EntryPtr entry = LoadBytes(image_test::EncodeJpeg(16, 8, image_test::GradientRgb(16, 8)));
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(16, entry->width);
    EXPECT_EQ(8, entry->height);
    // A JPEG carries no alpha channel, so the flag stays off.
    EXPECT_FALSE(entry->alpha);
}

TEST_F(ImageLoading, DamagedImagesFailCleanly) {
    const std::string png = image_test::EncodePng(24, 16, image_test::SolidRgba(24, 16, 1, 2, 3, 200));
    const std::string jpeg = image_test::EncodeJpeg(24, 16, image_test::GradientRgb(24, 16));
    // Both undamaged sources load, so each refusal below comes from its damage.
    ASSERT_NE(nullptr, LoadBytes(png));
    ASSERT_NE(nullptr, LoadBytes(jpeg));

    struct Damaged {
        const char* what;
        std::string bytes;
    };
    std::vector<Damaged> corpus = {
        {"empty", ""},
        {"PNG signature only", png.substr(0, 8)},
        {"PNG cut in its header chunk", png.substr(0, 20)},
        {"PNG without its end chunk", png.substr(0, png.size() - 12)},
        {"PNG cut in its data", png.substr(0, png.size() / 2)},
        {"PNG one byte short", png.substr(0, png.size() - 1)},
        {"JPEG start marker only", jpeg.substr(0, 2)},
        {"JPEG cut in its headers", jpeg.substr(0, 40)},
        {"JPEG cut in its scan", jpeg.substr(0, jpeg.size() * 3 / 4)},
        {"JPEG without its end marker", jpeg.substr(0, jpeg.size() - 2)},
        {"PNG claiming 60000x60000", image_test::PngClaimingSize(60000, 60000)},
        {"PNG claiming 20000x1", image_test::PngClaimingSize(20000, 1)},
        {"PNG claiming 8000x8000", image_test::PngClaimingSize(8000, 8000)},
        {"JPEG claiming 60000x60000", image_test::JpegClaimingSize(60000, 60000)},
    };
    // Every single-bit flip inside a PNG's chunks breaks a checksum.
    std::mt19937 random(20261212);
    for (int i = 0; i < 40; ++i) {
        std::string flipped = png;
        // Positions start after the 8-byte signature.
        size_t at = 8 + random() % (png.size() - 8);
        // XORs one random bit of the chosen byte.
        flipped[at] = static_cast<char>(flipped[at] ^ (1 << (random() % 8)));
        corpus.push_back({"bit-flipped PNG", flipped});
    }
    for (const Damaged& item : corpus) {
        SCOPED_TRACE(item.what);
        // EXPECT_FALSE tests the returned pointer, so any non-null entry fails the row.
        EXPECT_FALSE(LoadBytes(item.bytes));
    }
    const std::string huge = image_test::PngClaimingSize(60000, 60000);
    // The memory loader must refuse the same claimed size without going through a file.
    EXPECT_EQ(nullptr, CDrawEngine::LoadGdiplusImageFromMemory(huge.data(), static_cast<DWORD>(huge.size())));
}

TEST_F(ImageLoading, BitFlippedJpegsNeverGiveAnInconsistentEntry) {
    // A JPEG carries no checksum: a flipped bit in the scan may still decode
    // to another picture. What must hold is a clean answer either way.
    const std::string jpeg = image_test::EncodeJpeg(24, 16, image_test::GradientRgb(24, 16));
    std::mt19937 random(7);
    int refused = 0;
    for (int i = 0; i < 200; ++i) {
        std::string flipped = jpeg;
        // Positions start after the 2-byte start marker.
        size_t at = 2 + random() % (jpeg.size() - 2);
        flipped[at] = static_cast<char>(flipped[at] ^ (1 << (random() % 8)));
        EntryPtr entry = LoadBytes(flipped);
        if (entry == nullptr) {
            ++refused;
            continue;
        }
        ASSERT_NE(nullptr, entry->bitmap) << "flip at " << at;
        BITMAP info{};
        ASSERT_EQ(static_cast<int>(sizeof(DIBSECTION)), GetObjectW(entry->bitmap, sizeof(DIBSECTION), &info));
        EXPECT_EQ(entry->width, info.bmWidth);
        // A loaded entry may show another picture, but never one larger than the pixel limit.
        EXPECT_LE(entry->width * entry->height, CDrawEngine::kMaxImagePixels);
    }
    // Flips in markers and headers are refused.
    EXPECT_GT(refused, 0);
}

TEST_F(ImageLoading, RandomlyMutatedImagesLoadConsistentlyOrFail) {
    // Bounded: a fixed seed and count keep the run short and repeatable. Each
    // case stacks one to four damages: bit flips, cuts, inserted and
    // repeated bytes, and sizes and lengths overwritten with large values.
    const std::string seeds[] = {
        image_test::EncodePng(20, 12, image_test::SolidRgba(20, 12, 9, 80, 200, 128)),
        image_test::EncodePng(7, 5, image_test::SolidRgba(7, 5, 1, 2, 3, 255)),
        image_test::EncodeJpeg(24, 16, image_test::GradientRgb(24, 16)),
        image_test::EncodeJpeg(9, 31, image_test::GradientRgb(9, 31), 40),
    };
    std::mt19937 random(20261212);
    int loaded = 0;
    for (int i = 0; i < 400; ++i) {
        // Each case picks one of the four seeds and applies one to four damages.
        std::string bytes = seeds[random() % 4];
        const int damages = 1 + random() % 4;
        // The loop stops once the bytes are empty, because the position below is a remainder of
        // the size.
        for (int d = 0; d < damages && !bytes.empty(); ++d) {
            const size_t at = random() % bytes.size();
            switch (random() % 5) {
            // Flips one bit.
            case 0:
                bytes[at] = static_cast<char>(bytes[at] ^ (1 << (random() % 8)));
                break;
            // Cuts off everything from the position on; a cut at 0 leaves nothing.
            case 1:
                bytes.resize(at);
                break;
            // Inserts 1 to 16 copies of one random byte; the cast keeps its low 8 bits.
            case 2:
                bytes.insert(at, std::string(1 + random() % 16, static_cast<char>(random())));
                break;
            // Inserts a copy of up to 63 bytes taken from the position, so that run appears twice.
            case 3:
                bytes.insert(at, bytes.substr(at, random() % 64));
                break;
            // Overwrites up to four bytes with 0xFF, fewer near the end.
            default:
                for (size_t k = at; k < std::min(bytes.size(), at + 4); ++k)
                    bytes[k] = static_cast<char>(0xFF);
                break;
            }
        }
        EntryPtr entry = LoadBytes(bytes);
        if (entry == nullptr)
            continue;
        ++loaded;
        ASSERT_NE(nullptr, entry->bitmap) << "case " << i;
        DIBSECTION section{};
        // GetObjectW fills a whole DIBSECTION only for a DIB section, so a plain bitmap fails
        // here.
        ASSERT_EQ(static_cast<int>(sizeof(section)), GetObjectW(entry->bitmap, sizeof(section), &section));
        EXPECT_EQ(entry->width, section.dsBm.bmWidth) << "case " << i;
        // A top-down DIB has a negative height, so the absolute value is compared.
        EXPECT_EQ(entry->height, std::abs(section.dsBm.bmHeight)) << "case " << i;
        // The product is taken in long long so that a large claimed size cannot wrap before the
        // comparison.
        EXPECT_LE(static_cast<long long>(entry->width) * entry->height, CDrawEngine::kMaxImagePixels);
    }
    // Some JPEG damage still decodes; most damage is refused.
    EXPECT_LT(loaded, 400);
}

TEST_F(ImageLoading, FilesLargerThanTheLimitAreNotRead) {
    std::wstring path = folder_.Path() + L"huge.png";
    // The file holds a valid 1x1 PNG and is then extended with SetEndOfFile to the limit plus one
    // byte, so only its length can cause the refusal.
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    const std::string png = image_test::EncodePng(1, 1, image_test::SolidRgba(1, 1, 0, 0, 0, 255));
    DWORD written = 0;
    WriteFile(file, png.data(), static_cast<DWORD>(png.size()), &written, nullptr);
    LARGE_INTEGER end{};
    end.QuadPart = CDrawEngine::kMaxEncodedBytes + 1LL;
    SetFilePointerEx(file, end, nullptr, FILE_BEGIN);
    SetEndOfFile(file);
    CloseHandle(file);
    EXPECT_EQ(nullptr, CDrawEngine::LoadImage(path.c_str(), nullptr, 0, nullptr));
}

TEST_F(ImageLoading, SkinFolderComesBeforeAPlainPath) {
    image_test::ScratchFolder skin;
    ASSERT_TRUE(image_test::WriteBytes(
        skin.Path() + L"same.png", image_test::EncodePng(4, 4, image_test::SolidRgba(4, 4, 0, 0, 0, 255))));
    ASSERT_TRUE(
        image_test::WriteBytes(folder_.Path() + L"same.png",
                               image_test::EncodePng(2, 2, image_test::SolidRgba(2, 2, 0, 0, 0, 255))));
    // A bare name resolves in the resource path first: the skin's copy is 4 pixels wide, the
    // scratch folder's copy 2.
    CPaintManagerUI::SetResourcePath(skin.Path().c_str());
    EntryPtr fromSkin(CDrawEngine::LoadImage(L"same.png", nullptr, 0, nullptr));
    ASSERT_NE(nullptr, fromSkin);
    EXPECT_EQ(4, fromSkin->width);
    // A full path missing from the skin folder is read as it is.
    std::wstring direct = folder_.Path() + L"same.png";
    EntryPtr fromPath(CDrawEngine::LoadImage(direct.c_str(), nullptr, 0, nullptr));
    ASSERT_NE(nullptr, fromPath);
    EXPECT_EQ(2, fromPath->width);
    // Cleared so that later loads do not look in this test's skin folder.
    CPaintManagerUI::SetResourcePath(L"");
}

TEST_F(ImageLoading, PngDataIsInflatedOnlyAsFarAsTheImageNeeds) {
    struct Row {
        const char* what;
        uint32_t width, height;
        uint8_t colourType, interlace;
        std::string data;
        bool loads;
    };
    // zeros(n) is n zero bytes packed by zlib's compress. compressBound sizes the buffer for the
    // worst case, and the result is trimmed to the packed length.
    auto zeros = [](size_t size) {
        const std::string raw(size, '\0');
        uLongf packedSize = compressBound(static_cast<uLong>(size));
        std::string packed(packedSize, '\0');
        compress(reinterpret_cast<Bytef*>(&packed[0]), &packedSize,
                 reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(size));
        packed.resize(packedSize);
        return packed;
    };
    // 16x16 RGBA: 16 rows of a filter byte and 64 bytes. 3x3 grey, interlaced:
    // passes of 1x1, 1x1, 2x1, 1x2 and 3x1 pixels, 15 bytes with their filter
    // bytes.
    const Row rows[] = {
        {"16x16 exact", 16, 16, 6, 0, zeros(16 * 65), true},
        {"16x16 one byte more", 16, 16, 6, 0, zeros(16 * 65 + 1), false},
        {"16x16 inflating to 1 GiB", 16, 16, 6, 0, image_test::ZlibZeros(1024), false},
        {"3x3 interlaced exact", 3, 3, 0, 1, zeros(15), true},
        {"3x3 interlaced one byte more", 3, 3, 0, 1, zeros(16), false},
    };
    // Started once for all rows, since LoadImageWithGdiplus decodes through GDI+ as well.
    GdiplusSession gdiplus;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new capture per row, so the log check sees only that row's messages.
        log_capture::CLogCapture log;
        const std::string png =
            image_test::PngWithImageData(row.width, row.height, row.colourType, row.interlace, row.data);
        // The exact rows inflate to 16 * 65 = 1040 and to 15 bytes and load. One byte more (1041,
        // or 16) must be refused.
        EXPECT_EQ(row.loads, LoadBytes(png) != nullptr);
        const std::wstring path = folder_.Path() + L"gdiplus.png";
        ASSERT_TRUE(image_test::WriteBytes(path, png));
        // The GDI+ path reads the same bytes from a file and must give the same answer as the
        // plain loader.
        EntryPtr both(CDrawEngine::LoadImageWithGdiplus(path.c_str(), nullptr, 0, nullptr));
        EXPECT_EQ(row.loads, both != nullptr);
        // The message must appear for the refused rows and only for them.
        EXPECT_EQ(!row.loads, log.Has(L"PNG image data inflates past what its size needs")) << log.Text();
    }
}

TEST_F(ImageLoading, GifFramesOutsideTheScreenAreRefusedByBothDecoders) {
    struct Row {
        const char* what;
        std::vector<image_test::GifFrame> frames;
        bool loads;
    };
    const Row rows[] = {
        {"one frame filling the screen", {{0, 0, 16, 16}}, true},
        {"two frames inside", {{0, 0, 16, 16}, {4, 4, 8, 12}}, true},
        {"frame past the right edge", {{8, 0, 16, 16}}, false},
        {"second frame past the bottom", {{0, 0, 16, 16}, {0, 8, 16, 16}}, false},
    };
    GdiplusSession gdiplus;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        log_capture::CLogCapture log;
        // Frames read as left, top, width and height on a 16x16 screen: 8 + 16 passes the right
        // edge in one row and the bottom in the other.
        const std::string gif = image_test::EncodeGif(16, 16, row.frames);
        EXPECT_EQ(row.loads, LoadBytes(gif) != nullptr);
        const std::wstring path = folder_.Path() + L"frames.gif";
        ASSERT_TRUE(image_test::WriteBytes(path, gif));
        EntryPtr both(CDrawEngine::LoadImageWithGdiplus(path.c_str(), nullptr, 0, nullptr));
        EXPECT_EQ(row.loads, both != nullptr);
        // Loaded from memory as well, so all three routes must refuse the same GIFs.
        std::unique_ptr<Gdiplus::Image> image(
            CDrawEngine::LoadGdiplusImageFromMemory(gif.data(), static_cast<DWORD>(gif.size())));
        EXPECT_EQ(row.loads, image != nullptr);
        EXPECT_EQ(!row.loads, log.Has(L"damaged GIF (frame outside the screen)")) << log.Text();
    }
}

// The loader keeps GDI+'s pixels but not its decoder: every pixel and every
// frame reads as from GDI+'s own image of the same bytes.
TEST_F(ImageLoading, GdiplusImagesKeepTheDecodersPixelsAndFrames) {
    struct Row {
        const char* what;
        std::string bytes;
    };
    // Alpha is i % 256 with i stepping by 3, giving 0, 3, 6 and so on: many translucent levels, 0
    // included.
    std::vector<uint8_t> translucent = image_test::GradientRgb(9, 7);
    std::vector<uint8_t> rgba;
    for (size_t i = 0; i < translucent.size(); i += 3)
        rgba.insert(rgba.end(), {translucent[i], translucent[i + 1], translucent[i + 2], uint8_t(i % 256)});
    const Row rows[] = {
        {"JPEG", image_test::EncodeJpeg(9, 7, image_test::GradientRgb(9, 7))},
        {"PNG with alpha", image_test::EncodePng(9, 7, rgba)},
        {"GIF of two frames", image_test::EncodeGif(16, 16, {{0, 0, 16, 16}, {4, 4, 8, 12}})},
    };
    GdiplusSession gdiplus;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::unique_ptr<Gdiplus::Image> loaded(
            CDrawEngine::LoadGdiplusImageFromMemory(row.bytes.data(), static_cast<DWORD>(row.bytes.size())));
        ASSERT_NE(nullptr, loaded);
        std::unique_ptr<Gdiplus::Bitmap> reference = DecodedByGdiplus(row.bytes);
        ASSERT_NE(nullptr, reference);
        // The time dimension counts animation frames: two for the GIF, one for the others.
        EXPECT_EQ(reference->GetFrameCount(&Gdiplus::FrameDimensionTime),
                  loaded->GetFrameCount(&Gdiplus::FrameDimensionTime));
        // The loaded image is read as a Bitmap so that GetPixel can be called on it.
        auto* bitmap = static_cast<Gdiplus::Bitmap*>(loaded.get());
        ASSERT_EQ(reference->GetWidth(), loaded->GetWidth());
        ASSERT_EQ(reference->GetHeight(), loaded->GetHeight());
        int differing = 0;
        for (UINT y = 0; y < reference->GetHeight(); ++y) {
            for (UINT x = 0; x < reference->GetWidth(); ++x) {
                Gdiplus::Color expected, got;
                reference->GetPixel(x, y, &expected);
                bitmap->GetPixel(x, y, &got);
                // Whole ARGB values are compared, so a channel off by one counts as a difference.
                differing += expected.GetValue() != got.GetValue();
            }
        }
        EXPECT_EQ(0, differing);
    }
}

// GDI+ draws an opaque image from pixels in a DIB: the entry's bitmap when
// both decodings agree, else a DIB of GDI+'s own pixels. Drawn at its size
// it then leaves the render cache nothing to copy. Whatever it draws from,
// at its size, stretched or faded, it draws what GDI+'s own decoding of the
// bytes draws.
TEST_F(ImageLoading, OpaqueImagesAreDrawnByGdiplusFromADib) {
    CPaintManagerUI manager; // GDI+ running
    SkinUI::CRenderCache& cache = SkinUI::CRenderCache::Get();
    const std::vector<uint8_t> gradient = image_test::GradientRgb(9, 7);
    std::vector<uint8_t> opaque, translucent;
    for (size_t i = 0; i < gradient.size(); i += 3) {
        opaque.insert(opaque.end(), {gradient[i], gradient[i + 1], gradient[i + 2], 255});
        translucent.insert(translucent.end(),
                           {gradient[i], gradient[i + 1], gradient[i + 2], uint8_t(i % 2 ? 128 : 255)});
    }
    // The first gradient pixel as opaque ARGB. Used as a mask, it turns matching pixels
    // transparent.
    const DWORD firstPixel = 0xFF000000u | DWORD(gradient[0]) << 16 | DWORD(gradient[1]) << 8 | gradient[2];
    struct Row {
        const char* what;
        std::string bytes;
        DWORD mask;
        int sharesBitmap; // -1: whichever the decoders give
        bool opaque;
    };
    // One grey decodes to the same pixels in any JPEG decoder; a gradient
    // need not.
    const Row rows[] = {
        {"opaque PNG", image_test::EncodePng(9, 7, opaque), 0, 1, true},
        {"JPEG of one grey", image_test::EncodeJpeg(16, 8, std::vector<uint8_t>(16 * 8 * 3, 128)), 0, 1,
         true},
        {"JPEG of a gradient", image_test::EncodeJpeg(9, 7, gradient), 0, -1, true},
        {"opaque PNG with a colour masked out", image_test::EncodePng(9, 7, opaque), firstPixel, 0, true},
        {"PNG with alpha", image_test::EncodePng(9, 7, translucent), 0, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::wstring path = folder_.Path() + L"opaque" + std::to_wstring(counter_++);
        ASSERT_TRUE(image_test::WriteBytes(path, row.bytes));
        EntryPtr entry(CDrawEngine::LoadImageWithGdiplus(path.c_str(), nullptr, row.mask, nullptr));
        ASSERT_NE(nullptr, entry);
        ASSERT_NE(nullptr, entry->gdiplusImage);
        // The test expects a separate GDI+ bitmap only for an opaque image that does not share the
        // entry's bitmap: here the gradient JPEG and the masked PNG.
        EXPECT_EQ(row.opaque && row.sharesBitmap != 1, entry->gdiplusBitmap != nullptr);
        std::unique_ptr<Gdiplus::Bitmap> reference = DecodedByGdiplus(row.bytes);
        ASSERT_NE(nullptr, reference);

        const int width = entry->width, height = entry->height;
        const RECT whole = {0, 0, width, height};
        // The image at its own size offset by (3,2), stretched to 29x18, and shrunk to 5x3.
        const RECT places[] = {{3, 2, 3 + width, 2 + height}, {1, 1, 30, 19}, {4, 5, 9, 8}};
        // With the cache off, both drawings go straight to GDI+, so only the image each one draws
        // from can differ.
        cache.SetEnabled(false);
        for (const RECT& dest : places) {
            for (BYTE fade : {BYTE(255), BYTE(200)}) {
                Canvas own(32, 24, 0xFF336699), decoded(32, 24, 0xFF336699);
                CDrawEngine::DrawGdiplusImage(own.Dc(), entry->gdiplusImage, dest, whole, fade, 0);
                CDrawEngine::DrawGdiplusImage(decoded.Dc(), reference.get(), dest, whole, fade, 0);
                int differing = 0;
                for (int i = 0; i < 32 * 24; ++i)
                    differing += own.At(i % 32, i / 32) != decoded.At(i % 32, i / 32) ? 1 : 0;
                EXPECT_EQ(0, differing) << "dest " << dest.left << "," << dest.top << "," << dest.right << ","
                                        << dest.bottom << " fade " << int(fade);
                // A drawing that changed nothing would compare equal, so the reference must have
                // drawn something.
                EXPECT_GT(decoded.CountOtherThan(0xFF336699), 0);
            }
        }
        cache.SetEnabled(true);

        // A changed bitmap pixel shows in the GDI+ image only when it draws
        // from the bitmap.
        SkinUI::TDibPixels pixels;
        // Gives writable access to the entry's bitmap pixels. The colour bits of pixel (2,1) are
        // flipped between two GDI+ reads, then flipped back before anything else draws.
        ASSERT_TRUE(SkinUI::DibBlend::PixelsOfBitmap(entry->bitmap, true, pixels));
        auto* image = static_cast<Gdiplus::Bitmap*>(entry->gdiplusImage);
        Gdiplus::Color before, after;
        ASSERT_EQ(Gdiplus::Ok, image->GetPixel(2, 1, &before));
        pixels.Row(1)[2] ^= 0x00FFFFFFu;
        ASSERT_EQ(Gdiplus::Ok, image->GetPixel(2, 1, &after));
        pixels.Row(1)[2] ^= 0x00FFFFFFu;
        // Rows marked -1 depend on the decoders, so they are not checked here.
        if (row.sharesBitmap >= 0) {
            EXPECT_EQ(row.sharesBitmap == 1, before.GetValue() != after.GetValue());
        }

        // Drawn by name at its size, through the window's image table.
        cache.Clear();
        // The drawing by name and the reference start from the same background.
        Canvas named(32, 24, 0xFF336699), decoded(32, 24, 0xFF336699);
        const RECT dest = {3, 2, 3 + width, 2 + height};
        // The row's mask goes with the name, so the image loaded through the manager's table
        // matches the entry above.
        EXPECT_TRUE(CDrawEngine::DrawImageByName(named.Dc(), &manager, dest, {0, 0, 32, 24}, path.c_str(),
                                                 nullptr, dest, {}, {}, row.mask, 255, 0, true, false, false,
                                                 false));
        cache.SetEnabled(false);
        CDrawEngine::DrawGdiplusImage(decoded.Dc(), reference.get(), dest, whole, 255, 0);
        cache.SetEnabled(true);
        int differing = 0;
        for (int i = 0; i < 32 * 24; ++i)
            differing += named.At(i % 32, i / 32) != decoded.At(i % 32, i / 32) ? 1 : 0;
        EXPECT_EQ(0, differing);
        // One cache entry, and for opaque rows the test expects no bytes kept.
        EXPECT_EQ(1u, cache.Entries());
        if (row.opaque) {
            EXPECT_EQ(0u, cache.Bytes());
        }
        // Removing the image must also empty the cache of its drawing.
        manager.RemoveImage(path.c_str());
        EXPECT_EQ(0u, cache.Entries());
    }
}

TEST_F(ImageLoading, GdiplusLoadingGivesBothImages) {
    GdiplusSession gdiplus;
    std::wstring path = folder_.Path() + L"both.png";
    ASSERT_TRUE(
        image_test::WriteBytes(path, image_test::EncodePng(5, 3, image_test::SolidRgba(5, 3, 1, 1, 1, 255))));
    // One load gives both the GDI bitmap and the GDI+ image.
    EntryPtr entry(CDrawEngine::LoadImageWithGdiplus(path.c_str(), nullptr, 0, nullptr));
    ASSERT_NE(nullptr, entry);
    EXPECT_NE(nullptr, entry->bitmap);
    ASSERT_NE(nullptr, entry->gdiplusImage);
    EXPECT_EQ(5u, entry->gdiplusImage->GetWidth());

    std::wstring damaged = folder_.Path() + L"damaged.png";
    const std::string png = image_test::EncodePng(5, 3, image_test::SolidRgba(5, 3, 1, 1, 1, 255));
    // The last five bytes are cut off, and the whole load must fail.
    ASSERT_TRUE(image_test::WriteBytes(damaged, png.substr(0, png.size() - 5)));
    EXPECT_EQ(nullptr, CDrawEngine::LoadImageWithGdiplus(damaged.c_str(), nullptr, 0, nullptr));

    // LoadGdiplusImage reads an image string whose file attribute names the 5x3 PNG; the caller
    // deletes the image it returns.
    std::wstring text = L"file='" + path + L"' dest='0,0,1,1'";
    Gdiplus::Image* image = CDrawEngine::LoadGdiplusImage(text.c_str());
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(3u, image->GetHeight());
    delete image;
}

// Image drawing, fills, gradients and blends, checked pixel by pixel in DIB
// sections.
namespace {

struct BitmapDeleter {
    // Lets a unique_ptr own an HBITMAP and free it with DeleteObject.
    void operator()(HBITMAP bitmap) const { DeleteObject(bitmap); }
};
using BitmapPtr = std::unique_ptr<std::remove_pointer<HBITMAP>::type, BitmapDeleter>;

constexpr uint32_t kBackground = 0xFF112233;
constexpr uint32_t kEdge = 0xFF404040;
constexpr uint32_t kMiddle = 0xFFFFFF00;

// 9x9 with 3-pixel corners: every corner pixel unique, edges and middle one
// colour each.
uint32_t NineGridPixel(int x, int y) {
    // Columns and rows 0-2 and 6-8 are the corner bands; a pixel in both is a corner pixel.
    const bool cornerColumn = x < 3 || x >= 6;
    const bool cornerRow = y < 3 || y >= 6;
    // Corner pixels carry x + 1 in red and y + 1 in green with full alpha, so each of the 36
    // corner pixels differs from the others.
    if (cornerColumn && cornerRow)
        return 0xFF000000u | (uint32_t(x + 1) << 16) | (uint32_t(y + 1) << 8) | 0x80u;
    if (cornerColumn || cornerRow)
        return kEdge;
    return kMiddle;
}

// Drops alpha, for checks where blending may change it.
uint32_t Rgb(uint32_t pixel) {
    return pixel & 0x00FFFFFFu;
}

// Replaces a system entry point for one scope.
class EntryReplaced {
public:
    // The entry is put back in the destructor, so a failing assertion still restores it.
    EntryReplaced(CSystemEntryPoints::EEntry entry, FARPROC function) : entry_(entry) {
        CSystemEntryPoints::Replace(entry, function);
    }
    ~EntryReplaced() { CSystemEntryPoints::Restore(entry_); }

private:
    CSystemEntryPoints::EEntry entry_;
};

} // namespace

TEST(ImageDrawing, NineGridCornersKeepTheirSizeAndEdgesStretch) {
    BitmapPtr image(image_test::MakeBitmap(9, 9, NineGridPixel));
    ASSERT_NE(nullptr, image);
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "blended" : "copied");
        Canvas canvas(40, 30, kBackground);
        // A 30x20 destination at (5,5): the 3-pixel corners land unscaled at x 5 and 32, and at y
        // 5 and 22.
        const RECT dest = {5, 5, 35, 25};
        CDrawEngine::DrawImage(canvas.Dc(), image.get(), dest, {0, 0, 40, 30}, {0, 0, 9, 9}, {3, 3, 3, 3},
                               alpha);
        for (int j = 0; j < 3; ++j) {
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(NineGridPixel(i, j), canvas.At(5 + i, 5 + j));
                EXPECT_EQ(NineGridPixel(6 + i, j), canvas.At(32 + i, 5 + j));
                EXPECT_EQ(NineGridPixel(i, 6 + j), canvas.At(5 + i, 22 + j));
                EXPECT_EQ(NineGridPixel(6 + i, 6 + j), canvas.At(32 + i, 22 + j));
            }
        }
        // The top and left edges stretch their single colour, and the middle keeps its own.
        EXPECT_EQ(Rgb(kEdge), Rgb(canvas.At(20, 5)));
        EXPECT_EQ(Rgb(kEdge), Rgb(canvas.At(5, 15)));
        EXPECT_EQ(Rgb(kMiddle), Rgb(canvas.At(20, 15)));
        // Just outside the destination, at the top-left and at the exclusive bottom-right, nothing
        // changes.
        EXPECT_EQ(kBackground, canvas.At(4, 4));
        EXPECT_EQ(kBackground, canvas.At(35, 25));
    }
}

TEST(ImageDrawing, HoleLeavesTheMiddleUndrawn) {
    BitmapPtr image(image_test::MakeBitmap(9, 9, NineGridPixel));
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "blended" : "copied");
        Canvas canvas(40, 30, kBackground);
        CDrawEngine::DrawImage(canvas.Dc(), image.get(), {5, 5, 35, 25}, {0, 0, 40, 30}, {0, 0, 9, 9},
                               {3, 3, 3, 3}, alpha, 255, true);
        EXPECT_EQ(0, canvas.CountOtherThan(kBackground, {8, 8, 32, 22}));
        EXPECT_EQ(NineGridPixel(0, 0), canvas.At(5, 5));
        EXPECT_EQ(Rgb(kEdge), Rgb(canvas.At(20, 6)));
    }
}

TEST(ImageDrawing, TilesRepeatTheSourceAndCutTheLastOne) {
    // Every source pixel unique, so each dest pixel names the source pixel
    // it came from.
    auto pixel = [](int x, int y) {
        // Red taken from x and green from y keep each of the 60 source pixels different.
        return 0xFF000000u | (uint32_t(x * 20 + 10) << 16) | (uint32_t(y * 30 + 5) << 8);
    };
    BitmapPtr image(image_test::MakeBitmap(10, 6, pixel));
    struct Case {
        const char* what;
        bool xTiled;
        bool yTiled;
        int width;
        int height;
    };
    const Case cases[] = {
        {"x tiled", true, false, 25, 6},
        {"y tiled", false, true, 10, 13},
        {"both", true, true, 25, 13},
    };
    for (const Case& item : cases) {
        for (bool alpha : {false, true}) {
            SCOPED_TRACE(std::string(item.what) + (alpha ? ", blended" : ", copied"));
            Canvas canvas(30, 20, kBackground);
            const RECT dest = {2, 3, 2 + item.width, 3 + item.height};
            CDrawEngine::DrawImage(canvas.Dc(), image.get(), dest, {0, 0, 30, 20}, {0, 0, 10, 6},
                                   {0, 0, 0, 0}, alpha, 255, false, item.xTiled, item.yTiled);
            // Counts pixels where both x % 10 and y % 6 are 0, which is one per tile.
            int tileStarts = 0;
            for (int y = 0; y < item.height; ++y) {
                for (int x = 0; x < item.width; ++x) {
                    // Each destination pixel must come from source pixel (x % 10, y % 6). Tiles
                    // therefore start at multiples of 10 and 6, and the last tile is cut short.
                    ASSERT_EQ(pixel(x % 10, y % 6), canvas.At(2 + x, 3 + y)) << "at " << x << "," << y;
                    tileStarts += (x % 10 == 0 && y % 6 == 0) ? 1 : 0;
                }
            }
            // 25 over 10 is three tiles, 13 over 6 is three.
            EXPECT_EQ((item.xTiled ? 3 : 1) * (item.yTiled ? 3 : 1), tileStarts);
            // The column just past the destination stays background.
            EXPECT_EQ(kBackground, canvas.At(2 + item.width, 3));
        }
    }
}

TEST(ImageDrawing, NothingIsDrawnOutsideThePaintRectangle) {
    auto pixel = [](int x, int y) { return 0xFF000000u | (uint32_t(x) << 16) | uint32_t(y); };
    BitmapPtr plain(image_test::MakeBitmap(20, 10, pixel));
    Canvas canvas(30, 20, kBackground);
    // Same size, no corners: only the visible part is copied, from the
    // matching source position.
    CDrawEngine::DrawImage(canvas.Dc(), plain.get(), {5, 5, 25, 15}, {10, 0, 30, 8}, {0, 0, 20, 10},
                           {0, 0, 0, 0}, false);
    EXPECT_EQ(pixel(5, 0), canvas.At(10, 5));
    EXPECT_EQ(pixel(19, 2), canvas.At(24, 7));
    // Left of the paint rectangle, and on its exclusive bottom row, nothing is drawn.
    EXPECT_EQ(kBackground, canvas.At(9, 5));
    EXPECT_EQ(kBackground, canvas.At(10, 8));

    // Nine-grid pieces that do not meet the paint rectangle are skipped.
    BitmapPtr grid(image_test::MakeBitmap(9, 9, NineGridPixel));
    for (bool alpha : {false, true}) {
        canvas.Fill(kBackground);
        // Only x 0-9 is painted, so the right corner and right edge at x 27-29 are left alone.
        CDrawEngine::DrawImage(canvas.Dc(), grid.get(), {0, 0, 30, 20}, {0, 0, 10, 20}, {0, 0, 9, 9},
                               {3, 3, 3, 3}, alpha);
        EXPECT_EQ(NineGridPixel(0, 0), canvas.At(0, 0));
        EXPECT_EQ(kBackground, canvas.At(28, 1)) << "top-right corner";
        EXPECT_EQ(kBackground, canvas.At(28, 10)) << "right edge";
    }
}

TEST(ImageDrawing, PiecesWithoutExtentAreSkipped) {
    BitmapPtr grid(image_test::MakeBitmap(9, 9, NineGridPixel));
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "blended" : "copied");
        // Corners wider than the destination: the edges and the middle would
        // have negative widths, which GDI draws mirrored.
        Canvas canvas(20, 20, kBackground);
        // The destination is 4 wide against two 3-pixel corners, so the edges and the middle would
        // be -2 wide.
        CDrawEngine::DrawImage(canvas.Dc(), grid.get(), {5, 0, 9, 20}, {0, 0, 20, 20}, {0, 0, 9, 9},
                               {3, 3, 3, 3}, alpha);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                ASSERT_NE(Rgb(kMiddle), Rgb(canvas.At(x, y))) << x << "," << y;
        // The right corner's band begins at 9 - 3 = 6, so (8,8), on a middle row, falls on the
        // right edge.
        EXPECT_EQ(Rgb(kEdge), Rgb(canvas.At(8, 8))) << "the right edge keeps its place";

        // A source narrower than its corners: its edges have negative widths.
        canvas.Fill(kBackground);
        // A 5-wide source with 3-pixel corners leaves edges -1 wide. Only the corners, at x 0-2
        // and 17-19, may draw.
        CDrawEngine::DrawImage(canvas.Dc(), grid.get(), {0, 0, 20, 9}, {0, 0, 20, 20}, {0, 0, 5, 9},
                               {3, 3, 3, 3}, alpha);
        EXPECT_EQ(0, canvas.CountOtherThan(kBackground, {3, 0, 17, 9})) << "no edge or middle drawn";
        EXPECT_EQ(NineGridPixel(0, 0), canvas.At(0, 0));

        // A source middle of no width, tiled: no tile length to divide by.
        canvas.Fill(kBackground);
        // A 6-wide source with 3-pixel left and right corners has a middle of width 0, tiled in
        // both directions.
        CDrawEngine::DrawImage(canvas.Dc(), grid.get(), {0, 0, 20, 9}, {0, 0, 20, 20}, {0, 0, 6, 9},
                               {3, 0, 3, 0}, alpha, 255, false, true, true);
        // Nothing is drawn where the middle would tile, but the left edge column still is.
        EXPECT_EQ(kBackground, canvas.At(10, 4));
        EXPECT_EQ(NineGridPixel(0, 4), canvas.At(0, 4));
    }
}

TEST(ImageDrawing, FadeBlendsWithTheConstantAlpha) {
    BitmapPtr red(image_test::MakeBitmap(4, 4, [](int, int) { return 0xFFFF0000u; }));
    Canvas canvas(4, 4, 0xFFFFFFFF);
    // Constant alpha 128 over white keeps red at 255 and leaves green and blue about half of
    // white's 255.
    CDrawEngine::DrawImage(canvas.Dc(), red.get(), {0, 0, 4, 4}, {0, 0, 4, 4}, {0, 0, 4, 4}, {0, 0, 0, 0},
                           false, 128);
    const uint32_t mixed = canvas.At(1, 1);
    EXPECT_EQ(255, image_test::Red(mixed));
    EXPECT_NEAR(127, image_test::Green(mixed), 2);
    EXPECT_NEAR(127, image_test::Blue(mixed), 2);
}

TEST(ImageDrawing, FallbackBlendMatchesAlphaBlend) {
    CPaintManagerUI manager; // keeps msimg32 loaded
    // The system AlphaBlend is the reference.
    CSystemEntryPoints::AlphaBlendFn alphaBlend = CSystemEntryPoints::AlphaBlend();
    ASSERT_NE(nullptr, alphaBlend);
    std::mt19937 random(17);
    std::vector<uint32_t> source(16 * 16);
    for (uint32_t& value : source) {
        // Each colour channel is at most its alpha, as premultiplied pixels must be.
        const uint32_t a = random() % 256;
        value = (a << 24) | ((random() % (a + 1)) << 16) | ((random() % (a + 1)) << 8) | (random() % (a + 1));
    }
    source[0] = 0xFF102030; // opaque
    source[1] = 0;          // transparent
    BitmapPtr image(image_test::MakeBitmap(16, 16, [&](int x, int y) { return source[y * 16 + x]; }));
    // The source bitmap is selected into its own DC, which both blends read from.
    HDC sourceDc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(sourceDc, image.get());
    std::vector<uint32_t> under(16 * 16);
    for (uint32_t& value : under)
        value = random();
    // 255, 128 and 37 cover full, half and low constant alpha.
    for (BYTE constant : {BYTE(255), BYTE(128), BYTE(37)}) {
        SCOPED_TRACE(constant);
        Canvas expected(16, 16);
        Canvas actual(16, 16);
        for (int i = 0; i < 16 * 16; ++i) {
            expected.Set(i % 16, i / 16, under[i]);
            actual.Set(i % 16, i / 16, under[i]);
        }
        // Per-pixel source alpha, scaled by the constant.
        const BLENDFUNCTION blend = {AC_SRC_OVER, 0, constant, AC_SRC_ALPHA};
        ASSERT_TRUE(alphaBlend(expected.Dc(), 0, 0, 16, 16, sourceDc, 0, 0, 16, 16, blend));
        // The fallback is expected to return 1 on success.
        ASSERT_EQ(1,
                  CDrawEngine::AlphaBlendFallback(actual.Dc(), 0, 0, 16, 16, sourceDc, 0, 0, 16, 16, blend));
        for (int i = 0; i < 16 * 16; ++i) {
            const uint32_t want = expected.At(i % 16, i / 16);
            const uint32_t got = actual.At(i % 16, i / 16);
            // Each of the four bytes may differ from the system's by at most 1.
            for (int shift = 0; shift < 32; shift += 8)
                ASSERT_NEAR(int((want >> shift) & 0xFF), int((got >> shift) & 0xFF), 1)
                    << "pixel " << i << " shift " << shift << " source " << std::hex << source[i] << " under "
                    << under[i];
        }
    }
    SelectObject(sourceDc, old);
    DeleteDC(sourceDc);
}

// Counts calls that reach the kAlphaBlend entry while it is replaced.
int g_systemBlends = 0;

// Stands in for the system AlphaBlend: it counts the call and still blends through the fallback.
BOOL WINAPI CountedAlphaBlend(HDC dest, int x, int y, int width, int height, HDC source, int sourceX,
                              int sourceY, int sourceWidth, int sourceHeight, BLENDFUNCTION blend) {
    ++g_systemBlends;
    return CDrawEngine::AlphaBlendFallback(dest, x, y, width, height, source, sourceX, sourceY, sourceWidth,
                                           sourceHeight, blend);
}

// Unstretched blends between DIB sections are done in memory; they must give
// the system's pixels exactly, through clip regions, over the bitmap's edges,
// into bottom-up and top-down targets, and refuse what the system refuses.
TEST(ImageDrawing, MemoryBlendGivesTheSystemsPixels) {
    CPaintManagerUI manager; // keeps msimg32 loaded
    CSystemEntryPoints::AlphaBlendFn alphaBlend = CSystemEntryPoints::AlphaBlend();
    ASSERT_NE(nullptr, alphaBlend);
    std::mt19937 random(23);
    constexpr int kSide = 24;
    BitmapPtr image(image_test::MakeBitmap(kSide, kSide, [&](int x, int y) -> uint32_t {
        // Column 0 alternates fully opaque and fully transparent pixels, the two ends of the alpha
        // range.
        if (x == 0)
            return y % 2 == 0 ? 0xFF102030u : 0u; // opaque and transparent columns
        const uint32_t a = random() % 256;
        return (a << 24) | ((random() % (a + 1)) << 16) | ((random() % (a + 1)) << 8) | (random() % (a + 1));
    }));
    HDC sourceDc = CreateCompatibleDC(nullptr);
    HGDIOBJ oldSource = SelectObject(sourceDc, image.get());
    std::vector<uint32_t> under(kSide * kSide);
    for (uint32_t& value : under)
        value = random();

    struct Case {
        const char* name;
        bool bottomUp;
        int x, y, sourceX, sourceY, width, height;
        bool clipped;
    };
    const Case cases[] = {
        {"whole", false, 0, 0, 0, 0, kSide, kSide, false},
        {"bottom-up target", true, 0, 0, 0, 0, kSide, kSide, false},
        {"offset part of the source", true, 5, 3, 2, 7, 12, 9, false},
        {"over the target's edges", false, -4, 15, 0, 0, kSide, kSide, false},
        {"through a clip region of two parts", true, 0, 0, 0, 0, kSide, kSide, true},
    };
    for (const Case& row : cases) {
        // Constant 0 is included; the system's result decides what Blend must return.
        for (BYTE constant : {BYTE(255), BYTE(128), BYTE(37), BYTE(0)}) {
            SCOPED_TRACE(std::string(row.name) + ", constant " + std::to_string(constant));
            BYTE* bits[2] = {};
            HBITMAP targets[2];
            HDC dcs[2];
            for (int i = 0; i < 2; ++i) {
                auto below = [&](int x, int y) { return under[y * kSide + x]; };
                // The memcpy stores row r at memory row kSide - 1 - r (row 0 goes to memory row
                // 23), so a bottom-up target shows the same picture as a top-down one.
                if (row.bottomUp) {
                    targets[i] = CDrawEngine::CreateARGB32Bitmap(nullptr, kSide, kSide, &bits[i]);
                    for (int p = 0; p < kSide * kSide; ++p)
                        std::memcpy(bits[i] + ((kSide - 1 - p / kSide) * kSide + p % kSide) * 4, &under[p],
                                    4);
                } else {
                    targets[i] = image_test::MakeBitmap(kSide, kSide, below);
                }
                dcs[i] = CreateCompatibleDC(nullptr);
                SelectObject(dcs[i], targets[i]);
                // Both targets get the same clip, so any difference comes from the blend itself.
                if (row.clipped) {
                    IntersectClipRect(dcs[i], 2, 2, 20, 20);
                    ExcludeClipRect(dcs[i], 6, 6, 11, 14);
                }
            }
            const BLENDFUNCTION blend = {AC_SRC_OVER, 0, constant, AC_SRC_ALPHA};
            // Target 0 is blended by the system as the reference, and target 1 by Blend.
            const BOOL system = alphaBlend(dcs[0], row.x, row.y, row.width, row.height, sourceDc, row.sourceX,
                                           row.sourceY, row.width, row.height, blend);
            // Reset after the system's own call, so only calls made by Blend are counted.
            g_systemBlends = 0;
            BOOL ours;
            {
                // While this scope lasts, every call Blend makes to the system AlphaBlend is
                // counted.
                EntryReplaced counted(CSystemEntryPoints::kAlphaBlend,
                                      reinterpret_cast<FARPROC>(CountedAlphaBlend));
                ours = CDrawEngine::Blend(dcs[1], row.x, row.y, row.width, row.height, sourceDc, row.sourceX,
                                          row.sourceY, row.width, row.height, blend);
            }
            EXPECT_EQ(system, ours);
            EXPECT_EQ(0, g_systemBlends) << "blended by the system";
            for (int p = 0; p < kSide * kSide; ++p)
                ASSERT_EQ(image_test::PixelAt(targets[0], p % kSide, p / kSide),
                          image_test::PixelAt(targets[1], p % kSide, p / kSide))
                    << "pixel " << p % kSide << "," << p / kSide;
            // Each case builds fresh targets and DCs and frees them here.
            for (int i = 0; i < 2; ++i) {
                DeleteDC(dcs[i]);
                DeleteObject(targets[i]);
            }
        }
    }
    // A source rectangle outside the source is refused, as the system does.
    Canvas canvas(8, 8);
    // Source x 20 plus width 8 reaches 28, past the edge of the 24-pixel source.
    EXPECT_FALSE(CDrawEngine::Blend(canvas.Dc(), 0, 0, 8, 8, sourceDc, kSide - 4, 0, 8, 8,
                                    {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA}));
    SelectObject(sourceDc, oldSource);
    DeleteDC(sourceDc);
}

// What GDI+ draws is kept and blended in memory on later paints; the kept
// drawing must give the pixels GDI+ gives, the first time and the next,
// over translucent and opaque pixels, through clip regions and past the
// target's edges.
TEST(ImageDrawing, KeptGdiplusDrawingsGiveTheDirectPixels) {
    CPaintManagerUI manager; // GDI+ running
    SkinUI::CRenderCache& cache = SkinUI::CRenderCache::Get();
    std::mt19937 random(5);
    // Column 0 is opaque; the other pixels get random straight alpha.
    Gdiplus::Bitmap image(7, 5, PixelFormat32bppARGB);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            image.SetPixel(x, y,
                           Gdiplus::Color(static_cast<BYTE>(x == 0 ? 255 : random() % 256),
                                          static_cast<BYTE>(random() % 256),
                                          static_cast<BYTE>(random() % 256),
                                          static_cast<BYTE>(random() % 256)));
    std::vector<uint32_t> under(48 * 40);
    for (uint32_t& value : under) {
        // About one pixel in three below is opaque; the rest are random premultiplied pixels.
        const uint32_t a = random() % 3 == 0 ? 255 : random() % 256;
        value = (a << 24) | ((random() % (a + 1)) << 16) | ((random() % (a + 1)) << 8) | (random() % (a + 1));
    }
    struct Case {
        const char* name;
        std::function<void(HDC)> draw;
        bool clipped;
        size_t kept = 1; // a solid fill needs no drawing kept
    };
    const Case cases[] = {
        {"stretched image",
         [&](HDC dc) {
             CDrawEngine::DrawGdiplusImage(dc, &image, {3, 4, 34, 23}, {0, 0, 7, 5}, 255, 0);
         },
         false},
        {"faded part of an image",
         [&](HDC dc) {
             CDrawEngine::DrawGdiplusImage(dc, &image, {10, 2, 40, 38}, {1, 1, 6, 4}, 128, 0);
         },
         false},
        {"image through a clip",
         [&](HDC dc) {
             CDrawEngine::DrawGdiplusImage(dc, &image, {0, 0, 48, 40}, {0, 0, 7, 5}, 200, 0);
         },
         true},
        {"image past the edges",
         [&](HDC dc) {
             CDrawEngine::DrawGdiplusImage(dc, &image, {-9, 30, 20, 52}, {0, 0, 7, 5}, 255, 0);
         },
         false},
        {"round frame",
         [](HDC dc) {
             CDrawEngine::DrawRoundRectFrame(dc, {2, 3, 45, 37}, 2, 12, 12, 0xC0FFFFFF);
         },
         false},
        {"translucent gradient",
         [](HDC dc) {
             CDrawEngine::FillGradient(dc, {5, 7, 41, 19}, 0x80FFFFFF, 0x00FF0000, false, 16);
         },
         false},
        {"translucent gradient through a clip",
         [](HDC dc) {
             CDrawEngine::FillGradient(dc, {-2, 3, 30, 39}, 0xC0203040, 0x40FFFFFF, true, 16);
         },
         true},
        {"opaque fill",
         [](HDC dc) {
             CDrawEngine::FillColor(dc, {4, 6, 40, 30}, 0xFF14101C);
         },
         false, 0},
        {"translucent fill through a clip",
         [](HDC dc) {
             CDrawEngine::FillColor(dc, {-5, 2, 44, 45}, 0x66000000);
         },
         true, 0},
        {"translucent light fill",
         [](HDC dc) {
             CDrawEngine::FillColor(dc, {0, 0, 48, 40}, 0xB4A0C0FF);
         },
         false, 0},
        {"filled round path through a clip",
         [](HDC dc) {
             CDrawEngine::DrawRoundRectPath(dc, -3, 5, 30, 20, 5, 1, 0xFF2050A0, true, 0x80FF8000);
         },
         true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        cache.Clear();
        Canvas direct(48, 40), first(48, 40), again(48, 40);
        // The three canvases start from the same pixels and get the same clip.
        for (Canvas* canvas : {&direct, &first, &again}) {
            for (int i = 0; i < 48 * 40; ++i)
                canvas->Set(i % 48, i / 48, under[i]);
            if (row.clipped) {
                IntersectClipRect(canvas->Dc(), 4, 4, 44, 36);
                ExcludeClipRect(canvas->Dc(), 15, 10, 25, 30);
            }
        }
        // The direct drawing bypasses the cache. The first cached draw keeps its drawing and the
        // second reuses it, and both must equal the direct pixels.
        cache.SetEnabled(false);
        row.draw(direct.Dc());
        cache.SetEnabled(true);
        row.draw(first.Dc());
        // The fills keep nothing; every other case keeps one drawing.
        EXPECT_EQ(row.kept, cache.Entries()) << "drawn without the cache";
        row.draw(again.Dc());
        // The second draw reuses the kept drawing rather than adding another.
        EXPECT_EQ(row.kept, cache.Entries());
        int differing = 0;
        for (int i = 0; i < 48 * 40; ++i) {
            const uint32_t want = direct.At(i % 48, i / 48);
            differing += want != first.At(i % 48, i / 48) || want != again.At(i % 48, i / 48) ? 1 : 0;
        }
        EXPECT_EQ(0, differing);
        // A drawing that changed nothing would pass the comparison trivially.
        EXPECT_GT(direct.CountOtherThan(0), 0);
    }
    // An image's drawings go with it.
    cache.Clear();
    Canvas canvas(48, 40);
    CDrawEngine::DrawGdiplusImage(canvas.Dc(), &image, {3, 4, 34, 23}, {0, 0, 7, 5}, 255, 0);
    EXPECT_EQ(1u, cache.Entries());
    // Forget takes the image and drops the drawings kept for it.
    cache.Forget(&image);
    EXPECT_EQ(0u, cache.Entries());
}

// An image drawn at its own size is its own pixels: the cache then keeps no
// copy and blends the image's bitmap, but only where the drawing really
// equals it.
TEST(ImageDrawing, AnUnscaledDrawingEqualToTheBitmapKeepsNoCopy) {
    CPaintManagerUI manager; // GDI+ running
    SkinUI::CRenderCache& cache = SkinUI::CRenderCache::Get();
    std::mt19937 random(11);
    // The same pixels twice: a GDI+ image and a top-down premultiplied DIB.
    struct Picture {
        std::unique_ptr<Gdiplus::Bitmap> image;
        HBITMAP bitmap = nullptr;
        uint32_t* pixels = nullptr;
    };
    // The same random colours go into the GDI+ bitmap as they are and into the DIB premultiplied,
    // with c * a / 255 truncated.
    auto make = [&](bool translucent) {
        Picture picture;
        picture.image = std::make_unique<Gdiplus::Bitmap>(7, 5, PixelFormat32bppARGB);
        void* bits = nullptr;
        picture.bitmap = SkinUI::DibBlend::CreateTopDown(7, 5, &bits);
        picture.pixels = static_cast<uint32_t*>(bits);
        for (int i = 0; i < 7 * 5; ++i) {
            // When translucent, two pixels of every three get alpha 0x80.
            const uint32_t a = translucent && i % 3 != 0 ? 0x80 : 0xFF;
            const uint32_t r = random() % 256, g = random() % 256, b = random() % 256;
            picture.image->SetPixel(i % 7, i / 7,
                                    Gdiplus::Color(static_cast<BYTE>(a), static_cast<BYTE>(r),
                                                   static_cast<BYTE>(g), static_cast<BYTE>(b)));
            picture.pixels[i] = (a << 24) | ((r * a / 255) << 16) | ((g * a / 255) << 8) | (b * a / 255);
        }
        return picture;
    };
    Picture opaque = make(false);
    Picture translucent = make(true);
    ASSERT_NE(nullptr, opaque.bitmap);
    ASSERT_NE(nullptr, translucent.bitmap);
    // Kept bytes traced: a differing bitmap keeps a 7x5 copy, 7 * 5 * 4 = 140 bytes, and a 14x10
    // stretch keeps 560. An unscaled drawing equal to the bitmap keeps 0.
    struct Case {
        const char* name;
        Picture* picture;
        RECT dest;
        RECT source;
        // When set, only the DIB's pixel (3,2) is changed, so a drawing taken from the bitmap
        // would show the change.
        bool bitmapDiffers;
        int keptBytes; // -1: whichever the drawing gives
    };
    const Case cases[] = {
        {"whole image", &opaque, {5, 6, 12, 11}, {0, 0, 7, 5}, false, 0},
        {"part of it past the left edge", &opaque, {-2, 20, 3, 24}, {2, 1, 7, 5}, false, 0},
        {"bitmap one pixel off", &opaque, {5, 6, 12, 11}, {0, 0, 7, 5}, true, 7 * 5 * 4},
        {"stretched", &opaque, {3, 4, 17, 14}, {0, 0, 7, 5}, false, 14 * 10 * 4},
        {"translucent image", &translucent, {5, 6, 12, 11}, {0, 0, 7, 5}, false, -1},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        cache.Clear();
        // Index 2 * 7 + 3 is pixel (3,2) of the 7-wide top-down DIB.
        const uint32_t original = row.picture->pixels[2 * 7 + 3];
        if (row.bitmapDiffers)
            row.picture->pixels[2 * 7 + 3] = original ^ 0x00808080;
        // All three canvases start from the same background.
        Canvas direct(24, 30, kBackground), first(24, 30, kBackground), again(24, 30, kBackground);
        Gdiplus::Bitmap* image = row.picture->image.get();
        cache.SetEnabled(false);
        CDrawEngine::DrawGdiplusImage(direct.Dc(), image, row.dest, row.source, 255, 0);
        cache.SetEnabled(true);
        // The extra argument is the bitmap the cache may blend from instead of keeping its own
        // copy.
        CDrawEngine::DrawGdiplusImage(first.Dc(), image, row.dest, row.source, 255, 0, row.picture->bitmap);
        CDrawEngine::DrawGdiplusImage(again.Dc(), image, row.dest, row.source, 255, 0, row.picture->bitmap);
        // Restored before the next case uses the same picture.
        row.picture->pixels[2 * 7 + 3] = original;
        EXPECT_EQ(1u, cache.Entries());
        if (row.keptBytes >= 0) {
            EXPECT_EQ(size_t(row.keptBytes), cache.Bytes());
        }
        int differing = 0;
        for (int i = 0; i < 24 * 30; ++i) {
            const uint32_t want = direct.At(i % 24, i / 24);
            differing += want != first.At(i % 24, i / 24) || want != again.At(i % 24, i / 24) ? 1 : 0;
        }
        EXPECT_EQ(0, differing);
        EXPECT_GT(direct.CountOtherThan(kBackground), 0);
    }
    cache.Clear();
    DeleteObject(opaque.bitmap);
    DeleteObject(translucent.bitmap);
}

TEST(Fills, FillColorPaintsTheRectangleUnlessTransparent) {
    CPaintManagerUI manager; // GDI+ running
    Canvas canvas(10, 10, kBackground);
    // Alpha 0 draws nothing.
    CDrawEngine::FillColor(canvas.Dc(), {2, 2, 6, 6}, 0x00FFFFFF);
    EXPECT_EQ(0, canvas.CountOtherThan(kBackground));
    CDrawEngine::FillColor(canvas.Dc(), {2, 2, 6, 6}, 0xFF102030);
    EXPECT_EQ(0x102030u, Rgb(canvas.At(2, 2)));
    EXPECT_EQ(0x102030u, Rgb(canvas.At(5, 5)));
    // Right and bottom are exclusive, so 4x4 = 16 pixels change.
    EXPECT_EQ(16, canvas.CountOtherThan(kBackground));
}

TEST(Fills, BandedGradientsWhenGradientFillIsMissing) {
    CPaintManagerUI manager;
    // With GradientFill missing, FillGradient has to draw bands.
    EntryReplaced noGradientFill(CSystemEntryPoints::kGradientFill, nullptr);
    // Band i counts from the right or bottom edge and mixes
    // (second * (n - i) + first * i) / n.
    for (bool vertical : {false, true}) {
        SCOPED_TRACE(vertical ? "vertical" : "horizontal");
        Canvas canvas(64, 64, kBackground);
        // Five steps give four bands of 16 pixels. Band 1 is centred at 40 and holds red 255 * 3 /
        // 4 = 191 and blue 63.
        CDrawEngine::FillGradient(canvas.Dc(), {0, 0, 64, 64}, 0xFF0000FF, 0xFFFF0000, vertical, 5);
        for (int i = 0; i < 4; ++i) {
            const int centre = 64 - i * 16 - 8;
            const uint32_t band = vertical ? canvas.At(10, centre) : canvas.At(centre, 10);
            EXPECT_EQ(uint32_t(255 * (4 - i) / 4), uint32_t(image_test::Red(band))) << "band " << i;
            EXPECT_EQ(uint32_t(255 * i / 4), uint32_t(image_test::Blue(band))) << "band " << i;
        }
    }
    struct Steps {
        int asked;
        int bands;
    };
    // The requested steps round down to a power of two between 2 and 64: 0 and 3 give 2, 15 gives
    // 8, and 500 gives 64.
    for (const Steps& row : {Steps{0, 2}, Steps{3, 2}, Steps{4, 4}, Steps{15, 8}, Steps{16, 16},
                             Steps{63, 32}, Steps{64, 64}, Steps{500, 64}}) {
        Canvas canvas(128, 2, kBackground);
        CDrawEngine::FillGradient(canvas.Dc(), {0, 0, 128, 2}, 0xFF000000, 0xFFFFFFFF, false, row.asked);
        // Colour changes along the row plus one for the first run give the number of bands.
        int runs = 1;
        for (int x = 1; x < 128; ++x)
            runs += canvas.At(x, 0) != canvas.At(x - 1, 0) ? 1 : 0;
        EXPECT_EQ(row.bands, runs) << "steps " << row.asked;
    }
}

TEST(Fills, TranslucentGradientsBlendOverWhatIsBelow) {
    CPaintManagerUI manager;
    for (bool banded : {false, true}) {
        SCOPED_TRACE(banded ? "banded" : "GradientFill");
        std::unique_ptr<EntryReplaced> replaced;
        if (banded)
            replaced.reset(new EntryReplaced(CSystemEntryPoints::kGradientFill, nullptr));
        Canvas canvas(16, 4, 0xFFFFFFFF);
        // Half-alpha black over white leaves red near 127.
        CDrawEngine::FillGradient(canvas.Dc(), {0, 0, 16, 4}, 0x80000000, 0x80000000, false, 4);
        EXPECT_NEAR(127, image_test::Red(canvas.At(8, 2)), 2);
        CDrawEngine::FillGradient(canvas.Dc(), {0, 0, 16, 4}, 0x00FF0000, 0x00FF0000, false, 4);
        EXPECT_NEAR(127, image_test::Red(canvas.At(8, 2)), 2) << "alpha 0 draws nothing";
    }
    Canvas opaque(64, 2, kBackground);
    CDrawEngine::FillGradient(opaque.Dc(), {0, 0, 64, 2}, 0xFF000000, 0xFFFFFFFF, false, 64);
    // A 64-step opaque gradient starts near black and ends near white.
    EXPECT_LT(image_test::Red(opaque.At(0, 0)), 8);
    EXPECT_GT(image_test::Red(opaque.At(63, 0)), 247);
}

TEST(Fills, LinesAndFrames) {
    CPaintManagerUI manager;
    Canvas canvas(30, 30, kBackground);
    // A 1-pixel line from x 0 to 20 at y 5: (10,5) turns red and (10,6) is untouched.
    CDrawEngine::DrawLine(canvas.Dc(), {0, 5, 20, 5}, 1, 0xFFFF0000);
    EXPECT_EQ(0xFF0000u, Rgb(canvas.At(10, 5)));
    EXPECT_EQ(kBackground, canvas.At(10, 6));

    canvas.Fill(kBackground);
    // The 1-pixel frame lies inside the exclusive right and bottom edges: row 24 is drawn and row
    // 25 is not.
    CDrawEngine::DrawRectFrame(canvas.Dc(), {5, 5, 25, 25}, 1, 0xFF00FF00);
    EXPECT_EQ(0x00FF00u, Rgb(canvas.At(5, 15)));
    EXPECT_EQ(0x00FF00u, Rgb(canvas.At(15, 24)));
    EXPECT_EQ(kBackground, canvas.At(15, 15));
    EXPECT_EQ(kBackground, canvas.At(15, 25));

    canvas.Fill(kBackground);
    CDrawEngine::DrawRoundRectFrame(canvas.Dc(), {5, 5, 25, 25}, 1, 10, 10, 0xFF0000FF);
    EXPECT_NE(kBackground, canvas.At(15, 5)) << "top edge";
    // Rounding of 10 leaves the corner pixel (5,5) unpainted.
    EXPECT_EQ(kBackground, canvas.At(5, 5)) << "rounded corner";
    EXPECT_EQ(kBackground, canvas.At(15, 15));
}

TEST(Colours, HslAdjustment) {
    for (DWORD color : {0xFF000000u, 0x80FF8040u, 0x12345678u}) {
        // Hue 180 with saturation and lightness 100 returns each colour unchanged, alpha included.
        EXPECT_EQ(color, CDrawEngine::AdjustColorHsl(color, 180, 100, 100));
    }
    float h = 0, s = 0, l = 0;
    CDrawEngine::RgbToHsl(0xFF00FF00, &h, &s, &l);
    // Pure green converts to hue 120, saturation 1 and lightness 0.5.
    EXPECT_FLOAT_EQ(120.0f, h);
    EXPECT_FLOAT_EQ(1.0f, s);
    EXPECT_FLOAT_EQ(0.5f, l);
    struct Row {
        DWORD color;
        short hue, saturation, lightness;
        DWORD expected;
    };
    const Row rows[] = {
        {0xFFFF0000, 300, 100, 100, 0xFF00FF00}, // hue +120
        {0xFFFF0000, 60, 100, 100, 0xFF0000FF},  // hue -120 wraps
        {0x80FF0000, 180, 100, 0, 0x80000000},   // no lightness, alpha kept
        {0xFFFF0000, 180, 0, 100, 0xFF7F7F7F},   // no saturation
    };
    // Hue moves by its value minus 180: 300 turns red into green, and 60 turns it back past 0 into
    // blue.
    for (const Row& row : rows) {
        const DWORD got = CDrawEngine::AdjustColorHsl(row.color, row.hue, row.saturation, row.lightness);
        // Alpha must match exactly; each colour channel may differ by 1.
        EXPECT_EQ(row.expected >> 24, got >> 24);
        for (int shift = 0; shift < 24; shift += 8)
            EXPECT_NEAR(int((row.expected >> shift) & 0xFF), int((got >> shift) & 0xFF), 1)
                << std::hex << row.color << " -> " << got;
    }
    DWORD black = 0xFF000000;
    // Pure opaque black becomes 0xFF000001, while the dark colour 0xFF000100 is left as it is.
    CDrawEngine::AvoidPureBlack(black);
    EXPECT_EQ(0xFF000001u, black);
    DWORD dark = 0xFF000100;
    CDrawEngine::AvoidPureBlack(dark);
    EXPECT_EQ(0xFF000100u, dark);
}

namespace {

// Fills its part of the window blue.
class FillingControl : public TestControl {
public:
    // Fills a fixed 100x100 area in DC coordinates, larger than the 20x10 rectangle rendered
    // below.
    bool Paint(HDC dc, const RECT& paint, SkinUI::CControlUI* stop) override {
        // The base call records "Paint" in calls, which the test checks at the end.
        TestControl::Paint(dc, paint, stop);
        HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
        RECT area = {0, 0, 100, 100};
        FillRect(dc, &area, brush);
        DeleteObject(brush);
        return true;
    }
};

} // namespace

TEST(Rendering, ControlRendersIntoABitmapOfTheRectangle) {
    CPaintManagerUI manager;
    FillingControl control;
    for (DWORD background : {0x00000000u, 0xFFFF0000u}) {
        BitmapPtr bitmap(
            CDrawEngine::RenderControlToBitmap(&manager, &control, {10, 10, 30, 20}, background));
        ASSERT_NE(nullptr, bitmap);
        DIBSECTION section{};
        ASSERT_EQ(static_cast<int>(sizeof(section)), GetObjectW(bitmap.get(), sizeof(section), &section));
        EXPECT_EQ(20, section.dsBm.bmWidth);
        EXPECT_EQ(10, section.dsBm.bmHeight);
        EXPECT_EQ(32, section.dsBm.bmBitsPixel);
        const uint32_t pixel = static_cast<const uint32_t*>(section.dsBm.bmBits)[0];
        // With a transparent background the first pixel holds the control's blue; with opaque red
        // it reads red.
        EXPECT_EQ(background == 0 ? 0x0000FFu : 0xFF0000u, Rgb(pixel));
    }
    EXPECT_EQ(L"Paint", control.calls.back());
}

TEST(Rendering, ImageStringsPlaceAndFadeTheImage) {
    image_test::ScratchFolder folder;
    const std::wstring path = folder.Path() + L"red.png";
    ASSERT_TRUE(image_test::WriteBytes(
        path, image_test::EncodePng(4, 4, image_test::SolidRgba(4, 4, 255, 0, 0, 255))));
    CPaintManagerUI manager;
    Canvas canvas(40, 40, 0xFFFFFFFF);
    const RECT control = {10, 0, 30, 40};
    const RECT everything = {0, 0, 40, 40};

    const std::wstring bottom = L"file='" + path + L"' size='4,4' align='bottom'";
    // Aligned to the bottom of the control {10,0,30,40}, the 4x4 image covers rows 36 to 39. x 9
    // lies left of the control.
    ASSERT_TRUE(CDrawEngine::DrawImageString(canvas.Dc(), &manager, control, everything, bottom.c_str()));
    EXPECT_EQ(0xFF0000u, Rgb(canvas.At(20, 38)));
    EXPECT_EQ(0xFF0000u, Rgb(canvas.At(20, 36)));
    EXPECT_EQ(0xFFFFFFu, Rgb(canvas.At(20, 35))) << "full height, at the bottom";
    EXPECT_EQ(0xFFFFFFu, Rgb(canvas.At(9, 38)));

    canvas.Fill(0xFFFFFFFF);
    // Dest is taken relative to the control, covering x 10 to 30 and y 0 to 10. Fade 128 over
    // white brings green down to about 127.
    const std::wstring faded = L"file='" + path + L"' dest='0,0,20,10' source='0,0,100,100' fade='128'";
    ASSERT_TRUE(CDrawEngine::DrawImageString(canvas.Dc(), &manager, control, everything, faded.c_str()));
    EXPECT_NEAR(127, image_test::Green(canvas.At(20, 5)), 2);
    EXPECT_EQ(0xFFFFFFu, Rgb(canvas.At(20, 10)));

    // A destination outside the paint rectangle draws nothing but counts.
    canvas.Fill(0xFFFFFFFF);
    EXPECT_TRUE(CDrawEngine::DrawImageString(canvas.Dc(), &manager, control, {0, 0, 5, 5}, bottom.c_str()));
    EXPECT_EQ(0, canvas.CountOtherThan(0xFFFFFFFF));
    // A missing file draws nothing and returns false.
    EXPECT_FALSE(
        CDrawEngine::DrawImageString(canvas.Dc(), &manager, control, everything, L"file='missing.png'"));
}

namespace {

class PlainText : public testing::Test {
protected:
    // Registers font index 2 at size 24 for the text tests.
    PlainText() { manager_.AddFont(kChinese, L"微软雅黑", 24, false, false, false); }

    // GDI's own extent of the text in the test font, used as the reference for MeasureText and
    // DT_CALCRECT.
    SIZE GdiSize(const wchar_t* text) {
        Canvas canvas(1, 1);
        HGDIOBJ old = SelectObject(canvas.Dc(), manager_.GetFont(kChinese));
        SIZE size{};
        GetTextExtentPoint32W(canvas.Dc(), text, static_cast<int>(wcslen(text)), &size);
        SelectObject(canvas.Dc(), old);
        return size;
    }

    static constexpr int kChinese = 2;
    CPaintManagerUI manager_;
};

} // namespace

TEST_F(PlainText, EntityDrawsTheOneCharacterItNames) {
    Canvas expected(60, 40, 0xFFFFFFFF);
    Canvas actual(60, 40, 0xFFFFFFFF);
    RECT rc = {0, 0, 60, 40};
    HGDIOBJ old = SelectObject(expected.Dc(), manager_.GetFont(kChinese));
    SetBkMode(expected.Dc(), TRANSPARENT);
    // The character drawn directly gives the reference picture.
    DrawTextW(expected.Dc(), L"\x5F00", 1, &rc, DT_SINGLELINE);
    SelectObject(expected.Dc(), old);
    // With a semicolon, ended by a space, or after other text, each spelling must give the
    // reference pixels exactly.
    for (const wchar_t* text : {L"&#x5F00;", L"&#x5F00 ", L"icon &#x5F00"}) {
        actual.Fill(0xFFFFFFFF);
        RECT area = {0, 0, 60, 40};
        CDrawEngine::DrawPlainText(actual.Dc(), &manager_, area, text, 0xFF000000, kChinese, DT_SINGLELINE);
        // More than 20 changed pixels, so a blank drawing cannot match a blank reference.
        ASSERT_GT(actual.CountOtherThan(0xFFFFFFFF), 20);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x)
                ASSERT_EQ(expected.At(x, y), actual.At(x, y)) << x << "," << y;
    }
}

TEST_F(PlainText, GdiplusMeasuresAndDrawsChineseText) {
    // Switches the manager to GDI+ text for both calls below.
    manager_.SetUseGdiplusText(true);
    const SIZE gdi = GdiSize(L"开始游戏");
    Canvas canvas(300, 60, 0xFFFFFFFF);
    RECT rc = {0, 0, 300, 60};
    // DT_CALCRECT measures into rc without drawing.
    CDrawEngine::DrawPlainText(canvas.Dc(), &manager_, rc, L"开始游戏", 0xFF000000, kChinese,
                               DT_SINGLELINE | DT_CALCRECT);
    // The GDI+ measure must be within a fifth of GDI's width and a third of its height.
    EXPECT_NEAR(gdi.cx, rc.right, gdi.cx / 5);
    EXPECT_NEAR(gdi.cy, rc.bottom, gdi.cy / 3);
    RECT area = {0, 0, 300, 60};
    CDrawEngine::DrawPlainText(canvas.Dc(), &manager_, area, L"开始游戏", 0xFF000000, kChinese,
                               DT_SINGLELINE);
    EXPECT_GT(canvas.CountOtherThan(0xFFFFFFFF), 50);
}

TEST_F(PlainText, TextOnColourAndMeasuring) {
    Canvas canvas(200, 40, 0xFFFFFFFF);
    CDrawEngine::DrawTextOnColor(canvas.Dc(), &manager_, {0, 0, 200, 40}, L"开", 0xFFFFFFFF, kChinese,
                                 DT_SINGLELINE, 0xFF0000FF);
    // The background colour fills the whole rectangle, so the bottom-right pixel is blue.
    EXPECT_EQ(0x0000FFu, Rgb(canvas.At(199, 39)));
    // The white text must change more than 20 pixels away from that blue.
    EXPECT_GT(canvas.CountOtherThan(canvas.At(199, 39)), 20);
    const SIZE measured = CDrawEngine::MeasureText(canvas.Dc(), &manager_, L"开始游戏", kChinese);
    EXPECT_EQ(GdiSize(L"开始游戏").cx, measured.cx);
    // Null text measures zero wide.
    EXPECT_EQ(0, CDrawEngine::MeasureText(canvas.Dc(), &manager_, nullptr, kChinese).cx);
}
