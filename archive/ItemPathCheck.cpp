/*
 * Decides whether an archive item's path may be joined under the output folder. It rejects an
 * empty path, a leading separator and any colon, then checks each component between separators. A
 * component is refused if it is made only of dots and spaces or names a reserved device.
 */
#include "ItemPathCheck.h"

#include "FileSystemHelpers.h"

#include <cwctype>

namespace {

bool IsOnlyDotsAndSpaces(const std::wstring& component) {
    return component.find_first_not_of(L". ") == std::wstring::npos;
}

// Windows opens a device for these names whatever extension follows, so
// "nul.txt" is as dangerous as "NUL".
bool IsReservedDeviceName(const std::wstring& component) {
    // Example: "nul .txt" cuts to "nul ", trims to "nul" and uppercases to "NUL", a match; "COM10"
    // fails the length-4 test below.
    std::wstring base = component.substr(0, component.find(L'.'));
    size_t end = base.find_last_not_of(L' ');
    base = end == std::wstring::npos ? std::wstring() : base.substr(0, end + 1);
    for (wchar_t& c : base)
        c = static_cast<wchar_t>(std::towupper(c));

    static const wchar_t* const kNames[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (const wchar_t* name : kNames) {
        if (base == name)
            return true;
    }
    if (base.size() == 4 && (base.compare(0, 3, L"COM") == 0 || base.compare(0, 3, L"LPT") == 0)) {
        wchar_t digit = base[3];
        // Superscript one, two and three count as digits here too.
        return (digit >= L'0' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' ||
               digit == L'\u00B3';
    }
    return false;
}

} // namespace

bool IsSafeItemPath(const std::wstring& itemPath) {
    if (itemPath.empty() || IsPathSeparator(itemPath[0]))
        return false;
    if (itemPath.find(L':') != std::wstring::npos)
        return false;
    size_t pos = 0;
    while (pos <= itemPath.size()) {
        size_t end = itemPath.find_first_of(L"\\/", pos);
        std::wstring component =
            itemPath.substr(pos, end == std::wstring::npos ? std::wstring::npos : end - pos);
        // Empty components from doubled or trailing separators pass, so "a\\b" and "a\" are
        // accepted while "a\..\b" is not.
        if (!component.empty() && (IsOnlyDotsAndSpaces(component) || IsReservedDeviceName(component)))
            return false;
        if (end == std::wstring::npos)
            break;
        pos = end + 1;
    }
    return true;
}
