/*
 * Keeps the progress and outcome of an update as one JSON record that survives restarts. A change
 * loads the file, edits the struct and writes it back whole under one process-wide lock; the lock
 * is not recursive, so a change callback must not start another mutation. Loading falls back to a
 * default record when the file is missing or cannot be decoded, whereas saving throws
 * CommandError. At start-up, phases that stand for unfinished work are settled to idle.
 */
#include "identity/update/state.h"

#include "common/command_error.h"
#include "common/text.h"
#include "identity/update/package.h"
#include "identity/update/pending_update.h"
#include "identity/update/self_updater.h"
#include "platform/files.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <mutex>
#include <system_error>

#include <fcntl.h>

namespace parcelory::identity::update {
namespace {

// Phases that stand for work in progress; others, such as failed or skipped, survive a restart
// untouched. Keep the size equal to the list: spare entries would be empty and match an empty
// phase.
constexpr std::array<std::string_view, 7> kTransientPhases = {
    "checking", "retrying", "verified", "preparing", "downloaded", "downloading", "installing"};

bool is_transient(std::string_view phase) {
  for (const auto transient : kTransientPhases)
    if (phase == transient) return true;
  return false;
}

// One lock for every load-change-save in this process; the file itself is replaced whole.
std::mutex& state_file_lock() {
  static std::mutex lock;
  return lock;
}

// Reads the whole trimmed piece or gives 0: " +7 " is 7, while "3-beta", "-1", an empty piece and
// a number beyond 64 bits are 0.
std::uint64_t lenient_number(std::string_view piece) {
  std::string trimmed = text::trim(piece);
  std::string_view digits = trimmed;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return 0;
  return value;
}

void refresh_running_version(AppUpdateState& state, std::string_view running_version) {
  const auto parts = app_version_parts(running_version);
  state.current_version = std::string(running_version);
  state.display_version = display_version(parts);
  state.build_number = build_number(parts);
}

// Identifiers of a pre-release or build part: numeric ones compare as numbers and rank below
// alphanumeric ones; with equal leading identifiers the longer list ranks higher.
int compare_identifiers(std::string_view a, std::string_view b) {
  while (true) {
    // Only build parts can arrive with one side empty, because compare_semantic_versions settles
    // that case for pre-releases first; a missing build ranks lower.
    if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? -1 : 1);
    const auto a_dot = a.find('.');
    const auto b_dot = b.find('.');
    const auto x = a.substr(0, a_dot);
    const auto y = b.substr(0, b_dot);
    const bool x_numeric = x.find_first_not_of("0123456789") == std::string_view::npos;
    const bool y_numeric = y.find_first_not_of("0123456789") == std::string_view::npos;
    int order = 0;
    if (x_numeric && y_numeric) {
      // Dropping leading zeros and comparing length before text orders numbers of any size without
      // overflow: "2" ranks below "10" because it is shorter. For an all-zero identifier the
      // search finds nothing, and min keeps substr in range.
      const auto x_digits = x.substr(std::min(x.find_first_not_of('0'), x.size()));
      const auto y_digits = y.substr(std::min(y.find_first_not_of('0'), y.size()));
      if (x_digits.size() != y_digits.size()) order = x_digits.size() < y_digits.size() ? -1 : 1;
      else if (const int c = x_digits.compare(y_digits)) order = c < 0 ? -1 : 1;
      else if (x.size() != y.size()) order = x.size() < y.size() ? -1 : 1;  // leading zeros last
    } else if (x_numeric != y_numeric) {
      order = x_numeric ? -1 : 1;
    } else if (const int c = x.compare(y)) {
      order = c < 0 ? -1 : 1;
    }
    if (order != 0) return order;
    a = a_dot == std::string_view::npos ? std::string_view() : a.substr(a_dot + 1);
    b = b_dot == std::string_view::npos ? std::string_view() : b.substr(b_dot + 1);
    // Equal so far: the side with identifiers left wins, so "rc" ranks below "rc.1".
    if (a.empty() != b.empty()) return a.empty() ? -1 : 1;
    if (a.empty()) return 0;
  }
}

std::string system_text(const std::error_code& error) { return error.message(); }

}  // namespace

