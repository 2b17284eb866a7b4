/*
 * Turns package bytes into a checked Package and a Package back into text. Reading goes through a
 * size cap, the parser, an upgrade of version 1 items, a strict decode and validate, in that
 * order, and each stage refuses with its own message. The upgrade works on the JSON tree because
 * the decoder accepts only the current item shape. write_package checks neither content nor size,
 * so its callers run validate before it and compare the length after it.
 */
#include "team/data_package.h"

#include "common/command_error.h"

#include <unicode/unistr.h>

#include <cstdint>
#include <cstdio>

namespace parcelory::team_exchange {
namespace {

constexpr const char* kNotJson = "数据包格式无效";
constexpr const char* kNotObject = "数据包业务条目必须是对象";
constexpr const char* kNoCustomerSnapshot = "数据包缺少所属客户快照，请重新导出";
constexpr const char* kNotAllowed = "数据包格式无效或包含非白名单字段";
constexpr const char* kBadManifest = "数据包清单无效";
constexpr const char* kBadItem = "业务 ID、来源、数量或金额校验失败";
constexpr const char* kTextTooLong = "业务字段过长";

// Text limits count UTF-8 bytes, not characters: 200 bytes hold 66 Chinese characters of three
// bytes each.
constexpr std::size_t kMaxIdBytes = 200;
constexpr std::size_t kMaxItemTextBytes = 4000;
constexpr std::int64_t kMaxQuantity = 1'000'000;
constexpr std::int64_t kMaxPriceCents = 1'000'000'000;

// Later occurrences of a repeated key win, as the parser keeps them.
json::Json parse_capped(std::string_view bytes) {
  auto tree = json::parse_strict(bytes, {.max_depth = kMaxPackageDepth});
  if (!tree) throw CommandError(kNotJson);
  return std::move(*tree);
}

// Anything but the integer 1 in a proper manifest object counts as not version 1, a missing
// manifest and 1.0 included. Such a package gets no customer filled in.
bool is_version_one(const json::Json& top) {
  const auto manifest = top.find("manifest");
  if (manifest == top.end() || !manifest->is_object()) return false;
  const auto version = manifest->find("formatVersion");
  return version != manifest->end() && version->is_number_integer() && *version == 1;
}

// Items of version 1 were written before each line carried its customer; the sender stands in.
void add_customer_snapshots(json::Json& top) {
  const auto items = top.find("items");
  // A missing or misshapen item list is left alone here; decode_package refuses it.
  if (items == top.end() || !items->is_array()) return;
  const bool version_one = is_version_one(top);
  for (auto& item : *items) {
    if (!item.is_object()) throw CommandError(kNotObject);
    // The presence of the key decides, whatever its value. An item that has it is not completed,
    // even if its other customer fields are missing.
    if (item.contains("customerId")) continue;
    if (!version_one) throw CommandError(kNoCustomerSnapshot);
    // An absent sender field is copied as null, which leaves it to the decoder to accept or refuse
    // the item.
    const auto copy = [&](const char* key) { return item.contains(key) ? item[key] : json::Json(nullptr); };
    const json::Json alias = copy("senderCustomerAlias");
    const bool alias_given = alias.is_string() && !alias.get_ref<const std::string&>().empty();
    // An alias that is missing, empty or not a string gives way to the sender name: alias "" with
    // name "North" makes the customer name "North".
    item["customerName"] = alias_given ? alias : copy("senderName");
    item["customerId"] = copy("senderId");
    item["customerCode"] = "";
  }
}

Manifest decode_manifest(const json::Json& value) {
  const json::StrictObject object(
      value, "Manifest",
      {"format", "formatVersion", "packageId", "teamId", "packageCreatedAtMs", "packageCreatorWorkstationId",
       "packageCreatorWorkstationName", "dateFromMs", "dateToMs", "scope", "itemCount"});
  using Bound = std::optional<std::int64_t>;
  Manifest manifest;
  manifest.format = object.required<std::string>("format");
  manifest.format_version = object.required<std::int64_t>("formatVersion");
  manifest.package_id = object.required<std::string>("packageId");
  manifest.team_id = object.required<std::string>("teamId");
  manifest.package_created_at_ms = object.required<std::int64_t>("packageCreatedAtMs");
  manifest.package_creator_workstation_id = object.required<std::string>("packageCreatorWorkstationId");
  manifest.package_creator_workstation_name = object.required<std::string>("packageCreatorWorkstationName");
  // The two date bounds are the only manifest keys that may be absent; each then reads as an open
  // side of the time window.
  manifest.date_from_ms = object.or_default<Bound>("dateFromMs", std::nullopt);
  manifest.date_to_ms = object.or_default<Bound>("dateToMs", std::nullopt);
  manifest.scope = object.required<std::string>("scope");
  manifest.item_count = object.required<std::uint64_t>("itemCount");
  return manifest;
}

// Every decoding failure, from an unknown key to a wrong type in the manifest or an item, becomes
// the same message, so the failing key is not reported.
Package decode_package(const json::Json& top) {
  try {
    const json::StrictObject object(top, "Package", {"manifest", "items"});
    return {decode_manifest(object.required<json::Json>("manifest")),
            object.required<std::vector<BusinessItem>>("items")};
  } catch (const json::DecodeError&) {
    throw CommandError(kNotAllowed);
  }
}

// The declared count must equal the number of items present, so a list that was cut short or
// extended is refused. Zero items with a count of zero pass.
bool valid_manifest(const Manifest& manifest, std::size_t item_count) {
  const auto id_length_ok = [](const std::string& text) { return !text.empty() && text.size() <= kMaxIdBytes; };
  return manifest.format == "velto-data" && (manifest.format_version == 1 || manifest.format_version == 2) &&
         manifest.item_count <= kMaxPackageItems && manifest.item_count == item_count &&
         id_length_ok(manifest.package_id) && id_length_ok(manifest.team_id) &&
         !manifest.package_creator_workstation_id.empty() && manifest.package_created_at_ms > 0 &&
         (manifest.scope == "local-only" || manifest.scope == "known-summary");
}

// An absent price is accepted and is not the same as 0, which is also valid.
bool price_ok(const std::optional<std::int64_t>& cents) { return !cents || (*cents >= 0 && *cents <= kMaxPriceCents); }

bool valid_item(const BusinessItem& item) {
  const bool origin_ok = !item.origin_team_id.empty() && !item.origin_workstation_id.empty() &&
                         !item.origin_export_event_id.empty() && item.origin_order_index >= 0 &&
                         item.origin_created_at_ms > 0 && item.quantity >= 1 && item.quantity <= kMaxQuantity;
  if (!origin_ok) return false;
  // The id is recomputed from the four origin fields, so changing any of them without the id makes
  // the item invalid. Both forms are accepted, because items keep the id of their first export
  // when forwarded.
  const bool id_ok = item.global_item_id == item_id(item.origin_team_id, item.origin_workstation_id,
                                                    item.origin_export_event_id, item.origin_order_index) ||
                     item.global_item_id == legacy_item_id(item);
  return id_ok && price_ok(item.cost_price_cents) && price_ok(item.agent_price_cents) &&
         price_ok(item.retail_price_cents);
}

// Goes through an explicit list, so a text member added to BusinessItem is unlimited until it is
// listed here. Exactly 4000 bytes still fit.
bool texts_fit(const BusinessItem& item) {
  for (const std::string* text : {&item.global_item_id,
                                  &item.origin_team_id,
                                  &item.global_order_id,
                                  &item.origin_workstation_id,
                                  &item.origin_workstation_name,
                                  &item.origin_operator_id,
                                  &item.origin_operator_employee_no,
                                  &item.origin_operator_name,
                                  &item.origin_export_event_id,
                                  &item.customer_id,
                                  &item.customer_code,
                                  &item.customer_name,
                                  &item.sender_id,
                                  &item.sender_customer_alias,
                                  &item.sender_name,
                                  &item.sku_id,
                                  &item.sku_code,
                                  &item.product_short_name,
                                  &item.spec_name,
                                  &item.match_status})
    if (text->size() > kMaxItemTextBytes) return false;
  return true;
}

}  // namespace

Package read_package(std::string_view bytes) {
  // Checked before parsing, since the parsed tree takes far more memory than the text.
  if (bytes.size() > kMaxPackageBytes) throw CommandError(kPackageTooLarge);
  json::Json top = parse_capped(bytes);
  if (top.is_object()) add_customer_snapshots(top);
  Package package = decode_package(top);
  validate(package);
  return package;
}

void validate(const Package& package) {
  if (!valid_manifest(package.manifest, package.items.size())) throw CommandError(kBadManifest);
  for (const auto& item : package.items) {
    if (!valid_item(item)) throw CommandError(kBadItem);
    if (!texts_fit(item)) throw CommandError(kTextTooLong);
  }
}

json::OrderedJson to_json(const Manifest& manifest) {
  // An open bound is written as null instead of being left out, so every manifest carries the same
  // keys.
  const auto bound = [](const std::optional<std::int64_t>& ms) {
    return ms ? json::OrderedJson(*ms) : json::OrderedJson(nullptr);
  };
  json::OrderedJson out;
  out["format"] = manifest.format;
  out["formatVersion"] = manifest.format_version;
  out["packageId"] = manifest.package_id;
  out["teamId"] = manifest.team_id;
  out["packageCreatedAtMs"] = manifest.package_created_at_ms;
  out["packageCreatorWorkstationId"] = manifest.package_creator_workstation_id;
  out["packageCreatorWorkstationName"] = manifest.package_creator_workstation_name;
  out["dateFromMs"] = bound(manifest.date_from_ms);
  out["dateToMs"] = bound(manifest.date_to_ms);
  out["scope"] = manifest.scope;
  out["itemCount"] = manifest.item_count;
  return out;
}

std::string write_package(const Package& package) {
  json::OrderedJson items = json::OrderedJson::array();
  for (const auto& item : package.items) items.push_back(to_json(item));
  json::OrderedJson top;
  top["manifest"] = to_json(package.manifest);
  top["items"] = std::move(items);
  try {
    // The dump throws on text that is not valid UTF-8, which is how such an item shows up here and
    // not earlier.
    return top.dump(2);
  } catch (const json::OrderedJson::exception&) {
    throw CommandError("数据编码失败");
  }
}

// FNV-1a in 32 bits over the UTF-16 units of the joined origin. The separator keeps "ab","c" apart
// from "a","bc". Hashing the UTF-8 bytes instead would change the id of any origin with non-ASCII
// text, and valid_item would then refuse old packages. Different origins can share a 32-bit hash,
// which is why KnownItems compares the origin behind a matching id.
std::string legacy_item_id(const BusinessItem& item) {
  const std::string joined = item.origin_team_id + '\x1f' + item.origin_workstation_id + '\x1f' +
                             item.origin_export_event_id + '\x1f' + std::to_string(item.origin_order_index);
  const auto units = icu::UnicodeString::fromUTF8(joined);
  std::uint32_t hash = 2'166'136'261u;
  for (int32_t i = 0; i < units.length(); ++i) {
    hash ^= units.charAt(i);
    // Unsigned multiplication wraps modulo 2^32, and the hash depends on that.
    hash *= 16'777'619u;
  }
  char text[16];
  // Zero-padded to eight digits, so a hash of 0x2a gives "ITEM-0000002a": 13 characters and the
  // terminator, within the 16-byte buffer.
  std::snprintf(text, sizeof text, "ITEM-%08x", static_cast<unsigned>(hash));
  return text;
}

}  // namespace parcelory::team_exchange
