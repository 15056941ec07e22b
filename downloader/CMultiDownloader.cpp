/*
 * Runs a list of file downloads as one batch of CDownloadTask objects on a TaskQueue, whose
 * workers start them. start builds a root Progress that each task's child progress feeds, and the
 * root calls onProgress, which turns the summed bytes into progress, speed and seconds-left
 * reports. Each task reports its file through onItemDone, where a failed file stops the list, and
 * the batch's completion calls onListComplete for the one finished report. stopped_ is set by stop
 * and by the end of a list, cleared by start, and gates limit changes, pause, resume and the later
 * callbacks of a list.
 */
#include "CMultiDownloader.h"

#include "TaskThreadMark.h"

#include <sys/timeb.h>

#include <algorithm>
#include <exception>
#include <iostream>
#include <limits>
#include <system_error>
#include <thread>

namespace {

// A sample time or byte count this close to 0 counts as none.
bool nearZero(double value) {
    // The band runs from -1e-7 to 1e-6, so 0.0000005 counts as none but 0.000002 does not.
    return value > -1e-7 && value < 1e-6;
}

constexpr double kSampleIntervalMs = 1000.0;

// Stops a queue and waits up to bound for its workers, unless this thread
// is one that the stop would wait for (a worker, or a download thread a
// worker waits for): then another thread does it. True when the workers
// have ended.
bool stopQueue(std::shared_ptr<TaskQueue> queue, std::chrono::milliseconds bound = TaskQueue::kNoBound) {
    if (!queue)
        return true;
    // Only a thread that is neither a queue worker nor a download thread may wait for the queue
    // here.
    if (!TaskThreadMark::onMarkedThread())
        return queue->stop(bound);
    try {
        std::thread([queue] { queue->stop(); }).detach();
    } catch (const std::system_error&) {
        // Better left running to the process's end than joined by a thread
        // it waits for.
        static_cast<void>(new std::shared_ptr<TaskQueue>(std::move(queue)));
    }
    return false;
}

} // namespace

CMultiDownloader::CMultiDownloader()
    : pools_(std::make_shared<DOWNLOADER::ConnectionPoolShelf>()), speedLimit_(0), paused_(false),
      stopped_(false), startTime_(0), lastSampleTime_(0), lastSampleDone_(0) {}

CMultiDownloader::~CMultiDownloader() {
    // Cancelled first, so that stopping the queue does not wait for whole
    // downloads.
    stop();
    stopQueue(std::move(queue_));
}

std::shared_ptr<CDownloadTask> CMultiDownloader::makeTask() {
    return std::make_shared<CDownloadTask>();
}

double CMultiDownloader::nowMs() const {
    __timeb64 now = {};
    _ftime64_s(&now);
    return static_cast<double>(now.time) * 1000.0 + now.millitm;
}

void CMultiDownloader::start(std::list<DownloadItem> items, ProgressCallback onProgress,
                             SpeedCallback onSpeed, FinishedCallback onFinished, ItemCallback onItem,
                             int64_t base) {
    if (items.empty()) {
        if (onFinished)
            onFinished(0, "Ok");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(reportMutex_);
        progressCallback_ = std::move(onProgress);
        speedCallback_ = std::move(onSpeed);
        finishedCallback_ = std::move(onFinished);
        itemCallback_ = std::move(onItem);
        startTime_ = nowMs();
    }
    std::shared_ptr<Progress> root = std::make_shared<Progress>(base, base);
    root->setObserver(std::weak_ptr<ProgressObs>(shared_from_this()));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        root_ = root;
    }

    std::list<std::shared_ptr<Task>> tasks;
    for (const DownloadItem& item : items) {
        try {
            tasks.push_back(createTask(item));
        } catch (const std::exception& error) {
            std::cerr << error.what() << std::endl;
            // A task that cannot be made ends the loop: the batch holds only the files before it,
            // and the rest are not downloaded.
            break;
        }
    }

    std::shared_ptr<TaskBatch> batch;
    {
        // Held until the batch and its completion are in place, so that a
        // file failing at once stops this list and not the previous one.
        std::lock_guard<std::mutex> lock(mutex_);
        // A queue dropped by shutdown, or none yet, is replaced by a fresh one with workerCount
        // workers; otherwise the last list's threads are reused.
        if (!queue_ || queue_->stopped()) {
            queue_ = std::make_shared<TaskQueue>();
            queue_->start(workerCount);
        }
        stopped_ = false;
        batch_ = queue_->addBatch(tasks);
        batch = batch_;
        if (batch) {
            // The completion holds only a weak reference, so a queue that outlives this object
            // calls into nothing.
            std::weak_ptr<CMultiDownloader> self = shared_from_this();
            batch->setCompletion([self] {
                if (std::shared_ptr<CMultiDownloader> owner = self.lock())
                    owner->onListComplete();
            });
        }
    }
    // Every file may have ended before the completion was set.
    if (batch && !tasks.empty())
        batch->onFinished();
}

