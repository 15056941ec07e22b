#include "HeapCheck.h"
#include "TaskProbe.h"
#include "TaskQueue.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <future>
#include <memory>

using namespace downloader_test;

namespace {

// Owns one kernel handle.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    void reset(HANDLE handle = nullptr) {
        if (handle_ != nullptr)
            CloseHandle(handle_);
        handle_ = handle;
    }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_ = nullptr;
};

std::list<std::shared_ptr<Task>> probes(Recorder& recorder, const std::vector<std::string>& names,
                                        Gate* gate = nullptr) {
    std::list<std::shared_ptr<Task>> tasks;
    for (const std::string& name : names)
        tasks.push_back(std::make_shared<ProbeTask>(recorder, name, "T", gate));
    return tasks;
}

// A task that ignores its cancel: it runs until its gate opens, and hands
// out the thread that runs it, so that a test can wait for a worker the
// queue let go. Its end is recorded from its destructor, which the worker
// runs when it lets go of the task.
class StubbornTask : public Task {
public:
    StubbornTask(Recorder& recorder, std::shared_ptr<Gate> gate)
        : recorder_(recorder), gate_(std::move(gate)) {}
    ~StubbornTask() override { recorder_.add("stubborn:destroyed"); }

    bool run() override {
        HANDLE thread = nullptr;
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread, SYNCHRONIZE,
                        FALSE, 0);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            thread_.reset(thread);
        }
        recorder_.add("stubborn:run");
        gate_->wait();
        return true;
    }
    void onCancel() override { recorder_.add("stubborn:cancel ignored"); }

    HANDLE Thread() {
        std::lock_guard<std::mutex> lock(mutex_);
        return thread_.get();
    }

private:
    Recorder& recorder_;
    std::shared_ptr<Gate> gate_;
    std::mutex mutex_;
    Handle thread_;
};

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

// A task that ignores the stop for longer than the bound: the bounded stop
// returns within its bound and says so, the worker is let go, the queue can
// be destroyed at once, and when the task ends later its worker finishes
// without touching the freed queue (the fault guard would end the test; the
// heaps stay valid, which under WINEDEBUG=warn+heap also checks the freed
// blocks' fill).
TEST(TaskQueueTest, BoundedStop_ReturnsInItsBoundAndALateTaskEndsAfterTheQueueIsGone) {
    constexpr auto kBound = std::chrono::milliseconds(300);
    Recorder recorder;
    auto gate = std::make_shared<Gate>();
    auto stubborn = std::make_shared<StubbornTask>(recorder, gate);
    auto queue = std::make_unique<TaskQueue>();
    queue->start(2);
    ASSERT_TRUE(queue->addBatch({stubborn}));
    ASSERT_TRUE(recorder.waitForCount("stubborn:run", 1));
    // The batch now holds the task only through the queue's worker.
    Handle worker;
    {
        HANDLE copy = nullptr;
        ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), stubborn->Thread(), GetCurrentProcess(), &copy,
                                    SYNCHRONIZE, FALSE, 0));
        worker.reset(copy);
    }
    stubborn.reset();

    auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(queue->stop(kBound)) << "a worker still in its task counts as running";
    auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_GE(took, kBound - std::chrono::milliseconds(20));
    EXPECT_LT(took, kBound + std::chrono::milliseconds(700)) << "the stop outlived its bound";
    EXPECT_EQ(queue->runningCount(), 1) << "the idle worker ended, the busy one was let go";
    EXPECT_FALSE(queue->addBatch({std::make_shared<ProbeTask>(recorder, "late")}));
    EXPECT_FALSE(queue->waitForWorkers(std::chrono::milliseconds(50)));
    // A second stop does not wait again.
    begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(queue->stop(std::chrono::seconds(30)));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1));

    // Destroyed while its let-go worker still runs: at once.
    std::future<void> destroyed = std::async(std::launch::async, [&queue] { queue.reset(); });
    ASSERT_EQ(destroyed.wait_for(std::chrono::seconds(5)), std::future_status::ready)
        << "the queue's end waited for the let-go worker";
    EXPECT_EQ(recorder.count("stubborn:destroyed"), 0u);

    gate->open();
    ASSERT_EQ(WaitForSingleObject(worker.get(), 60000), WAIT_OBJECT_0) << "the let-go worker never ended";
    EXPECT_EQ(recorder.count("stubborn:destroyed"), 1u);
    EXPECT_EQ(recorder.count("late:run"), 0u);
    EXPECT_TRUE(AllHeapsValid());
}

// A bounded stop that the workers meet returns as soon as they ended, and
// the let-go workers of one that they did not are waited for afterwards.
TEST(TaskQueueTest, BoundedStop_ReturnsWhenTheWorkersEndAndWaitForWorkersSeesLetGoOnesEnd) {
    Recorder recorder;
    {
        TaskQueue queue;
        queue.start(4);
        auto begin = std::chrono::steady_clock::now();
        EXPECT_TRUE(queue.stop(std::chrono::seconds(30)));
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
        EXPECT_EQ(queue.runningCount(), 0);
    }
    auto gate = std::make_shared<Gate>();
    TaskQueue queue;
    queue.start(1);
    ASSERT_TRUE(queue.addBatch({std::make_shared<StubbornTask>(recorder, gate)}));
    ASSERT_TRUE(recorder.waitForCount("stubborn:run", 1));
    EXPECT_FALSE(queue.stop(std::chrono::milliseconds(100)));
    gate->open();
    EXPECT_TRUE(queue.waitForWorkers(std::chrono::seconds(60)));
    EXPECT_EQ(queue.runningCount(), 0);
    EXPECT_TRUE(queue.stop(std::chrono::milliseconds(0))) << "a second stop answers that they ended";
}
