/*
 * Reads packed DIBs and CF_HDROP blocks taken from dropped data. Each header is copied out with
 * memcpy, so an unaligned block is never read through a cast pointer. Every offset and size
 * derived from the headers is checked against the block's size before use. FindDibBits adds up
 * header, colour table and bits; FirstDroppedFile returns the first name, either wide or converted
 * from the ANSI code page.
 */
#include "DropData.h"

#include <shlobj.h>

#include <cstdlib>
#include <cstring>

namespace SkinUI {

namespace {

// Colour-table entries of a header that declares bitCount bits per pixel and
// used colours (0: the full table for up to 8 bits).
SIZE_T ColourCount(WORD bitCount, DWORD used) {
    // A non-zero used count replaces the full table for any bit depth.
    if (used != 0)
        return used;
    if (bitCount == 1 || bitCount == 4 || bitCount == 8)
        return SIZE_T(1) << bitCount;
    return 0;
}

// 64-bit so that a forged width or height cannot wrap the product on i686.
unsigned long long StrideBytes(LONG width, WORD bitCount) {
    // Rows are padded to whole DWORDs. Example: width 3 at 24 bits gives (72 + 31) / 32 = 3
    // DWORDs, 12 bytes.
    return ((static_cast<unsigned long long>(width) * bitCount + 31) / 32) * 4;
}

} // namespace

bool FindDibBits(const void* dib, SIZE_T size, SIZE_T* bitsOffset) {
    if (dib == nullptr || size < sizeof(DWORD))
        return false;
    DWORD headerSize;
    std::memcpy(&headerSize, dib, sizeof(headerSize));
    unsigned long long offset;
    unsigned long long bitsSize;
    // A core header carries no used count, so its table is always full, made of RGBTRIPLEs.
    if (headerSize == sizeof(BITMAPCOREHEADER)) {
        if (size < sizeof(BITMAPCOREHEADER))
            return false;
        BITMAPCOREHEADER header;
        std::memcpy(&header, dib, sizeof(header));
        offset = headerSize + ColourCount(header.bcBitCount, 0) * sizeof(RGBTRIPLE);
        bitsSize = StrideBytes(header.bcWidth, header.bcBitCount) * header.bcHeight;
    } else if (headerSize >= sizeof(BITMAPINFOHEADER)) {
        if (size < headerSize)
            return false;
        BITMAPINFOHEADER header;
        std::memcpy(&header, dib, sizeof(header));
        // Capping the used count bounds the table size. A non-positive width or a zero height is
        // refused.
        if (header.biWidth <= 0 || header.biHeight == 0 || header.biClrUsed > 256 * 256)
            return false;
        offset = headerSize + ColourCount(header.biBitCount, header.biClrUsed) * sizeof(RGBQUAD);
        // BI_BITFIELDS puts three colour masks after the header.
        if (header.biCompression == BI_BITFIELDS)
            offset += 3 * sizeof(DWORD);
        // A negative height marks top-down rows; the row count is its absolute value.
        unsigned long long rows = std::llabs(static_cast<long long>(header.biHeight));
        if (header.biCompression == BI_RGB || header.biCompression == BI_BITFIELDS)
            bitsSize = StrideBytes(header.biWidth, header.biBitCount) * static_cast<unsigned long long>(rows);
        else
            bitsSize = header.biSizeImage;
    } else {
        return false;
    }
    // Comparing against size - offset, after checking offset <= size, cannot overflow the way
    // offset + bitsSize could.
    if (offset > size || bitsSize == 0 || bitsSize > size - offset)
        return false;
    *bitsOffset = static_cast<SIZE_T>(offset);
    return true;
}

std::wstring FirstDroppedFile(const void* drop, SIZE_T size, size_t maxLength) {
    if (drop == nullptr || size < sizeof(DROPFILES))
        return std::wstring();
    DROPFILES header;
    std::memcpy(&header, drop, sizeof(header));
    // The names must start after the header and inside the block.
    if (header.pFiles < sizeof(DROPFILES) || header.pFiles >= size)
        return std::wstring();
    const char* names = static_cast<const char*>(drop) + header.pFiles;
    SIZE_T available = size - header.pFiles;
    if (header.fWide) {
        size_t count = available / sizeof(wchar_t);
        for (size_t i = 0; i < count; ++i) {
            wchar_t c;
            // Characters are copied one at a time because the names may sit at an odd offset.
            std::memcpy(&c, names + i * sizeof(wchar_t), sizeof(c));
            if (c == L'\0') {
                // A terminator at index 0 means the list is empty.
                if (i == 0 || i > maxLength)
                    return std::wstring();
                std::wstring name(i, L'\0');
                std::memcpy(&name[0], names, i * sizeof(wchar_t));
                return name;
            }
        }
        return std::wstring();
    }
    const void* end = std::memchr(names, '\0', available);
    if (end == nullptr)
        return std::wstring();
    int bytes = static_cast<int>(static_cast<const char*>(end) - names);
    if (bytes == 0)
        return std::wstring();
    // The first call measures the converted length, and the second converts into a string of
    // exactly that length.
    int length = MultiByteToWideChar(CP_ACP, 0, names, bytes, nullptr, 0);
    if (length <= 0 || static_cast<size_t>(length) > maxLength)
        return std::wstring();
    std::wstring name(length, L'\0');
    MultiByteToWideChar(CP_ACP, 0, names, bytes, &name[0], length);
    return name;
}

} // namespace SkinUI
