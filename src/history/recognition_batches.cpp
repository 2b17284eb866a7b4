/*
 * Decodes recognition batches from JSON and writes them and their records to the database. Both
 * JSON forms, object and sequence, go through one ordered field table, so key names, positions and
 * the required fields stay in step. A new batch row starts with zero counts; saving its records
 * later replaces the record rows and writes the real counts in the same transaction. The
 * low-confidence count depends on a number parser of its own, because the confidence is stored as
 * text.
 */
#include "history/recognition_batches.h"

#include "common/command_error.h"
#include "storage/record_rows.h"
#include "storage/sql.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <functional>
#include <optional>

namespace parcelory::history {
namespace {

using storage::Transaction;
using storage::sql::Query;

constexpr std::size_t kBatchFields = 16;
// A field is required by its place in the table, so moving one across index 9 changes whether it
// may be missing.
constexpr std::size_t kRequiredBatchFields = 9;

// Pairs a JSON key with the function that decodes its value into the matching member.
struct InputField {
  const char* key;
  std::function<void(BatchInput&, const json::Json&)> take;
};

// The member's type T selects the decoder, so changing a field's type in BatchInput changes the
// JSON it accepts without an edit to the table.
template <class T>
std::function<void(BatchInput&, const json::Json&)> into(T BatchInput::*member) {
  return [member](BatchInput& input, const json::Json& value) { input.*member = json::decode<T>(value); };
}

// The keys in the order of the sequence form; the first nine are required.
const std::array<InputField, kBatchFields>& input_fields() {
  // Built on the first call and shared afterwards. An entry's index is its position in the
  // sequence form, so reordering entries changes the meaning of the arrays callers send.
  static const std::array<InputField, kBatchFields> fields = {{
      {"id", into(&BatchInput::id)},
      {"importedAtMs", into(&BatchInput::imported_at_ms)},
      {"timezoneOffsetMinutes", into(&BatchInput::timezone_offset_minutes)},
      {"inputMethod", into(&BatchInput::input_method)},
      {"parseMode", into(&BatchInput::parse_mode)},
      {"sourceText", into(&BatchInput::source_text)},
      {"parseStartedAtMs", into(&BatchInput::parse_started_at_ms)},
      {"parsedAtMs", into(&BatchInput::parsed_at_ms)},
      {"finishedAtMs", into(&BatchInput::finished_at_ms)},
      {"defaultSenderId", into(&BatchInput::default_sender_id)},
      {"defaultSenderSnapshotJson", into(&BatchInput::default_sender_snapshot_json)},
      {"title", into(&BatchInput::title)},
      {"note", into(&BatchInput::note)},
      {"sourceBatchId", into(&BatchInput::source_batch_id)},
      {"adminDivisionVersion", into(&BatchInput::admin_division_version)},
      {"oneBoxPerRow", into(&BatchInput::one_box_per_row)},
  }};
  return fields;
}

// Optional keys that are absent leave the member's default, such as true for one_box_per_row.
BatchInput decode_object(const json::Json& object) {
  BatchInput input;
  const auto& fields = input_fields();
  std::array<bool, kBatchFields> seen{};
  for (const auto& [key, value] : object.items()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (key != fields[i].key) continue;
      fields[i].take(input, value);
      seen[i] = true;
      break;
    }
  }
  // Runs after the values are decoded, so a value of the wrong type is reported before a missing
  // key. Of several missing keys the first in the table is named: without `id` and `parseMode` the
  // error names `id`.
  for (std::size_t i = 0; i < kRequiredBatchFields; ++i)
    if (!seen[i]) throw json::DecodeError(std::string("missing field `") + fields[i].key + "`");
  return input;
}

BatchInput decode_sequence(const json::Json& array) {
  // This bound also keeps the loop below inside the field table.
  if (array.size() > kBatchFields)
    throw json::DecodeError("invalid length " + std::to_string(array.size()) + ", expected fewer elements in array");
  if (array.size() < kRequiredBatchFields)
    throw json::DecodeError("invalid length " + std::to_string(array.size()) +
                            ", expected struct BatchInput with 16 elements");
  // With 10 values, id through default_sender_id are filled and the last six members keep their
  // defaults.
  BatchInput input;
  const auto& fields = input_fields();
  for (std::size_t i = 0; i < array.size(); ++i) fields[i].take(input, array[i]);
  return input;
}

// `word` must be given in lower case, since only the characters of `text` are lowered.
bool equals_ignoring_case(std::string_view text, std::string_view word) {
  return text.size() == word.size() && std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) {
           // Without the cast, a byte above 0x7F could reach std::tolower as a negative value,
           // which is undefined.
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

// Reads a complete decimal number: optional sign, digits with an optional fraction and exponent,
// or inf, infinity and nan in any case. Anything around it (blanks included) is no number.
std::optional<double> read_decimal(std::string_view text) {
  // The sign comes off first because std::from_chars takes no leading plus; the rest is read as a
  // magnitude and negated at the end.
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity"))
    return negative ? -HUGE_VAL : HUGE_VAL;
  if (equals_ignoring_case(text, "nan")) return std::nan("");
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t at = 0;
  // Digits on both sides of the point are counted together, so ".5" and "5." pass while "." and an
  // empty text do not.
  std::size_t digits = 0;
  while (at < text.size() && digit(text[at])) ++at, ++digits;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && digit(text[at])) ++at, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const auto exponent_start = at;
    while (at < text.size() && digit(text[at])) ++at;
    // "1e-2" passes, but "1e" and "1e+" have no exponent digits and are no number.
    if (at == exponent_start) return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Out of range: a huge exponent is infinite, a tiny one is zero; the sign decides either way.
  if (error == std::errc::result_out_of_range) {
    // For "1e-400" the character after the e is a minus, so the value becomes 0; "1e400" becomes
    // infinity.
    const auto e = text.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
    value = tiny ? 0.0 : HUGE_VAL;
  } else if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace

BatchInput decode_batch_input(const json::Json& value) {
  if (value.is_object()) return decode_object(value);
  if (value.is_array()) return decode_sequence(value);
  json::throw_invalid_type(value, "struct BatchInput");
}

bool is_low_confidence(const storage::record::RecordSnapshot& record) {
  if (record.region_status == "ambiguous") return true;
  // Texts such as "", "75%" or "0.9 " give no value and so count as low; "0.74" is low and "0.75"
  // is not.
  const auto value = read_decimal(record.confidence);
  if (!value) return true;
  return *value < 0.75;  // false for NaN
}

void create_batch(const storage::HistoryRepository& repository, const BatchInput& batch) {
  auto db = repository.connection();
  constexpr const char* kFailure = "无法创建识别批次";
  // The source id is looked up in the table itself, and a subquery that finds no row yields NULL.
  // ON CONFLICT settles a repeated id inside the insert, so no lookup beforehand is needed.
  Query insert(db,
               "INSERT INTO import_batches (id, imported_at_ms, timezone_offset_minutes, input_method, parse_mode,"
               " source_text, parse_started_at_ms, parsed_at_ms, finished_at_ms, default_sender_id,"
               " default_sender_snapshot_json, record_count, low_confidence_count, title, note, source_batch_id,"
               " created_at_ms, updated_at_ms, admin_division_version, one_box_per_row)"
               " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 0, 0, ?12, ?13,"
               " (SELECT id FROM import_batches WHERE ?14 <> '' AND id = ?14), ?15, ?15, ?16, ?17)"
               " ON CONFLICT(id) DO NOTHING",
               kFailure);
  // Parameter 15 fills both the creation and the update time with the later of the two end times:
  // parsed_at_ms 1000 and finished_at_ms 900 give 1000 for both.
  insert.bind(1, batch.id)
      .bind(2, batch.imported_at_ms)
      .bind(3, batch.timezone_offset_minutes)
      .bind(4, batch.input_method)
      .bind(5, batch.parse_mode)
      .bind(6, batch.source_text)
      .bind(7, batch.parse_started_at_ms)
      .bind(8, batch.parsed_at_ms)
      .bind(9, batch.finished_at_ms)
      .bind(10, batch.default_sender_id)
      .bind(11, batch.default_sender_snapshot_json)
      .bind(12, batch.title)
      .bind(13, batch.note)
      .bind(14, batch.source_batch_id)
      .bind(15, std::max(batch.parsed_at_ms, batch.finished_at_ms))
      .bind(16, batch.admin_division_version)
      .bind(17, batch.one_box_per_row ? 1 : 0);
  insert.run();
}

void save_batch_records(const storage::HistoryRepository& repository, const std::string& batch_id,
                        const std::vector<storage::record::RecordSnapshot>& records, std::int64_t updated_at_ms) {
  auto db = repository.connection();
  // Opened before the delete, so that an insert that throws leaves the commit unreached and the
  // old records in place.
  Transaction tx(db, Transaction::Deferred, "无法保存识别结果");
  storage::record::delete_batch_records(db, batch_id);
  std::int64_t low = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    // The index is passed as the record's position, so the stored order starts at 0 and follows
    // the vector.
    storage::record::insert_batch_record(db, batch_id, static_cast<std::int64_t>(i), records[i], updated_at_ms);
    if (is_low_confidence(records[i])) ++low;
  }
  // Three records with confidences "0.9", "0.5" and "", none of them ambiguous, give a record
  // count of 3 and a low count of 2. An empty vector removes the old records and sets both counts
  // to 0.
  Query summary(db, "UPDATE import_batches SET record_count=?2, low_confidence_count=?3, updated_at_ms=?4 WHERE id=?1",
                "无法更新批次摘要");
  summary.bind(1, batch_id).bind(2, static_cast<std::int64_t>(records.size())).bind(3, low).bind(4, updated_at_ms);
  summary.run();
  tx.commit("无法提交识别结果");
}

}  // namespace parcelory::history
