#pragma once

// The account on the control center: sign-up and sign-in bind this computer (its device id) to
// an account and store the device token the server answers with; the profile and PIN calls go out
// with the identity headers; sign-out only forgets the token here. Each call returns the server's
// reply unchanged or throws CommandError with the text the interface shows (or maps further).

#include "common/json.h"
#include "identity/control_center.h"
#include "platform/secret_store.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace parcelory::identity {

inline constexpr std::string_view kProductId = "parcelory";
// The operating system this build runs on, as the control center records the bound device.
inline constexpr std::string_view kPlatform = "linux";
// The longest profile the control center is sent: name in characters, avatar in bytes.
inline constexpr std::size_t kMaxNameCharacters = 40;
inline constexpr std::size_t kMaxAvatarBytes = 250'000;

// This installation as the account's calls use it: where the control center is, the data
// directory and secret store that keep the device id and token, and the running version.
struct Installation {
  control_center::Settings server;
  std::optional<std::filesystem::path> data_dir;
  platform::SecretStore& secrets;
  std::string app_version;
};

json::Json sign_up(const Installation& here, const std::string& phone, const std::string& name,
                   const std::string& security_pin);
json::Json sign_in(const Installation& here, const std::string& phone, const std::string& security_pin);
json::Json change_pin(const Installation& here, const std::string& phone, const std::string& old_pin,
                      const std::string& new_pin);
// Reads the profile when `profile` is null, otherwise writes its `name` and `avatar`.
json::Json account_profile(const Installation& here, const std::string& phone, const json::Json& profile);
// Forgets the device token of `data_dir`.
void sign_out(const std::optional<std::filesystem::path>& data_dir);

}  // namespace parcelory::identity
