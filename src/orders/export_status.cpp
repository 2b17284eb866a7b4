#include "orders/export_status.h"

#include "storage/sql.h"

namespace parcelory::data_center {

void record_export_status(storage::Connection& db, std::string_view event_id, std::string_view status,
                          std::optional<std::int64_t> saved_at_ms, std::string_view file_path) {
  // ?5 is true when the file was saved: only then do the export time and the changed flag move.
  // OR FAIL: a failure leaves the rows already changed for the caller's transaction to roll back,
  // so SQLite keeps no copy of every page the statement changes. Without it, SQLite writes
  // every page holding an exported order (a row of about 4 KiB) to a statement journal first,
  // which for a large export is hundreds of megabytes.
  // The orders are picked by rowid, so that their rows are visited in the file's order; picked by
  // their ids, which are random, every row meant a jump to another part of the file.
  storage::sql::Query update(
      db,
      "UPDATE OR FAIL data_center_records SET export_status=?2,"
      "exported_at_ms=CASE WHEN ?5 THEN ?3 ELSE exported_at_ms END,"
      "export_event_id=?1,"
      "export_file=CASE WHEN ?4='' THEN export_file ELSE ?4 END,"
      "modified_after_export=CASE WHEN ?5 THEN (updated_at_ms>?3) ELSE modified_after_export END "
      "WHERE rowid IN (SELECT r.rowid FROM export_items i JOIN data_center_records r ON r.id=i.record_id "
      "WHERE i.export_event_id=?1) AND "
      "(export_event_id IS NULL OR export_event_id=?1 OR "
      "COALESCE((SELECT requested_at_ms FROM export_events WHERE event_id=data_center_records.export_event_id),0)"
      "<=(SELECT requested_at_ms FROM export_events WHERE event_id=?1))",
      "无法更新正式订单导出状态");
  const bool saved = status == "exported" && saved_at_ms.has_value();
  update.bind(1, event_id).bind(2, status).bind(3, saved_at_ms).bind(4, file_path).bind(5, saved ? 1 : 0);
  update.run();
}

}  // namespace parcelory::data_center
