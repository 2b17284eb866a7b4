#pragma once

// A business item: one exported order line as the export froze it (customer snapshot, sender,
// SKU, quantity, prices) together with where it came from (team, workstation, operator, export
// event and the line's position in it). Finance and team exchange know every line under one key,
// its global item id, which must come out byte for byte the same on every workstation of a team,
// so it is written by hand here and never by a general JSON writer:
//
//     item_id("a", "b", "c", 0)  ->  ["a","b","c",0]
//
// The JSON object form has 26 camelCase keys; the writer puts them in field order and the reader
// refuses any key the record does not have.

#include "common/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace parcelory::team_exchange {

struct BusinessItem {
  std::string global_item_id;
  std::string origin_team_id;
  std::string global_order_id;  // "" when the line came without one
  std::string origin_workstation_id;
  std::string origin_workstation_name;
  std::string origin_operator_id;
  std::string origin_operator_employee_no;
  std::string origin_operator_name;
  std::string origin_export_event_id;
  std::int64_t origin_order_index = 0;
  std::int64_t origin_created_at_ms = 0;
  std::string customer_id;
  std::string customer_code;
  std::string customer_name;
  std::string sender_id;
  std::string sender_customer_alias;
  std::string sender_name;
  std::string sku_id;  // "" when the line matched no SKU
  std::string sku_code;
  std::string product_short_name;
  std::string spec_name;
  std::int64_t quantity = 1;
  std::optional<std::int64_t> cost_price_cents;  // cents; none = no price
  std::optional<std::int64_t> agent_price_cents;
  std::optional<std::int64_t> retail_price_cents;
  std::string match_status;

  bool operator==(const BusinessItem&) const = default;
};

// The 26 keys in field order; a missing price is written as null.
json::OrderedJson to_json(const BusinessItem& item);

// `text` as a compact JSON string literal, quotes included: only '"', '\\' and characters below
// U+0020 are escaped (\b \t \n \f \r, the rest as \u00xx in lower case); every other byte is
// copied as it is. Never fails, whatever the bytes.
std::string json_string_literal(std::string_view text);

// The global item id: the compact JSON array [team, workstation, export event, order index].
// Different quadruples never give the same text, since it parses back into its four parts.
std::string item_id(std::string_view team_id, std::string_view workstation_id, std::string_view export_event_id,
                    std::int64_t order_index);

}  // namespace parcelory::team_exchange

namespace parcelory::json {

// Strict: the keys globalOrderId, customerId, customerCode and customerName may be left out (then
// empty), the three prices may be left out or null; every other key is required; any other key is
// refused.
template <>
struct Decoder<team_exchange::BusinessItem> {
  static team_exchange::BusinessItem decode(const Json& value);
};

}  // namespace parcelory::json
