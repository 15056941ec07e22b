/*
 * Tests Task::execute, which runs attempts and calls outcome hooks, along with pause, resume and
 * cancel, and TaskBatch completion and forwarding. Each case drives a ProbeTask from a script and
 * compares the Recorder's events in order. Cases that must block run execute on an async thread,
 * which ended waits on with a ceiling.
 */
#include "Task.h"
#include "TaskBatch.h"
#include "TaskProbe.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

using namespace downloader_test;

namespace {

// True if the future finished within the ceiling. A false result shows the execution is still
// held.
bool ended(std::future<void>& future, int seconds = 60) {
    return future.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready;
}

} // namespace

TEST(TaskTest, Execute_AttemptsAndTheirOutcome) {
    struct Row {
        const char* name;
        int32_t attempts;
        std::string script;
        TaskState state;
        std::vector<std::string> events;
    };
    // With "F" and three attempts, every attempt runs, the state stays RUNNING, and only finished
    // follows. With zero attempts, run is never called. With "FX", the second attempt throws, and
    // the failed hook is recorded in place of finished.
    const Row rows[] = {
        {"every attempt fails", 3, "F", TASK_STATE_RUNNING, {"t:run", "t:run", "t:run", "t:finished"}},
        {"second attempt succeeds",
         3,
         "FT",
         TASK_STATE_SUCCEEDED,
         {"t:run", "t:run", "t:succeeded", "t:finished"}},
        {"no attempt left", 0, "T", TASK_STATE_RUNNING, {"t:finished"}},
        {"an attempt throws", 3, "FX", TASK_STATE_FAILED, {"t:run", "t:run", "t:failed:t broke"}},
    };
    for (const Row& row : rows) {
        Recorder recorder;
        ProbeTask task(recorder, "t", row.script);
        task.setRemainingAttempts(row.attempts);
        task.execute();
        EXPECT_EQ(task.state(), row.state) << row.name;
        EXPECT_EQ(recorder.events(), row.events) << row.name;
    }
}

TEST(TaskTest, Execute_CancelledBeforeItRanOnlyReportsTheCancel) {
    Recorder recorder;
    ProbeTask task(recorder, "t");
    // cancel itself fires the cancel hook. execute then only reports cancelled, with no run and no
    // finished.
    task.cancel();
    task.execute();
    EXPECT_EQ(task.state(), TASK_STATE_CANCELLED);
    EXPECT_EQ(recorder.events(), (std::vector<std::string>{"t:cancel", "t:cancelled"}));
}

TEST(TaskTest, Execute_PausedTaskIsHeldUntilResumedOrCancelled) {
    Recorder recorder;
    auto held = std::make_shared<ProbeTask>(recorder, "held");
    held->pause();
    // execute runs on another thread because a paused task blocks inside it.
    std::future<void> running = std::async(std::launch::async, [&] { held->execute(); });
    // Two pause periods and more: still held.
    EXPECT_FALSE(ended(running, 2));
    EXPECT_EQ(recorder.count("held:run"), 0u);
    // Resuming releases the held execute, which then makes its single successful attempt.
    held->resume();
    ASSERT_TRUE(ended(running));
    EXPECT_EQ(held->state(), TASK_STATE_SUCCEEDED);
    EXPECT_EQ(recorder.count("held:run"), 1u);

    auto dropped = std::make_shared<ProbeTask>(recorder, "dropped");
    dropped->pause();
    std::future<void> waiting = std::async(std::launch::async, [&] { dropped->execute(); });
    EXPECT_FALSE(ended(waiting, 1));
    // Cancelling a held task ends execute without any attempt, and without the finished hook.
    dropped->cancel();
    ASSERT_TRUE(ended(waiting));
    EXPECT_EQ(recorder.count("dropped:run"), 0u);
    EXPECT_EQ(recorder.count("dropped:cancelled"), 1u);
    EXPECT_EQ(recorder.count("dropped:finished"), 0u);
}

TEST(TaskTest, PauseAndResume_RestoreTheStateBeforeTheFirstPause) {
    Recorder recorder;
    ProbeTask task(recorder, "t");
    task.pause();
    task.pause();
    EXPECT_EQ(task.state(), TASK_STATE_PAUSED);
    // Back to NEW after two pauses, so the state saved is the one before the first pause.
    task.resume();
    EXPECT_EQ(task.state(), TASK_STATE_NEW);
    // Resuming a task that is not paused changes nothing but still asks the hook.
    task.resume();
    EXPECT_EQ(task.state(), TASK_STATE_NEW);

    task.execute();
    ASSERT_EQ(task.state(), TASK_STATE_SUCCEEDED);
    // Pausing a task that already succeeded keeps SUCCEEDED but still calls the hook: three pauses
    // and two resumes in all.
    task.pause();
    EXPECT_EQ(task.state(), TASK_STATE_SUCCEEDED);
    EXPECT_EQ(recorder.count("t:pause"), 3u);
    EXPECT_EQ(recorder.count("t:resume"), 2u);
}

