/*
 * Turns byte counts into a 0 to 100 percentage and passes it to the caller's callback, whose stop
 * request or exception becomes E_ABORT.
 */
#include "ArchiveProgress.h"

float ProgressPercent(uint64_t completed, uint64_t total) {
    if (total == 0)
        return 0.0f;
    // For example, 50 of 200 gives 25, and 250 of 200 is clamped to 100.
    double percent = static_cast<double>(completed) * 100.0 / static_cast<double>(total);
    if (percent > 100.0)
        percent = 100.0;
    return static_cast<float>(percent);
}

HRESULT CProgressReporter::Report(const uint64_t* completed, std::atomic<bool>& failed) const {
    if (!callback_ || !completed)
        return S_OK;
    try {
        if (!callback_(ProgressPercent(*completed, total_), user_))
            return E_ABORT;
    } catch (...) {
        failed = true;
        return E_ABORT;
    }
    return S_OK;
}
