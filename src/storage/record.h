#pragma once

// The order record: one recognised order line with its 54 fields, and its JSON forms.
//
// Decoding is strict and all-or-nothing. A record comes as an object with camelCase keys (unknown
// keys are skipped, `id` is required, every other field has a default) or as a sequence of up to
// 54 values in field order. Encoding always writes all 54 keys: as text in field order, or as a
// JSON value whose object keys, like every object built in memory, sort by their bytes.
//
// The row side (batch_records, export_items) lives in record_rows.h.

#include "common/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parcelory::storage::record {

struct RecordSnapshot {
  std::string id;
  std::string batch_id;
  std::string source_text;
  std::string original_address;
  std::string recipient_name;
  std::string phone;
  std::string province;
  std::string city;
  std::string district;
  std::string township;
  std::string province_code;
  std::string city_code;
  std::string district_code;
  std::string township_code;
  std::string region_status;
  std::vector<std::string> inferred_fields;
  std::vector<json::Json> region_candidates;  // kept exactly as given
  std::string admin_division_version;
  std::string detail_address;
  std::string spec_name;
  std::optional<std::string> warehouse_sku_id;
  std::optional<json::Json> warehouse_spec_snapshot;
  std::string quality_status;
  std::vector<std::string> quality_issues;
  std::string quantity = "1";
  std::string remark;
  std::string customer_id;
  std::string customer_code;
  std::string customer_name;
  std::string sender_id;
  std::string sender_customer_alias;
  std::string sender_name;
  std::string sender_phone;
  std::string sender_province;
  std::string sender_city;
  std::string sender_district;
  std::string sender_township;
  std::string sender_detail_address;
  std::string sender_address;
  std::string confidence;
  std::int64_t imported_at_ms = 0;
  std::int64_t parsed_at_ms = 0;
  std::int32_t imported_timezone_offset_minutes = 0;
  std::string input_method;
  std::vector<std::string> quality_ignored;
  std::string review_signature;
  std::optional<std::string> recognition_source;
  std::optional<std::int64_t> ai_calibrated_at_ms;
  std::optional<json::Json> ai_calibration;
  std::optional<std::string> source_group_id;
  std::optional<bool> quantity_locked;
  std::string courier_name;
  std::string tracking_number;
  std::optional<std::int64_t> printed_at_ms;

  bool operator==(const RecordSnapshot&) const = default;
};

inline constexpr std::size_t kFieldCount = 54;

// The quantity of a record whose `quantity` key is missing.
std::string default_quantity();

// Decodes one record from a parsed JSON value; throws json::DecodeError with the reader's text.
RecordSnapshot decode_record(const json::Json& value);

// Decodes one record from JSON text, refusing a key of the record given twice at its top level
// ("duplicate field `id`"); unknown keys may repeat. Throws json::DecodeError.
RecordSnapshot decode_record_text(std::string_view text);

// The record as a JSON object with all 54 keys (the object sorts its keys).
json::Json encode_record(const RecordSnapshot& record);

// The record as compact JSON text with all 54 keys in field order; non-ASCII is written as UTF-8.
std::string encode_record_text(const RecordSnapshot& record);

// Appends that text to `out`.
void append_record_text(const RecordSnapshot& record, std::string& out);

// True when every text member of the record is UTF-8, so that it is written as JSON unchanged
// (the writers here replace what is not); its JSON values were read from JSON text already.
bool texts_are_utf8(const RecordSnapshot& record);

// Appends the text of the record that `value` decodes to, the same text as
// encode_record_text(decode_record(value)), without building the record on the way; throws the
// decoding's json::DecodeError for a value it refuses (and then leaves `out` partly written).
void append_record_text(const json::Json& value, std::string& out);

// Compact JSON text of a value as every writer here stores it: no blanks, UTF-8 unescaped, and a
// byte sequence that is not UTF-8 replaced rather than failing.
std::string compact(const json::Json& value);

// Records may travel with their source texts apart, each distinct text once (a paste of n orders
// gives all n records its whole text): a record object then carries `sourceTextIndex`, an index
// into those texts, in place of `sourceText`.
//
// The record with its source text in place: `value` itself when it carries no index, else a copy
// with `sourceText` set, kept in `resolved`. Throws json::DecodeError when the index names none of
// `source_texts` or the record carries `sourceText` as well.
const json::Json& with_source_text(const json::Json& value, const std::vector<std::string>& source_texts,
                                   json::Json& resolved);

// Appends the text of the record that `value` decodes to once its source text is put in place as
// above: the same text as append_record_text(with_source_text(...)), without copying the record.
void append_record_text(const json::Json& value, const std::vector<std::string>& source_texts, std::string& out);

// Decodes a sequence of records, each with its source text put in place as above.
std::vector<RecordSnapshot> decode_records(const json::Json& records, const std::vector<std::string>& source_texts);

}  // namespace parcelory::storage::record

namespace parcelory::json {
template <>
struct Decoder<storage::record::RecordSnapshot> {
  static storage::record::RecordSnapshot decode(const Json& value) { return storage::record::decode_record(value); }
};
}  // namespace parcelory::json
