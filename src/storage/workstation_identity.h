#pragma once

// Which database file and which computer a set of data belongs to, apart from any team: the
// database's own random id (written once per file by the migration runner) and this computer's
// device identifier. A restored backup brings its database id along; the computer stays.

#include "common/json.h"

namespace parcelory::app {
class Application;
}

namespace parcelory::storage::db {

// {"databaseUuid": ..., "workstationId": ...}. "无法读取本地数据库身份" when the database id cannot be
// read; the database's and the device identifier's own messages pass up.
json::Json workstation_identity(app::Application& app);

}  // namespace parcelory::storage::db
