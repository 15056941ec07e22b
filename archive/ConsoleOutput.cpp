#include "ConsoleOutput.h"

#include <windows.h>

#include <cinttypes>
#include <cstdio>

std::string ToOemText(const std::wstring& text) {
    if (text.empty())
        return std::string();
    const int length = static_cast<int>(text.size());
    int size =
        WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, text.data(), length, nullptr, 0, "_", nullptr);
    if (size <= 0)
        return std::string();
    std::string oem(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, text.data(), length, &oem[0], size, "_", nullptr);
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

void PrintTotal(const char* label, uint64_t value) {
    std::printf("%s[%" PRIu64 "]\n", label, value);
    std::fflush(stdout);
}
