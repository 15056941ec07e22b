/*
 * Tests ProgressHandler against a slice table filled in by hand, with no transfer and no file
 * behind it. The fixture builds a SliceManager with two slices, the second open-ended, and sends
 * the context's progress callback into a JobWatcher. Each test creates the handler after the table
 * exists. It then changes slice lengths and capacities while the handler's loop keeps reporting,
 * and ends that loop through doneEvent or stopEvent before the handler is destroyed.
 */
#include "ProgressHandler.h"

#include "DownloadContext.h"
#include "JobWatcher.h"
#include "Slice.h"
#include "SliceManager.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace DOWNLOADER;
using namespace downloader_test;

namespace {

// A slice table the test fills in by hand: no transfer, no file.
class MonitorFixture : public ::testing::Test {
protected:
    // doneEvent is cleared so a handler built in a test keeps looping; the second slice has end
    // -1, the open-ended form the slice tables use for the last slice.
    void SetUp() override {
        context.targetFilePath = "C:\\nowhere\\m.bin";
        context.doneEvent.unset();
        context.progressCallback = watcher.onProgress();
        manager = std::make_shared<SliceManager>(&context, "");
        manager->slices.push_back(std::make_shared<Slice>(0, 0, 99, 0, manager));
        manager->slices.push_back(std::make_shared<Slice>(1, 100, -1, 0, manager));
    }
    // Sets doneEvent so a handler that a test left running sees its loop end.
    void TearDown() override { context.doneEvent.set(); }

    JobWatcher watcher;
    DownloadContext context;
    std::shared_ptr<SliceManager> manager;
};

} // namespace

// With fileSize unset, the total is the sum of contentLength (100 + 250 = 350) and the downloaded
// count is the sum of capacity (60 + 5 = 65); no report comes while both lengths are still
// unknown.
TEST_F(MonitorFixture, Progress_UnknownSizeWaitsForAnnouncedLengths) {
    ProgressHandler handler(&context, manager);
    // Declared after the handler so it is destroyed first: doneEvent is set before the handler's
    // destructor waits on its loop.
    DoneOnExit done{context.doneEvent};
    // Nothing known yet: two report periods pass without a report.
    EXPECT_FALSE(watcher.waitUntil([&] { return !watcher.progress_.empty(); }, 1));
    manager->slices[0]->contentLength = 100;
    manager->slices[1]->contentLength = 250;
    manager->slices[0]->capacity = 60;
    manager->slices[1]->capacity = 5;
    ASSERT_TRUE(watcher.waitUntil([&] { return !watcher.progress_.empty(); }));
    EXPECT_EQ(watcher.progress().front(), std::make_pair(int64_t(350), int64_t(65)));
    // No change test: the same values come again every period.
    ASSERT_TRUE(watcher.waitForMoreReports(2));
    EXPECT_EQ(watcher.progress().back(), std::make_pair(int64_t(350), int64_t(65)));
}

// With fileSize 1000, the total is fileSize rather than the slices' contentLength (7). Either
// event must end the loop and let destruction return within 3 s.
TEST_F(MonitorFixture, Progress_FileSizeIsTheTotalAndEventsEndTheLoop) {
    manager->fileSize = 1000;
    manager->slices[1]->contentLength = 7;
    manager->slices[0]->capacity = 100;
    struct Row {
        const char* name;
        bool useStopEvent;
    };
    for (const Row& row : {Row{"doneEvent", false}, Row{"stopEvent", true}}) {
        Event stop;
        // With stopEvent null, only doneEvent can end the loop in the first row.
        context.stopEvent = row.useStopEvent ? &stop : nullptr;
        context.doneEvent.unset();
        auto handler = std::make_unique<ProgressHandler>(&context, manager);
        ASSERT_TRUE(watcher.waitForMoreReports(1)) << row.name;
        EXPECT_EQ(watcher.progress().back(), std::make_pair(int64_t(1000), int64_t(100))) << row.name;
        auto began = std::chrono::steady_clock::now();
        if (row.useStopEvent)
            stop.set();
        else
            context.doneEvent.set();
        // Destroying the handler waits for its loop; the time measured around it shows the event
        // woke the loop rather than a long timeout.
        handler.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3)) << row.name;
        // stop is local to this iteration, so the context must not keep its address into the next
        // one.
        context.stopEvent = nullptr;
    }
}
