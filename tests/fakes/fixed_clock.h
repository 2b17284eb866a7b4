#pragma once

// A clock that reads what the test sets, and ids that count up, for code that stamps times and ids.

#include "common/clock.h"
#include "common/ids.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

namespace parcelory::testing {

class FixedClock final : public Clock {
 public:
  explicit FixedClock(std::int64_t ms = 0) : ms_(ms) {}
  std::int64_t now_ms() const override { return ms_; }
  void set(std::int64_t ms) { ms_ = ms; }
  void advance(std::int64_t ms) { ms_ += ms; }

 private:
  std::atomic<std::int64_t> ms_;
};

// Version-4 UUIDs that count up from ...-000000000001, so tests can name the ids they expect.
class SequentialIds final : public IdSource {
 public:
  std::string new_id() override {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012llu", static_cast<unsigned long long>(++next_));
    return text;
  }

 private:
  std::atomic<std::uint64_t> next_ = 0;
};

}  // namespace parcelory::testing
