#pragma once

#include <windows.h>

namespace SkinUI {

// Readers for the value texts of layout attributes. None reads past the end
// of the text, and numbers are held within kMaxAttributeNumber so a huge
// value cannot overflow the arithmetic of the layouts.
constexpr long kMaxAttributeNumber = 1000000;

// The leading decimal number with an optional sign; 0 without digits.
int ParseAttributeInt(const wchar_t* value);
// Numbers separated by exactly one character; missing numbers read as 0.
// Returns how many numbers the text held.
int ParseAttributeInts(const wchar_t* value, long* out, int count);
int ParseAttributeDoubles(const wchar_t* value, double* out, int count);
// Optional blanks (codes 1 to 32) when skipBlanks, then one optional "#",
// then hexadecimal ARGB. False when no hexadecimal digit stands there.
bool ParseAttributeColor(const wchar_t* value, bool skipBlanks, DWORD& color);
// "true" ignoring case.
bool ParseAttributeBool(const wchar_t* value);
bool HasComma(const wchar_t* value);

} // namespace SkinUI
