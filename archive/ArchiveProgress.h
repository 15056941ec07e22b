#pragma once

#include "ArchiveApi.h"

#include <windows.h>

#include <atomic>
#include <cstdint>

// completed × 100 / total as a float in 0..100. A total of 0 (nothing to
// do, or no total announced yet) gives 0, never a division by zero.
float ProgressPercent(uint64_t completed, uint64_t total);

// The progress report shared by the extract and update callbacks: calls the
// caller's callback and turns its stop request, or an exception it throws,
// into E_ABORT, which the engine honours (S_FALSE it may ignore). Sets the
// failed flag when the callback throws.
class CProgressReporter {
public:
    CProgressReporter(ArchiveProgressCallback callback, void* user) : callback_(callback), user_(user) {}

    void SetTotal(uint64_t total) { total_ = total; }
    HRESULT Report(const uint64_t* completed, std::atomic<bool>& failed) const;

private:
    ArchiveProgressCallback callback_;
    void* user_;
    // Set by the engine's thread before it reports; atomic all the same.
    std::atomic<uint64_t> total_{0};
};
