#include "workbench/workspace.h"

#include "common/command_error.h"
#include "common/json_scan.h"
#include "storage/sql.h"

#include <array>
#include <functional>
#include <limits>
#include <map>
#include <string_view>
#include <utility>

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

// Grows the text once to what the records written so far project for all of them, instead of
// doubling: copying and first touching each doubled buffer of a large workspace cost more than
// encoding its records.
void reserve_for_the_rest(std::string& out, std::size_t written, std::size_t total) {
  const std::size_t average = out.size() / written + 1;
  if (out.capacity() - out.size() >= 2 * average) return;
  out.reserve(out.size() + average * (total - written) + average * (total - written) / 8 + 64);
}

// The records straight into their stored text, as a JSON array.
void write_records_text(const json::Json& records, const std::vector<std::string>& source_texts, std::string& out) {
  if (!records.is_array()) json::throw_invalid_type(records, "a sequence");
  out += '[';
  const std::size_t total = records.size();
  std::size_t written = 0;
  for (const auto& element : records) {
    if (written > 0) out += ',';
    record::append_record_text(element, source_texts, out);
    ++written;
    reserve_for_the_rest(out, written, total);
  }
  out += ']';
}

// Where the records go: into `text` when that is given (their source texts resolved from
// `source_texts`), else decoded into the input as the table says.
struct RecordsTarget {
  std::string* text = nullptr;
  const std::vector<std::string>* source_texts = nullptr;
};

// Takes one field: the records into the target's text when it has one, else as the table says.
void take_field(const InputField& field, WorkspaceInput& input, const RecordsTarget& records, const json::Json& value) {
  if (records.text && std::string_view(field.key) == "records") {
    records.text->clear();
    write_records_text(value, *records.source_texts, *records.text);
  } else {
    field.take(input, value);
  }
}

WorkspaceInput decode_object(const json::Json& object, const RecordsTarget& records) {
  WorkspaceInput input;
  const auto& fields = input_fields();
  std::array<bool, kWorkspaceFields> seen{};
  for (const auto& [key, value] : object.items()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (key != fields[i].key) continue;
      take_field(fields[i], input, records, value);
      seen[i] = true;
      break;
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].required && !seen[i]) throw json::DecodeError(std::string("missing field `") + fields[i].key + "`");
  return input;
}

WorkspaceInput decode_sequence(const json::Json& array, const RecordsTarget& records) {
  if (array.size() > kWorkspaceFields)
    throw json::DecodeError("invalid length " + std::to_string(array.size()) + ", expected fewer elements in array");
  WorkspaceInput input;
  const auto& fields = input_fields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i < array.size()) {
      take_field(fields[i], input, records, array[i]);
    } else if (fields[i].required) {
      throw json::DecodeError("invalid length " + std::to_string(i) +
                              ", expected struct WorkspaceInput with 13 elements");
    }
  }
  return input;
}

WorkspaceInput decode_either(const json::Json& value, const RecordsTarget& records) {
  if (value.is_object()) return decode_object(value, records);
  if (value.is_array()) return decode_sequence(value, records);
  json::throw_invalid_type(value, "struct WorkspaceInput");
}

std::string records_text(const std::vector<record::RecordSnapshot>& records) {
  std::string text = "[";
  for (const auto& r : records) {
    if (text.size() > 1) text += ',';
    record::append_record_text(r, text);
  }
  text += ']';
  return text;
}

