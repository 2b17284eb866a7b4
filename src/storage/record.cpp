/*
 * Converts a RecordSnapshot to and from JSON values, JSON text and database rows, driven by one
 * table that ties each field's key to its struct member and its storage. A visit on the member's
 * type picks the conversion. Decoding takes an object by key or an array by position. JSON text is
 * written either from a decoded record or straight from a JSON object, which is checked in full
 * before anything is written. On the row side, the column list, the parameters and the binding
 * walk the table with the same filter, so their orders agree. Lookup tables derived from it are
 * built once, on first use.
 */
#include "storage/record.h"

#include "storage/record_rows.h"

#include "common/text.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cassert>
#include <charconv>
#include <iterator>
#include <limits>
#include <unordered_map>
#include <variant>
#include <vector>

namespace parcelory::storage::record {
namespace {

using R = RecordSnapshot;
using Member = std::variant<std::string R::*, std::optional<std::string> R::*, std::int64_t R::*, std::int32_t R::*,
                            std::optional<std::int64_t> R::*, std::optional<bool> R::*, std::vector<std::string> R::*,
                            std::vector<json::Json> R::*, std::optional<json::Json> R::*>;

// Where the rows of batch_records and export_items keep a field. The row's own keys (record id,
// batch) are written by each table in its own way.
enum class Stored { RowKey, Column, ColumnNullWhenEmpty, Metadata, Nowhere };

// One row of the table. The alternative held by `member` decides how the value is decoded,
// written, checked and bound, so changing a member's type in the struct changes its JSON and row
// handling with it.
struct Field {
  // Besides naming the field in the record's JSON, this is the key it has inside the metadata
  // object when `stored` is Metadata.
  std::string_view key;
  Member member;
  Stored stored;
  // Filled in for the two Column kinds; it stays empty for row keys, metadata members and fields
  // that are not stored.
  std::string_view column = {};
};

// The 54 fields in their order: the key order of the text form and the element order of the
// sequence form, and where each one is stored.
const std::array<Field, kFieldCount> kFields = {{
    {"id", &R::id, Stored::RowKey},
    {"batchId", &R::batch_id, Stored::RowKey},
    {"sourceText", &R::source_text, Stored::Column, "source_text"},
    {"originalAddress", &R::original_address, Stored::Column, "original_address"},
    {"recipientName", &R::recipient_name, Stored::Column, "recipient_name"},
    {"phone", &R::phone, Stored::Column, "phone"},
    {"province", &R::province, Stored::Column, "province"},
    {"city", &R::city, Stored::Column, "city"},
    {"district", &R::district, Stored::Column, "district"},
    {"township", &R::township, Stored::Column, "township"},
    {"provinceCode", &R::province_code, Stored::Column, "province_code"},
    {"cityCode", &R::city_code, Stored::Column, "city_code"},
    {"districtCode", &R::district_code, Stored::Column, "district_code"},
    {"townshipCode", &R::township_code, Stored::Column, "township_code"},
    {"regionStatus", &R::region_status, Stored::Column, "region_status"},
    {"inferredFields", &R::inferred_fields, Stored::Column, "inferred_fields_json"},
    {"regionCandidates", &R::region_candidates, Stored::Column, "region_candidates_json"},
    {"adminDivisionVersion", &R::admin_division_version, Stored::Column, "admin_division_version"},
    {"detailAddress", &R::detail_address, Stored::Column, "detail_address"},
    {"specName", &R::spec_name, Stored::Column, "spec_name"},
    {"warehouseSkuId", &R::warehouse_sku_id, Stored::Metadata},
    {"warehouseSpecSnapshot", &R::warehouse_spec_snapshot, Stored::Metadata},
    {"qualityStatus", &R::quality_status, Stored::Nowhere},
    {"qualityIssues", &R::quality_issues, Stored::Nowhere},
    {"quantity", &R::quantity, Stored::Column, "quantity"},
    {"remark", &R::remark, Stored::Column, "remark"},
    {"customerId", &R::customer_id, Stored::Column, "customer_id"},
    {"customerCode", &R::customer_code, Stored::Column, "customer_code"},
    {"customerName", &R::customer_name, Stored::Column, "customer_name"},
    {"senderId", &R::sender_id, Stored::ColumnNullWhenEmpty, "sender_id"},
    {"senderCustomerAlias", &R::sender_customer_alias, Stored::Column, "sender_customer_alias"},
    {"senderName", &R::sender_name, Stored::Column, "sender_name"},
    {"senderPhone", &R::sender_phone, Stored::Column, "sender_phone"},
    {"senderProvince", &R::sender_province, Stored::Column, "sender_province"},
    {"senderCity", &R::sender_city, Stored::Column, "sender_city"},
    {"senderDistrict", &R::sender_district, Stored::Column, "sender_district"},
    {"senderTownship", &R::sender_township, Stored::Column, "sender_township"},
    {"senderDetailAddress", &R::sender_detail_address, Stored::Column, "sender_detail_address"},
    {"senderAddress", &R::sender_address, Stored::Column, "sender_address"},
    {"confidence", &R::confidence, Stored::Column, "confidence"},
    {"importedAtMs", &R::imported_at_ms, Stored::Column, "imported_at_ms"},
    {"parsedAtMs", &R::parsed_at_ms, Stored::Column, "parsed_at_ms"},
    {"importedTimezoneOffsetMinutes", &R::imported_timezone_offset_minutes, Stored::Column,
     "imported_timezone_offset_minutes"},
    {"inputMethod", &R::input_method, Stored::Nowhere},
    {"qualityIgnored", &R::quality_ignored, Stored::Column, "quality_ignored_json"},
    {"reviewSignature", &R::review_signature, Stored::Nowhere},
    {"recognitionSource", &R::recognition_source, Stored::Metadata},
    {"aiCalibratedAtMs", &R::ai_calibrated_at_ms, Stored::Metadata},
    {"aiCalibration", &R::ai_calibration, Stored::Metadata},
    {"sourceGroupId", &R::source_group_id, Stored::Metadata},
    {"quantityLocked", &R::quantity_locked, Stored::Metadata},
    {"courierName", &R::courier_name, Stored::Metadata},
    {"trackingNumber", &R::tracking_number, Stored::Metadata},
    {"printedAtMs", &R::printed_at_ms, Stored::Metadata},
}};

// Maps a key to its position in the table. The map holds views of string literals, which live as
// long as the process, so no key is copied.
const std::unordered_map<std::string_view, std::size_t>& field_index() {
  static const auto index = [] {
    std::unordered_map<std::string_view, std::size_t> map;
    for (std::size_t i = 0; i < kFields.size(); ++i) map.emplace(kFields[i].key, i);
    return map;
  }();
  return index;
}

// One value into one field, by the field's type and with no conversion between kinds.
void decode_into(R& record, const Member& member, const json::Json& value) {
  // `pointer` is a pointer to member of one concrete type, so each branch below is compiled only
  // for the member types it suits.
  std::visit(
      [&](auto pointer) {
        auto& target = record.*pointer;
        using T = std::remove_reference_t<decltype(target)>;
        if constexpr (std::is_same_v<T, std::optional<json::Json>>) {
          // JSON null and an absent value become the same thing here: an empty optional, never an
          // optional that holds null.
          target = value.is_null() ? std::nullopt : std::optional<json::Json>(value);
        } else if constexpr (std::is_same_v<T, std::vector<json::Json>>) {
          // An object can be iterated too, so without this test `{"a":1}` would pass as a list
          // holding the value 1.
          if (!value.is_array()) json::throw_invalid_type(value, "a sequence");
          target.assign(value.begin(), value.end());
        } else {
          target = json::decode<T>(value);
        }
      },
      member);
}

// The inverse of decode_into. An empty optional becomes null rather than a missing key, so an
// encoded record carries all its keys.
json::Json encode_member(const R& record, const Member& member) {
  return std::visit(
      [&](auto pointer) -> json::Json {
        const auto& source = record.*pointer;
        using T = std::remove_cv_t<std::remove_reference_t<decltype(source)>>;
        if constexpr (std::is_same_v<T, std::optional<json::Json>>) {
          // The explicit Json(nullptr) gives both arms of the conditional one type and makes the
          // absent case a real JSON null.
          return source ? *source : json::Json(nullptr);
        } else if constexpr (std::is_same_v<T, std::optional<std::string>> ||
                             std::is_same_v<T, std::optional<std::int64_t>> || std::is_same_v<T, std::optional<bool>>) {
          return source ? json::Json(*source) : json::Json(nullptr);
        } else if constexpr (std::is_same_v<T, std::vector<json::Json>>) {
          return json::Json(source);
        } else {
          return json::Json(source);
        }
      },
      member);
}

// Starts from a default record and overwrites the members whose keys appear, so a key left out
// keeps its default. `id` is the exception: it must be present, though an empty string satisfies
// the check.
R decode_object(const json::Json& object) {
  R record;
  bool has_id = false;
  for (const auto& [key, value] : object.items()) {
    const auto found = field_index().find(key);
    // Keys outside the table are ignored, so an object with extra members still decodes.
    if (found == field_index().end()) continue;
    decode_into(record, kFields[found->second].member, value);
    // Position 0 of the table is `id`, so that entry has to stay first.
    if (found->second == 0) has_id = true;
  }
  if (!has_id) throw json::DecodeError("missing field `id`");
  return record;
}

// Element i belongs to field i of the table, so reordering the table changes the meaning of stored
// arrays. Shorter arrays are accepted: `["a","b"]` sets the id and the batch id, and the other 52
// fields keep their defaults.
R decode_sequence(const json::Json& array) {
  if (array.empty()) throw json::DecodeError("invalid length 0, expected struct RecordSnapshot with 54 elements");
  if (array.size() > kFieldCount)
    throw json::DecodeError("invalid length " + std::to_string(array.size()) + ", expected fewer elements in array");
  R record;
  for (std::size_t i = 0; i < array.size(); ++i) decode_into(record, kFields[i].member, array[i]);
  return record;
}

}  // namespace

std::string default_quantity() { return "1"; }

// Objects and arrays are the only accepted forms; a string, number, boolean or null ends in an
// invalid-type error.
RecordSnapshot decode_record(const json::Json& value) {
  if (value.is_object()) return decode_object(value);
  if (value.is_array()) return decode_sequence(value);
  json::throw_invalid_type(value, "struct RecordSnapshot");
}

RecordSnapshot decode_record_text(std::string_view text) {
  // A repeated key of the record itself is an error; parsed values keep one of each key, so the
  // check runs while parsing, on the keys of the top-level object only.
  std::bitset<kFieldCount> seen;
  std::string duplicate;
  // The callback returns true for every event, so it drops nothing from the parsed value and only
  // watches the keys go by. Members of the top-level object are reported at depth 1, so equal keys
  // in nested objects are not counted against each other.
  auto on_event = [&](int depth, json::Json::parse_event_t event, json::Json& parsed) {
    json::check_depth(depth, event);
    if (event == json::Json::parse_event_t::key && depth == 1 && duplicate.empty()) {
      const auto found = field_index().find(parsed.get_ref<const std::string&>());
      // Only the first repeated key is kept for the message, and only keys of the table count:
      // `{"id":"a","id":"b"}` is refused for `id`, while an unknown key may appear twice.
      if (found != field_index().end() && seen.test(found->second)) duplicate = std::string(found->first);
      if (found != field_index().end()) seen.set(found->second);
    }
    return true;
  };
  json::Json value;
  try {
    value = json::Json::parse(text.begin(), text.end(), on_event);
  } catch (const json::Json::exception& e) {
    // parse_error for the syntax, out_of_range for a number such as 1e400.
    throw json::DecodeError(e.what());
  }
  // Tested after the parse has finished, so a syntax error anywhere in the text is reported ahead
  // of a repeated key.
  if (!duplicate.empty()) throw json::DecodeError("duplicate field `" + duplicate + "`");
  // An array that is too long gets a different message here than in decode_sequence: 55 elements
  // fail as "trailing characters" from text, but as "invalid length 55" when the value was parsed
  // elsewhere.
  if (value.is_array() && value.size() > kFieldCount) throw json::DecodeError("trailing characters");
  return decode_record(value);
}

json::Json encode_record(const RecordSnapshot& record) {
  json::Json object = json::Json::object();
  for (const auto& field : kFields) object[std::string(field.key)] = encode_member(record, field.member);
  return object;
}

std::string compact(const json::Json& value) {
  return value.dump(-1, ' ', false, json::Json::error_handler_t::replace);
}

namespace {

void append_integer(std::int64_t value, std::string& out) {
  // The longest 64-bit value, -9223372036854775808, takes 20 characters, so the conversion cannot
  // run out of room and its error code need not be looked at.
  char digits[24];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
  out.append(digits, end);
}

// One member's value as compact JSON text, written straight into `out`: the same text as
// compact(encode_member(...)), without building a value for it.
void append_member(const R& record, const Member& member, std::string& out) {
  std::visit(
      [&](auto pointer) {
        const auto& source = record.*pointer;
        using T = std::remove_cv_t<std::remove_reference_t<decltype(source)>>;
        // The branches must give the same text as encode_member followed by compact, because
        // stored text may come from either way. A new member type without a branch of its own
        // falls to the last one, which builds the value and dumps it.
        if constexpr (std::is_same_v<T, std::string>) {
          json::append_string(source, out);
        } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
          if (source) json::append_string(*source, out);
          else out += "null";
        } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::int32_t>) {
          append_integer(source, out);
        } else if constexpr (std::is_same_v<T, std::optional<std::int64_t>>) {
          if (source) append_integer(*source, out);
          else out += "null";
        } else if constexpr (std::is_same_v<T, std::optional<bool>>) {
          out += source ? (*source ? "true" : "false") : "null";
        } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
          out += '[';
          for (std::size_t i = 0; i < source.size(); ++i) {
            if (i > 0) out += ',';
            json::append_string(source[i], out);
          }
          out += ']';
        } else if constexpr (std::is_same_v<T, std::optional<json::Json>>) {
          out += source ? compact(*source) : "null";  // dumped in place, not copied first
        } else {
          // Lists of JSON values arrive here; the elements are copied into one array value and
          // dumped together.
          out += compact(encode_member(record, member));
        }
      },
      member);
}

