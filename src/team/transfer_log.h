#pragma once

// The transfer log: one row per data package this workstation sent or received, kept for the team
// screens. Rows are only ever added; the team summary shows the newest 500.

#include "common/clock.h"
#include "common/ids.h"
#include "common/json.h"
#include "storage/db.h"
#include "team/package.h"

#include <cstdint>
#include <string_view>

namespace parcelory::team_exchange {

enum class Direction { Import, Export };

// Adds one row on the caller's connection, inside its transaction if one is open, with a new id
// from `ids` and the time of `clock` (0 when it reads before the epoch). `origin` is this
// workstation's Origin object (a missing or non-text workstationId/workstationName is logged as
// ""); 0 <= new_item_count <= item_count. "无法保存数据流转日志" when the insert fails.
void log(storage::Connection& db, const Clock& clock, IdSource& ids, Direction direction, const Package& package, const json::Json& origin,
         std::int64_t item_count, std::int64_t new_item_count, std::string_view file_name);

// The newest 500 rows, newest first (rows of one millisecond: the later written first), as
// objects with the keys direction, packageId, occurredAtMs, localWorkstationId,
// localWorkstationName, packageCreatorWorkstationId, packageCreatorWorkstationName, itemCount,
// newItemCount, duplicateItemCount, fileName and packageCreatedAtMs (null for rows of old
// databases). "无法读取流转日志" when the query fails, "流转日志损坏" for a row that cannot be read.
json::Json latest_log_entries(storage::Connection& db);

}  // namespace parcelory::team_exchange
