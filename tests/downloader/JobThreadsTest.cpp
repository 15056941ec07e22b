#include "JobThreads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

using namespace DOWNLOADER;

namespace {

constexpr auto kWorkCeiling = std::chrono::seconds(60);

// Waits with a ceiling for a condition that other threads make true.
bool eventually(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + kWorkCeiling;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// What one piece of work saw: its thread, and whether it has run. The work
// holds its probe, so a test that ends while the job still returns from its
// wait leaves nothing freed under it.
struct Probe {
    std::mutex mutex;
    std::condition_variable changed;
    std::thread::id thread;
    bool ran = false;
    bool release = true;

    static std::function<void()> work(const std::shared_ptr<Probe>& probe) {
        return [probe] {
            std::unique_lock<std::mutex> lock(probe->mutex);
            probe->thread = std::this_thread::get_id();
            probe->ran = true;
            probe->changed.notify_all();
            probe->changed.wait_for(lock, kWorkCeiling, [&] { return probe->release; });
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
    auto first = std::make_shared<Probe>();
    ASSERT_TRUE(threads.run(Probe::work(first)));
    ASSERT_TRUE(eventually([&] { return first->hasRun() && threads.idleCount() == 1; }));

    auto second = std::make_shared<Probe>();
    ASSERT_TRUE(threads.run(Probe::work(second)));
    ASSERT_TRUE(eventually([&] { return second->hasRun(); }));
    EXPECT_EQ(second->thread, first->thread);

    // Left idle, the thread ends.
    EXPECT_TRUE(eventually([&] { return threads.idleCount() == 0; }));
}

TEST(JobThreadsTest, AJobNeverWaitsBehindARunningOne) {
    JobThreads& threads = JobThreads::shared();
    auto busy = std::make_shared<Probe>();
    busy->release = false;
    ASSERT_TRUE(threads.run(Probe::work(busy)));
    ASSERT_TRUE(eventually([&] { return busy->hasRun(); }));

    auto other = std::make_shared<Probe>();
    ASSERT_TRUE(threads.run(Probe::work(other)));
    EXPECT_TRUE(eventually([&] { return other->hasRun(); }));
    EXPECT_NE(other->thread, busy->thread);
    busy->letGo();
}
