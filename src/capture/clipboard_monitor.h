#pragma once

// The clipboard monitor's shared state. The polling thread and the three clipboard commands
// read and change it under its lock.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <mutex>
#include <string>

namespace parcelory::clipboard_monitor {

class Monitor {
 public:
  struct State {
    std::string capture_session;       // "" until the interface enables capture
    nlohmann::json sender = nullptr;   // whatever the interface passed, null allowed
    std::int64_t last_change_count = 0;
    bool enabled = false;
    std::uint8_t consecutive_failures = 0;
  };

  std::mutex lock;
  State state;
};

}  // namespace parcelory::clipboard_monitor
