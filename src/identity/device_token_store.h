#pragma once

// The device access token that the control center issues at sign-in: kept trimmed in the
// owner-only file "credentials/device-access-token" of the application data directory, replaced
// atomically, and cached in memory after the first successful read. It never goes to the secret
// store. Failures throw CommandError with the user's text.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace parcelory::app {
class Application;
}

namespace parcelory::device_token_store {

// The token, or nothing when none is stored. Reads the file at most once per process (until a
// read fails); later calls answer from memory.
std::optional<std::string> get(app::Application& app);

// Stores the trimmed token; refuses a blank one. The previous file stays whole on any failure.
void set(app::Application& app, std::string_view token);

// Forgets the token; a missing file is no error.
void delete_token(app::Application& app);

// <data dir>/credentials/device-access-token
std::filesystem::path credential_path(app::Application& app);

}  // namespace parcelory::device_token_store
