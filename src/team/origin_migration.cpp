#include "team/origin_migration.h"

#include "common/command_error.h"
#include "storage/db.h"
#include "storage/sql.h"
#include "team/business_item.h"
#include "team/identity.h"

#include <vector>

namespace parcelory::team_exchange {
namespace {

struct LegacyLine {
  std::string export_event_id;
  std::int64_t order_index;
};


// Compact, keys in this fixed order, texts escaped like the item id so every run writes the same bytes.
std::string legacy_origin_json(std::string_view team_id, std::string_view workstation_id) {
  return "{\"employeeNo\":\"\",\"operatorId\":\"\",\"operatorName\":" + json_string_literal("历史未记录") +
         ",\"teamId\":" + json_string_literal(team_id) + ",\"workstationId\":" + json_string_literal(workstation_id) +
         ",\"workstationName\":" + json_string_literal("历史来源（旧版未记录电脑）") + "}";
}

// All lines are read and the query closed before the first update.
std::vector<LegacyLine> legacy_lines(storage::Connection& db) {
  storage::sql::Query select(
      db, "SELECT export_event_id,order_index FROM export_business_items WHERE global_item_id IS NULL",
      "无法读取历史业务");
  select.fail_with("历史业务损坏");
  std::vector<LegacyLine> lines;
  while (select.step()) {
    const auto row = select.row();
    lines.push_back({row.text(0), row.integer(1)});
  }
  return lines;
}

}  // namespace

void migrate_origins(storage::Connection& db) {
  const auto database_id = storage::db::database_uuid(db);
  if (!database_id) throw CommandError("无法读取历史来源");
  const std::string team_id = team(db).team_id;  // outside the transaction: a new default team stays
  const std::string workstation_id = "legacy-db-" + *database_id;
  const std::string origin = legacy_origin_json(team_id, workstation_id);

  storage::Transaction transaction(db, storage::Transaction::Deferred, "无法迁移业务来源");
  const auto lines = legacy_lines(db);
  storage::sql::Query update(db,
                             "UPDATE export_business_items SET global_item_id=?3,origin_json=?4 "
                             "WHERE export_event_id=?1 AND order_index=?2 AND global_item_id IS NULL",
                             "无法保存历史来源");
  for (const auto& line : lines) {
    update.bind(1, line.export_event_id)
        .bind(2, line.order_index)
        .bind(3, item_id(team_id, workstation_id, line.export_event_id, line.order_index))
        .bind(4, origin)
        .run();  // no row changed means another run got there first
  }
  transaction.commit("无法提交历史来源");
}

}  // namespace parcelory::team_exchange
