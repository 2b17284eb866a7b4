/*
 * Keeps the waybill side of formal orders: the current state on the order row, and a separate log
 * of events. A state change reads the stored columns, lays the given fields over them, copies the
 * result into the order's record JSON and writes both in one transaction, so columns and JSON
 * agree. Events are only inserted and listed here, and neither path calls the other, so a caller
 * wanting a change logged must make both calls. The decoders at the end build the two inputs from
 * JSON, and decide there what a left-out or null key means.
 */
#include "orders/waybill.h"

#include "common/command_error.h"
#include "common/json_fields.h"
#include "common/text.h"
#include "storage/record.h"
#include "storage/sql.h"

#include <algorithm>
#include <limits>

namespace parcelory::data_center {
namespace {

using storage::Transaction;
using storage::sql::Query;

// Also the label of the state read's query, so a read that fails and an order that is absent are
// reported alike.
constexpr const char* kMissingOrder = "正式订单不存在";

// The waybill columns of one order, in the order the state read selects them.
struct WaybillColumns {
  std::string provider;
  std::string cp_code;
  std::string status;
  std::string object_id;
  std::string template_url;
  std::string courier_name;
  std::string tracking_number;
  std::string print_data;
  // The times and the count are optional because their columns may be NULL, and a NULL is written
  // back as NULL unless the input changes it.
  std::optional<std::int64_t> created_at_ms;
  std::optional<std::int64_t> cancelled_at_ms;
  std::optional<std::int64_t> printed_at_ms;
  std::optional<std::int64_t> print_count;
};

// All that a change needs from the row: the record to rewrite, the time the new one must exceed,
// and the columns to merge into.
struct StoredState {
  std::string record_json;
  std::int64_t updated_at_ms = 0;
  WaybillColumns columns;
};

StoredState read_state(storage::Connection& db, const std::string& record_id) {
  Query select(db,
               "SELECT record_json,waybill_provider,waybill_cp_code,waybill_status,waybill_object_id,"
               "waybill_template_url,courier_name,tracking_number,waybill_print_data,waybill_created_at_ms,"
               "waybill_cancelled_at_ms,printed_at_ms,print_count,updated_at_ms FROM data_center_records WHERE id=?1",
               kMissingOrder);
  if (!select.bind(1, record_id).step()) throw CommandError(kMissingOrder);
  const auto row = select.row();
  StoredState stored;
  // The positions follow the select list: the record at 0, the twelve waybill columns at 1 to 12,
  // the updated time at 13. A column added to the statement shifts those after it.
  stored.record_json = row.text(0);
  auto& c = stored.columns;
  c.provider = row.text(1);
  c.cp_code = row.text(2);
  c.status = row.text(3);
  c.object_id = row.text(4);
  c.template_url = row.text(5);
  c.courier_name = row.text(6);
  c.tracking_number = row.text(7);
  c.print_data = row.text(8);
  c.created_at_ms = row.optional_integer(9);
  c.cancelled_at_ms = row.optional_integer(10);
  c.printed_at_ms = row.optional_integer(11);
  c.print_count = row.optional_integer(12);
  stored.updated_at_ms = row.integer(13);
  return stored;
}

// For the times T is itself an optional, so the input has two levels: an empty outer one keeps the
// column, and an outer one holding an empty inner one sets it to NULL.
template <class T>
void replace_if_given(T& column, const std::optional<T>& given) {
  if (given) column = *given;
}

// max(0, count + delta), the sum held at the 64-bit limits; a missing count counts as 0.
std::int64_t counted(std::optional<std::int64_t> count, std::int64_t delta) {
  // A count of 2 with a delta of -5 ends at 0, and a missing count with a delta of 1 ends at 1.
  std::int64_t sum = 0;
  // Two numbers overflow only when their signs agree, so the sign of the delta tells which limit
  // was passed.
  if (__builtin_add_overflow(count.value_or(0), delta, &sum))
    sum = delta > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return std::max<std::int64_t>(sum, 0);
}

// Works on its own copy, so the stored columns stay as read; fields the input leaves out pass
// through unchanged.
WaybillColumns next_columns(WaybillColumns c, const WaybillStateInput& in) {
  replace_if_given(c.provider, in.waybill_provider);
  replace_if_given(c.cp_code, in.waybill_cp_code);
  replace_if_given(c.status, in.waybill_status);
  replace_if_given(c.object_id, in.waybill_object_id);
  replace_if_given(c.template_url, in.waybill_template_url);
  replace_if_given(c.courier_name, in.courier_name);
  replace_if_given(c.tracking_number, in.tracking_number);
  replace_if_given(c.print_data, in.waybill_print_data);
  replace_if_given(c.created_at_ms, in.waybill_created_at_ms);
  replace_if_given(c.cancelled_at_ms, in.waybill_cancelled_at_ms);
  replace_if_given(c.printed_at_ms, in.printed_at_ms);
  // The count is changed by a difference and not set outright. Without a delta a NULL count stays
  // NULL, while a delta of 0 turns it into 0.
  if (in.print_count_delta) c.print_count = counted(c.print_count, *in.print_count_delta);
  return c;
}

// Keeps the key in the record with a null, so a cleared time overwrites the old one instead of
// leaving it there.
json::Json integer_or_null(const std::optional<std::int64_t>& value) {
  return value ? json::Json(*value) : json::Json(nullptr);
}

// The stored record with its twelve waybill keys set from the columns. A stored null is an empty
// record; anything else that is not an object was never written here and is refused.
std::string mirrored_record(const std::string& record_json, const WaybillColumns& c) {
  json::Json record;
  try {
    record = json::parse_or_discarded(record_json);
  } catch (const json::DecodeError&) {
    throw CommandError("正式订单内容损坏");
  }
  // Must come before the object check, which would otherwise refuse a stored null.
  if (record.is_null()) record = json::Json::object();
  // A discarded parse result is no object either, so it is refused here too.
  if (!record.is_object()) throw CommandError("正式订单内容损坏");
  // Only these twelve keys are set; the record's other keys stay as they were. A column newly
  // added to WaybillColumns needs its key here as well, or the JSON falls behind the row.
  record["waybillProvider"] = c.provider;
  record["waybillCpCode"] = c.cp_code;
  record["waybillStatus"] = c.status;
  record["waybillObjectId"] = c.object_id;
  record["waybillTemplateUrl"] = c.template_url;
  record["courierName"] = c.courier_name;
  record["trackingNumber"] = c.tracking_number;
  record["waybillPrintData"] = c.print_data;
  record["waybillCreatedAtMs"] = integer_or_null(c.created_at_ms);
  record["waybillCancelledAtMs"] = integer_or_null(c.cancelled_at_ms);
  record["printedAtMs"] = integer_or_null(c.printed_at_ms);
  record["printCount"] = integer_or_null(c.print_count);
  try {
    return storage::record::compact(record);
  } catch (const std::exception&) {
    throw CommandError("无法保存电子面单状态");
  }
}

}  // namespace

// Changes the waybill state of one existing order. It throws if the order is absent or its record
// cannot be read, and in both cases before anything is written.
void set_waybill_state(storage::Connection& db, const WaybillStateInput& input, const Clock& clock) {
  // Immediate takes the write lock before the read, so no other writer can change the row between
  // reading it and updating it. Otherwise two print count changes could start from the same count
  // and one would be lost.
  Transaction tx(db, Transaction::Immediate, "无法更新电子面单状态");
  auto stored = [&] {
    try {
      return read_state(db, input.record_id);
    } catch (const CommandError&) {
      throw CommandError(kMissingOrder);  // a damaged row reads as no order too
    }
  }();
  const auto next = next_columns(stored.columns, input);
  // Built from the merged columns, not from the input, so the fields left out are mirrored too.
  const auto record_text = mirrored_record(stored.record_json, next);
  // The new time is above the stored one even if the clock stands still or runs back: stored 1000
  // with the clock at 990 or 1000 gives 1001, with the clock at 5000 gives 5000. Only at the
  // 64-bit limit does it stay the same.
  std::int64_t after_stored = 0;
  if (__builtin_add_overflow(stored.updated_at_ms, 1, &after_stored))
    after_stored = std::numeric_limits<std::int64_t>::max();
  // Not just now: an edit dialog opened in the same millisecond must fail its lock.
  const auto updated_at_ms = std::max(after_stored, clock::since_epoch_ms(clock));
  // Writes every waybill column, changed or not, which the lock held since the read makes possible
  // without undoing another writer's change.
  Query update(db,
               "UPDATE data_center_records SET updated_at_ms=?2,waybill_provider=?3,waybill_cp_code=?4,"
               "waybill_status=?5,waybill_object_id=?6,waybill_template_url=?7,waybill_created_at_ms=?8,"
               "waybill_cancelled_at_ms=?9,waybill_print_data=?10,courier_name=?11,tracking_number=?12,"
               "printed_at_ms=?13,print_count=?14,record_json=?15 WHERE id=?1",
               "无法更新电子面单状态");
  // The record text is bound without a copy, so it has to outlive the run at the end of this
  // chain.
  update.bind(1, input.record_id)
      .bind(2, updated_at_ms)
      .bind(3, next.provider)
      .bind(4, next.cp_code)
      .bind(5, next.status)
      .bind(6, next.object_id)
      .bind(7, next.template_url)
      .bind(8, next.created_at_ms)
      .bind(9, next.cancelled_at_ms)
      .bind(10, next.print_data)
      .bind(11, next.courier_name)
      .bind(12, next.tracking_number)
      .bind(13, next.printed_at_ms)
      .bind(14, next.print_count)
      .bind_no_copy(15, record_text)
      .run();
  tx.commit("无法提交电子面单状态");
}

// Opens no transaction of its own: the single insert takes part in the caller's if one is open,
// and otherwise stands by itself. The order row is neither read nor changed.
std::string append_waybill_event(storage::Connection& db, const WaybillEventInput& in, IdSource& ids,
                                 const Clock& clock) {
  // Trimming serves the check only; both values are stored as given, blanks around them included.
  if (text::trim(in.record_id).empty() || text::trim(in.event_type).empty())
    throw CommandError("履约事件缺少订单或事件类型");
  const std::string id = "wbe-" + ids.new_id();
  // Null metadata is stored as an empty object, so the reader finds an object there.
  const std::string metadata = in.metadata.is_null() ? "{}" : storage::record::compact(in.metadata);
  Query insert(db,
               "INSERT INTO waybill_events(id,record_id,global_order_id,package_id,event_type,status_before,"
               "status_after,cp_code,courier_name,tracking_number,waybill_object_id,template_url,print_task_id,"
               "printer_name,upstream_request_id,error_code,safe_error_message,operator,created_at_ms,metadata_json) "
               "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20)",
               "无法写入物流履约事件");
  insert.bind(1, id)
      .bind(2, in.record_id)
      .bind(3, in.global_order_id)
      .bind(4, in.package_id)
      .bind(5, in.event_type)
      .bind(6, in.status_before)
      .bind(7, in.status_after)
      .bind(8, in.cp_code)
      .bind(9, in.courier_name)
      .bind(10, in.tracking_number)
      .bind(11, in.waybill_object_id)
      .bind(12, in.template_url)
      .bind(13, in.print_task_id)
      .bind(14, in.printer_name)
      .bind(15, in.upstream_request_id)
      .bind(16, in.error_code)
      .bind(17, in.safe_error_message)
      .bind(18, in.operator_name)
      .bind(19, clock::since_epoch_ms(clock))
      .bind(20, metadata)
      .run();
  // The caller gets the id once the insert has succeeded; a failure throws instead.
  return id;
}

// Oldest event first, with rowid settling those of the same millisecond. An order without events
// gives an empty array, and so does an id that has no order.
json::Json waybill_events(storage::Connection& db, std::string_view record_id) {
  constexpr const char* kUnreadable = "无法读取物流履约事件";
  Query select(db,
               "SELECT id,event_type,status_before,status_after,cp_code,courier_name,tracking_number,print_task_id,"
               "printer_name,error_code,safe_error_message,operator,created_at_ms,metadata_json FROM waybill_events "
               "WHERE record_id=?1 ORDER BY created_at_ms ASC,rowid ASC",
               kUnreadable);
  select.bind(1, record_id);
  auto events = json::Json::array();
  while (select.step()) {
    const auto row = select.row();
    json::Json event = json::Json::object();
    // Moves along with the keys below, which must stand in the order of the first twelve selected
    // columns; the time and the metadata follow at 12 and 13.
    int column = 0;
    for (const char* key : {"id", "eventType", "statusBefore", "statusAfter", "cpCode", "courierName", "trackingNumber",
                            "printTaskId", "printerName", "errorCode", "safeErrorMessage", "operator"})
      event[key] = row.text(column++);
    event["createdAtMs"] = row.integer(12);
    json::Json metadata;
    try {
      metadata = json::parse_or_discarded(row.text(13));
    } catch (const json::DecodeError&) {
      throw CommandError(kUnreadable);
    }
    // Metadata that comes back discarded becomes an empty object and the event is still listed,
    // whereas a decode error above fails the whole read.
    event["metadata"] = metadata.is_discarded() ? json::Json::object() : std::move(metadata);
    events.push_back(std::move(event));
  }
  return events;
}

}  // namespace parcelory::data_center

