#pragma once

#include <cstdint>
#include <future>
#include <memory>

namespace DOWNLOADER {

struct DownloadContext;
class SliceManager;

// Sums the slices' receive speeds every 500 ms into the context's
// currentDownloadSpeed and reports the sum when it changed.
class SpeedHandler {
public:
    // firstWaitMs: the wait before the first round, 500 ms unless the job
    // started the monitor late, when that time has passed already.
    SpeedHandler(DownloadContext* context, std::shared_ptr<SliceManager> sliceManager, int firstWaitMs = 500);
    // Waits for the loop to notice doneEvent or the stop event.
    virtual ~SpeedHandler();
    SpeedHandler(const SpeedHandler&) = delete;
    SpeedHandler& operator=(const SpeedHandler&) = delete;

    // The sum of the slices' speeds, each truncated first.
    static int64_t totalSpeed(const SliceManager& sliceManager);

private:
    void measureLoop();

    std::future<void> job_;
    int firstWaitMs_;
    int64_t lastReportedSpeed_;
    DownloadContext* context_;
    std::shared_ptr<SliceManager> sliceManager_;
};

} // namespace DOWNLOADER
