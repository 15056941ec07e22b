/*
 * Turns the system FILETIME into Unix milliseconds: 100-ns ticks divided by 10000 give
 * milliseconds since 1601, and the epoch gap is then subtracted.
 */
#include "LauncherClock.h"

#include <windows.h>

int64_t LauncherNowMs() {
    FILETIME now = {};
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER ticks;
    ticks.LowPart = now.dwLowDateTime;
    ticks.HighPart = now.dwHighDateTime;
    // 100-ns intervals since 1601 to milliseconds since 1970.
    constexpr int64_t kEpochDifferenceMs = 11644473600000LL;
    return static_cast<int64_t>(ticks.QuadPart / 10000) - kEpochDifferenceMs;
}
