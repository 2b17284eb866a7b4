#pragma once

// The device access token that the control center issues at sign-in: kept trimmed in the
// owner-only file "credentials/device-access-token" of the application data directory, replaced
// atomically, and cached in memory after the first successful read. It never goes to the secret
// store. Failures throw CommandError with the user's text.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace parcelory::identity {

// Each function takes the application data directory; "无法定位应用数据目录" without one.

// The token, or nothing when none is stored. Reads the file at most once per process (until a
// read fails); later calls answer from memory.
std::optional<std::string> get_device_token(const std::optional<std::filesystem::path>& data_dir);

// Stores the trimmed token; refuses a blank one. The previous file stays whole on any failure.
void set_device_token(const std::optional<std::filesystem::path>& data_dir, std::string_view token);

// Forgets the token; a missing file is no error.
void delete_device_token(const std::optional<std::filesystem::path>& data_dir);

// <data dir>/credentials/device-access-token
std::filesystem::path device_token_path(const std::optional<std::filesystem::path>& data_dir);

}  // namespace parcelory::identity
