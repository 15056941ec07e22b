#pragma once

#include <string>

// Percent-encoding of a value: unreserved characters (A-Z a-z 0-9 - . _ ~)
// stay, every other byte becomes %XX.
class CURLEncode {
public:
    virtual ~CURLEncode() = default;
    std::string Encode(const std::string& text) const;
};

// Converts an ANSI text to UTF-8 and encodes it so that a whole URL stays
// usable: bytes 0x21-0x7E pass through, everything else becomes %XX.
std::string UrlEncodeAnsi(const char* ansiText);
// The same encoding of a UTF-8 address, without the trip through the ANSI
// code page, which loses every character outside it.
std::string UrlEncodeUtf8(const std::string& utf8);
