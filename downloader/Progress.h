#pragma once

#include "ProgressObs.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

// Byte counter of a multi-file download: a root with one child per file.
// Children are updated from several threads; each change is added to the root
// under the root's mutex, and only the root tells its observer.
class Progress : public std::enable_shared_from_this<Progress> {
public:
    Progress(int64_t done, int64_t total);
    virtual ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // A new child with size as its total; this must be owned by a shared_ptr.
    std::shared_ptr<Progress> addChild(int64_t size);
    // A new absolute done count.
    void update(int64_t value);
    // Stores value and answers the change from the previous count.
    int64_t setDone(int64_t value);
    int64_t clampedDone();
    void notify();

    void setObserver(const std::weak_ptr<ProgressObs>& observer);
    int64_t done() const;
    int64_t total() const;

private:
    std::weak_ptr<Progress> parent_;
    std::weak_ptr<ProgressObs> observer_;
    std::list<std::shared_ptr<Progress>> children_;
    std::atomic<int64_t> done_;
    std::atomic<int64_t> total_;
    std::mutex mutex_;
};
