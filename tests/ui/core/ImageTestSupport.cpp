/*
 * Makes the images, compressed streams and bitmaps that the image tests feed to decoders and
 * renderers, plus a scratch folder to write them into. Real PNGs and JPEGs come from
 * stb_image_write through a callback that appends to a std::string. Crafted PNGs are assembled
 * chunk by chunk with PutChunk, and PngWithImageData with ZlibZeros yields files that promise far
 * more data than they store. Canvas and MakeBitmap give top-down 32-bit DIB sections whose pixels
 * are read straight from memory.
 */
#include "ImageTestSupport.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace image_test {

namespace {

// Deletes everything under folder depth first, then the folder itself. Folder must end in a
// backslash, because names and the search wildcard are appended to it directly. Return values are
// ignored.
void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW entry = {};
    HANDLE find = FindFirstFileW((folder + L"*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..")
                continue;
            std::wstring path = folder + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(path + L"\\");
            else
                DeleteFileW(path.c_str());
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

void AppendToString(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
}

void PutBigEndian32(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// A chunk is the data length, the four-letter type, the data, then a CRC-32 over type and data but
// not the length. So type and data are joined once and used for both the output and the checksum.
void PutChunk(std::string& out, const char* type, const std::string& data) {
    PutBigEndian32(out, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    PutBigEndian32(out,
                   crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
}

} // namespace

// Process id, tick count and a per-process counter keep names apart, even for folders made in the
// same tick. The trailing backslash lets file names be appended directly.
ScratchFolder::ScratchFolder() {
    static unsigned counter = 0;
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    wchar_t name[64] = {};
    _snwprintf(name, 63, L"vt_img_%lu_%lu_%u\\", GetCurrentProcessId(), GetTickCount(), counter++);
    path_ = std::wstring(temp) + name;
    CreateDirectoryW(path_.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder() {
    RemoveTree(path_);
}

// Creates or truncates the file, and succeeds only if one WriteFile call wrote every byte.
bool WriteBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
}

std::string EncodePng(int width, int height, const std::vector<uint8_t>& rgba) {
    std::string out;
    // Rows are packed, so the stride is width*4, and rgba must hold width*height*4 bytes.
    stbi_write_png_to_func(AppendToString, &out, width, height, 4, rgba.data(), width * 4);
    return out;
}

std::string EncodeJpeg(int width, int height, const std::vector<uint8_t>& rgb, int quality) {
    std::string out;
    stbi_write_jpg_to_func(AppendToString, &out, width, height, 3, rgb.data(), quality);
    return out;
}

std::vector<uint8_t> SolidRgba(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    std::vector<uint8_t> pixels;
    // Each pixel appends its four channel bytes, so a 2x1 opaque red image is FF 00 00 FF FF 00 00
    // FF.
    for (int i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), {r, g, b, a});
    return pixels;
}

std::vector<uint8_t> GradientRgb(int width, int height) {
    std::vector<uint8_t> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            pixels.insert(pixels.end(), {uint8_t(x * 7), uint8_t(y * 5), uint8_t((x ^ y) * 3)});
    }
    return pixels;
}

std::string PngClaimingSize(uint32_t width, uint32_t height) {
    std::string out("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    PutBigEndian32(header, width);
    PutBigEndian32(header, height);
    // Bit depth 8, colour type 6 (RGBA), then zero for the compression, filter and interlace
    // methods.
    header += std::string("\x08\x06\x00\x00\x00", 5);
    PutChunk(out, "IHDR", header);
    // One compressed row of zeros: far less than the header promises.
    std::string row(1 + 4 * 16, '\0');
    // compressBound gives room for compress's worst case on these 65 bytes. packedSize comes back
    // as the real length, and the buffer is trimmed to it.
    uLongf packedSize = compressBound(static_cast<uLong>(row.size()));
    std::string packed(packedSize, '\0');
    compress(reinterpret_cast<Bytef*>(&packed[0]), &packedSize, reinterpret_cast<const Bytef*>(row.data()),
             static_cast<uLong>(row.size()));
    packed.resize(packedSize);
    PutChunk(out, "IDAT", packed);
    PutChunk(out, "IEND", "");
    return out;
}

std::string PngWithImageData(uint32_t width, uint32_t height, uint8_t colourType, uint8_t interlace,
                             const std::string& zlibData) {
    std::string out("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    PutBigEndian32(header, width);
    PutBigEndian32(header, height);
    header += static_cast<char>(8);
    header += static_cast<char>(colourType);
    header += std::string("\x00\x00", 2);
    header += static_cast<char>(interlace);
    PutChunk(out, "IHDR", header);
    PutChunk(out, "IDAT", zlibData);
    PutChunk(out, "IEND", "");
    return out;
}

// Compresses one mebibyte of zeros once, then copies that block once per mebibyte between a
// hand-written zlib header and trailer, so the full data is never held in memory.
std::string ZlibZeros(uint64_t mebibytes) {
    const std::string zeros(1 << 20, '\0');
    z_stream stream{};
    // Negative window bits give raw deflate with no wrapper, because the wrapper is written here
    // around the repeated blocks.
    deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    std::string block(compressBound(static_cast<uLong>(zeros.size())) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    stream.avail_in = static_cast<uInt>(zeros.size());
    stream.next_out = reinterpret_cast<Bytef*>(&block[0]);
    stream.avail_out = static_cast<uInt>(block.size());
    // A full flush ends the block on a byte and forgets the history, so the
    // block can follow itself.
    deflate(&stream, Z_FULL_FLUSH);
    block.resize(block.size() - stream.avail_out);
    std::string last(64, '\0');
    stream.next_out = reinterpret_cast<Bytef*>(&last[0]);
    stream.avail_out = static_cast<uInt>(last.size());
    deflate(&stream, Z_FINISH);
    last.resize(last.size() - stream.avail_out);
    deflateEnd(&stream);

    // A zlib header for deflate with a 32K window; as the format requires, 0x78DA is a multiple of
    // 31.
    std::string out("\x78\xDA", 2);
    // The Adler-32 runs over the uncompressed zeros once per copied block, so the trailer matches
    // what a decoder produces.
    uLong adler = adler32(0, nullptr, 0);
    for (uint64_t i = 0; i < mebibytes; ++i) {
        out += block;
        adler = adler32(adler, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size()));
    }
    out += last;
    PutBigEndian32(out, static_cast<uint32_t>(adler));
    return out;
}

std::string EncodeGif(uint16_t screenWidth, uint16_t screenHeight, const std::vector<GifFrame>& frames) {
    auto put16 = [](std::string& out, uint16_t value) {
        out.push_back(static_cast<char>(value & 0xFF));
        out.push_back(static_cast<char>(value >> 8));
    };
    std::string out = "GIF89a";
    put16(out, screenWidth);
    put16(out, screenHeight);
    // A global table of two colours: red and white.
    out += std::string("\x80\x00\x00\xFF\x00\x00\xFF\xFF\xFF", 9);
    for (const GifFrame& frame : frames) {
        out += '\x2C';
        put16(out, frame.x);
        put16(out, frame.y);
        put16(out, frame.width);
        put16(out, frame.height);
        out += '\x00';
        // Codes of 3 bits: a clear code before every two pixels of colour 0
        // keeps the table from growing, then the end code.
        out += '\x02';
        std::string codes;
        uint32_t bits = 0;
        int count = 0;
        // Packs 3-bit codes least significant bit first. After codes 4 and 0, six bits are
        // pending; the next 4 completes the byte 0x04 and leaves one bit.
        auto emit = [&](uint32_t code) {
            bits |= code << count;
            count += 3;
            while (count >= 8) {
                codes.push_back(static_cast<char>(bits & 0xFF));
                bits >>= 8;
                count -= 8;
            }
        };
        const int pixels = frame.width * frame.height;
        for (int i = 0; i < pixels; ++i) {
            // A minimum code size of 2 makes 4 the clear code and 5 the end code.
            if (i % 2 == 0)
                emit(4);
            emit(0);
        }
        emit(5);
        if (count > 0)
            codes.push_back(static_cast<char>(bits & 0xFF));
        // Data goes out in sub-blocks of at most 255 bytes, each led by its length: 600 bytes
        // become 255, 255 and 90, then a zero-length block ends the image.
        for (size_t at = 0; at < codes.size(); at += 255) {
            const size_t length = std::min<size_t>(255, codes.size() - at);
            out.push_back(static_cast<char>(length));
            out += codes.substr(at, length);
        }
        out += '\x00';
    }
    out += '\x3B';
    return out;
}

// Patches the first SOF0 or SOF2 segment of a real 8x8 JPEG. After FF Cn come two length bytes and
// a precision byte, then height and width, both big-endian. Without such a segment the JPEG is
// returned unchanged.
std::string JpegClaimingSize(uint16_t width, uint16_t height) {
    std::string jpeg = EncodeJpeg(8, 8, GradientRgb(8, 8));
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        unsigned char marker = static_cast<unsigned char>(jpeg[i + 1]);
        if (static_cast<unsigned char>(jpeg[i]) == 0xFF && (marker == 0xC0 || marker == 0xC2)) {
            jpeg[i + 5] = static_cast<char>(height >> 8);
            jpeg[i + 6] = static_cast<char>(height & 0xFF);
            jpeg[i + 7] = static_cast<char>(width >> 8);
            jpeg[i + 8] = static_cast<char>(width & 0xFF);
            break;
        }
    }
    return jpeg;
}

// Reads four bytes at x, y from the DIB section's memory using its row stride. x and y must lie
// inside the bitmap; a non-DIB bitmap, or one without bits, gives 0xDEADBEEF.
uint32_t PixelAt(HBITMAP bitmap, int x, int y) {
    DIBSECTION section{};
    if (GetObjectW(bitmap, sizeof(section), &section) != sizeof(section) || section.dsBm.bmBits == nullptr)
        return 0xDEADBEEF;
    const uint8_t* row =
        static_cast<const uint8_t*>(section.dsBm.bmBits) + size_t(y) * section.dsBm.bmWidthBytes;
    uint32_t value = 0;
    std::memcpy(&value, row + size_t(x) * 4, sizeof(value));
    return value;
}

HBITMAP MakeBitmap(int width, int height, const std::function<uint32_t(int x, int y)>& pixel) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // Negative height makes the DIB top-down, so pixel(x, y) lands at y*width+x; 32-bit rows need
    // no padding.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr)
        return nullptr;
    uint32_t* pixels = static_cast<uint32_t*>(bits);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[y * width + x] = pixel(x, y);
    return bitmap;
}

// The bitmap sits in a memory DC, so GDI drawing and bits_ see the same pixels. old_ keeps the
// DC's previous object so it can be restored.
Canvas::Canvas(int width, int height, uint32_t fill) : width_(width), height_(height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bits_ = static_cast<uint32_t*>(bits);
    dc_ = CreateCompatibleDC(nullptr);
    old_ = SelectObject(dc_, bitmap_);
    Fill(fill);
}

Canvas::~Canvas() {
    SelectObject(dc_, old_);
    DeleteDC(dc_);
    DeleteObject(bitmap_);
}

void Canvas::Fill(uint32_t value) {
    GdiFlush();
    for (int i = 0; i < width_ * height_; ++i)
        bits_[i] = value;
}

void Canvas::Set(int x, int y, uint32_t value) {
    GdiFlush();
    bits_[y * width_ + x] = value;
}

uint32_t Canvas::At(int x, int y) const {
    GdiFlush();
    return bits_[y * width_ + x];
}

int Canvas::CountOtherThan(uint32_t value) const {
    return CountOtherThan(value, RECT{0, 0, width_, height_});
}

// The area is half-open and must lie inside the canvas: on a 4x4 canvas, RECT{1,1,3,3} checks four
// pixels.
int Canvas::CountOtherThan(uint32_t value, const RECT& area) const {
    GdiFlush();
    int count = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            count += bits_[y * width_ + x] != value ? 1 : 0;
    return count;
}

} // namespace image_test