void CMultiDownloader::onListComplete() {
    // exchange lets the finished report go out once per list, and not at all once stop has set the
    // flag, so a list ended by a failed file or by stop gets no finished report.
    if (stopped_.exchange(true))
        return;
    FinishedCallback finished;
    {
        std::lock_guard<std::mutex> lock(reportMutex_);
        finished = finishedCallback_;
    }
    if (finished)
        finished(0, "OK");
}

std::shared_ptr<Task> CMultiDownloader::createTask(const DownloadItem& item) {
    std::shared_ptr<CDownloadTask> task = makeTask();
    std::shared_ptr<Progress> root;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        root = root_;
    }
    std::shared_ptr<Progress> child = root ? root->addChild(item.size) : nullptr;
    // Each new task starts with an equal split over all workers, e.g. 4,000,000 B/s and 4 workers
    // give 1,000,000 each; an unset or cleared limit (0 or -1) divides to 0 or -1, which the task
    // takes as no limit.
    int64_t share = speedLimit_ / std::max<int32_t>(workerCount, 1);
    std::weak_ptr<CMultiDownloader> self = shared_from_this();
    task->setConnectionPools(pools_);
    task->init(item, share, attemptCount, child,
               [self](const DownloadItem& done, const tagDownloadItemResult& result) {
                   if (std::shared_ptr<CMultiDownloader> owner = self.lock())
                       owner->onItemDone(done, result);
               });
    return task;
}

std::shared_ptr<TaskBatch> CMultiDownloader::currentBatch() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return batch_;
}

int64_t CMultiDownloader::speedLimit() const {
    return std::max<int64_t>(speedLimit_, 0);
}

void CMultiDownloader::setSpeedLimit(int64_t bytesPerSecond) {
    if (stopped_)
        return;
    // 0 is stored as -1, so the shares below come to 0 or -1 and the tasks run unlimited.
    speedLimit_ = bytesPerSecond == 0 ? -1 : bytesPerSecond;
    std::shared_ptr<TaskBatch> batch;
    std::shared_ptr<TaskQueue> queue;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        batch = batch_;
        queue = queue_;
    }
    if (!batch)
        return;
    // The limit is split over the workers busy now, not over all of them: 3,000,000 B/s with 3 of
    // 4 busy gives each task 1,000,000. With none busy it falls back to workerCount.
    int64_t busy = queue ? queue->workerCount() - queue->idleCount() : 0;
    if (busy < 1)
        busy = std::max<int32_t>(workerCount, 1);
    const int64_t share = speedLimit_ / busy;
    batch->forEach([this, share](std::shared_ptr<Task> task) {
        // A stop during the loop leaves the remaining tasks at their old limit.
        if (stopped_)
            return;
        if (std::shared_ptr<CDownloadTask> download = std::dynamic_pointer_cast<CDownloadTask>(task))
            download->setSpeedLimit(share);
    });
}

