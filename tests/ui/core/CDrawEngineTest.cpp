#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "CDrawEngine.h"
#include "CPaintManagerUI.h"
#include "GdiplusHeaders.h"
#include "ImageTestSupport.h"

using SkinUI::CDrawEngine;
using SkinUI::CPaintManagerUI;
using SkinUI::TImageEntry;

namespace {

struct EntryDeleter {
    void operator()(TImageEntry* entry) const { CDrawEngine::FreeImage(entry, true); }
};
using EntryPtr = std::unique_ptr<TImageEntry, EntryDeleter>;

// Loads bytes written to a file of the scratch folder, by its full path.
class ImageLoading : public testing::Test {
protected:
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
    GdiplusSession() {
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&token_, &input, nullptr);
    }
    ~GdiplusSession() { Gdiplus::GdiplusShutdown(token_); }

private:
    ULONG_PTR token_ = 0;
};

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
    EXPECT_EQ(nullptr, entry->pixels);
    EXPECT_EQ(0xFFFF0000u, image_test::PixelAt(entry->bitmap, 0, 0));
    EXPECT_EQ(0x80808080u, image_test::PixelAt(entry->bitmap, 1, 0)); // 255 * 128 / 255
    EXPECT_EQ(0x00000000u, image_test::PixelAt(entry->bitmap, 0, 1));
    EXPECT_EQ(0xFF0000FFu, image_test::PixelAt(entry->bitmap, 1, 1));

    EntryPtr opaque = LoadBytes(image_test::EncodePng(2, 1, image_test::SolidRgba(2, 1, 10, 20, 30, 255)));
    ASSERT_NE(nullptr, opaque);
    EXPECT_FALSE(opaque->alpha);
    EXPECT_EQ(0xFF0A141Eu, image_test::PixelAt(opaque->bitmap, 1, 0));
}

TEST_F(ImageLoading, TheMaskColourTurnsMatchingPixelsTransparent) {
    const std::vector<uint8_t> rgba = {255, 0, 255, 255, 1, 2, 3, 255};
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
    EXPECT_FALSE(entry->alpha);
}

TEST_F(ImageLoading, DamagedImagesFailCleanly) {
    const std::string png = image_test::EncodePng(24, 16, image_test::SolidRgba(24, 16, 1, 2, 3, 200));
    const std::string jpeg = image_test::EncodeJpeg(24, 16, image_test::GradientRgb(24, 16));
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
        size_t at = 8 + random() % (png.size() - 8);
        flipped[at] = static_cast<char>(flipped[at] ^ (1 << (random() % 8)));
        corpus.push_back({"bit-flipped PNG", flipped});
    }
    for (const Damaged& item : corpus) {
        SCOPED_TRACE(item.what);
        EXPECT_FALSE(LoadBytes(item.bytes));
    }
    const std::string huge = image_test::PngClaimingSize(60000, 60000);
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
        EXPECT_LE(entry->width * entry->height, CDrawEngine::kMaxImagePixels);
    }
    // Flips in markers and headers are refused.
    EXPECT_GT(refused, 0);
}

TEST_F(ImageLoading, FilesLargerThanTheLimitAreNotRead) {
    std::wstring path = folder_.Path() + L"huge.png";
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
    CPaintManagerUI::SetResourcePath(skin.Path().c_str());
    EntryPtr fromSkin(CDrawEngine::LoadImage(L"same.png", nullptr, 0, nullptr));
    ASSERT_NE(nullptr, fromSkin);
    EXPECT_EQ(4, fromSkin->width);
    // A full path missing from the skin folder is read as it is.
    std::wstring direct = folder_.Path() + L"same.png";
    EntryPtr fromPath(CDrawEngine::LoadImage(direct.c_str(), nullptr, 0, nullptr));
    ASSERT_NE(nullptr, fromPath);
    EXPECT_EQ(2, fromPath->width);
    CPaintManagerUI::SetResourcePath(L"");
}

TEST_F(ImageLoading, GdiplusLoadingGivesBothImages) {
    GdiplusSession gdiplus;
    std::wstring path = folder_.Path() + L"both.png";
    ASSERT_TRUE(
        image_test::WriteBytes(path, image_test::EncodePng(5, 3, image_test::SolidRgba(5, 3, 1, 1, 1, 255))));
    EntryPtr entry(CDrawEngine::LoadImageWithGdiplus(path.c_str(), nullptr, 0, nullptr));
    ASSERT_NE(nullptr, entry);
    EXPECT_NE(nullptr, entry->bitmap);
    ASSERT_NE(nullptr, entry->gdiplusImage);
    EXPECT_EQ(5u, entry->gdiplusImage->GetWidth());

    std::wstring damaged = folder_.Path() + L"damaged.png";
    const std::string png = image_test::EncodePng(5, 3, image_test::SolidRgba(5, 3, 1, 1, 1, 255));
    ASSERT_TRUE(image_test::WriteBytes(damaged, png.substr(0, png.size() - 5)));
    EXPECT_EQ(nullptr, CDrawEngine::LoadImageWithGdiplus(damaged.c_str(), nullptr, 0, nullptr));

    std::wstring text = L"file='" + path + L"' dest='0,0,1,1'";
    Gdiplus::Image* image = CDrawEngine::LoadGdiplusImage(text.c_str());
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(3u, image->GetHeight());
    delete image;
}
