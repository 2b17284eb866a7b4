/*
 * Writes and reads the rows of team_transfer_logs. A row is put together from three sources: the
 * caller's origin object names the local workstation, the package manifest names the package and
 * its creator, and the counts and file name come as arguments. Reading turns the newest rows into
 * JSON objects by column position, so the SELECT list and the entry builder have to change
 * together.
 */
#include "team/transfer_log.h"

#include "common/command_error.h"
#include "storage/sql.h"

#include <cassert>

namespace parcelory::team_exchange {
namespace {

// Bounds what one read returns; the table itself is not trimmed here.
constexpr int kLogLimit = 500;

// Lets a row be logged even when the origin is incomplete: a value that is no object, a missing
// key and a non-string value all give "".
std::string origin_text(const json::Json& origin, const char* key) {
  if (!origin.is_object()) return "";
  const auto it = origin.find(key);
  return it != origin.end() && it->is_string() ? it->get<std::string>() : "";
}

// Indexes 0 to 11 are the places in the SELECT list of `latest_log_entries`.
json::Json log_entry(const storage::sql::Row& row) {
  // Read as optional so that NULL becomes a JSON null below and is not mistaken for time 0.
  const auto created = row.optional_integer(11);
  return {
      {"direction", row.text(0)},
      {"packageId", row.text(1)},
      {"occurredAtMs", row.integer(2)},
      {"localWorkstationId", row.text(3)},
      {"localWorkstationName", row.text(4)},
      {"packageCreatorWorkstationId", row.text(5)},
      {"packageCreatorWorkstationName", row.text(6)},
      {"itemCount", row.integer(7)},
      {"newItemCount", row.integer(8)},
      {"duplicateItemCount", row.integer(9)},
      {"fileName", row.text(10)},
      {"packageCreatedAtMs", created ? json::Json(*created) : json::Json(nullptr)},
  };
}

}  // namespace

void log(storage::Connection& db, const Clock& clock, IdSource& ids, Direction direction, const Package& package, const json::Json& origin,
         std::int64_t item_count, std::int64_t new_item_count, std::string_view file_name) {
  // Keeps the derived duplicate count from going negative. The check vanishes when NDEBUG is
  // defined, so callers have to keep the rule themselves.
  assert(0 <= new_item_count && new_item_count <= item_count);
  const auto& manifest = package.manifest;
  storage::sql::Query insert(db,
                             "INSERT INTO team_transfer_logs(id,direction,package_id,occurred_at_ms,"
                             "local_workstation_id,local_workstation_name,package_creator_workstation_id,"
                             "package_creator_workstation_name,item_count,new_item_count,duplicate_item_count,"
                             "file_name,package_created_at_ms) VALUES(:id,:direction,:package_id,:occurred_at_ms,"
                             ":local_workstation_id,:local_workstation_name,:package_creator_workstation_id,"
                             ":package_creator_workstation_name,:item_count,:new_item_count,:duplicate_item_count,"
                             ":file_name,:package_created_at_ms)",
                             "无法保存数据流转日志");
  // Values are bound by name, so their order here is free, but each name must match one in the
  // statement. Any direction other than Import is stored as "export", which a new enum value would
  // fall into as well. Duplicates are derived, not passed: 12 items with 5 new ones are logged
  // with 7 duplicates.
  insert.bind(":id", ids.new_id())
      .bind(":direction", direction == Direction::Import ? "import" : "export")
      .bind(":package_id", manifest.package_id)
      .bind(":occurred_at_ms", clock::since_epoch_ms(clock))
      .bind(":local_workstation_id", origin_text(origin, "workstationId"))
      .bind(":local_workstation_name", origin_text(origin, "workstationName"))
      .bind(":package_creator_workstation_id", manifest.package_creator_workstation_id)
      .bind(":package_creator_workstation_name", manifest.package_creator_workstation_name)
      .bind(":item_count", item_count)
      .bind(":new_item_count", new_item_count)
      .bind(":duplicate_item_count", item_count - new_item_count)
      .bind(":file_name", file_name)
      .bind(":package_created_at_ms", manifest.package_created_at_ms)
      .run();
}

// Sorted by recorded time, so a row written after the clock was set back appears below older ones.
json::Json latest_log_entries(storage::Connection& db) {
  // rowid breaks ties of one millisecond in favour of the row written later.
  storage::sql::Query select(db,
                             "SELECT direction,package_id,occurred_at_ms,local_workstation_id,local_workstation_name,"
                             "package_creator_workstation_id,package_creator_workstation_name,item_count,"
                             "new_item_count,duplicate_item_count,file_name,package_created_at_ms "
                             "FROM team_transfer_logs ORDER BY occurred_at_ms DESC,rowid DESC LIMIT ?1",
                             "无法读取流转日志");
  select.bind(1, kLogLimit);
  // An empty log gives [] and not null. An exception from a damaged row passes through, so no
  // partial list is returned.
  json::Json entries = json::Json::array();
  while (select.step()) entries.push_back(log_entry(select.row("流转日志损坏")));
  return entries;
}

}  // namespace parcelory::team_exchange
