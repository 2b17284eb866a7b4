/*
 * Reads a configuration file within a size limit and merges it in two rounds. preview_config
 * merges without a selection or baseline and stores the raw package with the resulting baseline
 * under a token; confirm_config fetches that entry by token, decodes the package again and merges
 * with the user's selection and the stored baseline.
 */
#include "team/config_import.h"

#include "common/command_error.h"
#include "platform/files.h"
#include "storage/db.h"
#include "team/config_merge.h"
#include "team/config_package.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace parcelory::team_config {

using json::Json;

namespace {
constexpr const char* kCannotRead = "无法读取配置";
constexpr const char* kTooLarge = "配置包超过 32MB";
}  // namespace

ConfigFile read_config_file(const std::filesystem::path& path) {
  if (!path.is_absolute() || !path.has_filename()) throw CommandError("配置路径无效");
  std::uint64_t size = 0;
  std::error_code error;
  const files::File file = files::open_regular_file(path, size, error);
  if (error) throw CommandError(kCannotRead);
  if (size > kMaxConfigBytes) throw CommandError(kTooLarge);
  // The file may grow after its size was taken: one byte past the limit is enough to refuse.
  ConfigFile out;
  // The spare byte lets a file of unchanged size reach its end without regrowing: 10 bytes get a
  // buffer of 11, and the next read returns 0.
  out.bytes.resize(static_cast<std::size_t>(size) + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == out.bytes.size()) {
      if (filled > kMaxConfigBytes) throw CommandError(kTooLarge);
      // Doubling is capped at one byte past the limit, so a growing file cannot make the buffer
      // larger.
      out.bytes.resize(std::min(out.bytes.size() * 2, kMaxConfigBytes + 1));
    }
    const ssize_t got = ::read(file.fd(), out.bytes.data() + filled, out.bytes.size() - filled);
    if (got < 0) {
      // An interrupted read has transferred nothing, so it is simply repeated.
      if (errno == EINTR) continue;
      throw CommandError(kCannotRead);
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > kMaxConfigBytes) throw CommandError(kTooLarge);
  out.bytes.resize(filled);
  out.file_name = storage::db::path_for_display(path.filename());
  return out;
}

Json preview_config(const team_exchange::Workstation& here, team_preview::PreviewStore& store, Preferences local,
                    const ConfigFile& file) {
  Json review = merge_config(here, std::move(local), decode(file.bytes), {}, std::nullopt, true);
  if (!review.is_object()) throw CommandError("预览无效");
  const auto baseline = review.find("baseline");
  if (baseline == review.end()) throw CommandError("预览基线缺失");
  Json carried = std::move(*baseline);
  // The baseline stays in the store and is taken out of the answer.
  review.erase("baseline");
  review["token"] = store.save({file.bytes, file.file_name, std::move(carried), "config"});
  review["fileName"] = file.file_name;
  return review;
}

Json confirm_config(const team_exchange::Workstation& here, team_preview::PreviewStore& store, std::string_view token,
                    Preferences local, const std::vector<std::string>& selection, bool allow_team_change) {
  // The kind must match the one preview_config saves with.
  auto entry = store.take(token, "config");
  return merge_config(here, std::move(local), decode(entry.package_bytes), selection, std::move(entry.carried_value),
                      allow_team_change);
}

}  // namespace parcelory::team_config
