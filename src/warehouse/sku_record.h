#pragma once

// One warehouse SKU as it travels between the page, the back end and team configuration packages,
// and the partial record that edits of existing SKUs send.
//
// Both records are read strictly: exact member names, required members present, integers within
// 64 bits, no null where the member has no "not set". Either may also arrive as a JSON array of
// its member values in declaration order; members at the end that have a default may be left off.
// The writer always puts all 17 members of `WarehouseSkuInput` in declaration order, so a listing
// or a package reads back through the same reader.

#include "common/json.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parcelory::warehouse {

struct WeightUnit {
  std::string_view name;
  std::int64_t grams;
};

inline constexpr std::array<WeightUnit, 4> kWeightUnits = {{
    {"克", 1},
    {"斤", 500},
    {"千克", 1000},
    {"吨", 1000000},
}};

// In the order of every courier selection list.
inline constexpr std::array<std::string_view, 7> kCouriers = {"顺丰", "中通", "圆通", "申通", "极兔", "韵达", "邮政"};

// "克": the unit of an SKU that names none.
std::string default_weight_unit();

struct WarehouseSkuInput {
  std::string id;
  std::string sku_code;
  std::string product_short_name;
  std::optional<std::string> image_data;  // a data:image/ address; none = no picture
  std::string spec_name;
  std::int64_t weight_grams = 0;
  std::string weight_unit = default_weight_unit();
  std::string default_courier;                       // "" = none
  std::map<std::string, std::string> custom_fields;  // names in byte order
  std::optional<std::int64_t> cost_price_cents;      // cents; none = not set (0 is a price)
  std::optional<std::int64_t> default_agent_price_cents;
  std::optional<std::int64_t> retail_price_cents;
  std::int64_t stock_quantity = 0;
  std::int64_t low_stock_threshold = 0;
  bool enabled = true;
  std::int64_t created_at_ms = 0;
  std::int64_t updated_at_ms = 0;

  bool operator==(const WarehouseSkuInput&) const = default;
};

// Every member but `id` may be absent: absent (or null) leaves the stored value as it is.
struct WarehouseSkuPatch {
  std::string id;
  std::optional<std::string> sku_code;
  std::optional<std::string> product_short_name;
  std::optional<std::string> spec_name;
  std::optional<std::int64_t> weight_grams;
  std::optional<std::string> weight_unit;
  std::optional<std::string> default_courier;
  std::optional<bool> enabled;
  std::optional<std::int64_t> stock_quantity;  // an absolute level, not a change
  std::optional<std::int64_t> low_stock_threshold;
  std::optional<std::string> image_data;
  std::optional<std::int64_t> cost_price_cents;
  std::optional<std::int64_t> default_agent_price_cents;
  std::optional<std::int64_t> retail_price_cents;
  std::vector<std::string> clear_prices;  // price member names whose price becomes not set
};

// The 17 members in declaration order; prices and picture as null when not set, custom fields as
// an object (possibly empty) with its names in byte order.
json::OrderedJson to_json(const WarehouseSkuInput& sku);

// The patch laid over a stored SKU: given members replace, then `clear_prices` unsets the prices
// it names exactly (other names are ignored), so clearing wins over a price given alongside.
// Custom fields, id and both times stay as stored.
void apply_patch(WarehouseSkuInput& stored, const WarehouseSkuPatch& patch);

}  // namespace parcelory::warehouse

namespace parcelory::json {

template <>
struct Decoder<warehouse::WarehouseSkuInput> {
  static warehouse::WarehouseSkuInput decode(const Json& value);
};

template <>
struct Decoder<warehouse::WarehouseSkuPatch> {
  static warehouse::WarehouseSkuPatch decode(const Json& value);
};

}  // namespace parcelory::json
