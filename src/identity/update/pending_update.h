#pragma once

// The update that the last check offered, kept in memory until the install flow takes it, and the
// cancel signal of a running download: a generation counter that every cancel request raises and a
// notifier that wakes whoever is waiting at that moment. Registered empty at start-up; never saved.

#include "common/json.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace parcelory::identity::update {

// One offer of the update feed.
struct AppUpdate {
  std::string version;
  std::string notes;
  std::string download_url;
  std::string signature;
  json::Json raw_json;  // the manifest as the feed sent it
};

// Wakes every thread that waits at the moment of a notification; a notification with no waiter
// leaves nothing behind. Waiters take a ticket before they check what they wait for, so a
// notification between the check and the wait is not lost.
class CancelNotifier {
 public:
  std::uint64_t listen() const;
  // True when notified after `ticket`; false when `timeout` passed first.
  bool wait_for(std::uint64_t ticket, std::chrono::milliseconds timeout) const;
  void notify_waiters();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::uint64_t notifications_ = 0;
};

class PendingAppUpdate {
 public:
  // Empties the slot and returns what it held.
  std::optional<AppUpdate> take();
  // Empties the slot; a held update is discarded.
  void clear();
  // Puts the update into the slot, discarding an earlier one.
  void store(AppUpdate update);

  // Raises the cancel generation by one and wakes the waiting download. Returns the new generation.
  std::uint64_t request_cancel();

  std::atomic<std::uint64_t> cancel_generation{0};
  CancelNotifier cancel_notifier;

 private:
  std::mutex lock_;
  std::optional<AppUpdate> update_;
};

}  // namespace parcelory::identity::update
