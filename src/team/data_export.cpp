/*
 * Filters the stored business items into a validated package in memory, then turns that package
 * into a file and a transfer-log row. The PreparedExport handed from one half to the other carries
 * the new package id and the origin read at the start, so the suggested name, the file and the log
 * row agree on them however long the caller waits in between. Validation happens only in the first
 * half.
 */
#include "team/data_export.h"

#include "common/command_error.h"
#include "platform/files.h"
#include "storage/db.h"
#include "team/data_package.h"
#include "team/team_summary.h"
#include "team/transfer_log.h"

#include <set>

namespace parcelory::team_exchange {
namespace {

// With bounds 1000 and 2000, items created at 1000 and 1999 stay and one at 2000 goes. An unset
// bound leaves that side open, and a null selection keeps whatever passed the other tests.
bool in_request(const BusinessItem& item, const ExportRequest& request, const Origin& origin,
                const std::set<std::string, std::less<>>* selection) {
  if (request.scope == "local-only" && item.origin_workstation_id != origin.workstation_id) return false;
  if (request.date_from_ms && item.origin_created_at_ms < *request.date_from_ms) return false;
  if (request.date_to_ms && item.origin_created_at_ms >= *request.date_to_ms) return false;
  return !selection || selection->contains(item.global_item_id);
}

}  // namespace

PreparedExport prepare_export(const Workstation& here, const Clock& clock, IdSource& ids,
                              const ExportRequest& request) {
  Origin origin = current_origin(here);
  const bool scope_ok = request.scope == "local-only" || request.scope == "known-summary";
  // Equal bounds are refused too, since a half-open window from 1000 to 1000 can hold nothing.
  const bool range_ok = !request.date_from_ms || !request.date_to_ms || *request.date_from_ms < *request.date_to_ms;
  if (!scope_ok || !range_ok) throw CommandError("导出范围无效");

  std::optional<std::set<std::string, std::less<>>> selection;
  // The set drops repeated ids, which lets the count check below compare sizes directly.
  if (request.selected_ids) selection.emplace(request.selected_ids->begin(), request.selected_ids->end());

  Package package;
  for (auto& item : items(here.database))
    if (in_request(item, request, origin, selection ? &*selection : nullptr)) package.items.push_back(std::move(item));
  // Each selected id must have survived the filters. Selecting A, B and B makes a set of two; if B
  // has since disappeared, one item remains and the export is refused instead of going out short.
  if (selection && package.items.size() != selection->size())
    throw CommandError("业务数据已变化，请刷新统计后重新分享");

  auto& manifest = package.manifest;
  manifest.format = "velto-data";
  manifest.format_version = 2;
  manifest.package_id = ids.new_id();
  manifest.team_id = origin.team_id;
  manifest.package_created_at_ms = clock::since_epoch_ms(clock);
  manifest.package_creator_workstation_id = origin.workstation_id;
  manifest.package_creator_workstation_name = origin.workstation_name;
  manifest.date_from_ms = request.date_from_ms;
  manifest.date_to_ms = request.date_to_ms;
  manifest.scope = request.scope;
  // Taken from the filtered list, because validate refuses a manifest whose count differs from the
  // number of items.
  manifest.item_count = package.items.size();
  validate(package);
  return {std::move(package), std::move(origin)};
}

ExportRequest request_like(std::string_view package_json) {
  const Manifest manifest = read_package(package_json).manifest;
  return {manifest.scope, manifest.date_from_ms, manifest.date_to_ms, std::nullopt};
}

std::string suggested_file_name(const Clock& clock, const PreparedExport& prepared) {
  return "团队数据-" + std::to_string(clock::since_epoch_ms(clock)) + "-" + prepared.package.manifest.package_id + "." +
         kDataFileExtension;
}

std::string save_export(const Workstation& here, const Clock& clock, IdSource& ids, const PreparedExport& prepared,
                        const std::filesystem::path& path) {
  if (!path.is_absolute() || !path.has_filename()) throw CommandError("保存路径无效");
  // Encoding and the size check come before any disk work, so a package refused here leaves an
  // existing file at that path untouched.
  const std::string text = write_package(prepared.package);
  if (text.size() > kMaxPackageBytes) throw CommandError(kPackageTooLarge);
  if (files::replace_file(path, text, {.mode = files::default_file_mode(), .sync = true}))
    throw CommandError("保存数据包失败");

  auto db = here.database.connection();
  const auto& package = prepared.package;
  const auto count = static_cast<std::int64_t>(package.items.size());
  try {
    // The total and the new-item count are the same number for an export; an import passes
    // different ones.
    log(db, clock, ids, Direction::Export, package, json::Json(to_json(prepared.origin)), count, count,
        storage::db::path_for_display(path.filename()));
  } catch (const CommandError&) {
    throw CommandError("文件已保存，但流转日志写入失败；请重新导出生成完整记录");
  }
  return storage::db::path_for_display(path);
}

}  // namespace parcelory::team_exchange
