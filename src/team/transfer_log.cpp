#include "team/transfer_log.h"

#include "common/clock.h"
#include "common/command_error.h"
#include "common/ids.h"

#include <SQLiteCpp/Statement.h>

#include <cassert>
#include <mutex>
#include <optional>

namespace parcelory::team_exchange {
namespace {

constexpr int kLogLimit = 500;

std::mutex clock_mutex;
std::function<std::int64_t()> clock_override;

std::string origin_text(const json::Json& origin, const char* key) {
  if (!origin.is_object()) return "";
  const auto it = origin.find(key);
  return it != origin.end() && it->is_string() ? it->get<std::string>() : "";
}

std::string text_column(const SQLite::Column& column) {
  if (!column.isText()) throw CommandError("流转日志损坏");
  return column.getString();
}

std::int64_t integer_column(const SQLite::Column& column) {
  if (!column.isInteger()) throw CommandError("流转日志损坏");
  return column.getInt64();
}

json::Json log_entry(SQLite::Statement& row) {
  const auto created = row.getColumn(11);
  if (!created.isNull() && !created.isInteger()) throw CommandError("流转日志损坏");
  return {
      {"direction", text_column(row.getColumn(0))},
      {"packageId", text_column(row.getColumn(1))},
      {"occurredAtMs", integer_column(row.getColumn(2))},
      {"localWorkstationId", text_column(row.getColumn(3))},
      {"localWorkstationName", text_column(row.getColumn(4))},
      {"packageCreatorWorkstationId", text_column(row.getColumn(5))},
      {"packageCreatorWorkstationName", text_column(row.getColumn(6))},
      {"itemCount", integer_column(row.getColumn(7))},
      {"newItemCount", integer_column(row.getColumn(8))},
      {"duplicateItemCount", integer_column(row.getColumn(9))},
      {"fileName", text_column(row.getColumn(10))},
      {"packageCreatedAtMs", created.isNull() ? json::Json(nullptr) : json::Json(created.getInt64())},
  };
}

}  // namespace

std::int64_t now() {
  std::function<std::int64_t()> clock;
  {
    std::lock_guard lock(clock_mutex);
    clock = clock_override;
  }
  const std::int64_t ms = clock ? clock() : clock::now_ms();
  return ms < 0 ? 0 : ms;
}

void set_clock(std::function<std::int64_t()> clock) {
  std::lock_guard lock(clock_mutex);
  clock_override = std::move(clock);
}

void log(storage::Connection& db, Direction direction, const Package& package, const json::Json& origin,
         std::int64_t item_count, std::int64_t new_item_count, std::string_view file_name) {
  assert(0 <= new_item_count && new_item_count <= item_count);
  const auto& manifest = package.manifest;
  try {
    SQLite::Statement insert(db,
                             "INSERT INTO team_transfer_logs(id,direction,package_id,occurred_at_ms,"
                             "local_workstation_id,local_workstation_name,package_creator_workstation_id,"
                             "package_creator_workstation_name,item_count,new_item_count,duplicate_item_count,"
                             "file_name,package_created_at_ms) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13)");
    insert.bind(1, ids::new_uuid_v4());
    insert.bind(2, direction == Direction::Import ? "import" : "export");
    insert.bind(3, manifest.package_id);
    insert.bind(4, now());
    insert.bind(5, origin_text(origin, "workstationId"));
    insert.bind(6, origin_text(origin, "workstationName"));
    insert.bind(7, manifest.package_creator_workstation_id);
    insert.bind(8, manifest.package_creator_workstation_name);
    insert.bind(9, item_count);
    insert.bind(10, new_item_count);
    insert.bind(11, item_count - new_item_count);
    insert.bind(12, std::string(file_name));
    insert.bind(13, manifest.package_created_at_ms);
    insert.exec();
  } catch (const SQLite::Exception&) {
    throw CommandError("无法保存数据流转日志");
  }
}

json::Json latest_log_entries(storage::Connection& db) {
  std::optional<SQLite::Statement> select;
  try {
    // rowid breaks ties of one millisecond in favour of the row written later.
    select.emplace(db,
                   "SELECT direction,package_id,occurred_at_ms,local_workstation_id,local_workstation_name,"
                   "package_creator_workstation_id,package_creator_workstation_name,item_count,new_item_count,"
                   "duplicate_item_count,file_name,package_created_at_ms FROM team_transfer_logs "
                   "ORDER BY occurred_at_ms DESC,rowid DESC LIMIT ?1");
    select->bind(1, kLogLimit);
  } catch (const SQLite::Exception&) {
    throw CommandError("无法读取流转日志");
  }
  json::Json entries = json::Json::array();
  while (true) {
    try {
      if (!select->executeStep()) break;
    } catch (const SQLite::Exception&) {
      throw CommandError("无法读取流转日志");
    }
    entries.push_back(log_entry(*select));
  }
  return entries;
}

}  // namespace parcelory::team_exchange
