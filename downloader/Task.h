#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

class TaskBatch;

// Bit 2 marks a running task, bit 4 a paused one, bit 8 an ended one.
enum TaskState : int32_t {
    TASK_STATE_NEW = 0,
    TASK_STATE_RUNNING = 2,
    TASK_STATE_PAUSED = 4,
    TASK_STATE_SUCCEEDED = 24,
    TASK_STATE_CANCELLED = 40,
    TASK_STATE_FAILED = 72,
};

// One unit of work of the task queue: a number of attempts of run(), which
// can be paused, resumed and cancelled from any thread.
class Task {
public:
    Task();
    virtual ~Task();
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    virtual bool nextAttempt();
    virtual bool alwaysFalse();
    virtual bool isRunning();
    virtual bool isPaused();
    virtual bool isEnded();
    // One attempt of the work; true on success.
    virtual bool run();
    virtual void onPause();
    virtual void onResume();
    // Tells the parent batch that this task is through.
    virtual void onFinished();
    virtual void onCancel();
    virtual void onSucceeded();
    virtual void onFailed(const std::exception& error);
    virtual void onCancelled();

    // Runs the attempts; called once, by a queue worker.
    void execute();
    void pause();
    void resume();
    void cancel();

    TaskState state() const;
    int32_t remainingAttempts() const;
    void setRemainingAttempts(int32_t attempts);
    void setParent(const std::weak_ptr<TaskBatch>& parent);
    // Run by a batch once all its children have ended.
    void setCompletion(std::function<void()> completion);
    std::function<void()> completion() const;

private:
    void setState(TaskState state);
    // Holds a task that was paused before it began; false once cancelled.
    bool waitWhilePaused();
    // After a failed attempt: a task paused meanwhile waits, and the attempt
    // does not count.
    void holdFailedAttemptWhilePaused();

    std::weak_ptr<TaskBatch> parent_;
    std::atomic<int32_t> remainingAttempts_;
    std::function<void()> completion_;
    mutable std::mutex completionMutex_;
    int32_t savedState_;
    std::atomic<int32_t> state_;
    std::mutex stateMutex_;
    // Wakes a task held by a pause as soon as it is resumed or cancelled.
    std::condition_variable stateChanged_;
};
