#pragma once

// The export trace: every formal export of orders is frozen before the interface builds its file,
// and finished once the file is saved, cancelled or failed.
//
//   step     tables written                                          by
//   freeze   export_events ("pending", origin), export_items,        create_export
//            export_business_items (priced lines, global ids)
//   finish   export_events (outcome, file, times), the orders'       finish_export
//            export status, stock bindings in the mode "export"
//
// A freeze checks that every order still equals its stored formal order on the 14 keys the file
// shows, so the file never says what the order center does not. Freezing an event id again
// writes nothing new and succeeds while the orders still pass the check, so a caller can repeat a
// freeze whose answer it lost.
//
// History sits below the order center and the team (both read its tables), so what the trace
// needs of them comes in as `ExportTraceLinks`, which the command layer builds.

#include "common/json.h"
#include "storage/db.h"
#include "storage/record.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parcelory::history {

// What the interface freezes: one export attempt and its orders in export order.
struct ExportInput {
  std::string event_id;
  std::int64_t requested_at_ms = 0;
  std::int64_t units = 0;  // stored as given
  std::string file_name;
  std::string format;
  std::string scope;
  std::string export_profile_snapshot_json;
  std::vector<storage::record::RecordSnapshot> items;
};

// How an export ended, as the interface reports it.
struct ExportFinishInput {
  std::string event_id;
  std::string outcome;  // "success", "failed", "cancelled", ...
  std::string file_name;  // empty keeps the stored name
  std::string file_path;  // empty keeps the stored path
  std::optional<std::int64_t> saved_at_ms;
  std::int64_t finished_at_ms = 0;
};

// The export status an order gets for each outcome of its export.
struct OrderExportOutcome {
  std::string_view event_id;
  std::string_view status;  // "exported", "failed" or "not_exported"
  std::optional<std::int64_t> saved_at_ms;
  std::string_view file_path;
};

struct ExportTraceLinks {
  // The order center's SQL expression of an order's global order id, over "data_center_records r".
  std::string_view global_order_id_sql;
  // The team's global item id of (team id, workstation id, export event id, order index).
  std::function<std::string(std::string_view, std::string_view, std::string_view, std::int64_t)> item_id;
  // The order center's writer of its orders' export status, inside the caller's transaction.
  std::function<void(storage::Connection&, const OrderExportOutcome&)> record_order_outcome;
};

// The whole-number quantity of a business line: the text read as a decimal number (not trimmed),
// rounded half away from zero, at least 1 and at most the largest 64-bit integer; 1 for anything
// that is not a finite number above 0.
std::int64_t line_quantity(std::string_view quantity);

// The first of the 14 compared keys on which the stored formal order and the exported record
// differ, or nothing. A missing key counts as null; values compare by kind and value, so "" is not
// null and 2 is not 2.0, except that a `warehouseSkuId` of "" and null both mean no binding.
std::optional<std::string_view> changed_export_key(const json::Json& stored, const json::Json& exported);

// The 14 compared keys of a record as a JSON object.
json::Json compared_keys(const storage::record::RecordSnapshot& record);

// Freezes one export under `origin` (the workstation's Origin object) in one transaction; any
// failure writes nothing and throws the step's CommandError.
void create_export(const storage::HistoryRepository& repository, const ExportInput& input, const json::Json& origin,
                   const ExportTraceLinks& links);

// "exported" for "success", "failed" for "failed", "not_exported" for anything else.
std::string_view export_status_of(std::string_view outcome);

// Records how the export ended on its event and its orders and, after a saved success in the
// deduction mode "export", binds the orders' stock; all or nothing. An unknown event id changes
// nothing and is no error.
void finish_export(const storage::HistoryRepository& repository, const ExportFinishInput& input,
                   const ExportTraceLinks& links);

}  // namespace parcelory::history

namespace parcelory::json {

// Objects (unknown keys ignored) or arrays of the values in field order.
template <>
struct Decoder<history::ExportInput> {
  static history::ExportInput decode(const Json& value);
};

template <>
struct Decoder<history::ExportFinishInput> {
  static history::ExportFinishInput decode(const Json& value);
};

}  // namespace parcelory::json
