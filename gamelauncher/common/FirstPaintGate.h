#pragma once

#include <chrono>

// Background work that the main window's first paint does not need (events
// sent to the collectors, the cloud configuration) waits for that paint, so
// that it does not compete with the start-up for the processor and Wine's
// server. The launcher's entry expects the window; its first paint, or the
// end of the start without one, opens the gate. Where no window is expected
// (a second instance, the tests of the services), nothing waits.
namespace FirstPaintGate {

// The longest any work waits for a paint that does not come.
constexpr std::chrono::milliseconds kCeiling{10000};

void Expect();
void Open();
// Returns at once unless a paint is expected, else when the gate opens or
// after kCeiling.
void Wait();

} // namespace FirstPaintGate
