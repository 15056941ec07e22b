#pragma once

#include <cstdint>

// Told by the root of a progress tree of the whole download's counts.
class ProgressObs {
public:
    virtual ~ProgressObs() = default;
    virtual void onProgress(int64_t done, int64_t total) = 0;
    virtual void onPercent(int32_t percent) = 0;
};
