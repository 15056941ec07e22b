#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Images, zips and folders the image tests make for themselves.
namespace image_test {

// A fresh folder under the temp folder, removed with its content.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    // Ends in a backslash.
    const std::wstring& Path() const { return path_; }

private:
    std::wstring path_;
};

bool WriteBytes(const std::wstring& path, const std::string& bytes);

// width x height RGBA pixels, row by row.
std::string EncodePng(int width, int height, const std::vector<uint8_t>& rgba);
std::string EncodeJpeg(int width, int height, const std::vector<uint8_t>& rgb, int quality = 90);
// A width x height RGBA image of one colour.
std::vector<uint8_t> SolidRgba(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
std::vector<uint8_t> GradientRgb(int width, int height);

// A PNG whose header claims the given size over a few real bytes of data,
// with every checksum right.
std::string PngClaimingSize(uint32_t width, uint32_t height);
// A PNG with the given header fields and zlib stream as its image data.
std::string PngWithImageData(uint32_t width, uint32_t height, uint8_t colourType, uint8_t interlace,
                             const std::string& zlibData);
// A zlib stream of the given number of zero bytes (a multiple of 1 MiB),
// made by repeating one flushed block: about a thousandth of the size.
std::string ZlibZeros(uint64_t mebibytes);

// A GIF of one colour on a screen of the given size, one frame per rectangle
// {x, y, width, height}.
struct GifFrame {
    uint16_t x, y, width, height;
};
std::string EncodeGif(uint16_t screenWidth, uint16_t screenHeight, const std::vector<GifFrame>& frames);

// A JPEG whose frame header claims the given size (the real image is 8x8).
std::string JpegClaimingSize(uint16_t width, uint16_t height);

// The premultiplied BGRA pixel at x, y of a top-down 32-bit DIB section.
uint32_t PixelAt(HBITMAP bitmap, int x, int y);

// A top-down 32-bit DIB section of the given pixels (0xAARRGGBB,
// premultiplied), or null.
HBITMAP MakeBitmap(int width, int height, const std::function<uint32_t(int x, int y)>& pixel);

// Opaque white, 0xAARRGGBB.
constexpr uint32_t kWhite = 0xFFFFFFFF;

// A 32-bit DIB section selected into a memory dc, for render tests.
class Canvas {
public:
    Canvas(int width, int height, uint32_t fill = 0xFFFFFFFF);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    HDC Dc() const { return dc_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void Fill(uint32_t value);
    void Set(int x, int y, uint32_t value);
    // Flushes GDI first.
    uint32_t At(int x, int y) const;
    // Pixels that differ from value.
    int CountOtherThan(uint32_t value) const;
    int CountOtherThan(uint32_t value, const RECT& area) const;

private:
    int width_;
    int height_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    uint32_t* bits_ = nullptr;
};

// Channels of 0xAARRGGBB.
inline int Alpha(uint32_t c) {
    return static_cast<int>(c >> 24);
}
inline int Red(uint32_t c) {
    return static_cast<int>((c >> 16) & 0xFF);
}
inline int Green(uint32_t c) {
    return static_cast<int>((c >> 8) & 0xFF);
}
inline int Blue(uint32_t c) {
    return static_cast<int>(c & 0xFF);
}

} // namespace image_test
