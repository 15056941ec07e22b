#pragma once

#include "CDownloadTask.h"
#include "ConnectionPool.h"
#include "DownloadItem.h"
#include "Progress.h"
#include "ProgressObs.h"
#include "Task.h"
#include "TaskBatch.h"
#include "TaskQueue.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

// Downloads a list of files on a task queue, one CDownloadTask per file. Adds
// the bytes up into a progress, a speed and the seconds left, spreads a total
// speed limit over the busy workers, reports each file and the end of the
// list, and stops the whole list at the first file that fails. Always made
// with std::make_shared. Its last reference may go on any thread, its own
// workers and download threads included.
class CMultiDownloader : public ProgressObs, public std::enable_shared_from_this<CMultiDownloader> {
public:
    using ProgressCallback = std::function<void(int64_t done, int64_t total)>;
    // Seconds left is -1 when the speed is 0.
    using SpeedCallback = std::function<void(int64_t bytesPerSecond, int64_t secondsLeft)>;
    using FinishedCallback = std::function<void(int code, const std::string& message)>;
    using ItemCallback = std::function<void(const DownloadItem&, const tagDownloadItemResult&)>;

    CMultiDownloader();
    // Cancels the current list, then stops the queue (on another thread when
    // this one is among those the stop waits for).
    ~CMultiDownloader() override;
    CMultiDownloader(const CMultiDownloader&) = delete;
    CMultiDownloader& operator=(const CMultiDownloader&) = delete;

    // base is the count the whole download starts with, as done and total.
    void start(std::list<DownloadItem> items, ProgressCallback onProgress, SpeedCallback onSpeed,
               FinishedCallback onFinished, ItemCallback onItem, int64_t base);
    // Bytes per second for the whole list; 0 = none.
    void setSpeedLimit(int64_t bytesPerSecond);
    int64_t speedLimit() const;
    void pause();
    void resume();
    // Ends the current list; the queue's threads stay.
    void stop();
    // stop(), then the queue is stopped and let go; the next start makes one.
    // Waits up to bound for the queue's workers; true when they all ended. A
    // worker still in its download after the bound ends by itself (it holds
    // nothing of this object but weak references).
    bool shutdown(std::chrono::milliseconds bound = TaskQueue::kNoBound);

    std::shared_ptr<Task> createTask(const DownloadItem& item);
    void onItemDone(const DownloadItem& item, const tagDownloadItemResult& result);
    // Called by the root progress, under its mutex.
    void onProgress(int64_t done, int64_t total) override;
    void onPercent(int32_t percent) override;

    std::shared_ptr<TaskQueue> queue() const;
    bool isPaused() const;
    bool isStopped() const;

    // Written by the owner before the first start.
    int32_t workerCount = 1;
    int32_t attemptCount = 3;

protected:
    // The task of one file, before init.
    virtual std::shared_ptr<CDownloadTask> makeTask();
    // Wall-clock milliseconds.
    virtual double nowMs() const;

private:
    void onListComplete();
    std::shared_ptr<TaskBatch> currentBatch() const;

    // Orders stop, pause and resume; guards queue_, batch_ and root_.
    mutable std::mutex mutex_;
    std::shared_ptr<TaskQueue> queue_;
    std::shared_ptr<TaskBatch> batch_;
    std::shared_ptr<Progress> root_;
    // The files of a list reuse the connections the files before them left
    // open, one pool per worker at a time.
    std::shared_ptr<DOWNLOADER::ConnectionPoolShelf> pools_;
    std::atomic<int64_t> speedLimit_;
    std::atomic<bool> paused_;
    std::atomic<bool> stopped_;
    // Guards the callbacks and the speed sample; held only to read or write
    // them, never while a callback runs.
    mutable std::mutex reportMutex_;
    ProgressCallback progressCallback_;
    SpeedCallback speedCallback_;
    FinishedCallback finishedCallback_;
    ItemCallback itemCallback_;
    double startTime_;
    double lastSampleTime_;
    int64_t lastSampleDone_;
};
