/*
 * Writes warehouse SKU records as JSON, reads them and their partial edits back, and lays an edit
 * over a stored record. Both decoders wrap the incoming value in a RecordMembers, which settles
 * the overall shape first and then serves members by name, whether the value is an object or an
 * array. The decoders ask for one member after another, so the first bad one decides the error. A
 * patch keeps "not given" apart from a given value, and apply_patch relies on that to leave stored
 * members alone.
 */
#include "warehouse/sku_record.h"

#include <algorithm>
#include <initializer_list>

namespace parcelory::warehouse {
namespace {

// None is written as an explicit null and not left out, while 0 stays the number 0.
json::OrderedJson optional_json(const std::optional<std::int64_t>& value) {
  return value ? json::OrderedJson(*value) : json::OrderedJson(nullptr);
}

}  // namespace

std::string default_weight_unit() { return "克"; }

json::OrderedJson to_json(const WarehouseSkuInput& sku) {
  // Must start as an object: a default OrderedJson is null, so an SKU without custom fields would
  // be written as null, which decode_custom_fields refuses on reading back.
  json::OrderedJson fields = json::OrderedJson::object();
  for (const auto& [name, text] : sku.custom_fields) fields[name] = text;
  json::OrderedJson out;
  out["id"] = sku.id;
  out["skuCode"] = sku.sku_code;
  out["productShortName"] = sku.product_short_name;
  out["imageData"] = sku.image_data ? json::OrderedJson(*sku.image_data) : json::OrderedJson(nullptr);
  out["specName"] = sku.spec_name;
  out["weightGrams"] = sku.weight_grams;
  out["weightUnit"] = sku.weight_unit;
  out["defaultCourier"] = sku.default_courier;
  out["customFields"] = std::move(fields);
  out["costPriceCents"] = optional_json(sku.cost_price_cents);
  out["defaultAgentPriceCents"] = optional_json(sku.default_agent_price_cents);
  out["retailPriceCents"] = optional_json(sku.retail_price_cents);
  out["stockQuantity"] = sku.stock_quantity;
  out["lowStockThreshold"] = sku.low_stock_threshold;
  out["enabled"] = sku.enabled;
  out["createdAtMs"] = sku.created_at_ms;
  out["updatedAtMs"] = sku.updated_at_ms;
  return out;
}

// Checks nothing itself: the result may hold a blank code or a negative price until
// save_sku_connection has checked the merged record.
void apply_patch(WarehouseSkuInput& stored, const WarehouseSkuPatch& patch) {
  if (patch.sku_code) stored.sku_code = *patch.sku_code;
  if (patch.product_short_name) stored.product_short_name = *patch.product_short_name;
  if (patch.spec_name) stored.spec_name = *patch.spec_name;
  if (patch.weight_grams) stored.weight_grams = *patch.weight_grams;
  if (patch.weight_unit) stored.weight_unit = *patch.weight_unit;
  if (patch.default_courier) stored.default_courier = *patch.default_courier;
  if (patch.enabled) stored.enabled = *patch.enabled;
  if (patch.stock_quantity) stored.stock_quantity = *patch.stock_quantity;
  if (patch.low_stock_threshold) stored.low_stock_threshold = *patch.low_stock_threshold;
  // A picture can be replaced here but not taken away, since none means "leave it" and
  // `clear_prices` reaches prices only.
  if (patch.image_data) stored.image_data = *patch.image_data;
  if (patch.cost_price_cents) stored.cost_price_cents = *patch.cost_price_cents;
  if (patch.default_agent_price_cents) stored.default_agent_price_cents = *patch.default_agent_price_cents;
  if (patch.retail_price_cents) stored.retail_price_cents = *patch.retail_price_cents;
  // Has to follow the assignments above: a patch with a cost price of 500 and "costPriceCents" in
  // `clear_prices` first stores 500, then ends with no price. A name listed twice does no harm.
  for (const auto& name : patch.clear_prices) {
    if (name == "costPriceCents") stored.cost_price_cents.reset();
    if (name == "defaultAgentPriceCents") stored.default_agent_price_cents.reset();
    if (name == "retailPriceCents") stored.retail_price_cents.reset();
  }
}

}  // namespace parcelory::warehouse

namespace parcelory::json {
namespace {

// The members of a record given either as an object (unknown names refused) or as an array of
// values in declaration order. `required_length` counts the members up to the last required one:
// a shorter array cannot hold them all.
class RecordMembers {
 public:
  // `value_` is a reference, so the JSON value must outlive this object. The names are copied into
  // a vector because the array behind an initializer_list ends with the constructor call; the
  // views themselves point at string literals.
  RecordMembers(const Json& value, std::string_view struct_name, std::initializer_list<std::string_view> fields,
                std::size_t required_length)
      : value_(value), fields_(fields) {
    if (value.is_array()) {
      const auto length = std::to_string(value.size());
      // The full SKU passes 17 for its 17 names, so an array of 16 fails here. The patch passes 1
      // for its 15 names, so 1 to 15 values are accepted.
      if (value.size() < required_length)
        throw DecodeError("invalid length " + length + ", expected struct " + std::string(struct_name) + " with " +
                          std::to_string(fields.size()) + " elements");
      if (value.size() > fields.size())
        throw DecodeError("invalid length " + length + ", expected fewer elements in array");
      return;
    }
    // Refuses what is neither object nor array, and unknown names, with the usual texts.
    StrictObject check(value, struct_name, fields);
  }

