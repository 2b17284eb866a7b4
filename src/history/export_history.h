#pragma once

// The read side of the export trace: one page of export summaries under a filter, newest first,
// and one export with every record as it was exported. Both only read, each on a connection of
// its own; an export's rows were written in one transaction, so it is seen whole or not at all.

#include "common/json.h"
#include "storage/db.h"
#include "storage/sql.h"

#include <cstdint>
#include <optional>
#include <string>

namespace parcelory::history {

// Every condition is optional: an empty text or a missing bound filters nothing.
struct HistoryFilter {
  std::string query;  // event id, file name, or a frozen recipient name or phone, with LIKE
  std::optional<std::int64_t> date_from_ms;
  std::optional<std::int64_t> date_to_ms;
  std::string outcome;  // exact, case-sensitive
  std::optional<std::int64_t> min_units;
  std::optional<std::int64_t> max_units;
};

inline constexpr std::int64_t kMaxExportPageSize = 100;

// The summary of one export_events row read as event_id, requested_at_ms, saved_at_ms,
// finished_at_ms, units, file_name, file_path, outcome, format, scope, legacy_summary_only,
// created_at_ms; a value of the wrong kind throws the row's CommandError.
json::Json export_summary_row(const storage::sql::Row& row);

// {items, page, pageSize, hasMore}: the page (at least 1) of at most pageSize (1 to 100) summaries
// ordered by request time and event id, newest first; hasMore when the page is full. Rows that
// cannot be read are left out; "无法查询导出历史" when the query cannot run to its end.
json::Json list_exports(const storage::HistoryRepository& repository, const HistoryFilter& filter, std::int64_t page,
                        std::int64_t page_size);

// The summary with exportProfileSnapshotJson (as stored) and `items`, the frozen records in order
// (empty for a summary migrated from old versions); null when no event has the id.
// "无法读取导出记录" or "无法读取导出地址" when it cannot be read.
json::Json get_export(const storage::HistoryRepository& repository, const std::string& event_id);

}  // namespace parcelory::history

namespace parcelory::json {

// An object of optional keys (null allowed for the bounds only; unknown keys ignored) or an array
// of exactly the six values.
template <>
struct Decoder<history::HistoryFilter> {
  static history::HistoryFilter decode(const Json& value);
};

}  // namespace parcelory::json
