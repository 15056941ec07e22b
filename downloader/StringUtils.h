#pragma once

#include <string>

namespace DOWNLOADER {

// UTF-8 to UTF-16 for file-system calls; empty when the text is not UTF-8.
std::wstring utf8ToUtf16(const std::string& text);

// A to Z become a to z; every other byte stays.
char toLowerChar(char c);
std::string toLowerAscii(const std::string& text);

} // namespace DOWNLOADER
