#pragma once

#include <cstdint>

// Milliseconds since 1970: the time of telemetry events and their costs.
int64_t LauncherNowMs();
