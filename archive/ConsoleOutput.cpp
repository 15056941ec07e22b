#include "ConsoleOutput.h"

#include <windows.h>

#include <cinttypes>
#include <cstdio>

std::string ToOemText(const std::wstring& text) {
    if (text.empty())
        return std::string();
    const int length = static_cast<int>(text.size());
    // A UTF-8 OEM code page lacks no character and takes neither the flag nor
    // a replacement character.
    const bool utf8 = GetOEMCP() == CP_UTF8;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const char* replacement = utf8 ? nullptr : "_";
    int size = WideCharToMultiByte(CP_OEMCP, flags, text.data(), length, nullptr, 0, replacement, nullptr);
    if (size <= 0)
        return std::string();
    std::string oem(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_OEMCP, flags, text.data(), length, &oem[0], size, replacement, nullptr);
    return oem;
}

// Flushed at once so the lines keep their order with the engine's own output.
void PrintText(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void PrintLineFeed() {
    PrintText("\n");
}

void PrintErrorWithPath(const char* message, const std::wstring& path) {
    std::printf("Error: %s\n%s\n", message, ToOemText(path).c_str());
    std::fflush(stdout);
}

void PrintWindowsError(unsigned long error) {
    std::printf("Windows error %lu\n", error);
    std::fflush(stdout);
}

void PrintHresult(long result) {
    std::printf("HRESULT 0x%08lX\n", static_cast<unsigned long>(result));
    std::fflush(stdout);
}

void PrintTotal(const char* label, uint64_t value) {
    std::printf("%s[%" PRIu64 "]\n", label, value);
    std::fflush(stdout);
}
