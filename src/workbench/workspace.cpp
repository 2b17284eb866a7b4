#include "workbench/workspace.h"

#include "common/command_error.h"
#include "storage/sql.h"

#include <array>
#include <functional>
#include <limits>

namespace parcelory::workbench {
namespace {

using storage::Connection;
using storage::HistoryRepository;
namespace record = storage::record;
namespace sql = storage::sql;

constexpr std::size_t kWorkspaceFields = 13;

// The 13 keys in declaration order (also the element order of the sequence form), each with how
// to take its value and whether a missing key is an error.
struct InputField {
  const char* key;
  bool required;
  std::function<void(WorkspaceInput&, const json::Json&)> take;
};

template <class T>
std::function<void(WorkspaceInput&, const json::Json&)> into(T WorkspaceInput::*member) {
  return [member](WorkspaceInput& input, const json::Json& value) { input.*member = json::decode<T>(value); };
}

const std::array<InputField, kWorkspaceFields>& input_fields() {
  static const std::array<InputField, kWorkspaceFields> fields = {{
      {"sourceText", false, into(&WorkspaceInput::source_text)},
      {"records", true, into(&WorkspaceInput::records)},
      {"mode", true, into(&WorkspaceInput::mode)},
      {"accumulate", true, into(&WorkspaceInput::accumulate)},
      {"oneBoxPerRow", false, into(&WorkspaceInput::one_box_per_row)},
      {"defaultSenderId", false, into(&WorkspaceInput::default_sender_id)},
      {"currentBatchIds", false, into(&WorkspaceInput::current_batch_ids)},
      {"importedAtMs", false, into(&WorkspaceInput::imported_at_ms)},
      {"timezoneOffsetMinutes", false, into(&WorkspaceInput::timezone_offset_minutes)},
      {"inputMethod", false, into(&WorkspaceInput::input_method)},
      {"sourceBatchId", false, into(&WorkspaceInput::source_batch_id)},
      {"sessionId", false, into(&WorkspaceInput::session_id)},
      {"updatedAtMs", true, into(&WorkspaceInput::updated_at_ms)},
  }};
  return fields;
}

WorkspaceInput decode_object(const json::Json& object) {
  WorkspaceInput input;
  const auto& fields = input_fields();
  std::array<bool, kWorkspaceFields> seen{};
  for (const auto& [key, value] : object.items()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (key != fields[i].key) continue;
      fields[i].take(input, value);
      seen[i] = true;
      break;
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].required && !seen[i]) throw json::DecodeError(std::string("missing field `") + fields[i].key + "`");
  return input;
}

WorkspaceInput decode_sequence(const json::Json& array) {
  if (array.size() > kWorkspaceFields)
    throw json::DecodeError("invalid length " + std::to_string(array.size()) + ", expected fewer elements in array");
  WorkspaceInput input;
  const auto& fields = input_fields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i < array.size()) {
      fields[i].take(input, array[i]);
    } else if (fields[i].required) {
      throw json::DecodeError("invalid length " + std::to_string(i) +
                              ", expected struct WorkspaceInput with 13 elements");
    }
  }
  return input;
}

std::string records_text(const std::vector<record::RecordSnapshot>& records) {
  std::string text = "[";
  for (const auto& r : records) {
    if (text.size() > 1) text += ',';
    text += record::encode_record_text(r);
  }
  text += ']';
  return text;
}

json::Json optional(const std::optional<std::string>& value) { return value ? json::Json(*value) : json::Json(nullptr); }
json::Json optional(const std::optional<std::int64_t>& value) {
  return value ? json::Json(*value) : json::Json(nullptr);
}

// Every column must hold the kind the table gives it.
json::Json workspace_object(const sql::Row& read) {
  const auto timezone = read.optional_integer(8);
  if (timezone && (*timezone < std::numeric_limits<std::int32_t>::min() ||
                   *timezone > std::numeric_limits<std::int32_t>::max()))
    read.damaged();
  const auto parsed = [&](int column) {
    json::Json value;
    try {
      value = json::parse_or_discarded(read.text(column));
    } catch (const json::DecodeError&) {
      read.damaged();  // nested too deeply to be handled safely
    }
    if (value.is_discarded()) return json::Json::array();
    return value;
  };
  // Assigned one by one: an initializer list would copy the parsed records deeply.
  json::Json object = json::Json::object();
  object["sourceText"] = read.text(0);
  object["records"] = parsed(1);
  object["mode"] = read.text(2);
  object["accumulate"] = read.integer(3) != 0;
  object["oneBoxPerRow"] = read.integer(4) != 0;
  object["defaultSenderId"] = read.text(5);
  object["currentBatchIds"] = parsed(6);
  object["importedAtMs"] = optional(read.optional_integer(7));
  object["timezoneOffsetMinutes"] = optional(timezone);
  object["inputMethod"] = optional(read.optional_text(9));
  object["sourceBatchId"] = optional(read.optional_text(10));
  object["sessionId"] = read.text(11);
  object["updatedAtMs"] = read.integer(12);
  return object;
}

