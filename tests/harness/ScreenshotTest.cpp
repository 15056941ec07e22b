/*
 * Checks the screenshot helpers against PNGs read back from disk. Each test builds a bitmap or
 * window whose pixels it knows, saves it through screenshot::SaveDib or SaveWindow, decodes the
 * file with stb_image and compares single pixels as "r,g,b,a" strings. Dib builds 32-bit DIB
 * sections with a chosen row order, and Picture holds the decoded RGBA. TestWindow and PumpUntil
 * supply real windows and wait for them to paint. An input the helpers refuse must come back as an
 * empty path.
 */
#include "Screenshot.h"
#include "TestWindow.h"

#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

// Owns stb_image's buffer through its own free function; rgba stays null when decoding failed,
// which callers test before reading pixels.
struct Picture {
    int width = 0;
    int height = 0;
    std::unique_ptr<unsigned char, decltype(&stbi_image_free)> rgba{nullptr, stbi_image_free};

    // "r,g,b,a" of one pixel, so that a failure shows the colour found.
    std::string At(int x, int y) const {
        // Four bytes per pixel because Load asks stb_image for 4 channels whatever the PNG holds;
        // x and y must lie inside width and height.
        const unsigned char* p = rgba.get() + (static_cast<size_t>(y) * width + x) * 4;
        return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
               std::to_string(p[3]);
    }
};

// An unreadable file yields an empty byte string, so decoding fails and rgba comes back null
// rather than an exception being thrown.
Picture Load(const std::wstring& path) {
    Picture picture;
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    int channels = 0;
    picture.rgba.reset(stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                             static_cast<int>(bytes.size()), &picture.width, &picture.height,
                                             &channels, 4));
    return picture;
}

// A 32-bit DIB section whose pixels the caller fills, BGRA.
struct Dib {
    HBITMAP bitmap = nullptr;
    unsigned char* bits = nullptr;
    // A negative biHeight makes memory row 0 the top row. The pixel memory belongs to the bitmap,
    // so bits is usable only while bitmap lives and goes with DeleteObject in the destructor.
    Dib(int width, int height, bool topDown) {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = topDown ? -height : height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* pixels = nullptr;
        bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
        bits = static_cast<unsigned char*>(pixels);
    }
    ~Dib() { DeleteObject(bitmap); }
    // Copying is deleted because two copies would both delete the same bitmap.
    Dib(const Dib&) = delete;
    Dib& operator=(const Dib&) = delete;
};

} // namespace

