#pragma once

// Export lines saved before exports recorded an origin have no global item id. The team gives
// them the legacy origin of this database (team/origin_migration); the lines are the export
// trace's, so the writing happens here.

#include "storage/db.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace parcelory::history {

// One export line, by its export and its place in it.
struct ExportLine {
  std::string export_event_id;
  std::int64_t order_index = 0;
};

// Gives every export line whose global_item_id is NULL the id `item_id_of(line)` and `origin_json`,
// inside the caller's transaction. All lines are read before the first update; a line another run
// stamped meanwhile is left as that run wrote it. "无法读取历史业务" or "历史业务损坏" when the
// lines cannot be read, "无法保存历史来源" when one cannot be written.
void stamp_lines_without_origin(storage::Connection& db, std::string_view origin_json,
                                const std::function<std::string(const ExportLine&)>& item_id_of);

}  // namespace parcelory::history