  // The member's value, or nullptr when it was left out.
  const Json* find(std::string_view name) const {
    // A member given as null yields a pointer to that null, not nullptr; the decoder of the
    // member's type then decides whether null is allowed.
    if (value_.is_object()) {
      const auto it = value_.find(name);
      return it == value_.end() ? nullptr : &*it;
    }
    // The position in `fields_` is the position in the array. For a patch array of two values,
    // "specName" has index 3 and counts as left out. An unlisted name gets the index
    // fields_.size(), which the constructor's length check keeps outside the array, so it is left
    // out too.
    const auto index = static_cast<std::size_t>(std::find(fields_.begin(), fields_.end(), name) - fields_.begin());
    return index < value_.size() ? &value_[index] : nullptr;
  }

  // Only absence is reported as a missing field; a null goes on to the decoder of T.
  template <class T>
  T required(std::string_view name) const {
    const Json* member = find(name);
    if (!member) throw DecodeError("missing field `" + std::string(name) + "`");
    return Decoder<T>::decode(*member);
  }

  // Absent: the fallback. Present: decoded as T, so null fails unless T is an optional.
  template <class T>
  T or_default(std::string_view name, T fallback) const {
    const Json* member = find(name);
    return member ? Decoder<T>::decode(*member) : fallback;
  }

  // Absent and null both mean "not given".
  template <class T>
  std::optional<T> optional(std::string_view name) const {
    return or_default<std::optional<T>>(name, std::nullopt);
  }

 private:
  const Json& value_;
  std::vector<std::string_view> fields_;
};

// The field names are free, so unlike the record itself nothing is refused for its name. Null is
// not a map and fails, while leaving the member out is fine because the caller then never gets
// here.
std::map<std::string, std::string> decode_custom_fields(const Json& value) {
  if (!value.is_object()) throw_invalid_type(value, "a map");
  std::map<std::string, std::string> fields;
  for (const auto& [name, text] : value.items()) fields[name] = decode<std::string>(text);
  return fields;
}

}  // namespace

// The order of the names below is the format of the array form, so a new member changes what each
// later position means. The required length is 17 because the last member, "updatedAtMs", is
// required; the defaults further up therefore only help when the value is an object.
warehouse::WarehouseSkuInput Decoder<warehouse::WarehouseSkuInput>::decode(const Json& value) {
  const RecordMembers members(
      value, "WarehouseSkuInput",
      {"id", "skuCode", "productShortName", "imageData", "specName", "weightGrams", "weightUnit", "defaultCourier",
       "customFields", "costPriceCents", "defaultAgentPriceCents", "retailPriceCents", "stockQuantity",
       "lowStockThreshold", "enabled", "createdAtMs", "updatedAtMs"},
      17);
  warehouse::WarehouseSkuInput sku;
  sku.id = members.required<std::string>("id");
  sku.sku_code = members.required<std::string>("skuCode");
  sku.product_short_name = members.required<std::string>("productShortName");
  sku.image_data = members.optional<std::string>("imageData");
  sku.spec_name = members.required<std::string>("specName");
  sku.weight_grams = members.or_default<std::int64_t>("weightGrams", 0);
  sku.weight_unit = members.or_default<std::string>("weightUnit", warehouse::default_weight_unit());
  sku.default_courier = members.or_default<std::string>("defaultCourier", "");
  if (const Json* fields = members.find("customFields")) sku.custom_fields = decode_custom_fields(*fields);
  sku.cost_price_cents = members.optional<std::int64_t>("costPriceCents");
  sku.default_agent_price_cents = members.optional<std::int64_t>("defaultAgentPriceCents");
  sku.retail_price_cents = members.optional<std::int64_t>("retailPriceCents");
  sku.stock_quantity = members.or_default<std::int64_t>("stockQuantity", 0);
  sku.low_stock_threshold = members.or_default<std::int64_t>("lowStockThreshold", 0);
  sku.enabled = members.required<bool>("enabled");
  sku.created_at_ms = members.required<std::int64_t>("createdAtMs");
  sku.updated_at_ms = members.required<std::int64_t>("updatedAtMs");
  return sku;
}

// Every member but "id" and "clearPrices" is read as an optional, so null and absence both become
// "leave as stored". Custom fields and the two times are not among the names, so an object that
// carries them is refused instead of having them ignored.
warehouse::WarehouseSkuPatch Decoder<warehouse::WarehouseSkuPatch>::decode(const Json& value) {
  const RecordMembers members(value, "WarehouseSkuPatch",
                              {"id", "skuCode", "productShortName", "specName", "weightGrams", "weightUnit",
                               "defaultCourier", "enabled", "stockQuantity", "lowStockThreshold", "imageData",
                               "costPriceCents", "defaultAgentPriceCents", "retailPriceCents", "clearPrices"},
                              1);
  warehouse::WarehouseSkuPatch patch;
  patch.id = members.required<std::string>("id");
  patch.sku_code = members.optional<std::string>("skuCode");
  patch.product_short_name = members.optional<std::string>("productShortName");
  patch.spec_name = members.optional<std::string>("specName");
  patch.weight_grams = members.optional<std::int64_t>("weightGrams");
  patch.weight_unit = members.optional<std::string>("weightUnit");
  patch.default_courier = members.optional<std::string>("defaultCourier");
  patch.enabled = members.optional<bool>("enabled");
  patch.stock_quantity = members.optional<std::int64_t>("stockQuantity");
  patch.low_stock_threshold = members.optional<std::int64_t>("lowStockThreshold");
  patch.image_data = members.optional<std::string>("imageData");
  patch.cost_price_cents = members.optional<std::int64_t>("costPriceCents");
  patch.default_agent_price_cents = members.optional<std::int64_t>("defaultAgentPriceCents");
  patch.retail_price_cents = members.optional<std::int64_t>("retailPriceCents");
  // Not an optional: absence gives an empty list, but a null is decoded as a list and fails.
  patch.clear_prices = members.or_default<std::vector<std::string>>("clearPrices", {});
  return patch;
}

}  // namespace parcelory::json