// Whether `value` is one the member's decoding accepts; throws that decoding's error when not.
// Strings are only looked at, never copied.
void check_member(const Member& member, const json::Json& value) {
  std::visit(
      [&](auto pointer) {
        using T = std::remove_reference_t<decltype(R{}.*pointer)>;
        if constexpr (std::is_same_v<T, std::string>) {
          // The decode is called just for its error: the value is known not to be a string, so
          // this raises the same message as decoding the record would.
          if (!value.is_string()) json::decode<T>(value);
        } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
          if (!value.is_string() && !value.is_null()) json::decode<T>(value);
        } else if constexpr (std::is_same_v<T, std::optional<json::Json>>) {
        } else if constexpr (std::is_same_v<T, std::vector<json::Json>>) {
          // The elements may be any JSON, so only the outer type is tested. The optional JSON
          // member above accepts every value and needs no test at all.
          if (!value.is_array()) json::throw_invalid_type(value, "a sequence");
        } else {
          (void)json::decode<T>(value);
        }
      },
      member);
}

// A value that check_member accepted, as the stored text of the member decoded from it.
void append_checked_member(const Member& member, const json::Json& value, std::string& out) {
  // Relies on check_member having accepted this value for this member. The string references and
  // the boolean read below do not test the type again in a way that yields a DecodeError, so
  // calling this first would change which error a caller sees.
  std::visit(
      [&](auto pointer) {
        using T = std::remove_reference_t<decltype(R{}.*pointer)>;
        if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::optional<std::string>>) {
          // Null can only reach this line for an optional text, since check_member refuses it for
          // a plain one.
          if (value.is_null()) out += "null";
          else json::append_string(value.get_ref<const std::string&>(), out);
        } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::int32_t>) {
          append_integer(json::decode<T>(value), out);
        } else if constexpr (std::is_same_v<T, std::optional<std::int64_t>>) {
          if (value.is_null()) out += "null";
          else append_integer(json::decode<std::int64_t>(value), out);
        } else if constexpr (std::is_same_v<T, std::optional<bool>>) {
          out += value.is_null() ? "null" : (value.get<bool>() ? "true" : "false");
        } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
          out += '[';
          bool first = true;
          for (const auto& item : value) {
            if (!first) out += ',';
            first = false;
            json::append_string(item.get_ref<const std::string&>(), out);
          }
          out += ']';
        } else {
          // Optional JSON and lists of JSON values are dumped from the source value itself. A null
          // dumps as `null`, which is also what an empty optional writes.
          out += compact(value);
        }
      },
      member);
}

