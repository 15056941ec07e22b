#pragma once

#include "Task.h"

#include <functional>
#include <list>
#include <memory>

// Calls fn with each task of tasks, in list order.
void forEachTask(std::list<std::shared_ptr<Task>>& tasks,
                 const std::function<void(std::shared_ptr<Task>&)>& fn);

// The tasks of one multi-file download. It owns them (each child refers back
// only weakly) and runs its completion once every child has ended. It is never
// executed itself, and its child list does not change after the queue made it,
// so it is walked without a lock.
class TaskBatch : public Task {
public:
    explicit TaskBatch(std::list<std::shared_ptr<Task>> children);
    ~TaskBatch() override;

    bool run() override;
    void onPause() override;
    void onResume() override;
    // A child has ended; the completion may run more than once.
    void onFinished() override;

    void forEach(const std::function<void(std::shared_ptr<Task>)>& fn);

private:
    std::list<std::shared_ptr<Task>> children_;
};
