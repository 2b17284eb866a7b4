/*
 * Checks how SKU records and SKU patches are read from JSON and written to it, down to the exact
 * error texts, and how a patch changes a record. minimal_sku() gives a valid object, with() and
 * without() derive faulty variants from it, and sku_error and patch_error turn the outcome into
 * text for the case tables. A full record is also written, read back and compared, both as an
 * object and as an array. No database is involved and the tests share no state.
 */
#include "warehouse/sku_record.h"

#include <gtest/gtest.h>

namespace parcelory::warehouse {
namespace {

using json::Json;

// Holds the seven members a record cannot do without and none of the optional ones.
Json minimal_sku() {
  return Json::parse(R"({"id":"s1","skuCode":"A-1","productShortName":"苹果","specName":"5斤装","enabled":true,
                         "createdAtMs":10,"updatedAtMs":20})");
}

// Gives a marker on success, so a table can expect acceptance and refusal in the same column. Only
// a DecodeError counts as refusal; other exceptions fail the test.
std::string sku_error(const Json& value) {
  try {
    json::decode<WarehouseSkuInput>(value);
  } catch (const json::DecodeError& e) {
    return e.what();
  }
  return "<accepted>";
}

std::string patch_error(const Json& value) {
  try {
    json::decode<WarehouseSkuPatch>(value);
  } catch (const json::DecodeError& e) {
    return e.what();
  }
  return "<accepted>";
}

// Takes the object by value and returns the changed copy, so calls can be nested. The key is added
// if absent and overwritten if present.
Json with(Json value, const std::string& key, Json member) {
  value[key] = std::move(member);
  return value;
}

Json without(Json value, const std::string& key) {
  value.erase(key);
  return value;
}

TEST(WarehouseSkuInputReader, RequiredMembersAloneTakeTheDefaults) {
  const auto sku = json::decode<WarehouseSkuInput>(minimal_sku());
  EXPECT_EQ(sku.id, "s1");
  EXPECT_EQ(sku.sku_code, "A-1");
  EXPECT_EQ(sku.weight_grams, 0);
  EXPECT_EQ(sku.weight_unit, "克");
  EXPECT_EQ(sku.default_courier, "");
  EXPECT_TRUE(sku.custom_fields.empty());
  // Each optional counts as true when it holds a value, even 0, so this fails if one of the three
  // prices is set.
  EXPECT_FALSE(sku.cost_price_cents || sku.default_agent_price_cents || sku.retail_price_cents);
  EXPECT_EQ(sku.stock_quantity, 0);
  EXPECT_EQ(sku.low_stock_threshold, 0);
  EXPECT_FALSE(sku.image_data);
  EXPECT_TRUE(sku.enabled);
  EXPECT_EQ(sku.created_at_ms, 10);
  EXPECT_EQ(sku.updated_at_ms, 20);
}

TEST(WarehouseSkuInputReader, RefusesWithTheReadersTexts) {
  // The error lists the members in declaration order, the same order in which they are written and
  // in which an array is read.
  const std::string all_members =
      "`id`, `skuCode`, `productShortName`, `imageData`, `specName`, `weightGrams`, `weightUnit`, `defaultCourier`, "
      "`customFields`, `costPriceCents`, `defaultAgentPriceCents`, `retailPriceCents`, `stockQuantity`, "
      "`lowStockThreshold`, `enabled`, `createdAtMs`, `updatedAtMs`";
  struct Case {
    const char* name;
    Json value;
    std::string want;
  };
  // Numbers are judged by how they are written: 1e3 is whole but still a floating point number.
  // 9223372036854775808 is one above the largest i64, so its value is refused and not its type.
  // The array of 18 nulls is refused for its length, although null would not do for an id.
  const Case cases[] = {
      {"no enabled", without(minimal_sku(), "enabled"), "missing field `enabled`"},
      {"no updatedAtMs", without(minimal_sku(), "updatedAtMs"), "missing field `updatedAtMs`"},
      {"null enabled", with(minimal_sku(), "enabled", nullptr), "invalid type: null, expected a boolean"},
      {"null weight", with(minimal_sku(), "weightGrams", nullptr), "invalid type: null, expected i64"},
      {"fractional weight", with(minimal_sku(), "weightGrams", 2.5),
       "invalid type: floating point `2.5`, expected i64"},
      {"exponent weight", with(minimal_sku(), "weightGrams", Json::parse("1e3")),
       "invalid type: floating point `1000.0`, expected i64"},
      {"weight as digits", with(minimal_sku(), "weightGrams", "2500"), "invalid type: string \"2500\", expected i64"},
      {"stock past i64", with(minimal_sku(), "stockQuantity", Json::parse("9223372036854775808")),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"snake case name", with(minimal_sku(), "sku_code", "A-1"),
       "unknown field `sku_code`, expected one of " + all_members},
      {"number in custom fields", with(minimal_sku(), "customFields", {{"产地", 5}}),
       "invalid type: integer `5`, expected a string"},
      {"custom fields as list", with(minimal_sku(), "customFields", Json::array()),
       "invalid type: sequence, expected a map"},
      {"code as number", with(minimal_sku(), "skuCode", 7), "invalid type: integer `7`, expected a string"},
      {"neither object nor array", "sku", "invalid type: string \"sku\", expected struct WarehouseSkuInput"},
      {"positional too short", Json::array({"s1", "A-1", "苹果", nullptr, "5斤装"}),
       "invalid length 5, expected struct WarehouseSkuInput with 17 elements"},
      {"positional too long", Json(std::vector<Json>(18, nullptr)),
       "invalid length 18, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sku_error(c.value), c.want);
  }
}

TEST(WarehouseSkuInputReader, AcceptsNullForNotSetAndStringCustomFields) {
  // Null stands for "not set" only in members that may be unset. For weightGrams or enabled it is
  // an error, as the table above shows.
  auto value = with(with(minimal_sku(), "imageData", nullptr), "costPriceCents", nullptr);
  value["customFields"] = {{"产地", "5"}};
  value["weightGrams"] = -5;  // range is the store's business
  const auto sku = json::decode<WarehouseSkuInput>(value);
  EXPECT_FALSE(sku.image_data);
  EXPECT_FALSE(sku.cost_price_cents);
  EXPECT_EQ(sku.custom_fields.at("产地"), "5");
  EXPECT_EQ(sku.weight_grams, -5);
  // A price that is not set is written as null, not left out.
  EXPECT_EQ(to_json(sku)["costPriceCents"], nullptr);
}

TEST(WarehouseSkuInputReader, DuplicateMembersOfPackageTextAreRefusedByTheParser) {
  try {
    // Most required members are missing as well, but the parser stops at the second id, before the
    // record reader sees anything.
    json::decode<WarehouseSkuInput>(json::parse(R"({"id":"a","id":"b"})", json::DuplicateKeys::Reject));
    FAIL() << "accepted";
  } catch (const json::DecodeError& e) {
    EXPECT_STREQ(e.what(), "duplicate field `id`");
  }
}

TEST(WarehouseSkuInputWriter, WritesAll17MembersInOrderAndReadsBackTheSame) {
  WarehouseSkuInput sku;
  sku.id = "s1";
  sku.sku_code = "A-1";
  sku.product_short_name = "苹果";
  sku.spec_name = "5斤装";
  sku.weight_grams = 2500;
  sku.weight_unit = "斤";
  sku.default_courier = "顺丰";
  // Entered out of order on purpose: the output has them sorted by bytes, Brand, 产地, 颜色.
  sku.custom_fields = {{"颜色", "红"}, {"Brand", "x"}, {"产地", "烟台"}};
  // A price of 0 must be written as 0, while the two prices left unset become null.
  sku.default_agent_price_cents = 0;
  sku.stock_quantity = 3;
  sku.enabled = false;
  sku.created_at_ms = 1;
  sku.updated_at_ms = 2;
  const auto written = to_json(sku);
  // Comparing text and not JSON values fixes the order of the members too.
  EXPECT_EQ(written.dump(),
            R"({"id":"s1","skuCode":"A-1","productShortName":"苹果","imageData":null,"specName":"5斤装",)"
            R"("weightGrams":2500,"weightUnit":"斤","defaultCourier":"顺丰","customFields":{"Brand":"x",)"
            R"("产地":"烟台","颜色":"红"},"costPriceCents":null,"defaultAgentPriceCents":0,"retailPriceCents":null,)"
            R"("stockQuantity":3,"lowStockThreshold":0,"enabled":false,"createdAtMs":1,"updatedAtMs":2})");
  EXPECT_EQ(json::decode<WarehouseSkuInput>(Json::parse(written.dump())), sku);

  // The same values as an array in declaration order.
  Json positional = Json::array();
  // Iterating over an object yields its values in written order, which must therefore match the
  // declaration. dump() and parse() turn each value into the Json type that the reader takes.
  for (const auto& member : written) positional.push_back(Json::parse(member.dump()));
  EXPECT_EQ(json::decode<WarehouseSkuInput>(positional), sku);
}

TEST(WarehouseSkuPatchReader, OnlyTheIdIsRequiredAndNullMeansUnchanged) {
  struct Case {
    const char* name;
    Json value;
    std::string want;
  };
  // Null leaves a member unchanged, but id and clearPrices do not accept it. An array may stop
  // after the id, since the rest is optional here; a full SKU record refuses a short array. Custom
  // fields are no member of a patch and count as an unknown name.
  const Case cases[] = {
      {"id alone", {{"id", "s1"}}, "<accepted>"},
      {"null price", {{"id", "s1"}, {"retailPriceCents", nullptr}}, "<accepted>"},
      {"no id", {{"skuCode", "x"}}, "missing field `id`"},
      {"null id", {{"id", nullptr}}, "invalid type: null, expected a string"},
      {"null clearPrices", {{"id", "s1"}, {"clearPrices", nullptr}}, "invalid type: null, expected a sequence"},
      {"custom fields",
       {{"id", "s1"}, {"customFields", Json::object()}},
       "unknown field `customFields`, expected one of `id`, `skuCode`, `productShortName`, `specName`, "
       "`weightGrams`, `weightUnit`, `defaultCourier`, `enabled`, `stockQuantity`, `lowStockThreshold`, "
       "`imageData`, `costPriceCents`, `defaultAgentPriceCents`, `retailPriceCents`, `clearPrices`"},
      {"positional id alone", Json::array({"s1"}), "<accepted>"},
      {"positional empty", Json::array(), "invalid length 0, expected struct WarehouseSkuPatch with 15 elements"},
      {"positional too long", Json(std::vector<Json>(16, nullptr)),
       "invalid length 16, expected fewer elements in array"},
      {"a number", 5, "invalid type: integer `5`, expected struct WarehouseSkuPatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(patch_error(c.value), c.want);
  }
}

TEST(WarehouseSkuPatch, GivenMembersReplaceThenClearPricesUnsets) {
  // The starting point of each case: retail 800, cost 300, stock 9.
  auto stored = json::decode<WarehouseSkuInput>(minimal_sku());
  stored.retail_price_cents = 800;
  stored.cost_price_cents = 300;
  stored.stock_quantity = 9;
  stored.custom_fields = {{"产地", "烟台"}};

  struct Case {
    const char* name;
    Json patch;
    std::optional<std::int64_t> retail;
    std::optional<std::int64_t> cost;
    std::int64_t stock;
  };
  // In the second case retail goes from 800 to 1000 and is then cleared, so it ends unset while
  // cost stays at 300. Names in clearPrices that are no price are passed over without an error. A
  // stock of 0 sets the level to 0; it is not a change by 0, which would leave 9.
  const Case cases[] = {
      {"null retail keeps it", {{"id", "s1"}, {"retailPriceCents", nullptr}}, 800, 300, 9},
      {"given and cleared ends not set",
       {{"id", "s1"}, {"retailPriceCents", 1000}, {"clearPrices", {"retailPriceCents"}}},
       std::nullopt,
       300,
       9},
      {"other names in clearPrices change nothing",
       {{"id", "s1"}, {"clearPrices", {"weightGrams", "cost"}}},
       800,
       300,
       9},
      {"stock 0 is an absolute level", {{"id", "s1"}, {"stockQuantity", 0}}, 800, 300, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so no case builds on the one before.
    auto sku = stored;
    apply_patch(sku, json::decode<WarehouseSkuPatch>(c.patch));
    EXPECT_EQ(sku.retail_price_cents, c.retail);
    EXPECT_EQ(sku.cost_price_cents, c.cost);
    EXPECT_EQ(sku.stock_quantity, c.stock);
    // A patch has no member for custom fields or times, so these three stay as stored. The new
    // update time reaches update_skus as a separate argument.
    EXPECT_EQ(sku.custom_fields, stored.custom_fields);
    EXPECT_EQ(sku.created_at_ms, stored.created_at_ms);
    EXPECT_EQ(sku.updated_at_ms, stored.updated_at_ms);
  }
}

TEST(WarehouseSkuPatch, CanReplaceButNotRemoveThePicture) {
  auto sku = json::decode<WarehouseSkuInput>(minimal_sku());
  sku.image_data = "data:image/png;base64,AA";
  // Null reads as "not given", so the stored picture stays.
  apply_patch(sku, json::decode<WarehouseSkuPatch>(Json{{"id", "s1"}, {"imageData", nullptr}}));
  EXPECT_EQ(sku.image_data, "data:image/png;base64,AA");
  apply_patch(sku, json::decode<WarehouseSkuPatch>(Json{{"id", "s1"}, {"imageData", "data:image/jpeg;base64,B"}}));
  EXPECT_EQ(sku.image_data, "data:image/jpeg;base64,B");
}

}  // namespace
}  // namespace parcelory::warehouse