// The text of each member of a record made without a value for it: "" for texts, "1" for the
// quantity, null for what is optional.
const std::array<std::string, kFieldCount>& default_texts() {
  static const auto texts = [] {
    std::array<std::string, kFieldCount> out;
    const R empty;
    // Taken from a default-constructed record, so the texts follow the struct's own defaults and
    // cannot drift from what decode_object leaves in a member that is not given.
    for (std::size_t i = 0; i < kFields.size(); ++i) append_member(empty, kFields[i].member, out[i]);
    return out;
  }();
  return texts;
}

// What comes before each member's value in the text form: `{"id":`, then `,"batchId":` and so on.
const std::array<std::string, kFieldCount>& key_prefixes() {
  static const auto prefixes = [] {
    std::array<std::string, kFieldCount> out;
    for (std::size_t i = 0; i < kFields.size(); ++i)
      out[i] = (i == 0 ? "{\"" : ",\"") + std::string(kFields[i].key) + "\":";
    // The opening brace is part of entry 0, so whoever writes the prefixes in order adds just the
    // closing brace.
    return out;
  }();
  return prefixes;
}

// A member left out of the object, with what comes before it: `,"key":` and its default text.
const std::array<std::string, kFieldCount>& default_members() {
  static const auto members = [] {
    std::array<std::string, kFieldCount> out;
    // Entry 0 is built but not used, because an object without `id` is refused before any default
    // is written.
    for (std::size_t i = 0; i < kFields.size(); ++i) out[i] = key_prefixes()[i] + default_texts()[i];
    return out;
  }();
  return members;
}

}  // namespace

