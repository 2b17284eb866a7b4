#pragma once

// Which database file and which computer a set of data belongs to, apart from any team: the
// database's own random id (written once per file by the migration runner) and this computer's
// device identifier. A restored backup brings its database id along; the computer stays.

#include "common/json.h"
#include "storage/db.h"

#include <optional>
#include <string>

namespace parcelory::app {
class Application;
}

namespace parcelory::storage::db {

// The database's own id; none when the row is missing, not text or cannot be read. Callers say
// in their own words what could not be done without it.
std::optional<std::string> database_uuid(Connection& db);

// {"databaseUuid": ..., "workstationId": ...}. "无法读取本地数据库身份" when the database id cannot be
// read; the database's and the device identifier's own messages pass up.
json::Json workstation_identity(app::Application& app);

}  // namespace parcelory::storage::db
