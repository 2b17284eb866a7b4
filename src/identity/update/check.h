#pragma once

// The update check: asks the update feed whether a newer build exists, checks the offer against
// the versioning contract, keeps an accepted offer as the pending update and records every
// outcome in the update state file.
//
// Versioning contract: a version is a semantic version MAJOR.MINOR.PATCH; its build number is
// major × 10000 + minor × 100 + patch and its display version the major number, a point and the
// minor number with at least two digits.

#include "common/json.h"
#include "identity/update/pending_update.h"
#include "identity/update/state.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace parcelory::identity::update {

// What validation accepted of an offer.
struct ValidatedUpdateManifest {
  std::string sha256;           // 64 lower-case hex digits
  std::string display_version;  // trimmed
  std::uint64_t size = 0;       // package bytes, above 0
  std::uint64_t build_number = 0;
};

// The feed's path under the server origin, placeholders unfilled.
inline constexpr std::string_view kUpdateEndpointPath =
    "/updates/parcelory/stable/{{target}}/{{arch}}/{{current_version}}";

// The feed address with its placeholders unfilled, for the build's architecture. Throws
// CommandError: an architecture the self-updater has no name for, or "更新地址无效：…".
std::string update_endpoint(std::string_view origin, std::string_view architecture);

// A non-negative JSON integer, or a string of an optional "+" and decimal digits (white space
// around it allowed) that fits 64 bits; nothing for anything else or a missing key.
std::optional<std::uint64_t> manifest_u64(const json::Json& manifest, std::string_view key);

// Checks an offer; throws CommandError with the first failing rule's message.
ValidatedUpdateManifest validate_update_manifest(const AppUpdate& update, std::string_view current_version,
                                                 std::uint64_t current_build_number);

// An error text of the self-updater made short: white space runs become one space, at most 160
// characters; "未知错误" when nothing is left.
std::string concise_runtime_error(std::string_view text);

// The command's body; returns the record after the check. Throws CommandError only when the
// update runtime is missing or the state or the pending slot cannot be written.
AppUpdateState check_app_update(const Context& context, bool background);

}  // namespace parcelory::identity::update
