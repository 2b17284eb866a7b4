/*
 * Joins the id stored in the local database and the one the caller's function returns into a JSON
 * object, failing when the database yields none.
 */
#include "workbench/workstation_identity.h"

#include "common/command_error.h"

namespace parcelory::workbench {

json::Json workstation_identity(const storage::HistoryRepository& repository,
                                const std::function<std::string()>& device_id) {
  auto db = repository.connection();
  auto uuid = storage::db::database_uuid(db);
  if (!uuid) throw CommandError("无法读取本地数据库身份");
  return {{"databaseUuid", std::move(*uuid)}, {"workstationId", device_id()}};
}

}  // namespace parcelory::workbench
