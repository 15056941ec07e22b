#include "FirstPaintGate.h"

#include <condition_variable>
#include <mutex>

namespace FirstPaintGate {

namespace {

struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool closed = false;
};

Gate& TheGate() {
    // Never destroyed: detached senders may still look at it while the
    // process ends.
    static Gate* gate = new Gate;
    return *gate;
}

} // namespace

void Expect() {
    Gate& gate = TheGate();
    std::lock_guard<std::mutex> lock(gate.mutex);
    gate.closed = true;
}

void Open() {
    Gate& gate = TheGate();
    {
        std::lock_guard<std::mutex> lock(gate.mutex);
        gate.closed = false;
    }
    gate.opened.notify_all();
}

void Wait() {
    Gate& gate = TheGate();
    std::unique_lock<std::mutex> lock(gate.mutex);
    gate.opened.wait_for(lock, kCeiling, [&gate] { return !gate.closed; });
}

} // namespace FirstPaintGate