namespace parcelory::json {

namespace {

// A time key: left out keeps (nothing), null clears (an empty inner value).
std::optional<std::optional<std::int64_t>> time_change(const FieldsOrSequence& fields, std::string_view key) {
  const Json* found = fields.member(key);
  if (!found) return std::nullopt;
  // The decoded value is wrapped once more, so a null becomes a filled outer optional with an
  // empty inner one. A left-out key therefore keeps the stored time, null clears it, and 5000 sets
  // it to 5000.
  return decode<std::optional<std::int64_t>>(*found);
}

}  // namespace

// Only the order id is required, so an input may name just the fields it changes.
data_center::WaybillStateInput Decoder<data_center::WaybillStateInput>::decode(const Json& value) {
  const FieldsOrSequence fields(value, "WaybillStateInput",
                                {"recordId", "waybillProvider", "waybillCpCode", "waybillStatus", "waybillObjectId",
                                 "waybillTemplateUrl", "waybillCreatedAtMs", "waybillCancelledAtMs", "printedAtMs",
                                 "waybillPrintData", "courierName", "trackingNumber", "printCountDelta"});
  using Text = std::optional<std::string>;
  data_center::WaybillStateInput in;
  in.record_id = fields.required<std::string>("recordId");
  // For the texts null means the same as left out: the column is kept. Clearing one takes an empty
  // string, which counts as given and replaces the stored text.
  in.waybill_provider = fields.or_default<Text>("waybillProvider", std::nullopt);
  in.waybill_cp_code = fields.or_default<Text>("waybillCpCode", std::nullopt);
  in.waybill_status = fields.or_default<Text>("waybillStatus", std::nullopt);
  in.waybill_object_id = fields.or_default<Text>("waybillObjectId", std::nullopt);
  in.waybill_template_url = fields.or_default<Text>("waybillTemplateUrl", std::nullopt);
  // The times are read through time_change, since with a plain optional a null could not be told
  // from a missing key.
  in.waybill_created_at_ms = time_change(fields, "waybillCreatedAtMs");
  in.waybill_cancelled_at_ms = time_change(fields, "waybillCancelledAtMs");
  in.printed_at_ms = time_change(fields, "printedAtMs");
  in.waybill_print_data = fields.or_default<Text>("waybillPrintData", std::nullopt);
  in.courier_name = fields.or_default<Text>("courierName", std::nullopt);
  in.tracking_number = fields.or_default<Text>("trackingNumber", std::nullopt);
  in.print_count_delta = fields.or_default<std::optional<std::int64_t>>("printCountDelta", std::nullopt);
  return in;
}

// Unlike in a state change, a left-out text has no stored value to keep, so it becomes an empty
// string.
data_center::WaybillEventInput Decoder<data_center::WaybillEventInput>::decode(const Json& value) {
  const FieldsOrSequence fields(
      value, "WaybillEventInput",
      {"recordId", "eventType", "globalOrderId", "packageId", "statusBefore", "statusAfter", "cpCode", "courierName",
       "trackingNumber", "waybillObjectId", "templateUrl", "printTaskId", "printerName", "upstreamRequestId",
       "errorCode", "safeErrorMessage", "operator", "metadata"});
  data_center::WaybillEventInput in;
  // Required means only that the key is there; blank values are turned away later, in
  // append_waybill_event.
  in.record_id = fields.required<std::string>("recordId");
  in.event_type = fields.required<std::string>("eventType");
  const auto text = [&](std::string_view key) { return fields.or_default<std::string>(key, ""); };
  in.global_order_id = text("globalOrderId");
  in.package_id = text("packageId");
  in.status_before = text("statusBefore");
  in.status_after = text("statusAfter");
  in.cp_code = text("cpCode");
  in.courier_name = text("courierName");
  in.tracking_number = text("trackingNumber");
  in.waybill_object_id = text("waybillObjectId");
  in.template_url = text("templateUrl");
  in.print_task_id = text("printTaskId");
  in.printer_name = text("printerName");
  in.upstream_request_id = text("upstreamRequestId");
  in.error_code = text("errorCode");
  in.safe_error_message = text("safeErrorMessage");
  in.operator_name = text("operator");
  // Left out, it stays null, which append_waybill_event then stores as an empty object.
  in.metadata = fields.or_default<Json>("metadata", nullptr);
  return in;
}

}  // namespace parcelory::json