AppVersionParts app_version_parts(std::string_view version) {
  std::array<std::uint64_t, 3> numbers{};
  std::size_t start = 0;
  for (std::size_t i = 0; i < numbers.size() && start <= version.size(); ++i) {
    const auto dot = version.find('.', start);
    const auto piece = version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    numbers[i] = lenient_number(piece);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return {numbers[0], numbers[1], numbers[2]};
}

// Version 1.2.3 becomes 10203. The order of versions holds only while minor and patch stay below
// 100: 1.0.100 and 1.1.0 both give 10100.
std::uint64_t build_number(const AppVersionParts& parts) {
  return parts.major * 10000 + parts.minor * 100 + parts.patch;
}

std::string display_version(const AppVersionParts& parts) {
  // A 64-bit minor needs at most 20 digits and the terminator, which fit. Version 1.2.3 is shown
  // as "1.02", without its patch.
  char minor[24];
  std::snprintf(minor, sizeof minor, "%02llu", static_cast<unsigned long long>(parts.minor));
  return std::to_string(parts.major) + "." + minor;
}

int compare_semantic_versions(const SemanticVersion& a, const SemanticVersion& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  if (a.pre_release.empty() != b.pre_release.empty()) return a.pre_release.empty() ? 1 : -1;
  if (const int order = compare_identifiers(a.pre_release, b.pre_release)) return order;
  // Build parts break the tie here, although Semantic Versioning leaves them out of precedence:
  // 1.0.0+1 ranks below 1.0.0+2.
  return compare_identifiers(a.build, b.build);
}

AppUpdateState AppUpdateState::make_default(std::string_view running_version) {
  AppUpdateState state;
  refresh_running_version(state, running_version);
  return state;
}

// The keys must match those in parse_update_state, which refuses a record that lacks one of them,
// totalBytes excepted. OrderedJson keeps them in the order written here.
json::OrderedJson to_json(const AppUpdateState& state) {
  json::OrderedJson out;
  out["phase"] = state.phase;
  out["status"] = state.status;
  out["error"] = state.error;
  out["currentVersion"] = state.current_version;
  out["displayVersion"] = state.display_version;
  out["buildNumber"] = state.build_number;
  out["targetVersion"] = state.target_version;
  out["targetDisplayVersion"] = state.target_display_version;
  out["targetBuildNumber"] = state.target_build_number;
  out["releaseNotes"] = state.release_notes;
  out["totalBytes"] = state.total_bytes ? json::OrderedJson(*state.total_bytes) : json::OrderedJson(nullptr);
  out["downloadedBytes"] = state.downloaded_bytes;
  out["progress"] = state.progress;
  out["canInstall"] = state.can_install;
  out["canCancel"] = state.can_cancel;
  out["skippedVersion"] = state.skipped_version;
  out["previousVersion"] = state.previous_version;
  return out;
}

std::string serialize_update_state(const AppUpdateState& state) { return to_json(state).dump(2); }

// A missing field, a wrong type or a duplicate key throws, and load_update_state then drops the
// whole record, the skipped version included. A newly required field would therefore reset records
// already on disk; unknown keys are ignored.
AppUpdateState parse_update_state(std::string_view text) {
  const auto value = json::parse(text, json::DuplicateKeys::Reject);
  if (!value.is_object()) json::throw_invalid_type(value, "struct AppUpdateState");
  const auto field = [&]<class T>(std::string_view key, T& target) {
    const auto it = value.find(key);
    if (it == value.end()) throw json::DecodeError("missing field `" + std::string(key) + "`");
    target = json::decode<T>(*it);
  };
  AppUpdateState state;
  field("phase", state.phase);
  field("status", state.status);
  field("error", state.error);
  field("currentVersion", state.current_version);
  field("displayVersion", state.display_version);
  field("buildNumber", state.build_number);
  field("targetVersion", state.target_version);
  field("targetDisplayVersion", state.target_display_version);
  field("targetBuildNumber", state.target_build_number);
  field("releaseNotes", state.release_notes);
  if (const auto it = value.find("totalBytes"); it != value.end())
    state.total_bytes = json::decode<std::optional<std::uint64_t>>(*it);
  field("downloadedBytes", state.downloaded_bytes);
  field("progress", state.progress);
  field("canInstall", state.can_install);
  field("canCancel", state.can_cancel);
  field("skippedVersion", state.skipped_version);
  field("previousVersion", state.previous_version);
  return state;
}

std::filesystem::path state_path(const Context& context) {
  const auto& data_dir = context.data_dir;
  if (!data_dir) throw CommandError("无法定位应用数据目录");
  std::error_code error;
  std::filesystem::create_directories(*data_dir, error);
  if (error) throw CommandError("无法创建应用数据目录：" + system_text(error));
  return *data_dir / std::string(kUpdateStateFileName);
}

AppUpdateState load_update_state(const Context& context) {
  auto state = AppUpdateState::make_default(context.running_version);
  try {
    const auto path = state_path(context);
    std::error_code error;
    const auto content = files::read_text(path, error);
    if (!content) return state;
    state = parse_update_state(*content);
  } catch (const std::exception&) {
    return AppUpdateState::make_default(context.running_version);
  }
  // The file may have been written by the version before an update, so its version fields are
  // replaced with those of the running program.
  refresh_running_version(state, context.running_version);
  return state;
}

void save_update_state(const Context& context, const AppUpdateState& state) {
  const auto path = state_path(context);
  std::string content;
  try {
    content = serialize_update_state(state);
  } catch (const std::exception& failure) {
    throw CommandError(std::string("更新状态序列化失败：") + failure.what());
  }
  // A fixed temporary name beside the file; the process lock keeps two writers off it.
  const auto temporary = path.parent_path() / std::string(kUpdateStateTempFileName);
  std::error_code error;
  files::File file = files::create_or_truncate(temporary, 0666, error);
  if (!error) error = files::write_all(file, content);
  // Closing is checked before the rename because a write error can surface only then; a failure up
  // to here leaves the old record in place.
  if (!error) error = file.close();
  if (error) throw CommandError("更新状态写入失败：" + system_text(error));
  // Both names share a folder, so the rename replaces the record in one step and a reader sees the
  // old or the new text.
  std::filesystem::rename(temporary, path, error);
  if (error) throw CommandError("更新状态落盘失败：" + system_text(error));
}

AppUpdateState mutate_update_state(const Context& context, const std::function<void(AppUpdateState&)>& change) {
  // The lock spans load and save, so two threads cannot overwrite each other's change. If change
  // throws, nothing is written.
  std::lock_guard lock(state_file_lock());
  auto state = load_update_state(context);
  change(state);
  save_update_state(context, state);
  return state;
}

// Target version, byte counts and progress stay as they were; only phase, status, error and the
// two flags change.
AppUpdateState failure_state(const Context& context, const std::string& message) {
  return mutate_update_state(context, [&](AppUpdateState& state) {
    state.phase = "failed";
    state.status = "更新失败：" + message;
    state.error = message;
    state.can_install = false;
    state.can_cancel = false;
  });
}

// A background check still stores the phase failed and the error text, but with a milder status.
AppUpdateState check_failure_state(const Context& context, const std::string& message, bool background) {
  if (!background) return failure_state(context, message);
  return mutate_update_state(context, [&](AppUpdateState& state) {
    state.phase = "failed";
    state.status = "暂时无法检查更新，寄单匣其他功能可正常使用";
    state.error = message;
    state.can_install = false;
    state.can_cancel = false;
  });
}

AppUpdateState interrupted_state(const Context& context, const std::string& message, bool can_install) {
  return mutate_update_state(context, [&](AppUpdateState& state) {
    state.phase = "interrupted";
    state.status = message;
    state.error.clear();
    state.can_install = can_install;
    state.can_cancel = false;
  });
}

bool normalize_update_state(AppUpdateState& state, std::string_view running_version) {
  if (!is_transient(state.phase)) return false;
  bool completed = false;
  if (state.phase == "installing") {
    try {
      const auto running = parse_semantic_version(running_version);
      const auto target = parse_semantic_version(text::trim(state.target_version));
      // Both tests must hold: with target 1.2.3 and target build 10203, a running 1.2.3 counts as
      // completed and a running 1.2.2, build 10202, does not. A target build of 0 never counts,
      // and neither does an unparsable version.
      completed = compare_semantic_versions(running, target) >= 0 && state.target_build_number >= 1 &&
                  state.target_build_number <= build_number(app_version_parts(running_version));
    } catch (const std::invalid_argument&) {
      completed = false;
    }
  }
  // Read before the phase is overwritten below. The target fields are likewise cleared only after
  // the comparison above has used them, and skipped_version is kept.
  const bool was_installing = state.phase == "installing";
  state.phase = "idle";
  state.total_bytes.reset();
  state.target_version.clear();
  state.target_display_version.clear();
  state.release_notes.clear();
  state.previous_version.clear();
  state.target_build_number = 0;
  state.downloaded_bytes = 0;
  state.progress = 0.0;
  state.can_install = false;
  state.can_cancel = false;
  if (was_installing && completed) {
    state.status = "更新已安装并完成重启，可再次检查更新";
    state.error.clear();
  } else if (was_installing) {
    state.status = "上次安装未完成，当前旧版本仍可使用，请重新检查更新";
    state.error = "上次安装或重启未完成，当前旧版本和用户数据保持不变";
  } else {
    state.status = "上次更新未完成，请重新检查更新";
    state.error.clear();
  }
  return true;
}

void normalize_app_update_state_on_startup(const Context& context) {
  try {
    std::lock_guard lock(state_file_lock());
    auto state = load_update_state(context);
    // normalize_update_state sets the phase to idle, so installing has to be remembered here. An
    // empty error afterwards marks a completed install; after a failed one the previous version
    // folder is kept.
    const bool was_installing = state.phase == "installing";
    if (!normalize_update_state(state, context.running_version)) return;
    // The new version runs: the one it replaced is no longer needed.
    if (was_installing && state.error.empty()) discard_previous_version(install_dir(context.settings));
    save_update_state(context, state);
  } catch (const std::exception&) {
    // The record is repaired again at the next start.
  }
}

AppUpdateState skip_app_update_version(const Context& context) {
  auto* pending = context.pending_update;
  if (pending == nullptr) throw CommandError("更新运行时未初始化");
  const auto current = load_update_state(context);
  const auto target = text::trim(current.target_version);
  if (target.empty() || (current.phase != "available" && current.phase != "interrupted"))
    throw CommandError("当前没有可跳过的新版本");
  // The slot is emptied so that a later take cannot hand out the skipped offer.
  pending->clear();
  return mutate_update_state(context, [&](AppUpdateState& state) {
    state.skipped_version = target;
    state.phase = "skipped";
    state.status = "已跳过此版本：" + target;
    state.error.clear();
    state.can_install = false;
    state.can_cancel = false;
  });
}

AppUpdateState cancel_app_update_download(const Context& context) {
  auto* pending = context.pending_update;
  if (pending == nullptr) throw CommandError("更新运行时未初始化");
  // Signalling first lets the download stop without waiting for the state lock or the file write.
  pending->request_cancel();
  return mutate_update_state(context, [](AppUpdateState& state) {
    state.phase = "cancelled";
    state.status = "已取消更新下载，当前版本和用户数据未受影响";
    state.error.clear();
    // Only the received counts are reset; target version and total size stay beside the install
    // flag.
    state.can_install = true;
    state.can_cancel = false;
    state.downloaded_bytes = 0;
    state.progress = 0.0;
  });
}

}  // namespace parcelory::identity::update
