/*
 * Runs jobs on detached threads that outlive each job: run() queues work when an unclaimed thread
 * is waiting and otherwise starts a thread, and serve() runs a job, then waits up to kIdleTime on
 * the shared queue for the next, ending on timeout. mutex_ guards queue_ and idle_.
 */
#include "JobThreads.h"

#include <openssl/crypto.h>

#include <system_error>
#include <thread>

namespace DOWNLOADER {

JobThreads& JobThreads::shared() {
    static JobThreads* threads = new JobThreads;
    return *threads;
}

bool JobThreads::run(std::function<void()> work) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // With 2 idle and 1 queued, one waiter is unclaimed, so the job is queued; with 1 and 1, a
        // thread starts.
        if (idle_ > queue_.size()) {
            queue_.push_back(std::move(work));
            arrived_.notify_one();
            return true;
        }
    }
    try {
        std::thread([this, work = std::move(work)]() mutable { serve(std::move(work)); }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

size_t JobThreads::idleCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return idle_ - queue_.size();
}

void JobThreads::serve(std::function<void()> work) {
    for (;;) {
        work();
        // Frees the finished job's captures before the idle wait.
        work = nullptr;
        std::unique_lock<std::mutex> lock(mutex_);
        ++idle_;
        arrived_.wait_for(lock, kIdleTime, [this] { return !queue_.empty(); });
        --idle_;
        if (queue_.empty())
            break;
        work = std::move(queue_.front());
        queue_.pop_front();
    }
    // OpenSSL, linked statically, frees a thread's own state (random
    // generators, error queue) only when told.
    OPENSSL_thread_stop();
}

} // namespace DOWNLOADER
