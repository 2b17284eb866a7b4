#pragma once

// The per-user secret store of the desktop (the Secret Service over D-Bus on Linux): one text
// secret per account under one service name. Only status values cross this interface; the
// system's own error texts never leave it.

#include <memory>
#include <string>
#include <string_view>

namespace parcelory::platform {

enum class SecretStatus {
  Ok,
  NotFound,     // no item for the account
  Unavailable,  // the store cannot be reached at all (no Secret Service answers)
  NoQuietMode,  // the store cannot promise a read without a prompt or an unlock
  Failed,       // any other failure, a locked item in a quiet read included
};

struct SecretRead {
  SecretStatus status = SecretStatus::Failed;
  std::string value;  // the stored text exactly, when status is Ok
};

enum class Prompting { Allowed, Forbidden };

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // With Prompting::Forbidden the store neither prompts nor unlocks; a locked item is Failed.
  virtual SecretRead read(std::string_view account, Prompting prompting) = 0;
  // Creates the item or replaces its value, stored exactly as given.
  virtual SecretStatus write(std::string_view account, std::string_view value) = 0;
  // Ok when an item was deleted, NotFound when there was none.
  virtual SecretStatus remove(std::string_view account) = 0;
};

// The Secret Service store of the session bus under `service`. Thread-safe; each call is one
// blocking round trip.
std::shared_ptr<SecretStore> make_system_secret_store(std::string service);

}  // namespace parcelory::platform