// A DIB saved both ways up and with either reading of its alpha: memory row 0
// is the picture's top row only in a top-down DIB, and premultiplied colour
// comes out divided by its alpha.
TEST(ScreenshotTest, SaveDib_KeepsRowOrderAndReadsAlphaAsAsked) {
    struct Row {
        const char* label;
        bool topDown;
        screenshot::Alpha alpha;
        const char* top;    // pixel (0, 0) of the PNG
        const char* bottom; // pixel (0, 1)
    } rows[] = {
        {"top-down-premultiplied", true, screenshot::Alpha::Premultiplied, "200,100,50,51", "0,0,0,0"},
        {"bottom-up-premultiplied", false, screenshot::Alpha::Premultiplied, "0,0,0,0", "200,100,50,51"},
        {"top-down-opaque", true, screenshot::Alpha::Opaque, "40,20,10,255", "0,0,255,255"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // 3 by 2 pixels at 4 bytes each: memory row 0 is bytes 0 to 11 and row 1 starts at offset
        // 12, as 32-bit rows need no padding.
        Dib dib(3, 2, row.topDown);
        ASSERT_NE(dib.bitmap, nullptr);
        // Memory row 0: (200, 100, 50) premultiplied by alpha 51, stored BGRA.
        unsigned char first[4] = {10, 20, 40, 51};
        // Memory row 1: transparent black, or opaque blue with junk alpha.
        unsigned char second[4] = {0, 0, 0, 0};
        // With Alpha::Opaque the alpha byte is ignored, so the junk 7 must come out as 255 and the
        // blue pixel as 0,0,255,255.
        if (row.alpha == screenshot::Alpha::Opaque) {
            second[0] = 255;
            second[3] = 7;
        }
        // Worked numbers: row 0 stores B=10, G=20, R=40, A=51; reading it as premultiplied
        // multiplies by 255/51, giving 200,100,50,51, while the opaque reading keeps 40,20,10 and
        // sets alpha to 255.
        for (int x = 0; x < 3; ++x) {
            std::copy(first, first + 4, dib.bits + x * 4);
            std::copy(second, second + 4, dib.bits + 12 + x * 4);
        }

        std::wstring path = screenshot::SaveDib(dib.bitmap, row.label, row.alpha);
        ASSERT_FALSE(path.empty());
        // rfind starting at position 0 matches only a prefix, so the file must lie under
        // screenshot::Folder().
        EXPECT_EQ(path.rfind(screenshot::Folder(), 0), 0u);
        Picture picture = Load(path);
        ASSERT_NE(picture.rgba, nullptr) << stbi_failure_reason();
        ASSERT_EQ(picture.width, 3);
        ASSERT_EQ(picture.height, 2);
        // Every column was filled alike, so checking column 2 checks the row.
        EXPECT_EQ(picture.At(2, 0), row.top);
        EXPECT_EQ(picture.At(2, 1), row.bottom);
    }
}

// Two kinds of refusal: CreateCompatibleBitmap gives a device-dependent bitmap, not a DIB section,
// and a 24-bit DIB section has three bytes per pixel with no alpha.
TEST(ScreenshotTest, SaveDib_RefusesABitmapThatIsNotA32BitDibSection) {
    HDC screen = GetDC(nullptr);
    HBITMAP device = CreateCompatibleBitmap(screen, 4, 4);
    // The screen DC can be released at once; the bitmap does not keep it.
    ReleaseDC(nullptr, screen);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(screenshot::SaveDib(device, "device-bitmap", screenshot::Alpha::Opaque), L"");
    DeleteObject(device);

    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = 4;
    info.bmiHeader.biHeight = 4;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP rgb = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(screenshot::SaveDib(rgb, "24-bit", screenshot::Alpha::Opaque), L"");
    DeleteObject(rgb);
}

// A normal window is read from its own DC, a layered one from the screen;
// either way the picture is the window's size and shows its colour. The
// screen takes a moment to show a new window, so the save is retried until
// the colour appears.
TEST(ScreenshotTest, SaveWindow_ReadsNormalAndLayeredWindows) {
    const RECT frame = {60, 260, 220, 360};
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;

    // Drawn by its WM_PAINT handler in RGB(30, 160, 90); PumpUntil waits for that paint before any
    // save.
    TestWindow normal(frame, RGB(30, 160, 90));
    ASSERT_NE(normal.get(), nullptr);
    normal.Show();
    ASSERT_TRUE(PumpUntil([&] { return normal.Painted(); }));

    // Its black brush is not what shows: once UpdateLayeredWindow is called, the window displays
    // the bitmap handed to it.
    TestWindow layered({300, 260, 460, 360}, RGB(0, 0, 0), WS_EX_LAYERED | WS_EX_TOPMOST);
    ASSERT_NE(layered.get(), nullptr);
    Dib content(width, height, true);
    ASSERT_NE(content.bitmap, nullptr);
    for (int i = 0; i < width * height; ++i) {
        // BGRA with alpha 255, so premultiplied and straight colour agree and the PNG should read
        // 240,120,0,255.
        unsigned char orange[4] = {0, 120, 240, 255};
        std::copy(orange, orange + 4, content.bits + i * 4);
    }
    HDC memory = CreateCompatibleDC(nullptr);
    // UpdateLayeredWindow reads the DIB from a memory DC; the old object goes back before
    // DeleteDC, and the Dib destructor later frees the bitmap.
    HGDIOBJ old = SelectObject(memory, content.bitmap);
    POINT origin = {300, 260};
    SIZE size = {width, height};
    POINT source = {0, 0};
    // AC_SRC_ALPHA with ULW_ALPHA blends by each pixel's own alpha, at a constant alpha of 255.
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    BOOL updated =
        UpdateLayeredWindow(layered.get(), nullptr, &origin, &size, memory, &source, 0, &blend, ULW_ALPHA);
    SelectObject(memory, old);
    DeleteDC(memory);
    ASSERT_TRUE(updated) << "error " << GetLastError();
    // SW_SHOWNOACTIVATE shows it without taking activation from the normal window.
    ShowWindow(layered.get(), SW_SHOWNOACTIVATE);

    struct Row {
        const char* label;
        HWND window;
        const char* colour;
    } rows[] = {
        {"normal", normal.get(), "30,160,90,255"},
        {"layered", layered.get(), "240,120,0,255"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::string centre;
        Picture picture;
        // Each attempt saves a fresh file. An empty path or an undecodable PNG counts as not yet
        // shown rather than as a failure, and PumpUntil retries until the centre matches or its
        // 60-second ceiling passes.
        bool shown = PumpUntil([&] {
            std::wstring path = screenshot::SaveWindow(row.window, row.label);
            if (path.empty())
                return false;
            picture = Load(path);
            if (picture.rgba == nullptr)
                return false;
            centre = picture.At(picture.width / 2, picture.height / 2);
            return centre == row.colour;
        });
        EXPECT_TRUE(shown) << "centre pixel " << centre;
        // Checked against the last picture loaded, so a save that never succeeded shows up here as
        // width 0.
        EXPECT_EQ(picture.width, width);
        EXPECT_EQ(picture.height, height);
    }
}

// The TestWindow leaves scope before the save, so its destructor has already destroyed the window
// its handle named.
TEST(ScreenshotTest, SaveWindow_RefusesAWindowThatIsGone) {
    HWND gone = nullptr;
    {
        TestWindow window({0, 0, 10, 10}, RGB(0, 0, 0));
        gone = window.get();
    }
    EXPECT_EQ(screenshot::SaveWindow(gone, "gone"), L"");
}