void upsert_workspace(const HistoryRepository& repository, const WorkspaceInput& input, const std::string& records) {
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

json::Json optional(const std::optional<std::string>& value) { return value ? json::Json(*value) : json::Json(nullptr); }
json::Json optional(const std::optional<std::int64_t>& value) {
  return value ? json::Json(*value) : json::Json(nullptr);
}

// A record of the stored records that may need its recognition source: an object element whose
// `recognitionSource` is not a string.
struct SourceLess {
  std::size_t index;
  std::string batch_id;  // its `batchId` when that is a string, else empty
};

// Notes where each stored record lies and the records that lack a string recognition source.
// Where a record repeats a key, the last one counts, as in a parsed value.
class RecordsScan final : public json::ArrayVisitor {
 public:
  explicit RecordsScan(std::string_view text) : text_(text) {}

  std::vector<SourceLess> source_less;
  std::vector<std::pair<std::size_t, std::size_t>> ranges;

  void member(std::size_t, std::string_view key, std::string_view value) override {
    if (key == "recognitionSource") source_is_string_ = value.front() == '"';
    if (key == "batchId") batch_id_ = value.front() == '"' ? json::unquote(value) : std::string();
  }

  void element(std::size_t index, std::size_t begin, std::size_t end) override {
    ranges.emplace_back(begin, end);
    if (text_[begin] == '{' && !source_is_string_) source_less.push_back({index, batch_id_});
    source_is_string_ = false;
    batch_id_.clear();
  }

 private:
  std::string_view text_;
  bool source_is_string_ = false;
  std::string batch_id_;
};

// The stored records text as the page gets it: as it is (nullopt), when it is JSON and no record
// lacks its recognition source; else with the source filled into the records that lack one and
// whose import batch recorded it. Only those records are written anew; an unreadable text is an
// empty array.
std::optional<std::string> records_for_page(Connection& db, std::string_view text, const sql::Row& read) {
  RecordsScan scan(text);
  bool valid = false;
  try {
    valid = json::scan(text, &scan);
  } catch (const json::DecodeError&) {
    read.damaged();  // nested too deeply to be handled safely
  }
  if (!valid) return std::string("[]");

  // Records saved without a recognition source get the one their import batch recorded, when
  // the batch was recognised by rule or AI and not restored from history.
  // A workspace's records come from a few batches: each batch is looked up once.
  std::vector<std::pair<std::size_t, const char*>> filled;
  std::optional<sql::Query> lookup;                                 // prepared for the first record that needs it
  std::map<std::string, const char*, std::less<>> source_of_batch;  // nullptr: none recorded
  for (const auto& record : scan.source_less) {
    auto known = source_of_batch.find(record.batch_id);
    if (known == source_of_batch.end()) {
      if (!lookup) {
        lookup.emplace(db,
                       "SELECT parse_mode FROM import_batches WHERE id = ?1 AND input_method <> 'history_restore'"
                       " AND parse_mode IN ('rule', 'ai')",
                       "无法恢复记录来源");
      }
      lookup->reset();
      lookup->bind(1, record.batch_id);
      const char* source = nullptr;
      if (lookup->step()) source = lookup->statement().getColumn(0).getString() == "ai" ? "ai" : "local";
      known = source_of_batch.emplace(record.batch_id, source).first;
    }
    if (known->second) filled.emplace_back(record.index, known->second);
  }
  if (filled.empty()) return std::nullopt;

  const auto& ranges = scan.ranges;
  std::string out;
  out.reserve(text.size() + filled.size() * 32);
  std::size_t copied = 0;
  for (const auto& [index, source] : filled) {
    const auto [start, end] = ranges[index];
    auto element = json::Json::parse(std::string_view(text).substr(start, end - start));
    element["recognitionSource"] = source;
    out.append(text.substr(copied, start - copied));
    out += record::compact(element);
    copied = end;
  }
  out.append(text.substr(copied));
  return out;
}

// The saved workspace's object as JSON text, its keys in the order a parsed object keeps them;
// every column must hold the kind the table gives it.
std::string workspace_text(Connection& db, const sql::Row& read) {
  const auto timezone = read.optional_integer(8);
  if (timezone && (*timezone < std::numeric_limits<std::int32_t>::min() ||
                   *timezone > std::numeric_limits<std::int32_t>::max()))
    read.damaged();
  json::Json batch_ids;
  try {
    batch_ids = json::parse_or_discarded(read.text(6));
  } catch (const json::DecodeError&) {
    read.damaged();  // nested too deeply to be handled safely
  }
  if (batch_ids.is_discarded()) batch_ids = json::Json::array();

  json::Json others = json::Json::object();
  others["sourceText"] = read.text(0);
  others["mode"] = read.text(2);
  others["accumulate"] = read.integer(3) != 0;
  others["oneBoxPerRow"] = read.integer(4) != 0;
  others["defaultSenderId"] = read.text(5);
  others["currentBatchIds"] = std::move(batch_ids);
  others["importedAtMs"] = optional(read.optional_integer(7));
  others["timezoneOffsetMinutes"] = optional(timezone);
  others["inputMethod"] = optional(read.optional_text(9));
  others["sourceBatchId"] = optional(read.optional_text(10));
  others["sessionId"] = read.text(11);
  others["updatedAtMs"] = read.integer(12);
  const auto stored_records = read.text_view(1);
  const auto rewritten = records_for_page(db, stored_records, read);
  const std::string_view records = rewritten ? std::string_view(*rewritten) : stored_records;

  // The members' texts first, so the answer is made at its full size once: growing it around
  // the records would copy them again.
  struct Member {
    std::string key;
    std::string text;  // `"key":value`
  };
  std::vector<Member> members;
  std::size_t size = records.size() + 16;
  for (const auto& [key, value] : others.items()) {
    auto& added = members.emplace_back(Member{key, record::compact(json::Json(key)) + ':' + record::compact(value)});
    size += added.text.size() + 1;
  }
  constexpr std::string_view kRecords = "records";
  std::string text;
  text.reserve(size);
  text += '{';
  bool records_written = false;
  const auto write_records = [&] {
    if (text.size() > 1) text += ',';
    text += "\"records\":";
    text += records;
    records_written = true;
  };
  for (const auto& member : members) {
    if (!records_written && member.key > kRecords) write_records();
    if (text.size() > 1) text += ',';
    text += member.text;
  }
  if (!records_written) write_records();
  text += '}';
  return text;
}

}  // namespace

