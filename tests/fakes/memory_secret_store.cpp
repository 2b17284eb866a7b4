/*
 * Keeps secrets in a map behind one mutex and answers reads, writes and removals from it. Each of
 * these three counts the call first, then returns an injected failure if one is set, and only then
 * touches the items, so failed calls are counted but change nothing.
 */
#include "fakes/memory_secret_store.h"

namespace parcelory::testing {

using platform::Prompting;
using platform::SecretRead;
using platform::SecretStatus;

SecretRead MemorySecretStore::read(std::string_view account, Prompting prompting) {
  // Runs before the lock is taken, so the hook may itself call the store, for instance to put or
  // remove the item about to be read.
  if (on_read) on_read(account);
  std::lock_guard lock(mutex_);
  ++(prompting == Prompting::Forbidden ? calls_.quiet_reads : calls_.reads);
  if (fail_reads) return {*fail_reads, {}};
  const auto it = items_.find(account);
  if (it == items_.end()) return {SecretStatus::NotFound, {}};
  // Checked after the lookup, so a missing item is NotFound even when locked. A prompting read
  // gets through but leaves `locked` set.
  if (locked && prompting == Prompting::Forbidden) return {SecretStatus::Failed, {}};
  return {SecretStatus::Ok, it->second};
}

SecretStatus MemorySecretStore::write(std::string_view account, std::string_view value) {
  std::lock_guard lock(mutex_);
  ++calls_.writes;
  if (fail_writes) return *fail_writes;
  // Overwrites an existing item; writing does not look at `locked`.
  items_.insert_or_assign(std::string(account), std::string(value));
  return SecretStatus::Ok;
}

SecretStatus MemorySecretStore::remove(std::string_view account) {
  std::lock_guard lock(mutex_);
  ++calls_.removes;
  if (fail_removes) return *fail_removes;
  const auto it = items_.find(account);
  if (it == items_.end()) return SecretStatus::NotFound;
  items_.erase(it);
  return SecretStatus::Ok;
}

void MemorySecretStore::put(std::string account, std::string value) {
  std::lock_guard lock(mutex_);
  items_.insert_or_assign(std::move(account), std::move(value));
}

std::optional<std::string> MemorySecretStore::item(std::string_view account) const {
  std::lock_guard lock(mutex_);
  const auto it = items_.find(account);
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

MemorySecretStore::Calls MemorySecretStore::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

}  // namespace parcelory::testing
