/*
 * Runs a background task that waits once, then every 500 ms, and passes the total and downloaded
 * byte counts to the context's progress callback. The task starts only when both a context and a
 * slice manager are given. The destructor blocks until the loop sees doneEvent or the stop event.
 */
#include "ProgressHandler.h"

#include "DownloadContext.h"
#include "Slice.h"
#include "SliceManager.h"

namespace DOWNLOADER {

namespace {

constexpr int kReportIntervalMs = 500;

// The server's size, or what the slices' transfers announced when it gave none.
int64_t progressTotal(const SliceManager& manager) {
    if (manager.fileSize > 0)
        return manager.fileSize;
    int64_t total = 0;
    for (const std::shared_ptr<Slice>& slice : manager.sliceTable())
        total += slice->contentLength;
    return total;
}

} // namespace

ProgressHandler::ProgressHandler(DownloadContext* context, std::shared_ptr<SliceManager> sliceManager,
                                 int firstWaitMs)
    : firstWaitMs_(firstWaitMs), context_(context), sliceManager_(std::move(sliceManager)) {
    if (context_ != nullptr && sliceManager_)
        job_ = std::async(std::launch::async, &ProgressHandler::reportLoop, this);
}

ProgressHandler::~ProgressHandler() {
    if (job_.valid())
        job_.wait();
    sliceManager_.reset();
}

void ProgressHandler::reportLoop() {
    for (int waitMs = firstWaitMs_;; waitMs = kReportIntervalMs) {
        if (context_->doneEvent.wait(waitMs))
            return;
        if (context_->stopEvent != nullptr && context_->stopEvent->isSetted())
            return;
        if (!context_->progressCallback || !sliceManager_)
            continue;
        int64_t total = progressTotal(*sliceManager_);
        // A total of 0 or less means no size is known yet, so the round is skipped rather than
        // reporting a zero total.
        if (total <= 0)
            continue;
        context_->progressCallback(total, sliceManager_->downloadedSize());
    }
}

} // namespace DOWNLOADER
