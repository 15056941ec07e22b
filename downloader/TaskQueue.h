#pragma once

#include "Task.h"
#include "TaskBatch.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A pool of worker threads that take tasks, first in first out, and execute
// them. It must not be stopped or destroyed on one of its own workers.
class TaskQueue {
public:
    TaskQueue();
    // Stops and joins the workers.
    ~TaskQueue();
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    // Starts n workers (a count below 2 keeps the stored one); a second call
    // adds more.
    void start(int32_t n);
    // Queues the tasks as one batch; empty once the queue has been stopped.
    std::shared_ptr<TaskBatch> addBatch(const std::list<std::shared_ptr<Task>>& tasks);
    // Drops the pending tasks and joins every worker; a task being executed
    // runs to its end first. A second call does nothing.
    void stop();
    void clearPending();

    int32_t workerCount() const;
    int32_t idleCount() const;
    size_t pendingCount();
    bool stopped() const;

    static void* threadEntry(void* queue);

private:
    void workerLoop();

    std::list<std::shared_ptr<Task>> pending_;
    std::mutex mutex_;
    std::condition_variable wakeUp_;
    std::vector<std::thread> workers_;
    std::atomic<bool> stopped_;
    int32_t workerCount_;
    std::atomic<int32_t> idleCount_;
};
