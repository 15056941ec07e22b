/*
 * Text helpers for file-system calls: UTF-8 to UTF-16 through the Windows API, and lowercasing
 * that touches ASCII letters only.
 */
#include "StringUtils.h"

#include <windows.h>

namespace DOWNLOADER {

std::wstring utf8ToUtf16(const std::string& text) {
    if (text.empty())
        return std::wstring();
    // Invalid bytes fail the conversion rather than naming a different file.
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                     static_cast<int>(text.size()), nullptr, 0);
    // The first call only measures; zero or less means invalid input or an error, and the answer
    // is an empty string.
    if (length <= 0)
        return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                            &wide[0], length) != length)
        return std::wstring();
    return wide;
}

char toLowerChar(char c) {
    // Only A to Z change, so the bytes of multi-byte UTF-8 sequences pass through untouched.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string toLowerAscii(const std::string& text) {
    std::string lower = text;
    for (char& c : lower)
        c = toLowerChar(c);
    return lower;
}

} // namespace DOWNLOADER