TEST(TaskTest, Execute_AttemptThatFailsAfterAPauseOrCancel) {
    enum Step { kCancel, kPause, kResume };
    struct Row {
        const char* name;
        std::vector<Step> steps;
        TaskState state;
        size_t runs;
    };
    // The task is on its last attempt, and its second one would succeed.
    const Row rows[] = {
        {"cancelled: no further attempt", {kCancel}, TASK_STATE_CANCELLED, 1},
        {"paused, then resumed: the attempt is given back", {kPause, kResume}, TASK_STATE_SUCCEEDED, 2},
        {"paused, then cancelled", {kPause, kCancel}, TASK_STATE_CANCELLED, 1},
    };
    for (const Row& row : rows) {
        Recorder recorder;
        Gate gate;
        auto task = std::make_shared<ProbeTask>(recorder, "t", "FT", &gate);
        // One attempt is left, and the first run answers 'F', so without a resume this would be
        // the last try.
        task->setRemainingAttempts(1);
        std::future<void> running = std::async(std::launch::async, [&] { task->execute(); });
        ASSERT_TRUE(recorder.waitForCount("t:run", 1)) << row.name;
        for (size_t i = 0; i < row.steps.size(); ++i) {
            if (row.steps[i] == kCancel)
                task->cancel();
            else if (row.steps[i] == kPause)
                task->pause();
            else
                task->resume();
            // The gate opens after the first step, so the held attempt returns its 'F' only after
            // the task was cancelled or paused.
            if (i == 0)
                gate.open();
            if (row.steps[i] == kPause) {
                // The failed attempt leaves the task paused, not through.
                EXPECT_FALSE(ended(running, 2)) << row.name;
                EXPECT_EQ(task->state(), TASK_STATE_PAUSED) << row.name;
                EXPECT_EQ(recorder.count("t:finished"), 0u) << row.name;
            }
        }
        // In every row the task ends with exactly one finished hook, unlike a task cancelled
        // before it ever ran.
        ASSERT_TRUE(ended(running)) << row.name;
        EXPECT_EQ(task->state(), row.state) << row.name;
        EXPECT_EQ(recorder.count("t:run"), row.runs) << row.name;
        EXPECT_EQ(recorder.count("t:finished"), 1u) << row.name;
    }
}

TEST(TaskTest, Batch_CompletesOnlyWhenEveryChildHasEnded) {
    struct Row {
        const char* name;
        std::vector<std::string> scripts;
        int completions;
    };
    const Row rows[] = {
        {"all succeed", {"T", "FT", "T"}, 1},
        {"one child runs out of attempts", {"T", "F", "T"}, 0},
        {"one child throws", {"T", "X"}, 0},
    };
    for (const Row& row : rows) {
        Recorder recorder;
        std::list<std::shared_ptr<Task>> children;
        for (size_t i = 0; i < row.scripts.size(); ++i) {
            auto child = std::make_shared<ProbeTask>(recorder, "c" + std::to_string(i), row.scripts[i]);
            // Two attempts each: "FT" succeeds on its retry, while "F" runs out of attempts.
            child->setRemainingAttempts(2);
            children.push_back(child);
        }
        auto batch = std::make_shared<TaskBatch>(children);
        int completions = 0;
        // The completion is counted only when every child succeeds; one child that runs out of
        // attempts or throws leaves the count at 0.
        batch->setCompletion([&] { ++completions; });
        for (auto& child : children)
            child->setParent(batch);
        // Children run one after another on this thread, so the count is final once the loop ends.
        for (auto& child : children)
            child->execute();
        EXPECT_EQ(completions, row.completions) << row.name;
    }
}

TEST(TaskTest, Batch_PassesPauseAndResumeToEveryChild) {
    Recorder recorder;
    std::list<std::shared_ptr<Task>> children{std::make_shared<ProbeTask>(recorder, "a"),
                                              std::make_shared<ProbeTask>(recorder, "b")};
    TaskBatch batch(children);
    // Pause and resume reach the children in list order, as the recorded events show.
    batch.pause();
    for (auto& child : children)
        EXPECT_EQ(child->state(), TASK_STATE_PAUSED);
    batch.resume();
    for (auto& child : children)
        EXPECT_EQ(child->state(), TASK_STATE_NEW);
    std::vector<std::string> order;
    // forEach visits the children in the order they were given.
    batch.forEach(
        [&](std::shared_ptr<Task> child) { order.push_back(child == children.front() ? "a" : "b"); });
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(recorder.events(), (std::vector<std::string>{"a:pause", "b:pause", "a:resume", "b:resume"}));
}
