/*
 * Checks that FindDibBits and FirstDroppedFile read only inside the block they are handed. Helpers
 * build a BITMAPINFOHEADER, BITMAPCOREHEADER or DROPFILES header followed by a tail. Each test
 * walks a table of rows and names each one with SCOPED_TRACE, so a failure shows which row broke.
 */
#include "DropData.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using SkinUI::FindDibBits;
using SkinUI::FirstDroppedFile;

namespace {

// The tail is zero-filled and biSizeImage stays zero, so where the bits start and how long they
// are depend on the header fields alone.
std::vector<BYTE> InfoDib(LONG width, LONG height, WORD bits, DWORD compression, DWORD used, size_t tail) {
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof(header);
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = bits;
    header.biCompression = compression;
    header.biClrUsed = used;
    std::vector<BYTE> dib(sizeof(header) + tail);
    std::memcpy(dib.data(), &header, sizeof(header));
    return dib;
}

std::vector<BYTE> CoreDib(WORD width, WORD height, WORD bits, size_t tail) {
    BITMAPCOREHEADER header = {};
    header.bcSize = sizeof(header);
    header.bcWidth = width;
    header.bcHeight = height;
    header.bcPlanes = 1;
    header.bcBitCount = bits;
    std::vector<BYTE> dib(sizeof(header) + tail);
    std::memcpy(dib.data(), &header, sizeof(header));
    return dib;
}

std::vector<BYTE> DropBlock(const std::wstring& names, bool wide, bool terminated = true) {
    DROPFILES header = {};
    // Setting pFiles to the header size puts the names right after DROPFILES.
    header.pFiles = sizeof(header);
    header.fWide = wide;
    std::vector<BYTE> block(sizeof(header));
    std::memcpy(block.data(), &header, sizeof(header));
    if (wide) {
        std::wstring list = names;
        // Two wide NULs end the last name and then the list.
        if (terminated)
            list.append(2, L'\0');
        const BYTE* bytes = reinterpret_cast<const BYTE*>(list.data());
        block.insert(block.end(), bytes, bytes + list.size() * sizeof(wchar_t));
    } else {
        for (wchar_t c : names)
            block.push_back(static_cast<BYTE>(c));
        if (terminated)
            block.insert(block.end(), 2, 0);
    }
    return block;
}

} // namespace

TEST(DropData, DibBitsAreFoundOnlyInsideTheBlock) {
    const size_t info = sizeof(BITMAPINFOHEADER);
    const size_t core = sizeof(BITMAPCOREHEADER);
    struct Row {
        const char* name;
        std::vector<BYTE> dib;
        bool found;
        size_t offset;
    };
    // Each expected offset is the header plus its colour table. The bits are rows padded to 4
    // bytes, times the height. Three colours take 12 bytes, and BI_BITFIELDS adds three 4-byte
    // masks. Three 24-bit pixels are 9 bytes padded to 12, and two rows make 24, so a 23-byte tail
    // is one byte short. The core header's two colours are 3-byte triples, 6 bytes in all. A
    // 1024-byte table cannot fit in a 100-byte tail.
    const Row rows[] = {
        // 4x2 at 8 bits: rows of 4 bytes after a full 256-colour table.
        {"8 bits, full table", InfoDib(4, 2, 8, BI_RGB, 0, 1024 + 8), true, info + 1024},
        {"8 bits, 3 colours used", InfoDib(4, 2, 8, BI_RGB, 3, 12 + 8), true, info + 12},
        {"16 bits with masks", InfoDib(2, 2, 16, BI_BITFIELDS, 0, 12 + 8), true, info + 12},
        {"24 bits top-down", InfoDib(3, -2, 24, BI_RGB, 0, 24), true, info},
        {"1 bit core header", CoreDib(8, 1, 1, 6 + 4), true, core + 6},
        {"bits one byte short", InfoDib(3, 2, 24, BI_RGB, 0, 23), false, 0},
        {"table past the end", InfoDib(4, 2, 8, BI_RGB, 0, 100), false, 0},
        {"colours used beyond reason", InfoDib(4, 2, 8, BI_RGB, 0x40000000, 64), false, 0},
        {"huge height", InfoDib(4, 0x7fffffff, 32, BI_RGB, 0, 64), false, 0},
        {"unknown header size", std::vector<BYTE>{20, 0, 0, 0, 0, 0, 0, 0}, false, 0},
        {"block shorter than the header", std::vector<BYTE>{40, 0, 0, 0}, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SIZE_T offset = 0;
        // The offset is compared only for rows that are expected to succeed.
        EXPECT_EQ(FindDibBits(row.dib.data(), row.dib.size(), &offset), row.found);
        if (row.found) {
            EXPECT_EQ(offset, row.offset);
        }
    }
}

TEST(DropData, DroppedFileNamesAreBoundedAndTerminatedInsideTheBlock) {
    // Names of 259 and 260 characters sit on each side of the limit of 259 passed below: the first
    // comes back whole and the second gives an empty string.
    const std::wstring name259(259, L'a');
    const std::wstring name260(260, L'a');
    struct Row {
        const char* name;
        std::vector<BYTE> block;
        std::wstring expected;
    };
    const Row rows[] = {
        {"wide, first of two", DropBlock(std::wstring(L"C:\\a.bmp") + L'\0' + L"C:\\b.bmp", true),
         L"C:\\a.bmp"},
        {"ansi", DropBlock(L"C:\\pic.bmp", false), L"C:\\pic.bmp"},
        {"259 characters", DropBlock(name259, true), name259},
        {"260 characters", DropBlock(name260, true), L""},
        {"unterminated wide", DropBlock(L"C:\\a.bmp", true, false), L""},
        {"unterminated ansi", DropBlock(L"C:\\a.bmp", false, false), L""},
        {"no file", DropBlock(L"", true), L""},
    };
    // The unterminated rows lack both NULs, so reading on to a terminator would run past the end
    // of the block.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FirstDroppedFile(row.block.data(), row.block.size(), 259), row.expected);
    }

    std::vector<BYTE> pastEnd = DropBlock(L"C:\\a.bmp", true);
    DROPFILES header;
    std::memcpy(&header, pastEnd.data(), sizeof(header));
    // Moving pFiles to the block size leaves no name bytes after the offset, while the header
    // itself is still whole.
    header.pFiles = static_cast<DWORD>(pastEnd.size());
    std::memcpy(pastEnd.data(), &header, sizeof(header));
    EXPECT_EQ(FirstDroppedFile(pastEnd.data(), pastEnd.size(), 259), L"") << "names offset at the end";
    // The same block is handed over one byte shorter than DROPFILES, so not even the header can be
    // read.
    EXPECT_EQ(FirstDroppedFile(pastEnd.data(), sizeof(DROPFILES) - 1, 259), L"")
        << "block shorter than DROPFILES";
}
