#pragma once

// The persisted record of the self-update: how far an update has come and what the interface may
// offer next. It lives only in "app-update-state.json" in the application data directory; every
// change reads the whole file, edits the record and replaces the file whole.

#include "common/json.h"
#include "common/semantic_version.h"
#include "identity/update/context.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace parcelory::identity::update {

inline constexpr std::string_view kUpdateStateFileName = "app-update-state.json";
inline constexpr std::string_view kUpdateStateTempFileName = "app-update-state.tmp";

struct AppVersionParts {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
};

// Lenient split of a version text at ".": the first three pieces, trimmed, as unsigned decimals
// (a leading "+" allowed); a missing or unreadable piece counts as 0.
AppVersionParts app_version_parts(std::string_view version);
// major × 10000 + minor × 100 + patch.
std::uint64_t build_number(const AppVersionParts& parts);
// "0.30" for 0.30.1, "1.05" for 1.5.0.
std::string display_version(const AppVersionParts& parts);

// Semantic-version precedence: major, minor, patch, pre-release (a release ranks above its
// pre-releases), then build metadata as the last tie-break. Negative, zero or positive.
int compare_semantic_versions(const SemanticVersion& a, const SemanticVersion& b);

struct AppUpdateState {
  std::string phase = "idle";
  std::string status;
  std::string error;
  std::string current_version;
  std::string display_version;
  std::uint64_t build_number = 0;
  std::string target_version;
  std::string target_display_version;
  std::uint64_t target_build_number = 0;
  std::string release_notes;
  std::optional<std::uint64_t> total_bytes;
  std::uint64_t downloaded_bytes = 0;
  double progress = 0.0;
  bool can_install = false;
  bool can_cancel = false;
  std::string skipped_version;
  std::string previous_version;

  // A new record describing the program of `running_version`.
  static AppUpdateState make_default(std::string_view running_version);

  bool operator==(const AppUpdateState&) const = default;
};

// The JSON form, keys in field order.
json::OrderedJson to_json(const AppUpdateState& state);
// The file's text: pretty-printed with two spaces, no final line feed. Throws on text that is not
// UTF-8 (nlohmann's type_error).
std::string serialize_update_state(const AppUpdateState& state);
// Reads the file's text; every key but `totalBytes` is required, unknown keys are ignored, a
// repeated key or a wrong type fails. Throws json::DecodeError. The running-version fields are
// taken as written; load_update_state replaces them.
AppUpdateState parse_update_state(std::string_view text);

// The state file's path, creating the data directory. Throws CommandError with
// "无法定位应用数据目录" or "无法创建应用数据目录：<system text>".
std::filesystem::path state_path(const Context& context);

// Never fails: a missing directory or a missing, unreadable or malformed file gives the default.
AppUpdateState load_update_state(const Context& context);

// Throws CommandError: "更新状态序列化失败：…", "更新状态写入失败：…", "更新状态落盘失败：…".
void save_update_state(const Context& context, const AppUpdateState& state);

// Load, change, save under one process lock, so concurrent changes do not lose each other's
// fields. Returns the saved record; throws the save error.
AppUpdateState mutate_update_state(const Context& context, const std::function<void(AppUpdateState&)>& change);

AppUpdateState failure_state(const Context& context, const std::string& message);
AppUpdateState check_failure_state(const Context& context, const std::string& message, bool background);
AppUpdateState interrupted_state(const Context& context, const std::string& message, bool can_install);

// The repair of a record that the last run left in a transient phase; nothing else is touched.
// Returns true when the record must be written. `running_version` is the running program's text.
bool normalize_update_state(AppUpdateState& state, std::string_view running_version);

// Called by the setup step: repairs the file; every error is swallowed.
void normalize_app_update_state_on_startup(const Context& context);

// The synchronous commands' bodies; throw CommandError with the user-facing text.
AppUpdateState skip_app_update_version(const Context& context);
AppUpdateState cancel_app_update_download(const Context& context);

}  // namespace parcelory::identity::update