// Records saved without a recognition source get the one their import batch recorded, when the
// batch was recognised by rule or AI and not restored from history. Only the returned object
// changes; the row keeps its text until the next save.
void backfill_recognition_source(Connection& db, json::Json& records) {
  if (!records.is_array()) return;
  std::optional<sql::Query> lookup;  // prepared for the first record that needs it
  for (auto& element : records) {
    if (!element.is_object()) continue;
    const auto source = element.find("recognitionSource");
    if (source != element.end() && source->is_string()) continue;
    const auto batch = element.find("batchId");
    const std::string batch_id = batch != element.end() && batch->is_string() ? batch->get<std::string>() : "";
    if (!lookup) {
      lookup.emplace(db,
                     "SELECT parse_mode FROM import_batches WHERE id = ?1 AND input_method <> 'history_restore'"
                     " AND parse_mode IN ('rule', 'ai')",
                     "无法恢复记录来源");
    }
    lookup->reset();
    lookup->bind(1, batch_id);
    if (!lookup->step()) continue;
    element["recognitionSource"] = lookup->statement().getColumn(0).getString() == "ai" ? "ai" : "local";
  }
}

}  // namespace

WorkspaceInput decode_workspace_input(const json::Json& value) {
  if (value.is_object()) return decode_object(value);
  if (value.is_array()) return decode_sequence(value);
  json::throw_invalid_type(value, "struct WorkspaceInput");
}

void save_workspace(const HistoryRepository& repository, const WorkspaceInput& input) {
  std::string records;
  try {
    records = records_text(input.records);
  } catch (const std::exception&) {
    throw CommandError("无法序列化工作台");
  }
  std::string batch_ids;
  try {
    batch_ids = record::compact(json::Json(input.current_batch_ids));
  } catch (const std::exception&) {
    throw CommandError("无法序列化批次引用");
  }
  auto db = repository.connection();
  sql::Query upsert(db, R"sql(
INSERT INTO workspace_state (singleton_id, source_text, records_json, mode, accumulate, one_box_per_row,
  default_sender_id, current_batch_ids_json, imported_at_ms, timezone_offset_minutes, input_method,
  source_batch_id, session_id, updated_at_ms)
VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)
ON CONFLICT(singleton_id) DO UPDATE SET
  source_text = excluded.source_text,
  records_json = excluded.records_json,
  mode = excluded.mode,
  accumulate = excluded.accumulate,
  one_box_per_row = excluded.one_box_per_row,
  default_sender_id = excluded.default_sender_id,
  current_batch_ids_json = excluded.current_batch_ids_json,
  imported_at_ms = excluded.imported_at_ms,
  timezone_offset_minutes = excluded.timezone_offset_minutes,
  input_method = excluded.input_method,
  source_batch_id = excluded.source_batch_id,
  session_id = excluded.session_id,
  updated_at_ms = excluded.updated_at_ms)sql",
                    "无法保存工作台");
  upsert.bind(1, input.source_text)
      .bind_no_copy(2, records)
      .bind(3, input.mode)
      .bind(4, input.accumulate ? 1 : 0)
      .bind(5, input.one_box_per_row ? 1 : 0)
      .bind(6, input.default_sender_id)
      .bind(7, batch_ids)
      .bind(8, input.imported_at_ms)
      .bind(9, input.timezone_offset_minutes)
      .bind(10, input.input_method)
      .bind(11, input.source_batch_id)
      .bind(12, input.session_id)
      .bind(13, input.updated_at_ms);
  upsert.run();
}

void clear_saved_records(Connection& db, std::int64_t at_ms) {
  sql::Query clear(db,
                   "UPDATE workspace_state SET source_text='',records_json='[]',current_batch_ids_json='[]',"
                   "imported_at_ms=NULL,timezone_offset_minutes=NULL,input_method=NULL,source_batch_id=NULL,"
                   "session_id='',updated_at_ms=?1 WHERE singleton_id=1",
                   "无法清空已保存的工作台草稿");
  clear.bind(1, at_ms).run();
}

std::optional<json::Json> load_workspace(const HistoryRepository& repository) {
  auto db = repository.connection();
  sql::Query select(db, R"sql(
SELECT source_text, records_json, mode, accumulate, one_box_per_row, default_sender_id, current_batch_ids_json,
  imported_at_ms, timezone_offset_minutes, input_method, source_batch_id, session_id, updated_at_ms
FROM workspace_state WHERE singleton_id = 1)sql",
                    "无法恢复工作台");
  if (!select.step()) return std::nullopt;
  json::Json workspace = workspace_object(select.row());
  backfill_recognition_source(db, workspace["records"]);
  return workspace;
}

}  // namespace parcelory::workbench
