#include "Log.h"

#include "StringUtils.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <new>

namespace DOWNLOADER {

namespace {

constexpr size_t kLogBufferStep = 1024;

// Formats into buffers that grow by one step until the text fits. False when
// memory runs out or the format is unusable.
bool formatMessage(const char* format, va_list args, std::string& text) {
    va_list probe;
    va_copy(probe, args);
    int needed = _vscprintf(format, probe);
    va_end(probe);
    if (needed < 0)
        return false;
    for (size_t capacity = kLogBufferStep;; capacity += kLogBufferStep) {
        std::unique_ptr<char[]> buffer(new (std::nothrow) char[capacity]);
        if (!buffer)
            return false;
        va_list copy;
        va_copy(copy, args);
        // The truncating form answers -1 when the text does not fit, and
        // leaves a text of exactly capacity - 1 characters unterminated.
        int written = _vsnprintf(buffer.get(), capacity - 1, format, copy);
        va_end(copy);
        if (written >= 0) {
            buffer[capacity - 1] = '\0';
            text.assign(buffer.get(), static_cast<size_t>(written));
            return true;
        }
    }
}

} // namespace

void writeLog(std::function<void(const std::string&)> sink, const char* format, ...) {
    if (format == nullptr)
        return;
    va_list args;
    va_start(args, format);
    std::string text;
    bool formatted = false;
    try {
        formatted = formatMessage(format, args, text);
    } catch (...) {
        formatted = false;
    }
    va_end(args);
    if (!formatted)
        return;
    std::wstring wide = utf8ToUtf16(text);
    // A text that is not UTF-8 (a server's bytes in libcurl's trace) still shows.
    if (wide.empty() && !text.empty())
        OutputDebugStringA(text.c_str());
    else
        OutputDebugStringW(wide.c_str());
    if (sink)
        sink(text);
}

} // namespace DOWNLOADER