WorkspaceInput decode_workspace_input(const json::Json& value) { return decode_either(value, {}); }

WorkspaceArgument decode_workspace_argument(const json::Json& value, const std::vector<std::string>& source_texts) {
  WorkspaceArgument argument;
  argument.fields = decode_either(value, {&argument.records_text, &source_texts});
  return argument;
}

void save_workspace(const HistoryRepository& repository, const WorkspaceInput& input) {
  std::string records;
  try {
    records = records_text(input.records);
  } catch (const std::exception&) {
    throw CommandError("无法序列化工作台");
  }
  upsert_workspace(repository, input, records);
}

void save_workspace(const HistoryRepository& repository, const WorkspaceArgument& argument) {
  upsert_workspace(repository, argument.fields, argument.records_text);
}

void clear_saved_records(Connection& db, std::int64_t at_ms) {
  sql::Query clear(db,
                   "UPDATE workspace_state SET source_text='',records_json='[]',current_batch_ids_json='[]',"
                   "imported_at_ms=NULL,timezone_offset_minutes=NULL,input_method=NULL,source_batch_id=NULL,"
                   "session_id='',updated_at_ms=?1 WHERE singleton_id=1",
                   "无法清空已保存的工作台草稿");
  clear.bind(1, at_ms).run();
}

std::optional<std::string> load_workspace_text(const HistoryRepository& repository) {
  auto db = repository.connection();
  sql::Query select(db, R"sql(
SELECT source_text, records_json, mode, accumulate, one_box_per_row, default_sender_id, current_batch_ids_json,
  imported_at_ms, timezone_offset_minutes, input_method, source_batch_id, session_id, updated_at_ms
FROM workspace_state WHERE singleton_id = 1)sql",
                    "无法恢复工作台");
  if (!select.step()) return std::nullopt;
  return workspace_text(db, select.row());
}

std::optional<json::Json> load_workspace(const HistoryRepository& repository) {
  auto text = load_workspace_text(repository);
  if (!text) return std::nullopt;
  return json::Json::parse(*text);
}

}  // namespace parcelory::workbench
