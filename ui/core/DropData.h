#pragma once

#include <windows.h>

#include <string>

namespace SkinUI {

// Readers of dropped data that trust nothing the drag source wrote: every
// offset and length is checked against the size of the memory block.

// Offset of the pixel bits of a packed DIB (header, colour table, bits) that
// holds size bytes; false when the header, the table or the bits do not fit.
bool FindDibBits(const void* dib, SIZE_T size, SIZE_T* bitsOffset);

// The first file name of a CF_HDROP block of size bytes (DROPFILES, then the
// names); empty when there is none, when it is not terminated inside the
// block, or when it is longer than maxLength characters (a cut name would
// name another file).
std::wstring FirstDroppedFile(const void* drop, SIZE_T size, size_t maxLength);

} // namespace SkinUI
