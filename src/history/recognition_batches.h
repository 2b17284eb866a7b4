#pragma once

// Recognition batches: every recognition run of the workbench is one `import_batches` row that
// describes the run and one `batch_records` row per record it produced, in the run's order.
// Creating a batch is idempotent and saving its records replaces them whole, so the interface can
// send both calls again after a failed clipboard capture.

#include "common/json.h"
#include "storage/db.h"
#include "storage/record.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace parcelory::history {

struct BatchInput {
  std::string id;
  std::int64_t imported_at_ms = 0;
  std::int32_t timezone_offset_minutes = 0;
  std::string input_method;
  std::string parse_mode;
  std::string source_text;
  std::int64_t parse_started_at_ms = 0;
  std::int64_t parsed_at_ms = 0;
  std::int64_t finished_at_ms = 0;
  std::string default_sender_id;
  std::string default_sender_snapshot_json;
  std::string title;
  std::string note;
  std::string source_batch_id;
  std::string admin_division_version;
  bool one_box_per_row = true;
};

// Decodes the 16-key object (unknown keys ignored) or the sequence of at most 16 values whose
// first nine are required; throws json::DecodeError ("missing field `parseMode`", ...).
BatchInput decode_batch_input(const json::Json& value);

// Inserts the batch unless one with its id exists (then nothing changes and the call succeeds).
// An empty or unknown source batch id is stored as NULL. "无法创建识别批次" on failure.
void create_batch(const storage::HistoryRepository& repository, const BatchInput& batch);

// Replaces the batch's records and its summary (record count, low-confidence count, update time)
// in one transaction; a failure leaves the batch as it was. Failure texts: "无法保存识别结果",
// "无法更新识别结果", the record writer's own, "无法更新批次摘要", "无法提交识别结果".
void save_batch_records(const storage::HistoryRepository& repository, const std::string& batch_id,
                        const std::vector<storage::record::RecordSnapshot>& records, std::int64_t updated_at_ms);

// A record is low-confidence when its region is "ambiguous" or its confidence text is not a
// complete decimal number or is below 0.75 (NaN and +inf are not low; -inf is).
bool is_low_confidence(const storage::record::RecordSnapshot& record);

}  // namespace parcelory::history

namespace parcelory::json {
template <>
struct Decoder<history::BatchInput> {
  static history::BatchInput decode(const Json& value) { return history::decode_batch_input(value); }
};
}  // namespace parcelory::json
