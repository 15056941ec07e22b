#pragma once

// Marks a thread, for as long as the mark lives, as one that the task layer
// waits for when it shuts down: a queue worker, or a download's job or
// monitor thread while it reports to a task. An owner released on such a
// thread must not join its queue there, or the thread would wait for itself.
class TaskThreadMark {
public:
    TaskThreadMark();
    ~TaskThreadMark();
    TaskThreadMark(const TaskThreadMark&) = delete;
    TaskThreadMark& operator=(const TaskThreadMark&) = delete;

    static bool onMarkedThread();
};
