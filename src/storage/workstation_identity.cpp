/*
 * Reads the database's own id out of history_meta and pairs it with the stable device id;
 * database_uuid answers quietly with none, and workstation_identity turns that into an error.
 */
#include "storage/workstation_identity.h"

#include "common/command_error.h"
#include "identity/device_id.h"
#include "storage/db.h"

#include <SQLiteCpp/Statement.h>

namespace parcelory::storage::db {

std::optional<std::string> database_uuid(Connection& db) {
  try {
    SQLite::Statement select(db, "SELECT value FROM history_meta WHERE key='database_uuid'");
    if (select.executeStep()) {
      const auto column = select.getColumn(0);
      // Tested first because getString would turn a stored number such as 42 into text.
      if (column.isText()) return column.getString();
    }
  } catch (const SQLite::Exception&) {
  }
  return std::nullopt;
}

json::Json workstation_identity(app::Application& app) {
  auto db = local_connection(app);
  auto uuid = database_uuid(db);
  if (!uuid) throw CommandError("无法读取本地数据库身份");
  return {{"databaseUuid", std::move(*uuid)}, {"workstationId", device_id::stable_device_id(app)}};
}

}  // namespace parcelory::storage::db
