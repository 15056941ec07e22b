#include "TaskProbe.h"
#include "TaskQueue.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>

using namespace downloader_test;

namespace {

std::list<std::shared_ptr<Task>> probes(Recorder& recorder, const std::vector<std::string>& names,
                                        Gate* gate = nullptr) {
    std::list<std::shared_ptr<Task>> tasks;
    for (const std::string& name : names)
        tasks.push_back(std::make_shared<ProbeTask>(recorder, name, "T", gate));
    return tasks;
}

std::vector<std::string> runs(Recorder& recorder) {
    std::vector<std::string> order;
    for (const std::string& event : recorder.events()) {
        size_t colon = event.find(':');
        if (event.compare(colon, std::string::npos, ":run") == 0)
            order.push_back(event.substr(0, colon));
    }
    return order;
}

} // namespace

TEST(TaskQueueTest, Start_WorkerCountBelowTwoKeepsTheStoredOne) {
    struct Row {
        int32_t asked;
        int32_t workers;
    };
    for (const Row& row : {Row{4, 4}, Row{1, 1}, Row{0, 1}}) {
        TaskQueue queue;
        queue.start(row.asked);
        EXPECT_EQ(queue.workerCount(), row.workers) << row.asked;
        EXPECT_EQ(queue.idleCount(), row.workers) << row.asked;
    }
}

TEST(TaskQueueTest, OneWorkerRunsBatchesFirstInFirstOut) {
    Recorder recorder;
    Gate gate;
    TaskQueue queue;
    queue.start(1);
    // The first task holds the worker, so both batches are queued before anything else runs.
    ASSERT_TRUE(queue.addBatch(probes(recorder, {"a", "b", "c"}, &gate)));
    ASSERT_TRUE(queue.addBatch(probes(recorder, {"d", "e"})));
    gate.open();
    ASSERT_TRUE(recorder.waitForCount("e:finished", 1));
    EXPECT_EQ(runs(recorder), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

TEST(TaskQueueTest, FourWorkersTakeTheFirstFourTasksAtOnce) {
    Recorder recorder;
    Gate gate;
    TaskQueue queue;
    queue.start(4);
    std::shared_ptr<TaskBatch> batch = queue.addBatch(probes(recorder, {"a", "b", "c", "d", "e"}, &gate));
    ASSERT_TRUE(batch);
    for (const char* name : {"a", "b", "c", "d"})
        ASSERT_TRUE(recorder.waitForCount(std::string(name) + ":run", 1)) << name;
    EXPECT_EQ(queue.idleCount(), 0);
    EXPECT_EQ(queue.pendingCount(), 1u);
    EXPECT_EQ(recorder.count("e:run"), 0u);
    gate.open();
    ASSERT_TRUE(recorder.waitForCount("e:finished", 1));
}

TEST(TaskQueueTest, Stop_WaitsForTheRunningTaskAndDropsThePendingOnes) {
    Recorder recorder;
    Gate gate;
    TaskQueue queue;
    queue.start(1);
    ASSERT_TRUE(queue.addBatch(probes(recorder, {"busy", "waiting"}, &gate)));
    ASSERT_TRUE(recorder.waitForCount("busy:run", 1));
    std::future<void> stopping = std::async(std::launch::async, [&] { queue.stop(); });
    EXPECT_EQ(stopping.wait_for(std::chrono::seconds(1)), std::future_status::timeout)
        << "stop returned while a task was executing";
    gate.open();
    ASSERT_EQ(stopping.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(recorder.count("busy:finished"), 1u);
    EXPECT_EQ(recorder.count("waiting:run"), 0u);
    EXPECT_FALSE(queue.addBatch(probes(recorder, {"late"})));
    EXPECT_EQ(queue.pendingCount(), 0u);
    // A second stop returns at once.
    queue.stop();
    EXPECT_EQ(recorder.count("late:run"), 0u);
}

TEST(TaskQueueTest, ClearPendingKeepsTheWorkers) {
    Recorder recorder;
    Gate gate;
    TaskQueue queue;
    queue.start(1);
    ASSERT_TRUE(queue.addBatch(probes(recorder, {"busy", "dropped"}, &gate)));
    ASSERT_TRUE(recorder.waitForCount("busy:run", 1));
    queue.clearPending();
    gate.open();
    ASSERT_TRUE(recorder.waitForCount("busy:finished", 1));
    ASSERT_TRUE(queue.addBatch(probes(recorder, {"next"})));
    ASSERT_TRUE(recorder.waitForCount("next:finished", 1));
    EXPECT_EQ(recorder.count("dropped:run"), 0u);
}

TEST(TaskQueueTest, Worker_GoesOnAfterATaskThrows) {
    Recorder recorder;
    TaskQueue queue;
    queue.start(1);
    std::list<std::shared_ptr<Task>> tasks{std::make_shared<ProbeTask>(recorder, "bad", "X"),
                                           std::make_shared<ProbeTask>(recorder, "good")};
    ASSERT_TRUE(queue.addBatch(tasks));
    ASSERT_TRUE(recorder.waitForCount("good:finished", 1));
    EXPECT_EQ(tasks.front()->state(), TASK_STATE_FAILED);
}
