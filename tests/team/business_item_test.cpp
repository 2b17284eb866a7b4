/*
 * Pins down the exact text of item ids and of the item's JSON record, and what decoding accepts.
 * The id tests compare bytes, because the id is a JSON array written as a string and any change in
 * escaping would give the same item another id. The record tests start from one complete sample,
 * write it, read it back, then remove or replace single keys to show which may be missing and how
 * a refusal is worded.
 */
#include "team/business_item.h"

#include <gtest/gtest.h>

namespace parcelory::team_exchange {
namespace {

// Covers each kind of escaping and both ends of the 64-bit index range. The inputs with control
// bytes pass an explicit length, since a string built from a plain literal would stop at the NUL
// in a\0b.
TEST(ItemId, WritesTheCompactArrayWithMinimalEscaping) {
  const struct {
    const char* label;
    std::string team;
    std::string workstation;
    std::string event;
    std::int64_t index;
    std::string want;
  } cases[] = {
      {"plain", "a", "b", "c", 0, R"(["a","b","c",0])"},
      {"quote and reverse solidus", "t\"1", "w\\2", "e", 7, R"(["t\"1","w\\2","e",7])"},
      {"short escapes", "\b\t\n\f\r", "w", "e", 1, R"(["\b\t\n\f\r","w","e",1])"},
      {"other control characters in lower-case hex", std::string("\x01\x1f", 2), "w", "e", 1,
       R"(["\u0001\u001f","w","e",1])"},
      {"NUL", std::string("a\0b", 3), "w", "e", 1, R"(["a\u0000b","w","e",1])"},
      {"DEL, slash and non-ASCII stay as they are", "\x7f/团队", "电脑😀", "e", 1, "[\"\x7f/团队\",\"电脑😀\",\"e\",1]"},
      {"empty texts", "", "", "", 12, R"(["","","",12])"},
      {"negative index", "a", "b", "c", -1, R"(["a","b","c",-1])"},
      {"largest index", "a", "b", "c", INT64_MAX, R"(["a","b","c",9223372036854775807])"},
      {"smallest index", "a", "b", "c", INT64_MIN, R"(["a","b","c",-9223372036854775808])"},
      {"bytes that are not UTF-8 are copied", "\xff\xfe", "w", "e", 0, "[\"\xff\xfe\",\"w\",\"e\",0]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(item_id(c.team, c.workstation, c.event, c.index), c.want);
  }
}

TEST(ItemId, ParsesBackIntoItsFourParts) {
  const std::string team = "a\",\"b";  // would collide with a naive join of ("a", "b", ...)
  const auto parsed = json::Json::parse(item_id(team, "w\x01", "e", 5));
  EXPECT_EQ(parsed, json::Json::array({team, "w\x01", "e", 5}));
  // Without escaping, both calls would give ["a","b","w","e",5]: the quotes and comma inside one
  // text would look like a boundary between two. Escaping keeps the ids apart.
  EXPECT_NE(item_id(team, "w", "e", 5), item_id("a", "b\",\"w", "e", 5));
}

// The values are matched to fields by position, so a field added or moved in BusinessItem must be
// added or moved here too. The prices cover three cases: 100, absent and 0, so that a missing
// price and a price of zero are told apart.
BusinessItem sample_item() {
  return {"[\"t\",\"w\",\"e\",0]",
          "t",
          "go-1",
          "w",
          "前台",
          "op",
          "E1",
          "张三",
          "e",
          0,
          1700000000000,
          "c1",
          "C001",
          "客户甲",
          "s1",
          "甲",
          "寄件人",
          "sku-1",
          "SKU001",
          "苹果",
          "5斤装",
          2,
          100,
          std::nullopt,
          0,
          "matched"};
}

TEST(BusinessItemJson, WritesTheTwentySixKeysInFieldOrderAndReadsThemBack) {
  const BusinessItem item = sample_item();
  const auto written = to_json(item);
  // Comparing the dumped text, not parsed values, is what checks the key order; it also shows the
  // absent price written as null and the zero price as 0.
  EXPECT_EQ(written.dump(),
            R"({"globalItemId":"[\"t\",\"w\",\"e\",0]","originTeamId":"t","globalOrderId":"go-1",)"
            R"("originWorkstationId":"w","originWorkstationName":"前台","originOperatorId":"op",)"
            R"("originOperatorEmployeeNo":"E1","originOperatorName":"张三","originExportEventId":"e",)"
            R"("originOrderIndex":0,"originCreatedAtMs":1700000000000,"customerId":"c1","customerCode":"C001",)"
            R"("customerName":"客户甲","senderId":"s1","senderCustomerAlias":"甲","senderName":"寄件人",)"
            R"("skuId":"sku-1","skuCode":"SKU001","productShortName":"苹果","specName":"5斤装","quantity":2,)"
            R"("costPriceCents":100,"agentPriceCents":null,"retailPriceCents":0,"matchStatus":"matched"})");
  EXPECT_EQ(json::decode<BusinessItem>(json::Json(written)), item);
}

TEST(BusinessItemJson, DefaultsOnlyTheKeysThatMayBeLeftOut) {
  const auto base = json::Json(to_json(sample_item()));
  // Works on a copy of the complete record, so each call removes keys from the full set.
  const auto decoded_without = [&](std::initializer_list<const char*> keys) {
    auto value = base;
    for (const char* key : keys) value.erase(key);
    return json::decode<BusinessItem>(value);
  };
  // Left-out texts become empty and left-out prices become nullopt. The sample holds 100 and 0 for
  // these two prices, so nullopt can only come from the missing keys.
  const auto item = decoded_without(
      {"globalOrderId", "customerId", "customerCode", "customerName", "costPriceCents", "retailPriceCents"});
  EXPECT_EQ(item.global_order_id, "");
  EXPECT_EQ(item.customer_id, "");
  EXPECT_EQ(item.customer_code, "");
  EXPECT_EQ(item.customer_name, "");
  EXPECT_EQ(item.cost_price_cents, std::nullopt);
  EXPECT_EQ(item.retail_price_cents, std::nullopt);
  EXPECT_EQ(item.sender_id, "s1");
}

// A key that may be left out may still refuse null, as customerId does. Numbers must be integers
// within the signed 64-bit range: 2.0 is refused although it is whole, and so is UINT64_MAX.
TEST(BusinessItemJson, RefusesWhatTheRecordDoesNotAllow) {
  const auto base = json::Json(to_json(sample_item()));
  const struct {
    const char* label;
    const char* key;
    json::Json value;  // null with erase = true removes the key
    bool erase;
    std::string want;
  } cases[] = {
      {"an unknown key", "extra", 1, false, "unknown field `extra`"},
      {"a required key left out", "senderId", nullptr, true, "missing field `senderId`"},
      {"skuId left out", "skuId", nullptr, true, "missing field `skuId`"},
      {"null in a text that may be left out", "customerId", nullptr, false, "invalid type: null, expected a string"},
      {"a whole number written with a fraction", "quantity", 2.0, false,
       "invalid type: floating point `2.0`, expected i64"},
      {"an index beyond 64 bits", "originOrderIndex", json::Json(UINT64_MAX), false,
       "invalid value: integer `18446744073709551615`, expected i64"},
      {"a price as text", "agentPriceCents", "100", false, "invalid type: string \"100\", expected i64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto value = base;
    if (c.erase)
      value.erase(c.key);
    else
      value[c.key] = c.value;
    try {
      json::decode<BusinessItem>(value);
      // Reached only when decoding succeeds; without it, a record wrongly accepted would let the
      // case pass.
      ADD_FAILURE() << "decoded";
    } catch (const json::DecodeError& e) {
      // Only the beginning is compared, so whatever the message adds after the wanted text is not
      // checked.
      EXPECT_EQ(std::string(e.what()).substr(0, c.want.size()), c.want);
    }
  }
}

}  // namespace
}  // namespace parcelory::team_exchange
