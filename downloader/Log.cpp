#include "Log.h"

#include "StringUtils.h"

#include <windows.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

namespace DOWNLOADER {

namespace {

constexpr size_t kLogBufferStep = 1024;
constexpr uint64_t kMonitorCheckMs = 1000;

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};

// Whether a debug-output monitor (DebugView and the like) has its buffer
// open, looked up at most once a second.
bool monitorListening() {
    static std::atomic<uint64_t> checkedAt{0};
    static std::atomic<bool> listening{false};
    uint64_t now = GetTickCount64();
    uint64_t last = checkedAt.load();
    if ((last == 0 || now - last >= kMonitorCheckMs) && checkedAt.compare_exchange_strong(last, now)) {
        std::unique_ptr<void, HandleCloser> buffer(OpenFileMappingW(FILE_MAP_READ, FALSE, L"DBWIN_BUFFER"));
        listening = buffer != nullptr;
    }
    return listening;
}

// A debugger-output write raises an exception and, under Wine, asks the
// server for a monitor's buffer: with libcurl's trace that is most of a small
// file's cost. Written only when someone can read it.
bool debuggerOutputRead() {
    return IsDebuggerPresent() || monitorListening();
}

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
    if (debuggerOutputRead()) {
        std::wstring wide = utf8ToUtf16(text);
        // A text that is not UTF-8 (a server's bytes in libcurl's trace) still shows.
        if (wide.empty() && !text.empty())
            OutputDebugStringA(text.c_str());
        else
            OutputDebugStringW(wide.c_str());
    }
    if (sink)
        sink(text);
}

} // namespace DOWNLOADER
