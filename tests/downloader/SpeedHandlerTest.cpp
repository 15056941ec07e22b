/*
 * Tests that SpeedHandler sums the manager's slice speeds and passes the total to the context's
 * speedCallback and currentDownloadSpeed. The fixture connects a JobWatcher to that callback and
 * gives the manager three slices. Each test builds a handler, sets slice speeds, and waits with a
 * ceiling for the watcher to see a report.
 */
#include "SpeedHandler.h"

#include "DownloadContext.h"
#include "JobWatcher.h"
#include "Slice.h"
#include "SliceManager.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace DOWNLOADER;
using namespace downloader_test;

namespace {

class SpeedFixture : public ::testing::Test {
protected:
    void SetUp() override {
        context.targetFilePath = "C:\\nowhere\\s.bin";
        context.doneEvent.unset();
        context.speedCallback = watcher.onSpeed();
        manager = std::make_shared<SliceManager>(&context, "");
        // The slices cover bytes 0–9, 10–19 and 20–29, and each starts at speed 0.
        for (int i = 0; i < 3; ++i)
            manager->slices.push_back(std::make_shared<Slice>(i, i * 10, i * 10 + 9, 0, manager));
    }
    // Setting doneEvent here also covers tests that leave it unset.
    void TearDown() override { context.doneEvent.set(); }

    JobWatcher watcher;
    DownloadContext context;
    std::shared_ptr<SliceManager> manager;
};

} // namespace

TEST_F(SpeedFixture, Speed_ReportedOncePerChangeAndZeroAfterPause) {
    SpeedHandler handler(&context, manager);
    DoneOnExit done{context.doneEvent};
    // A job that receives nothing reports no speed at all.
    EXPECT_FALSE(watcher.waitUntil([&] { return !watcher.speeds_.empty(); }, 1));

    // Each slice counts in whole units: 1000.9 and 2000.6 give the expected 3000, not the 3001 or
    // 3002 that truncating or rounding their sum of 3001.5 would give.
    manager->slices[0]->speed = 1000.9;
    manager->slices[2]->speed = 2000.6;
    ASSERT_TRUE(watcher.waitUntil([&] { return !watcher.speeds_.empty(); }));
    EXPECT_EQ(watcher.speeds(), std::vector<int64_t>({3000}));
    EXPECT_EQ(context.currentDownloadSpeed.load(), 3000);
    // Unchanged: no second report.
    EXPECT_FALSE(watcher.waitUntil([&] { return watcher.speeds_.size() > 1; }, 1));

    // Falling from 3000 to 0 is a change, so a second report, of 0, is expected.
    for (const auto& slice : manager->slices)
        slice->speed = 0;
    ASSERT_TRUE(watcher.waitUntil([&] { return watcher.speeds_.size() == 2; }));
    EXPECT_EQ(watcher.speeds(), std::vector<int64_t>({3000, 0}));
    EXPECT_EQ(context.currentDownloadSpeed.load(), 0);
}

TEST_F(SpeedFixture, Speed_SumBeyondThirtyTwoBitsIsClamped) {
    // totalSpeed returns the full sum 2147483647 + 1000 = 2147484647, while the reported value
    // stops at the 32-bit maximum.
    manager->slices[0]->speed = 2147483647.0;
    manager->slices[1]->speed = 1000.0;
    EXPECT_EQ(SpeedHandler::totalSpeed(*manager), int64_t(2147484647));
    SpeedHandler handler(&context, manager);
    DoneOnExit done{context.doneEvent};
    ASSERT_TRUE(watcher.waitUntil([&] { return !watcher.speeds_.empty(); }));
    EXPECT_EQ(watcher.speeds().front(), int64_t(2147483647));
}

TEST_F(SpeedFixture, Speed_StopEventEndsTheLoopBeforeDoneEvent) {
    Event stop;
    context.stopEvent = &stop;
    auto handler = std::make_unique<SpeedHandler>(&context, manager);
    auto began = std::chrono::steady_clock::now();
    stop.set();
    // Destroying the handler must return quickly once stopEvent is set, and must leave doneEvent
    // unset.
    handler.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3));
    EXPECT_FALSE(context.doneEvent.isSetted());
    // stop is destroyed when this test ends, so the context must not keep pointing at it.
    context.stopEvent = nullptr;
}
