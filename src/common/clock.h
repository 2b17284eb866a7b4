#pragma once

#include <cstdint>

namespace parcelory::clock {

// Milliseconds since the Unix epoch; 0 for a system clock set before the epoch.
std::int64_t now_ms();

}  // namespace parcelory::clock
