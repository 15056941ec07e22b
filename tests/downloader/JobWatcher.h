#pragma once

#include "Downloader.h"
#include "Event.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace downloader_test {

// Collects what a job reports through its callbacks and lets a test wait for
// a condition on it with a generous ceiling.
class JobWatcher {
public:
    explicit JobWatcher(const DOWNLOADER::Downloader* downloader = nullptr) : downloader_(downloader) {}

    std::function<void(DOWNLOADER::Result)> onFinish() {
        return [this](DOWNLOADER::Result code) {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = code;
            ++finishCalls_;
            if (downloader_ != nullptr)
                stateAtFinish_ = downloader_->state();
            changed_.notify_all();
        };
    }
    std::function<void(int64_t, int64_t)> onProgress() {
        return [this](int64_t total, int64_t downloaded) {
            std::lock_guard<std::mutex> lock(mutex_);
            progress_.emplace_back(total, downloaded);
            changed_.notify_all();
        };
    }
    std::function<void(int64_t)> onSpeed() {
        return [this](int64_t speed) {
            std::lock_guard<std::mutex> lock(mutex_);
            speeds_.push_back(speed);
            changed_.notify_all();
        };
    }

    // Waits until check() holds (called under the lock); false at the ceiling.
    bool waitUntil(const std::function<bool()>& check, int seconds = 90) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(seconds), check);
    }
    bool waitForProgressAbove(int64_t bytes, int seconds = 90) {
        return waitUntil([&] { return !progress_.empty() && progress_.back().second > bytes; }, seconds);
    }
    // Waits for count more progress reports than there are now.
    bool waitForMoreReports(size_t count, int seconds = 90) {
        size_t target = progressCount() + count;
        return waitUntil([&] { return progress_.size() >= target; }, seconds);
    }

    std::vector<std::pair<int64_t, int64_t>> progress() {
        std::lock_guard<std::mutex> lock(mutex_);
        return progress_;
    }
    size_t progressCount() {
        std::lock_guard<std::mutex> lock(mutex_);
        return progress_.size();
    }
    std::vector<int64_t> speeds() {
        std::lock_guard<std::mutex> lock(mutex_);
        return speeds_;
    }
    int finishCalls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return finishCalls_;
    }
    DOWNLOADER::Result finished() {
        std::lock_guard<std::mutex> lock(mutex_);
        return finished_;
    }
    DOWNLOADER::DownloadState stateAtFinish() {
        std::lock_guard<std::mutex> lock(mutex_);
        return stateAtFinish_;
    }

    // Members read by conditions passed to waitUntil, under the lock.
    std::vector<std::pair<int64_t, int64_t>> progress_;
    std::vector<int64_t> speeds_;
    int finishCalls_ = 0;

private:
    const DOWNLOADER::Downloader* downloader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    DOWNLOADER::Result finished_ = DOWNLOADER::UNKNOWN_ERROR;
    DOWNLOADER::DownloadState stateAtFinish_ = DOWNLOADER::DOWNLOAD_STATE_PAUSED;
};

// Sets doneEvent when it goes, before the monitors declared ahead of it:
// a monitor's destruction waits for its loop to see the event.
struct DoneOnExit {
    DOWNLOADER::Event& done;
    ~DoneOnExit() { done.set(); }
};

} // namespace downloader_test
