#pragma once

// The waybill of a formal order: its state on the order's row (mirrored into the stored record so
// the record read back says the same) and the append-only log of waybill events beside it. The
// waybill pages are the only writers; nothing here checks the order of their steps.
//
//   operation            writes                                   fails with
//   set_waybill_state    the waybill columns, record_json, time   "正式订单不存在", "正式订单内容损坏", ...
//   append_waybill_event one row of waybill_events                "履约事件缺少订单或事件类型", ...
//   waybill_events       nothing                                  "无法读取物流履约事件"

#include "common/clock.h"
#include "common/ids.h"
#include "common/json.h"
#include "storage/db.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace parcelory::data_center {

// A text key left out (or null) keeps its column. A time key left out keeps its column; given as
// null it clears it: hence the two levels of optional.
struct WaybillStateInput {
  std::string record_id;
  std::optional<std::string> waybill_provider;
  std::optional<std::string> waybill_cp_code;
  std::optional<std::string> waybill_status;
  std::optional<std::string> waybill_object_id;
  std::optional<std::string> waybill_template_url;
  std::optional<std::optional<std::int64_t>> waybill_created_at_ms;
  std::optional<std::optional<std::int64_t>> waybill_cancelled_at_ms;
  std::optional<std::optional<std::int64_t>> printed_at_ms;
  std::optional<std::string> waybill_print_data;
  std::optional<std::string> courier_name;
  std::optional<std::string> tracking_number;
  std::optional<std::int64_t> print_count_delta;  // added to the count, which never goes below 0
};

struct WaybillEventInput {
  std::string record_id;
  std::string event_type;
  std::string global_order_id;
  std::string package_id;
  std::string status_before;
  std::string status_after;
  std::string cp_code;
  std::string courier_name;
  std::string tracking_number;
  std::string waybill_object_id;
  std::string template_url;
  std::string print_task_id;
  std::string printer_name;
  std::string upstream_request_id;
  std::string error_code;
  std::string safe_error_message;
  std::string operator_name;
  json::Json metadata;  // null when left out
};

// Writes the waybill state of one order in a transaction of its own: the given keys replace their
// columns, the twelve waybill keys of the stored record are set from the columns, and the update
// time becomes max(stored + 1, now), so an edit opened before this write fails its lock.
void set_waybill_state(storage::Connection& db, const WaybillStateInput& input, const Clock& clock);

// Appends one event, whether or not the order exists, and returns its id: "wbe-" and a new UUID.
std::string append_waybill_event(storage::Connection& db, const WaybillEventInput& input, IdSource& ids,
                                 const Clock& clock);

// The events of one order, oldest first and in the order appended within one millisecond.
json::Json waybill_events(storage::Connection& db, std::string_view record_id);

}  // namespace parcelory::data_center

namespace parcelory::json {

// Objects (unknown keys ignored) or arrays of the values in field order.
template <>
struct Decoder<data_center::WaybillStateInput> {
  static data_center::WaybillStateInput decode(const Json& value);
};

template <>
struct Decoder<data_center::WaybillEventInput> {
  static data_center::WaybillEventInput decode(const Json& value);
};

}  // namespace parcelory::json
