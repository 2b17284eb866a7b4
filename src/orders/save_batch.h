#pragma once

// Saving the workbench to the order center: all its records become one formal batch of formal
// orders (data_center_batches, data_center_records), stamped with this workstation's origin, with
// stock bound when the warehouse deducts at this moment, and the saved workspace emptied, all in
// one transaction. A workspace session is saved at most once: saving it again returns the batch
// the first save made and writes nothing.

#include "common/ids.h"
#include "common/json.h"
#include "storage/db.h"
#include "storage/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parcelory::data_center {

struct DataCenterSaveInput {
  std::vector<storage::record::RecordSnapshot> records;  // in workbench order
  std::string sender_id;                                 // the workbench's batch sender; may be empty
  std::string operator_id;
  std::string session_id;  // of the saved workspace; may be empty
  json::Json origin = json::Json::object();
  std::int64_t saved_at_ms = 0;
};

// A quantity text read as a whole number: an optional "+" or "-" and digits only, nothing
// trimmed, within 64 bits. Nothing otherwise.
std::optional<std::int64_t> quantity_number(std::string_view text);

// Units of one order in the batch total: its quantity, at least 1.
std::int64_t order_units(std::string_view quantity);

// Saves the batch and returns its id, "dc-" and a new UUID (or the earlier batch's id for a
// session saved before). Each order gets a new id from `ids`. Any failure leaves nothing behind;
// errors carry the failing step's sentence ("当前工作台没有可保存的地址", "无法保存订单中心批次",
// the stock routine's shortage text, ...).
std::string save_batch(const storage::HistoryRepository& repository, const DataCenterSaveInput& input, IdSource& ids);

}  // namespace parcelory::data_center
