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
    ProgressHandler(DownloadContext* context, std::shared_ptr<SliceManager> sliceManager);
    // Waits for the loop to notice doneEvent or the stop event.
    virtual ~ProgressHandler();
    ProgressHandler(const ProgressHandler&) = delete;
    ProgressHandler& operator=(const ProgressHandler&) = delete;

private:
    void reportLoop();

    std::future<void> job_;
    DownloadContext* context_;
    std::shared_ptr<SliceManager> sliceManager_;
};

} // namespace DOWNLOADER
