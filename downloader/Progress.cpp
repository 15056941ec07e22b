/*
 * Tracks bytes done against a total in a tree: addChild() adds a child's size to this node's
 * total, and a leaf's update() stores its new count, then adds the change to its parent under the
 * parent's mutex and has the parent tell its observer. notify() turns the counts into a percent.
 */
#include "Progress.h"

Progress::Progress(int64_t done, int64_t total) : done_(done), total_(total) {}

Progress::~Progress() = default;

std::shared_ptr<Progress> Progress::addChild(int64_t size) {
    std::shared_ptr<Progress> child = std::make_shared<Progress>(0, size);
    child->parent_ = shared_from_this();
    children_.push_back(child);
    total_ += size;
    return child;
}

void Progress::update(int64_t value) {
    std::shared_ptr<Progress> parent = parent_.lock();
    // Roots and nodes with children only store the value; a leaf ignores counts of zero or less.
    if (!children_.empty() || !parent) {
        setDone(value);
        return;
    }
    if (value <= 0)
        return;
    int64_t change = setDone(value);
    std::lock_guard<std::mutex> lock(parent->mutex_);
    parent->done_ += change;
    parent->clampedDone();
    parent->notify();
}

int64_t Progress::setDone(int64_t value) {
    int64_t before = done_.exchange(value);
    clampedDone();
    notify();
    return value - before;
}

int64_t Progress::clampedDone() {
    int64_t total = total_;
    if (done_ > total)
        done_ = total;
    return done_;
}

void Progress::notify() {
    std::shared_ptr<ProgressObs> observer = observer_.lock();
    if (!observer)
        return;
    int64_t done = done_;
    int64_t total = total_;
    if (total <= 0) {
        observer->onPercent(0);
        observer->onProgress(done, total);
        return;
    }
    // done 250 of total 1000 gives 25; a done at or past total reports 100 and total for both
    // counts.
    int64_t percent = done * 100 / total;
    if (percent >= 100) {
        observer->onPercent(100);
        observer->onProgress(total, total);
        return;
    }
    observer->onPercent(static_cast<int32_t>(percent));
    observer->onProgress(done, total);
}

void Progress::setObserver(const std::weak_ptr<ProgressObs>& observer) {
    observer_ = observer;
}

int64_t Progress::done() const {
    return done_;
}

int64_t Progress::total() const {
    return total_;
}
