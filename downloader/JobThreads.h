#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace DOWNLOADER {

// The threads jobs run on. A thread that finished a job waits a while for
// the next one instead of ending: a list of small files would otherwise
// start and end a thread per file, which costs more than the file under
// Wine. A thread that stays idle for kIdleTime ends, freeing OpenSSL's
// state for it on the way out.
class JobThreads {
public:
    static constexpr std::chrono::milliseconds kIdleTime{3000};

    // The process's threads; never destroyed, so a job may still end while
    // the process exits.
    static JobThreads& shared();

    // Runs work on an idle thread, or on a new one when none is idle. work
    // must not throw. False when no thread could be started.
    bool run(std::function<void()> work);

    // Idle threads now, for tests.
    size_t idleCount();

private:
    JobThreads() = default;
    void serve(std::function<void()> work);

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::function<void()>> queue_;
    size_t idle_ = 0;
};

} // namespace DOWNLOADER
