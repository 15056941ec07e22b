/*
 * Tests SingletonHolder: racing first calls to Get build one object and share it, a factory given
 * to Get runs only on the first call, and a factory that throws leaves the holder usable and its
 * lock free. Probe's constructor waits until every racing thread has arrived, so the other calls
 * really overlap construction. The three globals carry that state between the test and Probe, and
 * each test resets them before use.
 */
#include "SingletonHolder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

std::atomic<int> g_arrived{0};
std::atomic<int> g_expected{0};
std::atomic<int> g_built{0};

// Holds its construction open until every racing thread has made its call,
// so that the others are inside Get while the first one builds.
struct Probe {
    Probe() {
        ++g_built;
        // The ten-second deadline keeps a stuck round from hanging the test.
        DWORD deadline = GetTickCount() + 10000;
        while (g_arrived < g_expected && GetTickCount() < deadline)
            std::this_thread::yield();
    }
    int initCalls = 0;
};

} // namespace

TEST(SingletonHolderTest, RacingFirstCalls_BuildOneObjectAndShareIt) {
    const int threads = 8;
    for (int round = 0; round < 20; ++round) {
        SingletonHolder<Probe> holder;
        g_arrived = 0;
        g_expected = threads;
        g_built = 0;
        std::atomic<bool> go{false};
        std::vector<Probe*> seen(threads, nullptr);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                // Every worker spins on go so that all the Get calls start as close together as
                // possible.
                while (!go)
                    std::this_thread::yield();
                ++g_arrived;
                seen[t] = holder.Get();
            });
        }
        go = true;
        for (std::thread& worker : workers)
            worker.join();

        EXPECT_EQ(g_built, 1) << "round " << round;
        for (int t = 0; t < threads; ++t)
            EXPECT_EQ(seen[t], seen[0]) << "round " << round << ", thread " << t;
        EXPECT_NE(seen[0], nullptr);
    }
}

TEST(SingletonHolderTest, Make_RunsOnlyOnTheFirstCall) {
    // With g_expected at 0, Probe's constructor returns at once.
    g_expected = 0;
    SingletonHolder<Probe> holder;
    int makes = 0;
    auto make = [&makes] {
        ++makes;
        auto probe = std::make_unique<Probe>();
        ++probe->initCalls;
        return probe;
    };
    Probe* first = holder.Get(make);
    Probe* second = holder.Get(make);
    EXPECT_EQ(first, second);
    EXPECT_EQ(makes, 1);
    EXPECT_EQ(first->initCalls, 1);
}

TEST(SingletonHolderTest, ThrowingConstruction_LeavesTheHolderEmptyAndTheLockFree) {
    g_expected = 0;
    SingletonHolder<Probe> holder;
    EXPECT_THROW(holder.Get([]() -> std::unique_ptr<Probe> { throw std::runtime_error("init failed"); }),
                 std::runtime_error);

    // Another thread would block on a lock left entered by this one.
    auto later = std::async(std::launch::async, [&holder] { return holder.Get(); });
    // A lock left held by the failed call would stop the async Get from finishing within ten
    // seconds.
    ASSERT_EQ(later.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    Probe* built = later.get();
    EXPECT_NE(built, nullptr);
    // The object built after the failure is kept and returned by later calls.
    EXPECT_EQ(holder.Get(), built);
}
