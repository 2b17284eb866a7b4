#pragma once

// One text secret per account in the desktop's secret store, under the service
// "com.brenmoor.parcelory". Every operation holds one process-wide lock, so the secret store sees
// this process's calls one at a time. Values are stored exactly as given (not trimmed); a blank
// stored value reads as absent. Failures throw CommandError with the text the user sees.
//
// The store is the application's platform::SecretStore: the Secret Service of the session bus in
// the program, an in-memory fake in tests. There is no plaintext fallback.

#include "platform/secret_store.h"

#include <optional>
#include <string>
#include <string_view>

namespace parcelory::identity {

inline constexpr std::string_view kSecretService = "com.brenmoor.parcelory";

// The stored value, or nothing when there is no item or its value is blank. May prompt.
std::optional<std::string> get_secret(platform::SecretStore& store, std::string_view account);

// As get_secret, but never prompts or unlocks; every failure becomes one sentence that tells the
// user how to go on with a key for this session only.
std::optional<std::string> get_secret_quiet(platform::SecretStore& store, std::string_view account);

// Stores the value exactly as given; refuses a blank value.
void set_secret(platform::SecretStore& store, std::string_view account, std::string_view value);

// Deletes the item; a missing item is no error.
void delete_secret(platform::SecretStore& store, std::string_view account);

}  // namespace parcelory::identity
