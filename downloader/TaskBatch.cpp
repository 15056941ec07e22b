/*
 * Implements the batch that groups a download's child tasks. Pause and resume are passed on to
 * each child in list order. onFinished runs the stored completion only when the batch has not
 * ended itself and no child is still running.
 */
#include "TaskBatch.h"

void forEachTask(std::list<std::shared_ptr<Task>>& tasks,
                 const std::function<void(std::shared_ptr<Task>&)>& fn) {
    for (std::shared_ptr<Task>& task : tasks)
        fn(task);
}

TaskBatch::TaskBatch(std::list<std::shared_ptr<Task>> children) : children_(std::move(children)) {}

TaskBatch::~TaskBatch() = default;

bool TaskBatch::run() {
    return true;
}

void TaskBatch::onPause() {
    forEachTask(children_, [](std::shared_ptr<Task>& child) { child->pause(); });
}

void TaskBatch::onResume() {
    forEachTask(children_, [](std::shared_ptr<Task>& child) { child->resume(); });
}

// Returns at the first child that is still running, so only a call that finds every child ended
// reaches the completion. Two children ending together may both find this and run it twice.
void TaskBatch::onFinished() {
    if (isEnded())
        return;
    for (const std::shared_ptr<Task>& child : children_) {
        if (!child->isEnded())
            return;
    }
    std::function<void()> done = completion();
    if (done)
        done();
}

void TaskBatch::forEach(const std::function<void(std::shared_ptr<Task>)>& fn) {
    forEachTask(children_, [&fn](std::shared_ptr<Task>& child) { fn(child); });
}
