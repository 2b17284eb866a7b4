#pragma once

// The stable identifier of this installation: a random version-4 UUID made once, kept in the file
// "device-id" of the application data directory (owner-only, "<id>\n") and, as a backup, in the
// secret store under the account "stable-device-id". The file wins; a lost file is restored from
// the backup; with both gone a new identifier is made. Nothing is cached: every call reads the file.

#include <string>
#include <string_view>

namespace parcelory::app {
class Application;
}

namespace parcelory::device_id {

inline constexpr std::string_view kFileName = "device-id";
inline constexpr std::string_view kBackupAccount = "stable-device-id";

// The identifier, trimmed. Throws CommandError with the user's text.
std::string stable_device_id(app::Application& app);

}  // namespace parcelory::device_id
