#pragma once

#include <cstddef>
#include <string>

// SHA-256 of the text's bytes in standard Base64 without line breaks
// (always 44 characters).
std::string Sha256Base64(const std::string& text);

// One 16-byte cipher block as 32 uppercase hex digits, high nibble first.
std::string BlockToHex(const unsigned char* block);

// Fills count bytes from 2 x count uppercase hex digits, high nibble first.
// A pair whose first character is not a digit gives 0; a pair whose second
// is not gives the first digit's value. Characters past the end of the text
// count as not digits.
void HexToBytes(const std::string& hex, unsigned char* bytes, size_t count);
