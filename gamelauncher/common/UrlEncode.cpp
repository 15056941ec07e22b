/*
 * Percent-encodes text for libcurl requests in two strengths. Encode escapes everything except
 * unreserved characters, which suits single values. UrlEncodeUtf8 escapes only bytes outside
 * printable ASCII, so separators and existing escapes in a whole URL survive. UrlEncodeAnsi
 * converts ANSI text to UTF-8 first.
 */
#include "UrlEncode.h"

#include "TextUtils.h"

#include <windows.h>

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

// High nibble first, e.g. byte 0x20 becomes "%20".
void AppendPercentByte(std::string& out, unsigned char byte) {
    out += '%';
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0F];
}

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Measures first, then converts with the ANSI code page; an empty or unconvertible text gives an
// empty string.
std::wstring AnsiToWide(const char* text) {
    int length = static_cast<int>(std::char_traits<char>::length(text));
    if (length == 0)
        return std::wstring();
    int needed = MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
    if (needed <= 0)
        return std::wstring();
    std::wstring wide(static_cast<size_t>(needed), L'\0');
    int written = MultiByteToWideChar(CP_ACP, 0, text, length, &wide[0], needed);
    wide.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return wide;
}

} // namespace

std::string CURLEncode::Encode(const std::string& text) const {
    std::string encoded;
    // Worst case every byte becomes three characters.
    encoded.reserve(text.size() * 3);
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (IsUnreserved(byte))
            encoded += c;
        else
            AppendPercentByte(encoded, byte);
    }
    return encoded;
}

std::string UrlEncodeAnsi(const char* ansiText) {
    if (ansiText == nullptr)
        return std::string();
    return UrlEncodeUtf8(WideToUtf8(AnsiToWide(ansiText)));
}

std::string UrlEncodeUtf8(const std::string& utf8) {
    std::string encoded;
    encoded.reserve(utf8.size() * 3);
    for (char c : utf8) {
        unsigned char byte = static_cast<unsigned char>(c);
        // Space, control bytes and every byte of a multibyte UTF-8 sequence are escaped; '%' is
        // kept, so an already encoded URL is not encoded twice.
        if (byte >= 0x21 && byte <= 0x7E)
            encoded += c;
        else
            AppendPercentByte(encoded, byte);
    }
    return encoded;
}
