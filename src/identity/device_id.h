#pragma once

// The stable identifier of this installation: a random version-4 UUID made once, kept in the file
// "device-id" of the application data directory (owner-only, "<id>\n") and, as a backup, in the
// secret store under the account "stable-device-id". The file wins; a lost file is restored from
// the backup; with both gone a new identifier is made. The backup is a copy only: a secret store
// that is missing, locked or refuses counts as holding none, and a copy that cannot be stored is
// left out, so the identifier never depends on the keyring. Nothing is cached: every call reads
// the file.

#include "platform/secret_store.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace parcelory::identity {

inline constexpr std::string_view kDeviceIdFileName = "device-id";
inline constexpr std::string_view kDeviceIdBackupAccount = "stable-device-id";

// The identifier, trimmed, from the file in `data_dir` with `secrets` as the backup. Throws
// CommandError with the user's text ("无法定位应用数据目录" without a data directory).
std::string stable_device_id(const std::optional<std::filesystem::path>& data_dir, platform::SecretStore& secrets);

}  // namespace parcelory::identity
