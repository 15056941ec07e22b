#pragma once

#include <functional>
#include <string>

namespace DOWNLOADER {

// Formats one message (printf style, UTF-8), writes it to the debugger output
// when a debugger or a debug-output monitor is there to read it, and hands it
// to sink when one is set. Messages carry their own prefix; no
// time or line break is added.
void writeLog(std::function<void(const std::string&)> sink, const char* format, ...)
    __attribute__((format(ms_printf, 2, 3)));

} // namespace DOWNLOADER
