#include "TaskThreadMark.h"

namespace {

// Marks nest: a worker's task reports progress on the worker itself.
thread_local int t_marks = 0;

} // namespace

TaskThreadMark::TaskThreadMark() {
    ++t_marks;
}

TaskThreadMark::~TaskThreadMark() {
    --t_marks;
}

bool TaskThreadMark::onMarkedThread() {
    return t_marks > 0;
}