void CMultiDownloader::pause() {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = true;
    if (!batch_ || !root_)
        return;
    ProgressCallback progress;
    {
        std::lock_guard<std::mutex> reportLock(reportMutex_);
        progress = progressCallback_;
    }
    // The totals at the moment of the pause go out once more, while mutex_ is still held.
    if (progress)
        progress(root_->done(), root_->total());
    if (!stopped_)
        batch_->forEach([](std::shared_ptr<Task> task) { task->pause(); });
}

void CMultiDownloader::resume() {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = false;
    if (batch_ && !stopped_)
        batch_->forEach([](std::shared_ptr<Task> task) { task->resume(); });
}

void CMultiDownloader::stop() {
    // Set before the mutex is taken, so onItemDone and setSpeedLimit on other threads see it at
    // once.
    stopped_ = true;
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_)
        queue_->clearPending();
    if (batch_)
        batch_->forEach([](std::shared_ptr<Task> task) { task->cancel(); });
    // Later pause, resume and limit calls then reach nothing until start sets a new batch.
    batch_.reset();
}

bool CMultiDownloader::shutdown(std::chrono::milliseconds bound) {
    stop();
    std::shared_ptr<TaskQueue> queue;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue.swap(queue_);
    }
    // Joined outside the mutex: a worker may be waiting for it in stop().
    return stopQueue(std::move(queue), bound);
}

void CMultiDownloader::onItemDone(const DownloadItem& item, const tagDownloadItemResult& result) {
    if (stopped_)
        return;
    // The failing file's result is still reported below, and the stop keeps onListComplete from
    // reporting the list as finished.
    if (result.code != 0)
        stop();
    ItemCallback report;
    {
        std::lock_guard<std::mutex> lock(reportMutex_);
        report = itemCallback_;
    }
    if (report)
        report(item, result);
    // Spreads the limit again over the workers busy now; after a failure stopped_ is set and this
    // does nothing.
    setSpeedLimit(speedLimit_);
}

void CMultiDownloader::onProgress(int64_t done, int64_t total) {
    const double now = nowMs();
    ProgressCallback progress;
    SpeedCallback speed;
    bool sampled = false;
    double delta = 0;
    double elapsed = 0;
    {
        std::lock_guard<std::mutex> lock(reportMutex_);
        progress = progressCallback_;
        speed = speedCallback_;
        // Before any sample, time counts from startTime_ and all of done counts as new bytes.
        if (nearZero(lastSampleTime_)) {
            elapsed = now - startTime_;
            delta = static_cast<double>(done);
        } else {
            elapsed = now - lastSampleTime_;
            delta = static_cast<double>(done - lastSampleDone_);
        }
        // E.g. 3,000,000 more bytes over 1,500 ms give 2,000,000 B/s below; a shorter gap keeps
        // the old sample and reports no speed.
        if (elapsed >= kSampleIntervalMs) {
            lastSampleDone_ = done;
            lastSampleTime_ = now;
            sampled = true;
        }
    }
    if (progress)
        progress(done, total);
    // A count that went down (a file begun again) is no speed either.
    if (!sampled || nearZero(delta) || delta < 0 || !speed)
        return;
    // Capped at the largest int32_t so that the cast below cannot overflow.
    const double perSecond = std::min(delta / elapsed * 1000.0, double(std::numeric_limits<int32_t>::max()));
    const int64_t bytesPerSecond = static_cast<int32_t>(perSecond);
    // Below 1 B/s the cast gives 0, reported with -1 seconds left instead of a division by 0;
    // otherwise 10,000,000 bytes left at 2,000,000 B/s give 5 seconds.
    if (bytesPerSecond == 0)
        speed(0, -1);
    else
        speed(bytesPerSecond, (total - done) / bytesPerSecond);
}

void CMultiDownloader::onPercent(int32_t) {}

std::shared_ptr<TaskQueue> CMultiDownloader::queue() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_;
}

bool CMultiDownloader::isPaused() const {
    return paused_;
}

bool CMultiDownloader::isStopped() const {
    return stopped_;
}
