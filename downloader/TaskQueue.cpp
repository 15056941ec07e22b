#include "TaskQueue.h"

#include "TaskThreadMark.h"

#include <exception>
#include <iostream>

TaskQueue::TaskQueue() : stopped_(false), workerCount_(1), idleCount_(0) {}

TaskQueue::~TaskQueue() {
    stop();
}

void TaskQueue::start(int32_t n) {
    stopped_ = false;
    if (n >= 2)
        workerCount_ = n;
    for (int32_t i = 0; i < workerCount_; ++i) {
        ++idleCount_;
        workers_.emplace_back(&TaskQueue::threadEntry, this);
    }
}

std::shared_ptr<TaskBatch> TaskQueue::addBatch(const std::list<std::shared_ptr<Task>>& tasks) {
    if (stopped_)
        return nullptr;
    std::shared_ptr<TaskBatch> batch = std::make_shared<TaskBatch>(tasks);
    std::lock_guard<std::mutex> lock(mutex_);
    try {
        for (const std::shared_ptr<Task>& task : tasks)
            task->setParent(batch);
        std::list<std::shared_ptr<Task>> added(tasks);
        pending_.splice(pending_.end(), added);
        wakeUp_.notify_all();
    } catch (const std::exception& error) {
        std::cerr << error.what() << std::endl;
    }
    return batch;
}

void TaskQueue::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Two threads stopping at once must not both join the workers.
        if (stopped_)
            return;
        pending_.clear();
        stopped_ = true;
    }
    wakeUp_.notify_all();
    for (std::thread& worker : workers_) {
        if (worker.joinable())
            worker.join();
    }
}

void TaskQueue::clearPending() {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.clear();
}

int32_t TaskQueue::workerCount() const {
    return workerCount_;
}

int32_t TaskQueue::idleCount() const {
    return idleCount_;
}

size_t TaskQueue::pendingCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_.size();
}

bool TaskQueue::stopped() const {
    return stopped_;
}

void* TaskQueue::threadEntry(void* queue) {
    static_cast<TaskQueue*>(queue)->workerLoop();
    return queue;
}

void TaskQueue::workerLoop() {
    TaskThreadMark mark;
    while (!stopped_) {
        std::shared_ptr<Task> task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wakeUp_.wait(lock, [this] { return stopped_ || !pending_.empty(); });
            if (pending_.empty())
                return;
            task = std::move(pending_.front());
            pending_.pop_front();
        }
        --idleCount_;
        try {
            task->execute();
        } catch (const std::exception&) {
            // Task::execute handles its own failures; whatever escapes it is
            // dropped so that the worker goes on.
        }
        ++idleCount_;
    }
}
