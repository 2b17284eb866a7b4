#pragma once

// Writing a team data package: the items of the business-item list that the scope, the half-open
// time window on each item's origin time and (from the team summary screen) an explicit selection
// keep, under a new package id, validated before anything is shown. The save dialog belongs to
// the caller, between the two steps here, so that no file or database work waits for the user:
//
//     auto prepared = prepare_export(here, clock, ids, request);   // may refuse: nothing shown
//     ... ask where to save, suggesting suggested_file_name(clock, prepared) ...
//     return save_export(here, clock, ids, prepared, chosen_path);  // file, then log row
//
// The file is written beside its final name and renamed into place, so an old file of that name
// is replaced whole or not at all.

#include "common/clock.h"
#include "common/ids.h"
#include "team/identity.h"
#include "team/package.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace parcelory::team_exchange {

struct ExportRequest {
  std::string scope;  // "local-only" or "known-summary"
  std::optional<std::int64_t> date_from_ms;
  std::optional<std::int64_t> date_to_ms;
  std::optional<std::vector<std::string>> selected_ids;  // global item ids; none = no selection
};

struct PreparedExport {
  Package package;
  Origin origin;
};

inline constexpr const char* kDataFileExtension = "velto-data";
inline constexpr const char* kDataFileFilter = "砚舟团队数据";

// Steps before the dialog: origin, range check ("导出范围无效"), item list, filter, selection check
// ("业务数据已变化，请刷新统计后重新分享"), package and its validation. Throws CommandError.
PreparedExport prepare_export(const Workstation& here, const Clock& clock, IdSource& ids, const ExportRequest& request);

// The request that re-runs an export with the scope and range of a given package text (read and
// validated as any package file), without a selection.
ExportRequest request_like(std::string_view package_json);

// "团队数据-<now ms>-<packageId>.velto-data".
std::string suggested_file_name(const Clock& clock, const PreparedExport& prepared);

// Writes the package to `path` and logs the export; returns the path as display text. A failure
// after the file is in place ("文件已保存，但流转日志写入失败；请重新导出生成完整记录", or the
// database's own text) leaves the file.
std::string save_export(const Workstation& here, const Clock& clock, IdSource& ids, const PreparedExport& prepared,
                        const std::filesystem::path& path);

}  // namespace parcelory::team_exchange
