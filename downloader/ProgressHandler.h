#pragma once

#include <future>
#include <memory>

namespace DOWNLOADER {

struct DownloadContext;
class SliceManager;

// Reports the byte progress of a running job to its progress callback every
// 500 ms until doneEvent or the stop event is set.
class ProgressHandler {
public:
    // firstWaitMs: the wait before the first round, 500 ms unless the job
    // started the monitor late, when that time has passed already.
    ProgressHandler(DownloadContext* context, std::shared_ptr<SliceManager> sliceManager,
                    int firstWaitMs = 500);
    // Waits for the loop to notice doneEvent or the stop event.
    virtual ~ProgressHandler();
    ProgressHandler(const ProgressHandler&) = delete;
    ProgressHandler& operator=(const ProgressHandler&) = delete;

private:
    void reportLoop();

    std::future<void> job_;
    int firstWaitMs_;
    DownloadContext* context_;
    std::shared_ptr<SliceManager> sliceManager_;
};

} // namespace DOWNLOADER
