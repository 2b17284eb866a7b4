#include "storage/record.h"

#include <array>
#include <bitset>
#include <unordered_map>
#include <variant>

namespace parcelory::storage::record {
namespace {

using R = RecordSnapshot;
using Member = std::variant<std::string R::*, std::optional<std::string> R::*, std::int64_t R::*, std::int32_t R::*,
                            std::optional<std::int64_t> R::*, std::optional<bool> R::*,
                            std::vector<std::string> R::*, std::vector<json::Json> R::*,
                            std::optional<json::Json> R::*>;

struct Field {
  std::string_view key;
  Member member;
};

// The 54 fields in their order: the key order of the text form and the element order of the
// sequence form.
const std::array<Field, kFieldCount> kFields = {{
    {"id", &R::id},
    {"batchId", &R::batch_id},
    {"sourceText", &R::source_text},
    {"originalAddress", &R::original_address},
    {"recipientName", &R::recipient_name},
    {"phone", &R::phone},
    {"province", &R::province},
    {"city", &R::city},
    {"district", &R::district},
    {"township", &R::township},
    {"provinceCode", &R::province_code},
    {"cityCode", &R::city_code},
    {"districtCode", &R::district_code},
    {"townshipCode", &R::township_code},
    {"regionStatus", &R::region_status},
    {"inferredFields", &R::inferred_fields},
    {"regionCandidates", &R::region_candidates},
    {"adminDivisionVersion", &R::admin_division_version},
    {"detailAddress", &R::detail_address},
    {"specName", &R::spec_name},
    {"warehouseSkuId", &R::warehouse_sku_id},
    {"warehouseSpecSnapshot", &R::warehouse_spec_snapshot},
    {"qualityStatus", &R::quality_status},
    {"qualityIssues", &R::quality_issues},
    {"quantity", &R::quantity},
    {"remark", &R::remark},
    {"customerId", &R::customer_id},
    {"customerCode", &R::customer_code},
    {"customerName", &R::customer_name},
    {"senderId", &R::sender_id},
    {"senderCustomerAlias", &R::sender_customer_alias},
    {"senderName", &R::sender_name},
    {"senderPhone", &R::sender_phone},
    {"senderProvince", &R::sender_province},
    {"senderCity", &R::sender_city},
    {"senderDistrict", &R::sender_district},
    {"senderTownship", &R::sender_township},
    {"senderDetailAddress", &R::sender_detail_address},
    {"senderAddress", &R::sender_address},
    {"confidence", &R::confidence},
    {"importedAtMs", &R::imported_at_ms},
    {"parsedAtMs", &R::parsed_at_ms},
    {"importedTimezoneOffsetMinutes", &R::imported_timezone_offset_minutes},
    {"inputMethod", &R::input_method},
    {"qualityIgnored", &R::quality_ignored},
    {"reviewSignature", &R::review_signature},
    {"recognitionSource", &R::recognition_source},
    {"aiCalibratedAtMs", &R::ai_calibrated_at_ms},
    {"aiCalibration", &R::ai_calibration},
    {"sourceGroupId", &R::source_group_id},
    {"quantityLocked", &R::quantity_locked},
    {"courierName", &R::courier_name},
    {"trackingNumber", &R::tracking_number},
    {"printedAtMs", &R::printed_at_ms},
}};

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
  std::visit(
      [&](auto pointer) {
        auto& target = record.*pointer;
        using T = std::remove_reference_t<decltype(target)>;
        if constexpr (std::is_same_v<T, std::optional<json::Json>>) {
          target = value.is_null() ? std::nullopt : std::optional<json::Json>(value);
        } else if constexpr (std::is_same_v<T, std::vector<json::Json>>) {
          if (!value.is_array()) json::throw_invalid_type(value, "a sequence");
          target.assign(value.begin(), value.end());
        } else {
          target = json::decode<T>(value);
        }
      },
      member);
}

json::Json encode_member(const R& record, const Member& member) {
  return std::visit(
      [&](auto pointer) -> json::Json {
        const auto& source = record.*pointer;
        using T = std::remove_cv_t<std::remove_reference_t<decltype(source)>>;
        if constexpr (std::is_same_v<T, std::optional<json::Json>>) {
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

R decode_object(const json::Json& object) {
  R record;
  bool has_id = false;
  for (const auto& [key, value] : object.items()) {
    const auto found = field_index().find(key);
    if (found == field_index().end()) continue;
    decode_into(record, kFields[found->second].member, value);
    if (found->second == 0) has_id = true;
  }
  if (!has_id) throw json::DecodeError("missing field `id`");
  return record;
}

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
  auto on_event = [&](int depth, json::Json::parse_event_t event, json::Json& parsed) {
    if (event == json::Json::parse_event_t::key && depth == 1 && duplicate.empty()) {
      const auto found = field_index().find(parsed.get_ref<const std::string&>());
      if (found != field_index().end() && seen.test(found->second)) duplicate = std::string(found->first);
      if (found != field_index().end()) seen.set(found->second);
    }
    return true;
  };
  json::Json value;
  try {
    value = json::Json::parse(text.begin(), text.end(), on_event);
  } catch (const json::Json::parse_error& e) {
    throw json::DecodeError(e.what());
  }
  if (!duplicate.empty()) throw json::DecodeError("duplicate field `" + duplicate + "`");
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

std::string encode_record_text(const RecordSnapshot& record) {
  std::string text = "{";
  for (const auto& field : kFields) {
    if (text.size() > 1) text += ',';
    text += '"';
    text += field.key;
    text += "\":";
    text += compact(encode_member(record, field.member));
  }
  text += '}';
  return text;
}

}  // namespace parcelory::storage::record
