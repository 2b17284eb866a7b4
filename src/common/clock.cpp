/*
 * Reads the system's wall clock in whole milliseconds through one shared object, with a shortcut
 * that returns 0 for times before the epoch.
 */
#include "common/clock.h"

#include <chrono>

namespace parcelory {
namespace {

class SystemClock final : public Clock {
 public:
  std::int64_t now_ms() const override {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  }
};

}  // namespace

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

namespace clock {

std::int64_t now_ms() { return since_epoch_ms(system_clock()); }

}  // namespace clock
}  // namespace parcelory
