/*
 * Holds the offered update in a mutex-guarded slot and signals cancels by raising a generation
 * before waking waiters, so a woken thread already reads the new number.
 */
#include "identity/update/pending_update.h"

namespace parcelory::identity::update {

std::uint64_t CancelNotifier::listen() const {
  std::lock_guard lock(mutex_);
  return notifications_;
}

bool CancelNotifier::wait_for(std::uint64_t ticket, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Comparing with the ticket filters out spurious wake-ups, and a notification made after listen
  // but before this wait returns true at once.
  return changed_.wait_for(lock, timeout, [&] { return notifications_ != ticket; });
}

void CancelNotifier::notify_waiters() {
  {
    std::lock_guard lock(mutex_);
    ++notifications_;
  }
  changed_.notify_all();
}

std::optional<AppUpdate> PendingAppUpdate::take() {
  std::optional<AppUpdate> taken;
  std::lock_guard lock(lock_);
  taken.swap(update_);
  return taken;
}

void PendingAppUpdate::clear() {
  std::lock_guard lock(lock_);
  update_.reset();
}

void PendingAppUpdate::store(AppUpdate update) {
  std::lock_guard lock(lock_);
  update_ = std::move(update);
}

std::uint64_t PendingAppUpdate::request_cancel() {
  const auto generation = cancel_generation.fetch_add(1) + 1;
  cancel_notifier.notify_waiters();
  return generation;
}

}  // namespace parcelory::identity::update
