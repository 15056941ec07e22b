/*
 * Helpers for the task tests. ProbeTask is a Task driven by a script; it appends "name:hook"
 * strings to a shared Recorder and can be held inside run by a Gate. A test reads or waits on the
 * Recorder's events from its own thread, and opens the Gate to let a held attempt go on. waitFor
 * polls any other condition.
 */
#pragma once

#include "Task.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace downloader_test {

// Polls check until it holds; false at the ceiling.
inline bool waitFor(const std::function<bool()>& check, int seconds = 60) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!check()) {
        // The deadline is checked only after a failed check, so even a zero ceiling checks at
        // least once.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Polls every 20 ms, so a condition is seen at most about that long after it holds.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// What tasks did, in order, across threads; a test waits on it with a ceiling.
class Recorder {
public:
    void add(const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
        // Every waiter is woken so that each one re-counts its own event.
        changed_.notify_all();
    }
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> lock(mutex_);
        // Returns a copy, so callers can read it after the lock is released.
        return events_;
    }
    size_t count(const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t n = 0;
        for (const std::string& e : events_)
            n += e == event ? 1 : 0;
        return n;
    }
    bool waitForCount(const std::string& event, size_t n, int seconds = 60) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The result is the predicate's value when the wait ends, so a timeout with enough events
        // still counts as true; n is a minimum, and extra events also satisfy it.
        return changed_.wait_for(lock, std::chrono::seconds(seconds), [&] {
            size_t seen = 0;
            for (const std::string& e : events_)
                seen += e == event ? 1 : 0;
            return seen >= n;
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

// Holds whoever waits on it until it is opened.
class Gate {
public:
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        // Nothing closes the gate again, so every later wait returns at once.
        open_ = true;
        changed_.notify_all();
    }
    // False at the ceiling.
    bool wait(int seconds = 60) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(seconds), [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// A task whose attempts answer from a script ('T' true, 'F' false, 'X' throw)
// and that records every hook as "name:hook".
class ProbeTask : public Task {
public:
    ProbeTask(Recorder& recorder, std::string name, std::string script = "T", Gate* gate = nullptr)
        : recorder_(recorder), name_(std::move(name)), script_(std::move(script)), gate_(gate) {}

    bool run() override {
        // "run" is recorded before the gate wait, so a test can see that an attempt has started
        // while it is still held.
        recorder_.add(name_ + ":run");
        if (gate_ != nullptr)
            gate_->wait();
        // Past the end of the script the last answer repeats: with "FT", the third attempt answers
        // 'T'.
        char answer = attempt_ < script_.size() ? script_[attempt_] : script_.back();
        // The attempt counts even when it throws.
        ++attempt_;
        if (answer == 'X')
            throw std::runtime_error(name_ + " broke");
        return answer == 'T';
    }
    void onPause() override { recorder_.add(name_ + ":pause"); }
    void onResume() override { recorder_.add(name_ + ":resume"); }
    void onFinished() override {
        recorder_.add(name_ + ":finished");
        // The base hook runs after the event is recorded.
        Task::onFinished();
    }
    void onCancel() override { recorder_.add(name_ + ":cancel"); }
    void onSucceeded() override { recorder_.add(name_ + ":succeeded"); }
    // The message is recorded too, so a thrown attempt shows up as "t:failed:t broke".
    void onFailed(const std::exception& error) override { recorder_.add(name_ + ":failed:" + error.what()); }
    void onCancelled() override { recorder_.add(name_ + ":cancelled"); }

private:
    Recorder& recorder_;
    std::string name_;
    std::string script_;
    Gate* gate_;
    size_t attempt_ = 0;
};

} // namespace downloader_test
