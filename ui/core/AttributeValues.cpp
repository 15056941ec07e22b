/*
 * Turns the text of a layout attribute into ints, lists of ints or doubles, an ARGB colour or a
 * flag, without reading past the text's terminator. Every number is clamped to
 * ±kMaxAttributeNumber, or dropped to 0 if it is a double outside that range. List readers zero
 * each output slot first, so callers may rely on every slot being set.
 */
#include "AttributeValues.h"

#include <cwchar>
#include <cwctype>

namespace SkinUI {

namespace {

// Keeps a parsed long within ±kMaxAttributeNumber, so the int narrowing in ParseAttributeInt
// cannot overflow. For example, 2000000 becomes 1000000.
long Clamp(long value) {
    if (value > kMaxAttributeNumber)
        return kMaxAttributeNumber;
    if (value < -kMaxAttributeNumber)
        return -kMaxAttributeNumber;
    return value;
}

} // namespace

int ParseAttributeInt(const wchar_t* value) {
    if (value == nullptr)
        return 0;
    // wcstol skips leading blanks, takes a sign and returns 0 when no digit follows, so "abc"
    // reads as 0 and " -7px" reads as -7.
    return static_cast<int>(Clamp(std::wcstol(value, nullptr, 10)));
}

// For "1,2,,4" with count 4, the slots are 1 and 2, then 0 (no digits, so end stays at p), then 4,
// and the return is 3. Any single character separates, so "1 2" and "1x2" read alike. Once the
// text runs out, the remaining slots stay 0.
int ParseAttributeInts(const wchar_t* value, long* out, int count) {
    int found = 0;
    const wchar_t* p = value != nullptr ? value : L"";
    for (int i = 0; i < count; ++i) {
        out[i] = 0;
        if (*p == L'\0')
            continue;
        wchar_t* end = nullptr;
        long number = std::wcstol(p, &end, 10);
        if (end != p)
            ++found;
        out[i] = Clamp(number);
        p = end;
        // One separator, but never the terminator.
        if (*p != L'\0')
            ++p;
    }
    return found;
}

// A number that parses but is out of range, such as "1e9", is still counted in found but is stored
// as 0.
int ParseAttributeDoubles(const wchar_t* value, double* out, int count) {
    int found = 0;
    const wchar_t* p = value != nullptr ? value : L"";
    for (int i = 0; i < count; ++i) {
        out[i] = 0;
        if (*p == L'\0')
            continue;
        wchar_t* end = nullptr;
        double number = std::wcstod(p, &end);
        if (end != p)
            ++found;
        // NaN and infinities would poison the float placement.
        if (number == number && number < kMaxAttributeNumber && number > -kMaxAttributeNumber)
            out[i] = number;
        p = end;
        if (*p != L'\0')
            ++p;
    }
    return found;
}

// With "#FF0000FF" the digits shift in four bits at a time, giving 0xFF0000FF. When this returns
// false, color is left untouched.
bool ParseAttributeColor(const wchar_t* value, bool skipBlanks, DWORD& color) {
    if (value == nullptr)
        return false;
    const wchar_t* p = value;
    if (skipBlanks) {
        // Only codes 1 to 32 count as blanks. The terminator, code 0, ends the skip.
        while (*p > L'\0' && *p <= L' ')
            ++p;
    }
    if (*p == L'#')
        ++p;
    // wcstoul would skip blanks and take a sign on its own.
    if (!std::iswxdigit(*p))
        return false;
    DWORD result = 0;
    for (; std::iswxdigit(*p); ++p) {
        unsigned digit = (*p >= L'0' && *p <= L'9') ? *p - L'0' : (std::towlower(*p) - L'a' + 10);
        result = (result << 4) | digit;
    }
    color = result;
    return true;
}

bool ParseAttributeBool(const wchar_t* value) {
    return value != nullptr && _wcsicmp(value, L"true") == 0;
}

bool HasComma(const wchar_t* value) {
    return value != nullptr && std::wcschr(value, L',') != nullptr;
}

} // namespace SkinUI
