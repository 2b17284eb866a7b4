/*
 * Turns a business item into JSON and back, and builds the text key it is known by. Writing and
 * reading are mirror images: to_json emits the keys one by one, and the decoder first hands the
 * same key names to StrictObject, then pulls each value out of it. The key is assembled separately
 * by item_id, which quotes its three texts through json_string_literal and appends the index as a
 * plain number. Nothing is shared between calls, so the functions depend only on their arguments.
 */
#include "team/business_item.h"

namespace parcelory::team_exchange {
namespace {

// Tests whether a price is present, not whether it is non-zero: 0 cents is written as 0, and only
// an absent price becomes null.
json::OrderedJson price_json(const std::optional<std::int64_t>& cents) {
  return cents ? json::OrderedJson(*cents) : json::OrderedJson(nullptr);
}

}  // namespace

json::OrderedJson to_json(const BusinessItem& item) {
  // An ordered object keeps its keys as inserted, so the order of these statements is the order of
  // the output. A new field needs a line here, an entry in the decoder's key list and a read in
  // the decoder.
  json::OrderedJson out;
  out["globalItemId"] = item.global_item_id;
  out["originTeamId"] = item.origin_team_id;
  out["globalOrderId"] = item.global_order_id;
  out["originWorkstationId"] = item.origin_workstation_id;
  out["originWorkstationName"] = item.origin_workstation_name;
  out["originOperatorId"] = item.origin_operator_id;
  out["originOperatorEmployeeNo"] = item.origin_operator_employee_no;
  out["originOperatorName"] = item.origin_operator_name;
  out["originExportEventId"] = item.origin_export_event_id;
  out["originOrderIndex"] = item.origin_order_index;
  out["originCreatedAtMs"] = item.origin_created_at_ms;
  out["customerId"] = item.customer_id;
  out["customerCode"] = item.customer_code;
  out["customerName"] = item.customer_name;
  out["senderId"] = item.sender_id;
  out["senderCustomerAlias"] = item.sender_customer_alias;
  out["senderName"] = item.sender_name;
  out["skuId"] = item.sku_id;
  out["skuCode"] = item.sku_code;
  out["productShortName"] = item.product_short_name;
  out["specName"] = item.spec_name;
  out["quantity"] = item.quantity;
  out["costPriceCents"] = price_json(item.cost_price_cents);
  out["agentPriceCents"] = price_json(item.agent_price_cents);
  out["retailPriceCents"] = price_json(item.retail_price_cents);
  out["matchStatus"] = item.match_status;
  return out;
}

// Works byte by byte without decoding UTF-8, so a multi-byte character passes through the default
// branch unchanged. For example, the three bytes a, quote, b become six: an opening quote, a,
// backslash, quote, b and a closing quote.
std::string json_string_literal(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // The 2 covers the enclosing quotes; escapes make the text longer than this, and the string then
  // grows by itself.
  out.reserve(text.size() + 2);
  out += '"';
  for (const char c : text) {
    // The range test below needs the unsigned value: where char is signed, byte 0xE4 would be -28,
    // count as below 0x20 and be escaped by mistake.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

// The index is not quoted, so order 12 ends the text with ,12] and a negative index keeps its
// minus sign. Part order, the lack of spaces and the escaping all belong to the key: changing one
// of them would give existing lines new ids.
std::string item_id(std::string_view team_id, std::string_view workstation_id, std::string_view export_event_id,
                    std::int64_t order_index) {
  return "[" + json_string_literal(team_id) + "," + json_string_literal(workstation_id) + "," +
         json_string_literal(export_event_id) + "," + std::to_string(order_index) + "]";
}

}  // namespace parcelory::team_exchange

namespace parcelory::json {

team_exchange::BusinessItem Decoder<team_exchange::BusinessItem>::decode(const Json& value) {
  // Optional keys must be listed here as well, since this list decides what is refused, while the
  // required and or_default calls below decide what may be missing.
  const StrictObject object(value, "BusinessItem",
                            {"globalItemId",
                             "originTeamId",
                             "globalOrderId",
                             "originWorkstationId",
                             "originWorkstationName",
                             "originOperatorId",
                             "originOperatorEmployeeNo",
                             "originOperatorName",
                             "originExportEventId",
                             "originOrderIndex",
                             "originCreatedAtMs",
                             "customerId",
                             "customerCode",
                             "customerName",
                             "senderId",
                             "senderCustomerAlias",
                             "senderName",
                             "skuId",
                             "skuCode",
                             "productShortName",
                             "specName",
                             "quantity",
                             "costPriceCents",
                             "agentPriceCents",
                             "retailPriceCents",
                             "matchStatus"});
  using Price = std::optional<std::int64_t>;
  team_exchange::BusinessItem item;
  item.global_item_id = object.required<std::string>("globalItemId");
  item.origin_team_id = object.required<std::string>("originTeamId");
  // Left out and sent as an empty text end up the same in the record, and to_json then writes the
  // key with an empty text, so a decoded item need not give back the object it came from.
  item.global_order_id = object.or_default<std::string>("globalOrderId", "");
  item.origin_workstation_id = object.required<std::string>("originWorkstationId");
  item.origin_workstation_name = object.required<std::string>("originWorkstationName");
  item.origin_operator_id = object.required<std::string>("originOperatorId");
  item.origin_operator_employee_no = object.required<std::string>("originOperatorEmployeeNo");
  item.origin_operator_name = object.required<std::string>("originOperatorName");
  item.origin_export_event_id = object.required<std::string>("originExportEventId");
  item.origin_order_index = object.required<std::int64_t>("originOrderIndex");
  item.origin_created_at_ms = object.required<std::int64_t>("originCreatedAtMs");
  item.customer_id = object.or_default<std::string>("customerId", "");
  item.customer_code = object.or_default<std::string>("customerCode", "");
  item.customer_name = object.or_default<std::string>("customerName", "");
  item.sender_id = object.required<std::string>("senderId");
  item.sender_customer_alias = object.required<std::string>("senderCustomerAlias");
  item.sender_name = object.required<std::string>("senderName");
  item.sku_id = object.required<std::string>("skuId");
  item.sku_code = object.required<std::string>("skuCode");
  item.product_short_name = object.required<std::string>("productShortName");
  item.spec_name = object.required<std::string>("specName");
  item.quantity = object.required<std::int64_t>("quantity");
  // The value type is itself optional, which is how null is accepted as well as a missing key:
  // 1250 gives 1250, null or no key gives none, and 0 stays a price of 0.
  item.cost_price_cents = object.or_default<Price>("costPriceCents", std::nullopt);
  item.agent_price_cents = object.or_default<Price>("agentPriceCents", std::nullopt);
  item.retail_price_cents = object.or_default<Price>("retailPriceCents", std::nullopt);
  item.match_status = object.required<std::string>("matchStatus");
  return item;
}

}  // namespace parcelory::json
