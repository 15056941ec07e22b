#pragma once

#include "Task.h"
#include "TaskBatch.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A pool of worker threads that take tasks, first in first out, and execute
// them. It must not be stopped or destroyed on one of its own workers.
//
// The workers share the queue's state (the pending list, the flags and the
// counts) through a reference of their own, never the queue object: a worker
// that a bounded stop left running finishes its task after the queue is gone
// and touches nothing freed.
class TaskQueue {
public:
    // No bound: stop waits for every worker.
    static constexpr std::chrono::milliseconds kNoBound = std::chrono::milliseconds::max();

    TaskQueue();
    // Stops and waits for the workers (without a bound when no bounded stop
    // came first; the workers that one left running are not waited for).
    ~TaskQueue();
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    // Starts n workers (a count below 2 keeps the stored one); a second call
    // adds more.
    void start(int32_t n);
    // Queues the tasks as one batch; empty once the queue has been stopped.
    std::shared_ptr<TaskBatch> addBatch(const std::list<std::shared_ptr<Task>>& tasks);
    // Drops the pending tasks and waits up to bound for every worker; a task
    // being executed runs to its end first. True when every worker ended
    // (each is joined); a worker still executing a task after the bound is
    // let go (detached) and false is returned: it ends by itself once its
    // task returns. A second call does nothing and answers whether the
    // workers have ended since.
    bool stop(std::chrono::milliseconds bound);
    void stop() { stop(kNoBound); }
    void clearPending();
    // Waits up to bound for the workers a bounded stop let go; true when no
    // worker of this queue is running any longer.
    bool waitForWorkers(std::chrono::milliseconds bound);

    int32_t workerCount() const;
    int32_t idleCount() const;
    // Worker threads that have not ended yet, let-go ones included.
    int32_t runningCount() const;
    size_t pendingCount();
    bool stopped() const;

private:
    struct Shared;
    // What a worker thread starts with: the state it keeps alive and its
    // place in the list of workers.
    struct WorkerStart {
        std::shared_ptr<Shared> shared;
        size_t index;
    };
    // The function each worker thread starts with; takes its WorkerStart.
    static void* threadEntry(void* start);
    static void workerLoop(Shared& shared);

    struct Worker {
        std::thread thread;
        // Its place in the shared state's list of ended workers.
        size_t index;
    };

    std::shared_ptr<Shared> shared_;
    std::vector<Worker> workers_;
    int32_t workerCount_;
};
