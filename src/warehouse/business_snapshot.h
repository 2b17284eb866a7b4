#pragma once

// Reads of the business snapshot: the business lines an export froze (export_business_items),
// with their export event and frozen order (export_items), for the finance sheets. They only
// read, each in one statement or one read transaction, so each sees one committed state.
//
// Only saved exports count: an event with a save time and the outcome "success" or "pending".
// A row whose values have the wrong kind is left out; a failing step fails the whole listing
// with its read message, so a list cut short never looks complete.

#include "common/json.h"
#include "storage/db.h"

#include <cstdint>
#include <optional>
#include <string>

namespace parcelory::warehouse {

// Every bound is optional: a missing date or an empty text filters nothing. Texts are exact.
struct BusinessFilter {
  std::optional<std::int64_t> date_from_ms;  // inclusive, on the export's request time
  std::optional<std::int64_t> date_to_ms;    // exclusive
  std::string customer_id;
  std::string export_event_id;  // the batch listing ignores it
};

// The JSON text of the array of business lines under the filter: newest export first, then by
// order index, then by event id descending. "无法读取本地商业快照" when it cannot be read.
std::string list_business_items(const storage::HistoryRepository& repository, const BusinessFilter& filter);

// One entry per export with at least one line under the filter (event id ignored), with the sum
// of those lines' quantities and their count: newest first, then by event id descending.
// "无法读取导出批次" when it cannot be read.
json::Json list_business_batches(const storage::HistoryRepository& repository, const BusinessFilter& filter);

// The export column profile the event was made with, as stored; "" for an unknown event or a
// NULL value. "无法读取导出模板快照" when it cannot be read.
std::string export_profile_snapshot(const storage::HistoryRepository& repository, const std::string& event_id);

}  // namespace parcelory::warehouse

namespace parcelory::json {

// An object (other keys ignored): `dateFromMs` and `dateToMs` integers or null, `customerId`
// (or its other name `senderId`; both at once are a duplicate `customerId`) and `exportEventId`
// texts, never null.
template <>
struct Decoder<warehouse::BusinessFilter> {
  static warehouse::BusinessFilter decode(const Json& value);
};

}  // namespace parcelory::json
