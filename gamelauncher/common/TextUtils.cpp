/*
 * Converts text between UTF-8, UTF-16 and the active ANSI code page through MultiByteToWideChar
 * and WideCharToMultiByte, and offers ASCII-only case changes, repeated replacement and
 * printf-style wide formatting. Both conversion helpers measure first, convert into a buffer of
 * exactly that size, and turn any failure into an empty result.
 */
#include "TextUtils.h"

#include <windows.h>

#include <cstdarg>
#include <cwchar>
#include <vector>

namespace {

std::wstring MultiByteToWide(UINT codePage, const std::string& text) {
    // The length runs to the first NUL rather than text.size(), so an embedded NUL ends the input,
    // and the explicit length keeps the terminator out of the result.
    int length = static_cast<int>(std::char_traits<char>::length(text.c_str()));
    if (length == 0)
        return std::wstring();
    int needed = MultiByteToWideChar(codePage, 0, text.c_str(), length, nullptr, 0);
    if (needed <= 0)
        return std::wstring();
    std::wstring result(static_cast<size_t>(needed), L'\0');
    int written = MultiByteToWideChar(codePage, 0, text.c_str(), length, &result[0], needed);
    // A failed second call gives empty rather than a buffer of zeros.
    result.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return result;
}

std::string WideToMultiByte(UINT codePage, const std::wstring& text) {
    int length = static_cast<int>(std::char_traits<wchar_t>::length(text.c_str()));
    if (length == 0)
        return std::string();
    int needed = WideCharToMultiByte(codePage, 0, text.c_str(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        return std::string();
    std::string result(static_cast<size_t>(needed), '\0');
    int written =
        WideCharToMultiByte(codePage, 0, text.c_str(), length, &result[0], needed, nullptr, nullptr);
    result.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return result;
}

} // namespace

std::wstring Utf8ToWide(const std::string& utf8) {
    return MultiByteToWide(CP_UTF8, utf8);
}

std::string WideToUtf8(const std::wstring& wide) {
    return WideToMultiByte(CP_UTF8, wide);
}

std::string WideToAnsi(const std::wstring& wide) {
    return WideToMultiByte(CP_ACP, wide);
}

std::string Utf8ToAnsi(const std::string& utf8) {
    std::wstring wide = Utf8ToWide(utf8);
    // An empty wide text, from empty input or a failed conversion, gives an empty result without a
    // second conversion.
    if (wide.empty())
        return std::string();
    return WideToAnsi(wide);
}

const std::string& WideToUtf8Cached(const std::wstring& wide) {
    // One string per thread, overwritten on each call from that thread.
    thread_local std::string cached;
    cached = WideToUtf8(wide);
    return cached;
}

void ToLowerInPlace(std::string& text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
}

void ToUpperInPlace(std::string& text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
}

std::wstring ReplaceAll(const std::wstring& text, const std::wstring& search,
                        const std::wstring& replacement) {
    std::wstring result = text;
    if (search.empty())
        return result;
    size_t pos = 0;
    // Resuming after the inserted text means a replacement that contains the search text is never
    // matched again: replacing "a" with "aa" in "aa" gives "aaaa" and stops.
    while ((pos = result.find(search, pos)) != std::wstring::npos) {
        result.replace(pos, search.size(), replacement);
        pos += replacement.size();
    }
    return result;
}

std::wstring FormatWide(const wchar_t* format, ...) {
    if (format == nullptr)
        return std::wstring();

    va_list args;
    va_start(args, format);
    va_list measureArgs;
    // The measuring pass uses a copy because a va_list is consumed by one pass, and args is still
    // needed for the real write.
    va_copy(measureArgs, args);
    int length = _vscwprintf(format, measureArgs);
    va_end(measureArgs);

    std::wstring result;
    if (length > 0) {
        // One more for the terminating zero that _vsnwprintf writes when it fits.
        std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1);
        int written = _vsnwprintf(buffer.data(), buffer.size(), format, args);
        // The result takes the measured length, without the zero; a zero or negative measure, or a
        // failed write, gives empty.
        if (written >= 0)
            result.assign(buffer.data(), static_cast<size_t>(length));
    }
    va_end(args);
    return result;
}