// Looks at plain texts, optional texts and lists of texts, and stops at the first field that
// fails. An absent optional passes, and so do members that hold JSON values or numbers, whose
// contents are not examined.
bool texts_are_utf8(const RecordSnapshot& record) {
  for (const auto& field : kFields) {
    const bool ok = std::visit(
        [&](auto pointer) {
          const auto& source = record.*pointer;
          using T = std::remove_cv_t<std::remove_reference_t<decltype(source)>>;
          if constexpr (std::is_same_v<T, std::string>) return text::is_utf8(source);
          else if constexpr (std::is_same_v<T, std::optional<std::string>>) return !source || text::is_utf8(*source);
          else if constexpr (std::is_same_v<T, std::vector<std::string>>)
            return std::all_of(source.begin(), source.end(), [](const auto& item) { return text::is_utf8(item); });
          else return true;
        },
        field.member);
    if (!ok) return false;
  }
  return true;
}

std::string encode_record_text(const RecordSnapshot& record) {
  std::string text;
  append_record_text(record, text);
  return text;
}

// Appends without clearing `out`, so several records can be gathered in one string; the caller
// puts in any separators. Keys come out in table order with `id` first, not in byte order.
void append_record_text(const RecordSnapshot& record, std::string& out) {
  const auto& prefixes = key_prefixes();
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    out += prefixes[i];
    append_member(record, kFields[i].member, out);
  }
  out += '}';
}

