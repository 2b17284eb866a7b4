#pragma once

// Order records kept column by column: the rows of a recognition batch (`batch_records`) and the
// frozen copy of every exported record (`export_items`). Ten record fields without a column of
// their own travel together in `recognition_metadata_json`.
//
// Every operation runs on the caller's connection and inside the caller's transaction, if any;
// a failed writer leaves that transaction open for the caller to roll back. Failures are
// CommandErrors with fixed texts.

#include "common/json.h"
#include "storage/db.h"
#include "storage/record.h"
#include "storage/sql.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace parcelory::storage::record {

// The compact metadata text: the ten keys in byte order, all present, null for absent values.
std::string recognition_metadata(const RecordSnapshot& record);

// One batch_records row for the record at `position` of batch `batch_id` (the argument, not the
// record's own batchId); `timestamp_ms` fills both created and updated times.
// "无法保存批次地址快照" when the row cannot be inserted.
void insert_batch_record(Connection& db, const std::string& batch_id, std::int64_t position,
                         const RecordSnapshot& record, std::int64_t timestamp_ms);

// Removes every batch_records row of batch `batch_id`. "无法更新识别结果" when they cannot be removed.
void delete_batch_records(Connection& db, const std::string& batch_id);

// One export_items row; an existing row at the same event and position is kept (and counts as
// success). "无法保存导出地址快照" when the row cannot be inserted.
void insert_export_item(Connection& db, const std::string& export_event_id, std::int64_t position,
                        const RecordSnapshot& record);

// insert_export_item for many rows on one connection, its statement prepared once.
class ExportItemWriter {
 public:
  explicit ExportItemWriter(Connection& db);
  void insert(const std::string& export_event_id, std::int64_t position, const RecordSnapshot& record);

 private:
  sql::Query insert_;
};

// The record objects of one export in ascending position, each with the 50 stored fields and
// `globalOrderId`. Rows that cannot be read are left out; "无法读取导出地址" when the query cannot
// run to its end.
std::vector<json::Json> query_export_items(Connection& db, const std::string& export_event_id);

// The record columns that both tables share, listed once beside the record's fields (record.cpp):

// Their names, comma-separated, each after `prefix` (a table alias and dot).
std::string row_columns(std::string_view prefix = "");

// Their parameters in the same order, numbered from `first`: "?<first>, ?<first+1>, ...".
std::string row_parameters(int first);

// Binds each of them to its parameter of row_parameters(first), by position: a writer of many rows
// would otherwise look up some forty names for every row. Texts are bound without a copy, so
// `record` must outlive the statement's next run.
void bind_row_columns(sql::Query& query, const RecordSnapshot& record, int first);

// Reads them and the metadata at `metadata_column` of the current row into `object`; a value of
// the wrong kind is the row's damaged error.
void read_row_columns(const sql::Row& row, int metadata_column, json::Json& object);

}  // namespace parcelory::storage::record
