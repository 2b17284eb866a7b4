#pragma once

#include <cstdint>

namespace parcelory {

// The wall clock, handed to whatever stamps a time so that tests can pin it.
class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since the Unix epoch, as the clock reads them (possibly before the epoch).
  virtual std::int64_t now_ms() const = 0;
};

// The system's real-time clock.
const Clock& system_clock();

namespace clock {

// Milliseconds since the Unix epoch; 0 for a system clock set before the epoch.
std::int64_t now_ms();

// The clock's reading, 0 when it reads before the epoch.
inline std::int64_t since_epoch_ms(const Clock& clock) {
  const auto ms = clock.now_ms();
  return ms < 0 ? 0 : ms;
}

}  // namespace clock
}  // namespace parcelory
