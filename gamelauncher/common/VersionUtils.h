#pragma once

#include <string>

// "major.minor.build.revision" of the file's version resource; empty when it
// has none.
std::wstring GetFileVersionString(const std::wstring& path);
// The file version of the system's kernel32.dll; empty on failure.
std::wstring GetOsVersion();
// True when dotted version a is lower than b, comparing parts as numbers.
bool IsVersionLower(const std::wstring& a, const std::wstring& b);
