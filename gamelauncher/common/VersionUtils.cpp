/*
 * Reads a file's fixed version block through the Windows version API and formats its four 16-bit
 * parts as dotted text. It also compares two dotted version strings part by part, as numbers.
 */
#include "VersionUtils.h"

#include "TextUtils.h"

#include <windows.h>

#include <cwchar>
#include <vector>

namespace {

// Cuts the part before the first "." off the text, with the dot, and returns
// its value as wcstol reads it.
long TakeVersionPart(std::wstring& text) {
    // With no dot, npos makes substr take the whole rest and erase empty the text, so the last
    // part ends the loop in IsVersionLower.
    size_t dot = text.find(L'.');
    std::wstring part = text.substr(0, dot);
    text.erase(0, dot == std::wstring::npos ? text.size() : dot + 1);
    return std::wcstol(part.c_str(), nullptr, 10);
}

} // namespace

std::wstring GetFileVersionString(const std::wstring& path) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0)
        return std::wstring();
    std::vector<BYTE> data(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data()))
        return std::wstring();
    VS_FIXEDFILEINFO* info = nullptr;
    UINT infoSize = 0;
    if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &infoSize) || info == nullptr ||
        infoSize < sizeof(VS_FIXEDFILEINFO))
        return std::wstring();
    return FormatWide(L"%d.%d.%d.%d", HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS),
                      HIWORD(info->dwFileVersionLS), LOWORD(info->dwFileVersionLS));
}

std::wstring GetOsVersion() {
    return GetFileVersionString(L"kernel32.dll");
}

bool IsVersionLower(const std::wstring& a, const std::wstring& b) {
    // An empty a counts as lower than any version, even an empty b.
    if (a.empty())
        return true;
    if (b.empty())
        return false;
    std::wstring restA = a;
    std::wstring restB = b;
    while (!restA.empty() && !restB.empty()) {
        long partA = TakeVersionPart(restA);
        long partB = TakeVersionPart(restB);
        // A part that reads as negative, such as "-1", makes neither string lower.
        if (partA < 0 || partB < 0)
            return false;
        if (partA != partB)
            return partA < partB;
    }
    return false;
}
