/*
 * Stores records as table rows and reads exported ones back as JSON objects. The column names,
 * parameters and bound values come from shared helpers, so both tables list the same record
 * columns in the same order. In both inserts parameters 1 to 5 belong to the row itself and the
 * shared columns start at 6; the three places that say 6 must change together.
 */
#include "storage/record_rows.h"

#include "common/command_error.h"

namespace parcelory::storage::record {
namespace {

// Never shown: a damaged export row is left out of the list.
constexpr const char* kDamagedRow = "导出地址损坏";

}  // namespace

void insert_batch_record(Connection& db, const std::string& batch_id, std::int64_t position,
                         const RecordSnapshot& record, std::int64_t timestamp_ms) {
  sql::Query insert(db,
                    "INSERT INTO batch_records (id, batch_id, order_index, created_at_ms, updated_at_ms,"
                    " recognition_metadata_json, " + row_columns() + ")"
                    " VALUES (?1, ?2, ?3, ?4, ?4, ?5, " + row_parameters(6) + ")",
                    "无法保存批次地址快照");
  bind_row_columns(insert, record, 6);
  // The metadata text is a temporary that dies before run(), so unlike the two ids it cannot go
  // through bind_no_copy.
  insert.bind_no_copy(1, record.id)
      .bind_no_copy(2, batch_id)
      .bind(3, position)
      .bind(4, timestamp_ms)
      .bind(5, recognition_metadata(record));
  insert.run();
}

void delete_batch_records(Connection& db, const std::string& batch_id) {
  sql::Query remove(db, "DELETE FROM batch_records WHERE batch_id=?1", "无法更新识别结果");
  remove.bind(1, batch_id);
  remove.run();
}

ExportItemWriter::ExportItemWriter(Connection& db)
    : insert_(db,
              "INSERT OR IGNORE INTO export_items (export_event_id, batch_id, record_id, order_index,"
              " recognition_metadata_json, " + row_columns() + ")"
              " VALUES (?1, ?2, ?3, ?4, ?5, " + row_parameters(6) + ")",
              "无法保存导出地址快照") {}

void ExportItemWriter::insert(const std::string& export_event_id, std::int64_t position, const RecordSnapshot& record) {
  // SQLite refuses new bindings on a statement that has been stepped and not reset, so this must
  // come before any bind.
  insert_.reset();
  bind_row_columns(insert_, record, 6);
  // An empty batch id is stored as NULL, and query_export_items turns it back into "".
  insert_.bind_no_copy(1, export_event_id)
      .bind(2, sql::null_if_empty(record.batch_id))
      .bind_no_copy(3, record.id)
      .bind(4, position)
      .bind(5, recognition_metadata(record));
  insert_.run();
}

void insert_export_item(Connection& db, const std::string& export_event_id, std::int64_t position,
                        const RecordSnapshot& record) {
  ExportItemWriter(db).insert(export_event_id, position, record);
}

std::vector<json::Json> query_export_items(Connection& db, const std::string& export_event_id) {
  // The LEFT JOIN keeps items that have no business row. Event and position are that table's
  // primary key, so an item matches at most one row and is never doubled.
  sql::Query query(db,
                   "SELECT i.record_id, i.batch_id, i.recognition_metadata_json, b.global_order_id, " +
                       row_columns("i.") +
                       " FROM export_items AS i"
                       " LEFT JOIN export_business_items AS b"
                       " ON b.export_event_id = i.export_event_id AND b.order_index = i.order_index"
                       " WHERE i.export_event_id = ?1 ORDER BY i.order_index",
                   "无法读取导出地址");
  query.bind(1, export_event_id);
  std::vector<json::Json> items;
  // A list cut short is not the export: a failing step is reported rather than a partial list.
  while (query.step()) {
    const auto row = query.row(kDamagedRow);
    try {
      json::Json object = json::Json::object();
      object["id"] = row.text(0);
      object["batchId"] = row.text_or_empty(1);
      read_row_columns(row, 2, object);
      object["globalOrderId"] = row.text_or_empty(3);
      // Last in the try block, so an object whose reading failed halfway is not added.
      items.push_back(std::move(object));
    } catch (const CommandError&) {
      continue;  // a row of the wrong kind is left out
    }
  }
  return items;
}

}  // namespace parcelory::storage::record
