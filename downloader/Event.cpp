/*
 * A flag in a hidden Record guarded by its mutex: set() wakes all waiters after releasing the
 * lock, unset() wakes none, and wait() checks the flag under the same lock, so a set made before
 * the wait is seen at once.
 */
#include "Event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace DOWNLOADER {

struct Event::Record {
    bool flag = false;
    mutable std::mutex mutex;
    std::condition_variable changed;
};

Event::Event(bool initiallySet) : record_(new Record) {
    record_->flag = initiallySet;
}

Event::~Event() = default;

void Event::set() {
    {
        std::lock_guard<std::mutex> lock(record_->mutex);
        record_->flag = true;
    }
    record_->changed.notify_all();
}

void Event::unset() {
    std::lock_guard<std::mutex> lock(record_->mutex);
    record_->flag = false;
}

bool Event::isSetted() const {
    std::lock_guard<std::mutex> lock(record_->mutex);
    return record_->flag;
}

bool Event::wait(int ms) {
    std::unique_lock<std::mutex> lock(record_->mutex);
    if (record_->flag)
        return true;
    // A negative ms waits 0; the predicate keeps spurious wakeups from ending the wait early.
    record_->changed.wait_for(lock, std::chrono::milliseconds(ms < 0 ? 0 : ms),
                              [this] { return record_->flag; });
    return record_->flag;
}

} // namespace DOWNLOADER
