/*
 * Copies old export summaries into `export_events` once per database and decodes them from JSON.
 * The decoder turns an object or a positional array into a `LegacyExport`, and `migrate_legacy`
 * writes a list of these. It reads the flag first, then inserts the rows and sets the flag in one
 * transaction, so the flag is committed only together with the rows.
 */
#include "history/legacy_export_migration.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace parcelory::history {

bool migrate_legacy(const storage::HistoryRepository& repository, const std::vector<LegacyExport>& items) {
  auto db = repository.connection();
  {
    storage::sql::Query flag(db, "SELECT value FROM history_meta WHERE key=?1", "无法检查旧历史迁移状态");
    flag.bind(1, kLegacyExportFlag);
    // Any stored value other than the text "1" (a "0" left by hand included) means not migrated.
    if (flag.step() && flag.statement().getColumn(0).getString() == "1") return false;
  }

  storage::Transaction tx(db, storage::Transaction::Deferred, "无法迁移旧导出历史");
  // The one old timestamp `?2` fills the requested, saved, finished and created times, whatever
  // the outcome. When an id occurs twice in `items`, the first entry wins.
  storage::sql::Query insert(
      db,
      "INSERT INTO export_events(event_id,requested_at_ms,saved_at_ms,finished_at_ms,units,file_name,outcome,"
      "format,scope,export_profile_snapshot_json,legacy_summary_only,created_at_ms) "
      "VALUES (?1,?2,?2,?2,?3,?4,?5,?6,'legacy','{}',1,?2) ON CONFLICT(event_id) DO NOTHING",
      "无法迁移旧导出历史");
  for (const auto& item : items) {
    insert.bind(1, item.event_id)
        .bind(2, item.exported_at_ms)
        .bind(3, item.units)
        .bind(4, item.file_name)
        .bind(5, item.outcome)
        .bind(6, item.format);
    insert.run();
  }
  storage::sql::Query mark(
      db, "INSERT INTO history_meta(key,value) VALUES (?1,'1') ON CONFLICT(key) DO UPDATE SET value='1'",
      "无法记录旧历史迁移状态");
  // Runs even when `items` is empty, so a call with nothing to copy also ends the migration for
  // this database.
  mark.bind(1, kLegacyExportFlag);
  mark.run();
  tx.commit("无法提交旧历史迁移");
  return true;
}

}  // namespace parcelory::history

namespace parcelory::json {
namespace {

// The order is part of the array format: a name's index here is its position in the array, so
// "outcome" is read from `value[4]`.
constexpr std::array<std::string_view, 6> kFields = {"eventId", "exportedAtMs", "units", "fileName", "outcome",
                                                     "format"};

// The member's value, or nullptr when it was left out.
const Json* member(const Json& value, std::string_view name) {
  if (value.is_object()) {
    const auto it = value.find(name);
    return it == value.end() ? nullptr : &*it;
  }
  const auto index = static_cast<std::size_t>(std::find(kFields.begin(), kFields.end(), name) - kFields.begin());
  return index < value.size() ? &value[index] : nullptr;
}

template <class T>
T required(const Json& value, std::string_view name) {
  // A member that is present but null counts as found and goes to `decode<T>`; only an absent one
  // gets the errors below.
  const Json* found = member(value, name);
  if (found) return decode<T>(*found);
  if (value.is_array())
    throw DecodeError("invalid length " + std::to_string(value.size()) + ", expected struct LegacyExport with 6 elements");
  throw DecodeError("missing field `" + std::string(name) + "`");
}

}  // namespace

history::LegacyExport Decoder<history::LegacyExport>::decode(const Json& value) {
  if (!value.is_object() && !value.is_array()) throw_invalid_type(value, "struct LegacyExport");
  if (value.is_array() && value.size() > kFields.size())
    throw DecodeError("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
  history::LegacyExport item;
  item.event_id = required<std::string>(value, "eventId");
  item.exported_at_ms = required<std::int64_t>(value, "exportedAtMs");
  item.units = required<std::int64_t>(value, "units");
  // Only an object can really omit this: an array of 3 values passes here but then fails on
  // "outcome" with "invalid length 3".
  if (const Json* name = member(value, "fileName")) item.file_name = json::decode<std::string>(*name);
  item.outcome = required<std::string>(value, "outcome");
  item.format = required<std::string>(value, "format");
  return item;
}

}  // namespace parcelory::json
