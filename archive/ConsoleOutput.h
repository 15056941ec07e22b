#pragma once

// The library's diagnostics go to standard output: a GUI process usually has
// none, so they are for developers running it from a console.

#include <cstdint>
#include <string>

// Characters the OEM code page lacks become "_".
std::string ToOemText(const std::wstring& text);

void PrintText(const char* text);
void PrintLineFeed();
// "Error: <message>", a line feed, the path in the OEM code page, a line feed.
void PrintErrorWithPath(const char* message, const std::wstring& path);
// The cause of a failure, each with a line feed: "Windows error <decimal>"
// or "HRESULT 0x<8 hexadecimal digits>".
void PrintWindowsError(unsigned long error);
void PrintHresult(long result);
// "<label>[<value>]" and a line feed.
void PrintTotal(const char* label, uint64_t value);
