#pragma once

// The saved workspace of the recognition workbench: one row of `workspace_state`, replaced whole
// by every save and read back at start-up. The row's `session_id` is the key by which the order
// center saves one workspace as at most one formal batch.

#include "common/json.h"
#include "storage/db.h"
#include "storage/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace parcelory::workbench {


struct WorkspaceInput {
  std::string source_text;
  std::vector<storage::record::RecordSnapshot> records;
  std::string mode;
  bool accumulate = false;
  bool one_box_per_row = true;
  std::string default_sender_id;
  std::vector<std::string> current_batch_ids;
  std::optional<std::int64_t> imported_at_ms;
  std::optional<std::int32_t> timezone_offset_minutes;
  std::optional<std::string> input_method;
  std::optional<std::string> source_batch_id;
  std::string session_id;
  std::int64_t updated_at_ms = 0;
};

// Decodes the 13-key object (unknown keys ignored) or the 13-element sequence; throws
// json::DecodeError ("missing field `records`", a record's own refusal, ...).
WorkspaceInput decode_workspace_input(const json::Json& value);

// The argument of workspace_save as the command takes it: the records checked as decoding them
// checks and written straight to their stored text, without a record built on the way (the
// autosave sends thousands of them).
struct WorkspaceArgument {
  WorkspaceInput fields;  // records left empty
  std::string records_text;
};

// Decodes like decode_workspace_input, with the same refusals; records may carry their source
// text as an index into `source_texts` (storage/record.h with_source_text).
WorkspaceArgument decode_workspace_argument(const json::Json& value, const std::vector<std::string>& source_texts = {});

// Replaces the saved workspace with one upsert; "无法保存工作台" when the write fails (the
// previous row stays), or the connection's own message.
void save_workspace(const storage::HistoryRepository& repository, const WorkspaceInput& input);
void save_workspace(const storage::HistoryRepository& repository, const WorkspaceArgument& argument);

// Empties the saved workspace after its records went to the order center, on the caller's
// connection and inside its transaction: text, records, batch references, import context and
// session go, while mode, accumulation, default sender and one-box-per-row stay. Without a saved
// workspace nothing changes. "无法清空已保存的工作台草稿" on failure.
void clear_saved_records(storage::Connection& db, std::int64_t at_ms);

// The saved workspace as its 13-key object, records whose recognition source is not a string
// completed from their import batch; nothing when none was saved. Never writes.
// "无法恢复工作台", "无法恢复记录来源", or the connection's own message.
std::optional<json::Json> load_workspace(const storage::HistoryRepository& repository);

// The same workspace as the JSON text of its object, the stored records passed through as they
// are (only records whose recognition source is completed are written anew): the page's reply.
std::optional<std::string> load_workspace_text(const storage::HistoryRepository& repository);

}  // namespace parcelory::workbench

namespace parcelory::json {
template <>
struct Decoder<workbench::WorkspaceInput> {
  static workbench::WorkspaceInput decode(const Json& value) {
    return workbench::decode_workspace_input(value);
  }
};
template <>
struct Decoder<workbench::WorkspaceArgument> {
  static workbench::WorkspaceArgument decode(const Json& value) { return workbench::decode_workspace_argument(value); }
};
}  // namespace parcelory::json
