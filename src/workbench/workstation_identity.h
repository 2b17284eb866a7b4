#pragma once

// Which database file and which computer a set of data belongs to, apart from any team: the
// database's own random id (written once per file by the migration runner) and this computer's
// device identifier. A restored backup brings its database id along; the computer stays.

#include "common/json.h"
#include "storage/db.h"

#include <functional>
#include <string>

namespace parcelory::workbench {

// {"databaseUuid": ..., "workstationId": ...}. "无法读取本地数据库身份" when the database id cannot be
// read; the connection's and `device_id`'s own messages pass up. The device id is asked for only
// once the database id has been read.
json::Json workstation_identity(const storage::HistoryRepository& repository,
                                const std::function<std::string()>& device_id);

}  // namespace parcelory::workbench
