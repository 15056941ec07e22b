#include "TaskQueue.h"

#include "TaskThreadMark.h"

#include <exception>
#include <iostream>

// Everything a worker touches. Each worker holds a reference, so the state
// lives until the queue and the last worker have both let go of it.
struct TaskQueue::Shared {
    std::list<std::shared_ptr<Task>> pending;
    std::mutex mutex;
    std::condition_variable wakeUp;
    // Told when a worker ends.
    std::condition_variable workerEnded;
    std::atomic<bool> stopped{false};
    std::atomic<int32_t> idleCount{0};
    // Under the mutex: the workers that have not ended, and which of them
    // (by start order) have.
    int32_t running = 0;
    std::vector<bool> ended;

    // Waits with the mutex held until no worker runs or the bound passes.
    bool waitForWorkers(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds bound) {
        auto none = [this] { return running == 0; };
        if (bound == kNoBound) {
            workerEnded.wait(lock, none);
            return true;
        }
        return workerEnded.wait_for(lock, bound, none);
    }
};

TaskQueue::TaskQueue() : shared_(std::make_shared<Shared>()), workerCount_(1) {}

TaskQueue::~TaskQueue() {
    stop();
}

void TaskQueue::start(int32_t n) {
    shared_->stopped = false;
    if (n >= 2)
        workerCount_ = n;
    for (int32_t i = 0; i < workerCount_; ++i) {
        // Made first: a thread is never made without its place.
        workers_.reserve(workers_.size() + 1);
        size_t index = 0;
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            index = shared_->ended.size();
            shared_->ended.push_back(false);
            ++shared_->running;
        }
        ++shared_->idleCount;
        auto* begin = new WorkerStart{shared_, index};
        try {
            workers_.push_back(Worker{std::thread(&TaskQueue::threadEntry, begin), index});
        } catch (...) {
            // No thread took it: it counts as ended.
            delete begin;
            --shared_->idleCount;
            std::lock_guard<std::mutex> lock(shared_->mutex);
            shared_->ended[index] = true;
            --shared_->running;
            throw;
        }
    }
}

std::shared_ptr<TaskBatch> TaskQueue::addBatch(const std::list<std::shared_ptr<Task>>& tasks) {
    if (shared_->stopped)
        return nullptr;
    std::shared_ptr<TaskBatch> batch = std::make_shared<TaskBatch>(tasks);
    std::lock_guard<std::mutex> lock(shared_->mutex);
    try {
        for (const std::shared_ptr<Task>& task : tasks)
            task->setParent(batch);
        std::list<std::shared_ptr<Task>> added(tasks);
        shared_->pending.splice(shared_->pending.end(), added);
        shared_->wakeUp.notify_all();
    } catch (const std::exception& error) {
        std::cerr << error.what() << std::endl;
    }
    return batch;
}

bool TaskQueue::stop(std::chrono::milliseconds bound) {
    std::vector<bool> ended;
    bool allEnded = false;
    {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        // Two threads stopping at once must not both join the workers.
        if (shared_->stopped)
            return shared_->running == 0;
        shared_->pending.clear();
        shared_->stopped = true;
        shared_->wakeUp.notify_all();
        allEnded = shared_->waitForWorkers(lock, bound);
        ended = shared_->ended;
    }
    for (Worker& worker : workers_) {
        if (!worker.thread.joinable())
            continue;
        // A worker that ended is only returning: the join is at once. One
        // still in its task keeps the shared state and ends by itself.
        if (ended[worker.index])
            worker.thread.join();
        else
            worker.thread.detach();
    }
    return allEnded;
}

bool TaskQueue::waitForWorkers(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    return shared_->waitForWorkers(lock, bound);
}

void TaskQueue::clearPending() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->pending.clear();
}

int32_t TaskQueue::workerCount() const {
    return workerCount_;
}

int32_t TaskQueue::idleCount() const {
    return shared_->idleCount;
}

int32_t TaskQueue::runningCount() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->running;
}

size_t TaskQueue::pendingCount() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->pending.size();
}

bool TaskQueue::stopped() const {
    return shared_->stopped;
}

void* TaskQueue::threadEntry(void* start) {
    std::unique_ptr<WorkerStart> begin(static_cast<WorkerStart*>(start));
    std::shared_ptr<Shared> shared = std::move(begin->shared);
    workerLoop(*shared);
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->ended[begin->index] = true;
        --shared->running;
        shared->workerEnded.notify_all();
    }
    // The last reference may go here, after the queue itself: the state
    // holds nothing but the list, the flags and the counts.
    return nullptr;
}

void TaskQueue::workerLoop(Shared& shared) {
    TaskThreadMark mark;
    while (!shared.stopped) {
        std::shared_ptr<Task> task;
        {
            std::unique_lock<std::mutex> lock(shared.mutex);
            shared.wakeUp.wait(lock, [&shared] { return shared.stopped || !shared.pending.empty(); });
            if (shared.pending.empty())
                return;
            task = std::move(shared.pending.front());
            shared.pending.pop_front();
        }
        --shared.idleCount;
        try {
            task->execute();
        } catch (const std::exception&) {
            // Task::execute handles its own failures; whatever escapes it is
            // dropped so that the worker goes on.
        }
        ++shared.idleCount;
    }
}
