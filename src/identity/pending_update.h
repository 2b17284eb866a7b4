#pragma once

// The self-update's shared state: the update found by the last check, and a cancel generation
// whose change wakes a running download.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace parcelory::updater {

class PendingAppUpdate {
 public:
  std::mutex lock;
  std::condition_variable changed;
  std::uint64_t cancel_generation = 0;
  bool has_pending_update = false;
};

}  // namespace parcelory::updater
