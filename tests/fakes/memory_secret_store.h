#pragma once

// An in-memory secret store for tests, with failure injection: each operation can be made to
// answer a fixed status, the collection can be "locked" (a quiet read of an item then fails while
// a prompting read unlocks it), and a hook runs inside every read.

#include "platform/secret_store.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace parcelory::testing {

class MemorySecretStore : public platform::SecretStore {
 public:
  platform::SecretRead read(std::string_view account, platform::Prompting prompting) override;
  platform::SecretStatus write(std::string_view account, std::string_view value) override;
  platform::SecretStatus remove(std::string_view account) override;

  // Direct access to the items, bypassing failure injection and counters.
  void put(std::string account, std::string value);
  std::optional<std::string> item(std::string_view account) const;

  struct Calls {
    int reads = 0;
    int quiet_reads = 0;
    int writes = 0;
    int removes = 0;
  };
  Calls calls() const;

  std::optional<platform::SecretStatus> fail_reads;
  std::optional<platform::SecretStatus> fail_writes;
  std::optional<platform::SecretStatus> fail_removes;
  bool locked = false;
  std::function<void(std::string_view account)> on_read;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> items_;
  Calls calls_;
};

}  // namespace parcelory::testing
