#include "team/origin_migration.h"

#include "common/command_error.h"
#include "history/legacy_origins.h"
#include "storage/db.h"
#include "team/business_item.h"
#include "team/identity.h"

namespace parcelory::team_exchange {
namespace {

// Compact, keys in this fixed order, texts escaped like the item id so every run writes the same bytes.
std::string legacy_origin_json(std::string_view team_id, std::string_view workstation_id) {
  return "{\"employeeNo\":\"\",\"operatorId\":\"\",\"operatorName\":" + json_string_literal("历史未记录") +
         ",\"teamId\":" + json_string_literal(team_id) + ",\"workstationId\":" + json_string_literal(workstation_id) +
         ",\"workstationName\":" + json_string_literal("历史来源（旧版未记录电脑）") + "}";
}

}  // namespace

void migrate_origins(storage::Connection& db) {
  const auto database_id = storage::db::database_uuid(db);
  if (!database_id) throw CommandError("无法读取历史来源");
  const std::string team_id = team(db).team_id;  // outside the transaction: a new default team stays
  const std::string workstation_id = "legacy-db-" + *database_id;
  const std::string origin = legacy_origin_json(team_id, workstation_id);

  storage::Transaction transaction(db, storage::Transaction::Deferred, "无法迁移业务来源");
  history::stamp_lines_without_origin(db, origin, [&](const history::ExportLine& line) {
    return item_id(team_id, workstation_id, line.export_event_id, line.order_index);
  });
  transaction.commit("无法提交历史来源");
}

}  // namespace parcelory::team_exchange
