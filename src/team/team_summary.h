#pragma once

// Everything the team screens show in one call: this workstation's origin, the team record, every
// business item this workstation knows and the newest transfer-log rows.
//
// Items come from two tables: the lines of this workstation's own saved exports (export_business_items
// of events saved with outcome "success" or "pending") and the lines received from other
// workstations (team_business_items). Each item is listed once under its global item id; where
// both tables hold an id, the own export line wins. Nothing is cached: every call reads both
// tables whole.

#include "common/json.h"
#include "storage/db.h"
#include "team/business_item.h"
#include "team/identity.h"

#include <vector>

namespace parcelory::team_exchange {

// All known items, in byte order of their global item id. Gives legacy export lines their origin
// first. Throws CommandError.
std::vector<BusinessItem> items(const storage::HistoryRepository& database);

// {"origin": Origin, "team": Team, "items": [...], "logs": [...]}. The origin is read before the
// database is opened for the rest; the team record is created when missing. Throws CommandError.
json::Json state(const Workstation& here);

}  // namespace parcelory::team_exchange
