#pragma once

#include <windows.h>

#include <cstdint>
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
// A JPEG whose frame header claims the given size (the real image is 8x8).
std::string JpegClaimingSize(uint16_t width, uint16_t height);

// The premultiplied BGRA pixel at x, y of a top-down 32-bit DIB section.
uint32_t PixelAt(HBITMAP bitmap, int x, int y);

} // namespace image_test
