/*
 * Runs one task through its life cycle. execute returns early on cancel and waits out a pause,
 * then calls run while attempts remain and the state carries the running bit, and marks success on
 * the first true. pause, resume and cancel change state_ under stateMutex_ and wake waiters, which
 * also poll every 500 ms. When the attempts end, onFinished tells the parent batch; an exception
 * from any step marks the task failed.
 */
#include "Task.h"

#include "TaskBatch.h"

#include <chrono>

namespace {

constexpr int32_t kRunningBit = 2;
constexpr int32_t kPausedBit = 4;
constexpr int32_t kEndedBit = 8;
constexpr auto kPausePoll = std::chrono::milliseconds(500);

} // namespace

Task::Task() : remainingAttempts_(1), savedState_(1), state_(TASK_STATE_NEW) {}

Task::~Task() = default;

// Decrements before testing: a count of 1 allows one run and leaves 0, and a count of 0 allows
// none and leaves -1.
bool Task::nextAttempt() {
    return --remainingAttempts_ >= 0;
}

bool Task::alwaysFalse() {
    return false;
}

bool Task::isRunning() {
    return (state_ & kRunningBit) != 0;
}

bool Task::isPaused() {
    return (state_ & kPausedBit) != 0;
}

bool Task::isEnded() {
    return (state_ & kEndedBit) != 0;
}

bool Task::run() {
    return true;
}

void Task::onPause() {}

void Task::onResume() {}

void Task::onFinished() {
    if (std::shared_ptr<TaskBatch> parent = parent_.lock())
        parent->onFinished();
}

void Task::onCancel() {}

void Task::onSucceeded() {}

void Task::onFailed(const std::exception&) {}

void Task::onCancelled() {}

TaskState Task::state() const {
    return static_cast<TaskState>(state_.load());
}

int32_t Task::remainingAttempts() const {
    return remainingAttempts_;
}

void Task::setRemainingAttempts(int32_t attempts) {
    remainingAttempts_ = attempts;
}

void Task::setParent(const std::weak_ptr<TaskBatch>& parent) {
    parent_ = parent;
}

void Task::setCompletion(std::function<void()> completion) {
    std::lock_guard<std::mutex> lock(completionMutex_);
    completion_ = std::move(completion);
}

std::function<void()> Task::completion() const {
    std::lock_guard<std::mutex> lock(completionMutex_);
    return completion_;
}

void Task::setState(TaskState state) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    state_ = state;
}

bool Task::waitWhilePaused() {
    std::unique_lock<std::mutex> lock(stateMutex_);
    // wait_for with a 500 ms timeout re-checks the state even when a notification is missed.
    while (isPaused())
        stateChanged_.wait_for(lock, kPausePoll);
    if (state_ == TASK_STATE_CANCELLED)
        return false;
    state_ = TASK_STATE_RUNNING;
    return true;
}

void Task::holdFailedAttemptWhilePaused() {
    std::unique_lock<std::mutex> lock(stateMutex_);
    if (state_ != TASK_STATE_PAUSED)
        return;
    // A pause can make an attempt fail (a server drops a connection that
    // stayed idle). That is no failure of the file: the attempt is given
    // back and the task waits for resume or cancel like one paused before
    // it began.
    ++remainingAttempts_;
    while (isPaused())
        stateChanged_.wait_for(lock, kPausePoll);
}

void Task::execute() {
    try {
        if (state_ == TASK_STATE_CANCELLED) {
            onCancelled();
            return;
        }
        if (!waitWhilePaused()) {
            onCancelled();
            return;
        }
        // After a failed attempt made while paused, holdFailedAttemptWhilePaused returns only once
        // resume restores the saved state, and the running bit is then tested again.
        while (nextAttempt() && isRunning()) {
            if (run()) {
                setState(TASK_STATE_SUCCEEDED);
                onSucceeded();
                break;
            }
            holdFailedAttemptWhilePaused();
        }
        onFinished();
    } catch (const std::exception& error) {
        setState(TASK_STATE_FAILED);
        onFailed(error);
    }
}

void Task::pause() {
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (state_ != TASK_STATE_SUCCEEDED && state_ != TASK_STATE_PAUSED) {
            // savedState_ keeps the state from before the first pause; a second pause leaves it
            // alone, and resume restores it.
            savedState_ = state_;
            state_ = TASK_STATE_PAUSED;
        }
    }
    onPause();
}

void Task::resume() {
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        // Only a paused task changes state, yet waiters are woken and onResume runs in every case.
        if (state_ == TASK_STATE_PAUSED)
            state_ = savedState_;
    }
    stateChanged_.notify_all();
    onResume();
}

void Task::cancel() {
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        // Cancel overrides any state, and the notification wakes a waiter so that it re-checks the
        // state.
        state_ = TASK_STATE_CANCELLED;
    }
    stateChanged_.notify_all();
    onCancel();
}