namespace {

// The fields in the byte order of their keys, which is the order a parsed object keeps its members
// in: its members are matched to fields by walking both, with no lookup per member.
const std::array<std::size_t, kFieldCount>& fields_by_key() {
  static const auto order = [] {
    std::array<std::size_t, kFieldCount> out;
    for (std::size_t i = 0; i < kFields.size(); ++i) out[i] = i;
    std::sort(out.begin(), out.end(), [](std::size_t a, std::size_t b) { return kFields[a].key < kFields[b].key; });
    return out;
  }();
  return order;
}

// The table position of `sourceText`, used where a text from the shared list stands in for that
// member. It has to change if the entry moves.
constexpr std::size_t kSourceTextField = 2;

// The index a record's `sourceTextIndex` gives into `source_texts`; throws when it names none.
std::size_t source_text_index(const json::Json& index, const std::vector<std::string>& source_texts) {
  // A number written as 1.0 is a floating-point value and is refused, even though it is whole.
  if (!index.is_number_integer()) json::throw_invalid_type(index, "an index of `sourceTexts`");
  // Signed and unsigned values are compared apart, so that -1 is seen as negative instead of
  // wrapping to a huge unsigned number. With three source texts, 0 to 2 pass and 3 is refused;
  // with an empty list every index is refused.
  const bool in_range = index.is_number_unsigned()
                            ? index.get<std::uint64_t>() < source_texts.size()
                            : index.get<std::int64_t>() >= 0 &&
                                  static_cast<std::uint64_t>(index.get<std::int64_t>()) < source_texts.size();
  if (!in_range) {
    throw json::DecodeError("`sourceTextIndex` " + index.dump() + " names none of the " +
                            std::to_string(source_texts.size()) + " source texts");
  }
  return index.get<std::size_t>();
}

// The text of the record an object decodes to; with `source_texts`, its `sourceTextIndex` is put
// in place first, as with_source_text does.
void append_object_text(const json::Json& object, const std::vector<std::string>* source_texts, std::string& out) {
  // A null pointer means the object has no such key. A key whose value is JSON null still has a
  // pointer, so it counts as given.
  std::array<const json::Json*, kFieldCount> given{};
  // Left uninitialised on purpose of speed of use: only the first `seen_count` entries are ever
  // read. Object keys are unique, so each field enters at most once and the array cannot overflow.
  std::array<std::size_t, kFieldCount> seen;  // fields in the order of the object's members
  std::size_t seen_count = 0;
  const json::Json* index = nullptr;
  const auto& by_key = fields_by_key();
  std::size_t next = 0;
  // Both sides are sorted by key, so `next` only moves forward and the whole match is one pass.
  // After a match it stays put; the next, larger key moves it on.
  for (auto member = object.begin(); member != object.end(); ++member) {
    const std::string& key = member.key();
    // Without a list of source texts this key is not special: it matches no field and is ignored
    // like any unknown key.
    if (source_texts && key == "sourceTextIndex") {
      index = &member.value();
      continue;
    }
    while (next < kFieldCount && kFields[by_key[next]].key < key) ++next;
    // The end test must come first. A key such as "zzz" sorts after every field and leaves `next`
    // at 54, where `by_key[next]` would read past the array.
    if (next == kFieldCount || kFields[by_key[next]].key != key) continue;
    given[by_key[next]] = &member.value();
    seen[seen_count++] = by_key[next];
  }
  const std::string* source_text = nullptr;
  if (index) {
    // Even `"sourceText":null` counts as carrying both, which matches the `contains` test in
    // with_source_text.
    if (given[kSourceTextField]) throw json::DecodeError("a record carries both `sourceText` and `sourceTextIndex`");
    source_text = &(*source_texts)[source_text_index(*index, *source_texts)];
  }

  // Checked first in the order the decoding takes the keys, so a refusal names the same key.
  for (std::size_t i = 0; i < seen_count; ++i) check_member(kFields[seen[i]].member, *given[seen[i]]);
  // Comes after the member checks because decode_object also finds out about a missing `id` only
  // once it has gone through all keys. Nothing has been written to `out` at this point, so a
  // refused object leaves it as it was.
  if (!given[0]) throw json::DecodeError("missing field `id`");

  const auto& prefixes = key_prefixes();
  const auto& defaults = default_members();
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    // A member not given gets its ready-made default, unless it is the source text and the list
    // supplies one.
    if (!given[i] && !(i == kSourceTextField && source_text)) {
      out += defaults[i];
      continue;
    }
    out += prefixes[i];
    if (i == kSourceTextField && source_text) json::append_string(*source_text, out);
    else append_checked_member(kFields[i].member, *given[i], out);
  }
  out += '}';
}

}  // namespace

