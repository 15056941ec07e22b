/*
 * Caches a positive answer of a connectivity test against a clock; system() builds one instance
 * for the whole process.
 */
#include "ConnectivityCheck.h"

#include <windows.h>
#include <wininet.h>

ConnectivityCheck::ConnectivityCheck(std::function<bool()> ask, std::function<Clock::time_point()> now)
    : ask_(std::move(ask)), now_(std::move(now)) {}

bool ConnectivityCheck::isConnected() {
    std::lock_guard<std::mutex> lock(mutex_);
    const Clock::time_point now = now_();
    if (known_ && now - connectedAt_ < kConnectedFor)
        return true;
    known_ = ask_();
    // The second counts from when the answer came, not from when it was asked.
    if (known_)
        connectedAt_ = now_();
    return known_;
}

ConnectivityCheck& ConnectivityCheck::system() {
    static ConnectivityCheck check(
        [] {
            DWORD flags = 0;
            return InternetGetConnectedState(&flags, 0) != FALSE;
        },
        [] { return Clock::now(); });
    return check;
}
