#pragma once

#include "StandinServer.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <exception>
#include <memory>
#include <string>
#include <thread>

// A stop flag that a thread of its own sets once the stand-in has received a
// new request for path, as a window's close would while its worker waits in
// the transfer; the test then measures how long the transfer takes to
// honour it.
class StopOnRequest {
public:
    using Clock = std::chrono::steady_clock;

    StopOnRequest(const StandinServer& server, const std::string& role, const std::string& path)
        : seen_(Count(server, role, path)),
          thread_([this, &server, role, path] { Watch(server, role, path); }) {}
    ~StopOnRequest() {
        ended_ = true;
        thread_.join();
    }
    StopOnRequest(const StopOnRequest&) = delete;
    StopOnRequest& operator=(const StopOnRequest&) = delete;

    const std::shared_ptr<std::atomic<bool>>& Flag() const { return flag_; }
    std::function<bool()> Request() const {
        std::shared_ptr<std::atomic<bool>> flag = flag_;
        return [flag] { return flag->load(); };
    }
    // Time from the stop to now; the whole wait when no stop was set.
    Clock::duration SinceStop() const { return Clock::now() - (flag_->load() ? stoppedAt_ : started_); }

private:
    // Gives up after this long without the request: the transfer's own
    // time-out then ends the test.
    static constexpr auto kArrivalCeiling = std::chrono::seconds(30);

    static size_t Count(const StandinServer& server, const std::string& role, const std::string& path) {
        size_t count = 0;
        for (const StandinServer::Request& request : server.requests(role))
            count += request.path == path ? 1 : 0;
        return count;
    }

    void Watch(const StandinServer& server, const std::string& role, const std::string& path) {
        while (!ended_ && Clock::now() - started_ < kArrivalCeiling) {
            try {
                if (Count(server, role, path) > seen_) {
                    stoppedAt_ = Clock::now();
                    *flag_ = true;
                    return;
                }
            } catch (const std::exception&) {
                // The stand-in went away: the test fails on its own checks.
                return;
            }
            Sleep(20);
        }
    }

    const Clock::time_point started_ = Clock::now();
    // Requests for the path before this stop was armed.
    const size_t seen_;
    // Written once, before the flag is set, and read only after it was seen.
    Clock::time_point stoppedAt_;
    std::shared_ptr<std::atomic<bool>> flag_ = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> ended_{false};
    std::thread thread_;
};
