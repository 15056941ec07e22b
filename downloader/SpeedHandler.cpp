/*
 * A background loop, launched by the constructor only when it has both a context and a slice
 * manager, sums the slices' speeds after firstWaitMs and then every 500 ms. It stores the clamped
 * sum in the context and fires the speed callback only when that sum changed. The destructor
 * blocks until the loop sees doneEvent or the stop event.
 */
#include "SpeedHandler.h"

#include "DownloadContext.h"
#include "Slice.h"
#include "SliceManager.h"

#include <cstdint>

namespace DOWNLOADER {

namespace {

constexpr int kMeasureIntervalMs = 500;

} // namespace

SpeedHandler::SpeedHandler(DownloadContext* context, std::shared_ptr<SliceManager> sliceManager,
                           int firstWaitMs)
    : firstWaitMs_(firstWaitMs), lastReportedSpeed_(0), context_(context),
      sliceManager_(std::move(sliceManager)) {
    if (context_ != nullptr && sliceManager_)
        job_ = std::async(std::launch::async, &SpeedHandler::measureLoop, this);
}

SpeedHandler::~SpeedHandler() {
    if (job_.valid())
        job_.wait();
    sliceManager_.reset();
}

int64_t SpeedHandler::totalSpeed(const SliceManager& sliceManager) {
    int64_t total = 0;
    // Iterates the copy from sliceTable(), so the job's thread may replace the table while this
    // sum runs.
    for (const std::shared_ptr<Slice>& slice : sliceManager.sliceTable())
        total += static_cast<int64_t>(slice->speed.load());
    return total;
}

void SpeedHandler::measureLoop() {
    for (int waitMs = firstWaitMs_;; waitMs = kMeasureIntervalMs) {
        if (context_->doneEvent.wait(waitMs))
            return;
        if (context_->stopEvent != nullptr && context_->stopEvent->isSetted())
            return;
        if (!sliceManager_)
            continue;
        int64_t total = totalSpeed(*sliceManager_);
        // The field is 32 bits wide; a sum beyond it must not wrap negative.
        context_->currentDownloadSpeed = static_cast<int32_t>(total > INT32_MAX ? INT32_MAX : total);
        // Compares the value as stored after clamping, so a sum that stays above INT32_MAX is
        // reported only once.
        int64_t stored = context_->currentDownloadSpeed;
        if (stored == lastReportedSpeed_)
            continue;
        lastReportedSpeed_ = stored;
        if (context_->speedCallback)
            context_->speedCallback(stored);
    }
}

} // namespace DOWNLOADER