// Only objects take the direct way. Arrays go through a decoded record, and any other type throws
// there before `out` is touched.
void append_record_text(const json::Json& value, std::string& out) {
  if (!value.is_object()) {
    append_record_text(decode_record(value), out);
    return;
  }
  append_object_text(value, nullptr, out);
}

// The list matters only for objects: the array form carries its source text as element 2 and has
// no place for an index.
void append_record_text(const json::Json& value, const std::vector<std::string>& source_texts, std::string& out) {
  if (!value.is_object()) {
    append_record_text(decode_record(value), out);
    return;
  }
  append_object_text(value, &source_texts, out);
}

// Returns either `value` itself or `resolved`, so both must outlive the use of the result, and a
// second call with the same `resolved` overwrites what the first one returned. The record is
// copied only when it really has an index to replace.
const json::Json& with_source_text(const json::Json& value, const std::vector<std::string>& source_texts,
                                   json::Json& resolved) {
  if (!value.is_object()) return value;
  const auto index = value.find("sourceTextIndex");
  if (index == value.end()) return value;
  if (value.contains("sourceText")) throw json::DecodeError("a record carries both `sourceText` and `sourceTextIndex`");
  const auto position = source_text_index(*index, source_texts);
  resolved = value;
  resolved.erase("sourceTextIndex");
  resolved["sourceText"] = source_texts[position];
  return resolved;
}

