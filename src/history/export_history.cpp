#include "history/export_history.h"

#include "common/command_error.h"
#include "common/json_fields.h"
#include "common/text.h"
#include "storage/record_rows.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>

namespace parcelory::history {
namespace {

using json::Json;
using storage::sql::Query;

constexpr const char* kSummaryColumns =
    "event_id,requested_at_ms,saved_at_ms,finished_at_ms,units,file_name,file_path,outcome,format,scope,"
    "legacy_summary_only,created_at_ms";

Json integer_or_null(const storage::sql::Row& row, int column) {
  const auto value = row.optional_integer(column);
  return value ? Json(*value) : Json(nullptr);
}

// A needle without ASCII letters or LIKE wildcards (a phone number, a Chinese name) is found by
// LIKE '%needle%' exactly where its bytes appear.
bool matches_as_bytes(std::string_view needle) {
  return std::none_of(needle.begin(), needle.end(),
                      [](char c) { return c == '%' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

std::optional<std::string_view> text_of(sqlite3_value* value) {
  if (sqlite3_value_type(value) == SQLITE_NULL) return std::nullopt;
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
  return std::string_view(text != nullptr ? text : "", static_cast<std::size_t>(sqlite3_value_bytes(value)));
}

// frozen_contact_has(name, phone, needle): whether the needle's bytes occur in either. The frozen
// names and phones are the bulk of a search, every record of every export; this is several times
// faster than two LIKEs over them.
void frozen_contact_has(sqlite3_context* context, int, sqlite3_value** values) {
  const auto needle = text_of(values[2]);
  bool found = false;
  for (int i = 0; i < 2 && needle && !found; ++i) {
    const auto haystack = text_of(values[i]);
    found = haystack && haystack->find(*needle) != std::string_view::npos;
  }
  sqlite3_result_int(context, found ? 1 : 0);
}

}  // namespace

Json export_summary_row(const storage::sql::Row& row) {
  return {{"eventId", row.text(0)},
          {"requestedAtMs", row.integer(1)},
          {"savedAtMs", integer_or_null(row, 2)},
          {"finishedAtMs", integer_or_null(row, 3)},
          {"units", row.integer(4)},
          {"fileName", row.text(5)},
          {"filePath", row.text(6)},
          {"outcome", row.text(7)},
          {"format", row.text(8)},
          {"scope", row.text(9)},
          {"legacySummaryOnly", row.integer(10) != 0},
          {"createdAtMs", row.integer(11)}};
}

Json list_exports(const storage::HistoryRepository& repository, const HistoryFilter& filter, std::int64_t page,
                  std::int64_t page_size) {
  page = std::max<std::int64_t>(page, 1);
  page_size = std::clamp<std::int64_t>(page_size, 1, kMaxExportPageSize);
  std::int64_t offset = 0;
  // A page past every possible row reads an empty page instead of overflowing.
  if (__builtin_mul_overflow(page - 1, page_size, &offset)) offset = std::numeric_limits<std::int64_t>::max();

  const auto needle = text::trim(filter.query);
  const bool byte_needle = matches_as_bytes(needle);
  auto db = repository.connection();
  constexpr const char* kFailed = "无法查询导出历史";
  if (byte_needle && sqlite3_create_function_v2(db.getHandle(), "frozen_contact_has", 3,
                                                SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, nullptr,
                                                frozen_contact_has, nullptr, nullptr, nullptr) != SQLITE_OK)
    throw CommandError(kFailed);
  // The events with a matching record are collected in one pass over the records, not looked up
  // event by event.
  const std::string frozen_contact_matches =
      byte_needle ? "frozen_contact_has(i.recipient_name,i.phone,?10)" : "i.recipient_name LIKE ?2 OR i.phone LIKE ?2";
  Query select(db,
               std::string("SELECT ") + kSummaryColumns +
                   " FROM export_events e WHERE "
                   "(?1='' OR e.event_id LIKE ?2 OR e.file_name LIKE ?2 OR e.event_id IN (SELECT i.export_event_id "
                   "FROM export_items i WHERE " +
                   frozen_contact_matches +
                   ")) "
                   "AND (?3 IS NULL OR e.requested_at_ms>=?3) AND (?4 IS NULL OR e.requested_at_ms<=?4) "
                   "AND (?5='' OR e.outcome=?5) AND (?6 IS NULL OR e.units>=?6) AND (?7 IS NULL OR e.units<=?7) "
                   "ORDER BY e.requested_at_ms DESC,e.event_id DESC LIMIT ?8 OFFSET ?9",
               kFailed);
  // Only an empty query skips the text condition; blanks alone match everything through "%%".
  select.bind(1, filter.query)
      .bind(2, "%" + needle + "%")
      .bind(3, filter.date_from_ms)
      .bind(4, filter.date_to_ms)
      .bind(5, filter.outcome)
      .bind(6, filter.min_units)
      .bind(7, filter.max_units)
      .bind(8, page_size)
      .bind(9, offset);
  if (byte_needle) select.bind(10, needle);
  Json items = Json::array();
  // A failing step is reported: a page cut short would pass for the last one.
  while (select.step()) {
    try {
      items.push_back(export_summary_row(select.row("导出记录损坏")));
    } catch (const CommandError&) {
      continue;  // a row of the wrong kind is left out
    }
  }
  const bool full = static_cast<std::int64_t>(items.size()) == page_size;
  return {{"items", std::move(items)}, {"page", page}, {"pageSize", page_size}, {"hasMore", full}};
}

Json get_export(const storage::HistoryRepository& repository, const std::string& event_id) {
  auto db = repository.connection();
  constexpr const char* kUnreadable = "无法读取导出记录";
  Json detail;
  {
    Query select(db,
                 std::string("SELECT ") + kSummaryColumns +
                     ",export_profile_snapshot_json FROM export_events WHERE event_id=?1",
                 kUnreadable);
    select.bind(1, event_id);
    if (!select.step()) return nullptr;
    const auto row = select.row(kUnreadable);
    detail = export_summary_row(row);
    detail["exportProfileSnapshotJson"] = row.text(12);
  }
  detail["items"] = storage::record::query_export_items(db, event_id);
  return detail;
}

}  // namespace parcelory::history

namespace parcelory::json {

history::HistoryFilter Decoder<history::HistoryFilter>::decode(const Json& value) {
  using Bound = std::optional<std::int64_t>;
  constexpr std::size_t kFields = 6;
  const FieldsOrSequence fields(value, "HistoryFilter",
                                {"query", "dateFromMs", "dateToMs", "outcome", "minUnits", "maxUnits"});
  if (value.is_array() && value.size() < kFields)
    throw DecodeError("invalid length " + std::to_string(value.size()) + ", expected struct HistoryFilter with 6 elements");
  history::HistoryFilter filter;
  filter.query = fields.or_default<std::string>("query", "");
  filter.date_from_ms = fields.or_default<Bound>("dateFromMs", std::nullopt);
  filter.date_to_ms = fields.or_default<Bound>("dateToMs", std::nullopt);
  filter.outcome = fields.or_default<std::string>("outcome", "");
  filter.min_units = fields.or_default<Bound>("minUnits", std::nullopt);
  filter.max_units = fields.or_default<Bound>("maxUnits", std::nullopt);
  return filter;
}

}  // namespace parcelory::json
