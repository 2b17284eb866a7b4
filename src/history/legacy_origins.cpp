/*
 * Fills in the missing id and origin of stored export lines in two passes: a query collects the
 * key of each line whose id is NULL, then one update runs per collected line. Both statements use
 * the caller's connection and no transaction is opened here, so it takes the caller's transaction
 * to make the pass all or nothing.
 */
#include "history/legacy_origins.h"

#include "storage/sql.h"

#include <vector>

namespace parcelory::history {
namespace {

// All lines are read and the query closed before the first update.
std::vector<ExportLine> lines_without_origin(storage::Connection& db) {
  storage::sql::Query select(
      db, "SELECT export_event_id,order_index FROM export_business_items WHERE global_item_id IS NULL",
      "无法读取历史业务");
  select.fail_with("历史业务损坏");
  std::vector<ExportLine> lines;
  while (select.step()) {
    const auto row = select.row();
    lines.push_back({row.text(0), row.integer(1)});
  }
  return lines;
}

}  // namespace

void stamp_lines_without_origin(storage::Connection& db, std::string_view origin_json,
                                const std::function<std::string(const ExportLine&)>& item_id_of) {
  const auto lines = lines_without_origin(db);
  // One statement serves all lines: ?1 and ?2 pick the row, ?3 and ?4 carry the new values.
  storage::sql::Query update(db,
                             "UPDATE export_business_items SET global_item_id=?3,origin_json=?4 "
                             "WHERE export_event_id=?1 AND order_index=?2 AND global_item_id IS NULL",
                             "无法保存历史来源");
  for (const auto& line : lines) {
    update.bind(1, line.export_event_id)
        .bind(2, line.order_index)
        .bind(3, item_id_of(line))
        .bind(4, origin_json)
        .run();  // no row changed means another run got there first
  }
}

}  // namespace parcelory::history