std::vector<RecordSnapshot> decode_records(const json::Json& records, const std::vector<std::string>& source_texts) {
  if (!records.is_array()) json::throw_invalid_type(records, "a sequence");
  std::vector<RecordSnapshot> out;
  out.reserve(records.size());
  json::Json resolved;
  // One `resolved` serves the whole loop, since decode_record is done with it before the next
  // element overwrites it. The first element that fails ends the call, and no partial list is
  // returned.
  for (const auto& element : records) out.push_back(decode_record(with_source_text(element, source_texts, resolved)));
  return out;
}

// The row side: binding and reading the columns of batch_records and export_items.

namespace {

// The single filter behind row_columns, row_parameters, bind_row_columns and read_row_columns. It
// selects 38 of the 54 fields; a different filter in any of them would put values against the
// wrong columns.
bool in_row_columns(const Field& field) {
  return field.stored == Stored::Column || field.stored == Stored::ColumnNullWhenEmpty;
}

// The failure of a list column whose text cannot be written.
const char* list_failure(std::string_view key) {
  if (key == "inferredFields") return "无法保存地区推断字段";
  if (key == "regionCandidates") return "无法保存地区候选";
  return "无法保存质量检查确认状态";
}

// Texts are bound without a copy: the record outlives the statement's run.
void bind_field(sql::Query& query, const R& record, const Field& field, int parameter) {
  std::visit(
      [&](auto pointer) {
        const auto& value = record.*pointer;
        using T = std::remove_cv_t<std::remove_reference_t<decltype(value)>>;
        if constexpr (std::is_same_v<T, std::string>) {
          if (field.stored == Stored::ColumnNullWhenEmpty && value.empty()) {
            // An empty text in such a field is stored as NULL; read_field reads the same kind of
            // field through text_or_empty instead of text.
            query.bind(parameter, nullptr);
          } else {
            query.bind_no_copy(parameter, value);
          }
        } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::int32_t>) {
          query.bind(parameter, value);
        } else if constexpr (std::is_same_v<T, std::vector<std::string>> ||
                             std::is_same_v<T, std::vector<json::Json>>) {
          std::string text;
          try {
            text = compact(json::Json(value));
          } catch (const json::Json::exception&) {
            throw CommandError(list_failure(field.key));
          }
          // `text` is gone when this branch ends, before the statement runs, so it must not be
          // bound with bind_no_copy as the record's own texts are.
          query.bind(parameter, text);
        } else {
          assert(false && "a field of this type has no column");
        }
      },
      field.member);
}

// Stored JSON as a row reads it: damaged text counts as absent, but text nested too deeply
// to be handled safely makes the row unreadable.
json::Json stored_json(const sql::Row& row, int column) {
  try {
    return json::parse_or_discarded(row.text(column));
  } catch (const json::DecodeError&) {
    row.damaged();
  }
}

