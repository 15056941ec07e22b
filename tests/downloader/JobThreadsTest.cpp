#include "JobThreads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using namespace DOWNLOADER;

namespace {

constexpr auto kCeiling = std::chrono::seconds(60);

// Waits with a ceiling for a condition that other threads make true.
bool eventually(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + kCeiling;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// What one piece of work saw: its thread, and whether it has run.
struct Probe {
    std::mutex mutex;
    std::condition_variable changed;
    std::thread::id thread;
    bool ran = false;
    bool release = true;

    std::function<void()> work() {
        return [this] {
            std::unique_lock<std::mutex> lock(mutex);
            thread = std::this_thread::get_id();
            ran = true;
            changed.notify_all();
            changed.wait_for(lock, kCeiling, [this] { return release; });
        };
    }
    bool hasRun() {
        std::lock_guard<std::mutex> lock(mutex);
        return ran;
    }
    void letGo() {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
        changed.notify_all();
    }
};

} // namespace

TEST(JobThreadsTest, AFinishedThreadTakesTheNextJobAndAnIdleOneEnds) {
    JobThreads& threads = JobThreads::shared();
    Probe first;
    ASSERT_TRUE(threads.run(first.work()));
    ASSERT_TRUE(eventually([&] { return first.hasRun() && threads.idleCount() == 1; }));

    Probe second;
    ASSERT_TRUE(threads.run(second.work()));
    ASSERT_TRUE(eventually([&] { return second.hasRun(); }));
    EXPECT_EQ(second.thread, first.thread);

    // Left idle, the thread ends.
    EXPECT_TRUE(eventually([&] { return threads.idleCount() == 0; }));
}

TEST(JobThreadsTest, AJobNeverWaitsBehindARunningOne) {
    JobThreads& threads = JobThreads::shared();
    Probe busy;
    busy.release = false;
    ASSERT_TRUE(threads.run(busy.work()));
    ASSERT_TRUE(eventually([&] { return busy.hasRun(); }));

    Probe other;
    ASSERT_TRUE(threads.run(other.work()));
    EXPECT_TRUE(eventually([&] { return other.hasRun(); }));
    EXPECT_NE(other.thread, busy.thread);
    busy.letGo();
}
