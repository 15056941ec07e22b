#pragma once

#include <chrono>
#include <functional>
#include <mutex>

// Whether the computer is online, asked before every download attempt. The
// system's answer costs tens of milliseconds under load, which a list of
// small files would pay once per file: a "connected" answer is kept for a
// second and shared by every caller. "Offline" is never kept, so the next
// attempt asks again.
class ConnectivityCheck {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kConnectedFor = std::chrono::milliseconds(1000);

    ConnectivityCheck(std::function<bool()> ask, std::function<Clock::time_point()> now);

    bool isConnected();

    // The process's check, over InternetGetConnectedState.
    static ConnectivityCheck& system();

private:
    std::function<bool()> ask_;
    std::function<Clock::time_point()> now_;
    // Held while the system is asked, so callers that come meanwhile take
    // the fresh answer instead of asking too.
    std::mutex mutex_;
    bool known_ = false;
    Clock::time_point connectedAt_;
};