json::Json read_field(const sql::Row& row, const Field& field) {
  // Found by name, so the query may select other columns before, between or after these.
  const int column = row.index(std::string(field.column).c_str());
  return std::visit(
      [&](auto pointer) -> json::Json {
        using T = std::remove_cv_t<std::remove_reference_t<decltype(std::declval<const R&>().*pointer)>>;
        if constexpr (std::is_same_v<T, std::string>) {
          // Only the ColumnNullWhenEmpty kind is read through text_or_empty; the other text
          // columns use the stricter `text`.
          return field.stored == Stored::ColumnNullWhenEmpty ? row.text_or_empty(column) : row.text(column);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return row.integer(column);
        } else if constexpr (std::is_same_v<T, std::int32_t>) {
          const auto value = row.integer(column);
          // SQLite integers have 64 bits while the member has 32, so 2147483648 marks the row as
          // damaged instead of being cut down to a negative number.
          if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
            row.damaged();
          return value;
        } else if constexpr (std::is_same_v<T, std::vector<std::string>> ||
                             std::is_same_v<T, std::vector<json::Json>>) {
          auto parsed = stored_json(row, column);
          // A list whose text does not parse reads as an empty list, so one damaged column does
          // not lose the row.
          if (parsed.is_discarded()) return json::Json::array();
          return parsed;
        } else {
          assert(false && "a field of this type has no column");
          return nullptr;
        }
      },
      field.member);
}

}  // namespace

std::string recognition_metadata(const RecordSnapshot& record) {
  // The text the object of these members dumps to, written without building it: every frozen
  // record writes one. The object's members come in the byte order of their keys.
  static const auto members = [] {
    // Positions are sorted by key, so the text begins with `aiCalibratedAtMs` whatever the order
    // of the table.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < kFields.size(); ++i)
      if (kFields[i].stored == Stored::Metadata) order.push_back(i);
    std::sort(order.begin(), order.end(), [](std::size_t a, std::size_t b) { return kFields[a].key < kFields[b].key; });
    return order;
  }();
  std::string text = "{";
  for (const auto i : members) {
    // The text holds just the brace until the first member is written, so a length above 1 means a
    // comma is due.
    if (text.size() > 1) text += ',';
    json::append_string(kFields[i].key, text);
    text += ':';
    // Absent members are written as null, so every metadata key is present in the text.
    append_member(record, kFields[i].member, text);
  }
  text += '}';
  return text;
}

// The prefix goes before each name: "r." gives "r.source_text, r.original_address" and so on. The
// names come from the table's constants and are not quoted.
std::string row_columns(std::string_view prefix) {
  std::string list;
  for (const auto& field : kFields) {
    if (!in_row_columns(field)) continue;
    if (!list.empty()) list += ", ";
    list += prefix;
    list += field.column;
  }
  return list;
}

// Numbers the parameters from `first` in the order of row_columns: with 3 the list runs from ?3 to
// ?40. bind_row_columns must be given the same `first`.
std::string row_parameters(int first) {
  std::string list;
  for (const auto& field : kFields) {
    if (!in_row_columns(field)) continue;
    if (!list.empty()) list += ", ";
    list += "?" + std::to_string(first++);
  }
  return list;
}

void bind_row_columns(sql::Query& query, const RecordSnapshot& record, int first) {
  // `first` advances only for fields that have a column, which keeps it in step with
  // row_parameters. The record must stay unchanged and alive until the statement has run, because
  // its texts are bound in place.
  for (const auto& field : kFields)
    if (in_row_columns(field)) bind_field(query, record, field, first++);
}

// Fills in column and metadata members only. The record id, the batch and the fields stored
// nowhere are not set here, so the caller has to add at least `id` before the object can be
// decoded.
void read_row_columns(const sql::Row& row, int metadata_column, json::Json& object) {
  const auto metadata = stored_json(row, metadata_column);
  for (const auto& field : kFields) {
    const std::string key(field.key);
    if (in_row_columns(field)) {
      object[key] = read_field(row, field);
    } else if (field.stored == Stored::Metadata) {
      // Metadata that is damaged or not an object gives null for each of its members, the same as
      // a key it lacks. Values that are there are passed on as stored, with no check of their
      // type.
      const bool present = metadata.is_object() && metadata.contains(key);
      object[key] = present ? metadata.at(key) : json::Json(nullptr);
    }
  }
}

}  // namespace parcelory::storage::record
