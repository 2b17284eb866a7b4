/*
 * Pins down how a data package is read, validated and written, using the exact error text as the
 * measure. Most tests build one valid package as JSON, change one detail, turn it into text and
 * pass it to read_package; an empty string from the failure helpers means it was accepted. The
 * remaining tests work on decoded Package and BusinessItem values, for rules that are hard to
 * reach through text or that belong to validate, legacy_item_id and write_package. The round trip
 * also depends on a golden file under the tests directory. The tests share no mutable state, so
 * their order does not matter.
 */
#include "team/data_package.h"

#include "common/command_error.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

namespace parcelory::team_exchange {
namespace {

using json::Json;

// The index goes into both originOrderIndex and globalItemId, because an item is refused when its
// id does not agree with its origin fields. A test that changes an origin field and still wants a
// valid item must rebuild the id as well.
Json valid_item(std::int64_t index = 0) {
  return {{"globalItemId", item_id("t1", "w1", "e1", index)},
          {"originTeamId", "t1"},
          {"globalOrderId", "go-1"},
          {"originWorkstationId", "w1"},
          {"originWorkstationName", "前台"},
          {"originOperatorId", "op"},
          {"originOperatorEmployeeNo", "E1"},
          {"originOperatorName", "张三"},
          {"originExportEventId", "e1"},
          {"originOrderIndex", index},
          {"originCreatedAtMs", 1700000000000},
          {"customerId", "c1"},
          {"customerCode", "C001"},
          {"customerName", "客户甲"},
          {"senderId", "s1"},
          {"senderCustomerAlias", "甲"},
          {"senderName", "Shop A"},
          {"skuId", "sku-1"},
          {"skuCode", "A01"},
          {"productShortName", "苹果"},
          {"specName", "5斤"},
          {"quantity", 2},
          {"costPriceCents", 100},
          {"agentPriceCents", nullptr},
          {"retailPriceCents", 300},
          {"matchStatus", "matched"}};
}

// Items are numbered from 0, so their ids differ, and itemCount follows the same argument. With 0
// items the list is an empty array, which is still a valid package.
Json valid_package(int items = 1) {
  Json list = Json::array();
  for (int i = 0; i < items; ++i) list.push_back(valid_item(i));
  return {{"manifest",
           {{"format", "velto-data"},
            {"formatVersion", 2},
            {"packageId", "p1"},
            {"teamId", "t1"},
            {"packageCreatedAtMs", 1700000000001},
            {"packageCreatorWorkstationId", "w1"},
            {"packageCreatorWorkstationName", "前台"},
            {"dateFromMs", nullptr},
            {"dateToMs", nullptr},
            {"scope", "local-only"},
            {"itemCount", items}}},
          {"items", std::move(list)}};
}

// The reader's text for the input, or "" when it is read.
std::string failure_of_text(std::string_view bytes) {
  try {
    // The decoded package is dropped, since only acceptance matters here. Any exception other than
    // CommandError passes through and fails the calling test.
    read_package(bytes);
    return "";
  } catch (const CommandError& e) {
    return e.what();
  }
}

// Suits changes that a JSON value can hold. Broken syntax, stray bytes, repeated keys and padding
// exist only in the text, so those tests call failure_of_text directly.
std::string failure_of(const Json& package) { return failure_of_text(package.dump()); }

// Given for wrong shape: a missing or unknown key, or a value of the wrong type. Text that cannot
// be parsed gets a shorter message that is a prefix of this one, so comparisons must be of the
// whole string.
constexpr const char* kFormat = "数据包格式无效或包含非白名单字段";
// Given when the manifest decodes but a value breaks a rule, such as an itemCount that differs
// from the number of items.
constexpr const char* kManifest = "数据包清单无效";
constexpr const char* kItem = "业务 ID、来源、数量或金额校验失败";
constexpr const char* kLong = "业务字段过长";

using Change = std::function<void(Json&)>;

// Assignment through the key replaces an existing value or adds a new key, so one helper serves
// both wrong values and unknown keys. Key and value are captured by value because the change runs
// later, from the table.
Change on_item(std::string key, Json value) {
  return [key = std::move(key), value = std::move(value)](Json& p) { p["items"][0][key] = value; };
}
Change on_manifest(std::string key, Json value) {
  return [key = std::move(key), value = std::move(value)](Json& p) { p["manifest"][key] = value; };
}
Change without_item_key(std::string key) {
  return [key = std::move(key)](Json& p) { p["items"][0].erase(key); };
}

TEST(ReadPackage, AnswersEachDepartureWithItsText) {
  // Each of these characters takes 3 bytes in UTF-8, so 67 of them make 201 bytes. A limit of 200
  // counted in characters would let this text pass; the case shows that bytes are counted.
  std::string zh_201;
  for (int i = 0; i < 67; ++i) zh_201 += "团";
  // The same idea for the 4,000 byte limit on item text: 1,334 characters of 3 bytes make 4,002
  // bytes.
  std::string zh_4002;
  for (int i = 0; i < 1334; ++i) zh_4002 += "团";
  const struct {
    const char* label;
    Change change;
    // The full expected message, or an empty string when the changed package must still be read.
    std::string want;
  } cases[] = {
      {"valid package", [](Json&) {}, ""},
      {"empty package", [](Json& p) { p = valid_package(0); }, ""},
      {"top level array", [](Json& p) { p = Json::array(); }, kFormat},
      {"top level string", [](Json& p) { p = "x"; }, kFormat},
      {"top level number", [](Json& p) { p = 5; }, kFormat},
      {"top level true", [](Json& p) { p = true; }, kFormat},
      {"top level null", [](Json& p) { p = nullptr; }, kFormat},
      {"extra top-level key", [](Json& p) { p["extra"] = 1; }, kFormat},
      {"extra manifest key", on_manifest("extra", 1), kFormat},
      {"extra item key", on_item("extra", 1), kFormat},
      {"missing manifest", [](Json& p) { p.erase("manifest"); }, kFormat},
      {"missing items", [](Json& p) { p.erase("items"); }, kFormat},
      {"items not an array", [](Json& p) { p["items"] = Json::object(); }, kFormat},
      {"item not an object", [](Json& p) { p["items"][0] = 1; }, "数据包业务条目必须是对象"},
      {"quantity written as 2.0", on_item("quantity", 2.0), kFormat},
      {"missing required item key", without_item_key("senderName"), kFormat},
      {"null in a text key", on_item("skuId", nullptr), kFormat},
      {"manifest integer as text", on_manifest("packageCreatedAtMs", "1"), kFormat},
      {"negative itemCount", on_manifest("itemCount", -1), kFormat},
      {"date bound with a fraction", on_manifest("dateToMs", 1.5), kFormat},
      {"missing customerId in version 2", without_item_key("customerId"), "数据包缺少所属客户快照，请重新导出"},
      {"missing customerId wins over a bad manifest",
       [](Json& p) {
         // Two faults at once fix the order of the checks: the missing customer snapshot is
         // reported before the manifest's values are judged.
         p["items"][0].erase("customerId");
         p["manifest"]["format"] = "other";
       },
       "数据包缺少所属客户快照，请重新导出"},
      {"formatVersion text 1 is not version 1",
       [](Json& p) {
         // The text "1" does not count as version 1, so customerId is not filled in from the
         // sender, and the missing snapshot is what gets reported.
         p["manifest"]["formatVersion"] = "1";
         p["items"][0].erase("customerId");
       },
       "数据包缺少所属客户快照，请重新导出"},
      {"formatVersion 1.0 is not version 1",
       [](Json& p) {
         // 1.0 equals 1 as a number but stays a floating-point value when written and parsed
         // again, so the version 1 treatment must depend on the integer type too.
         p["manifest"]["formatVersion"] = 1.0;
         p["items"][0].erase("customerId");
       },
       "数据包缺少所属客户快照，请重新导出"},
      {"version 1 item with null customerId fails decoding",
       [](Json& p) {
         // The key is present, so the sender is not copied over it. Filling in depends on the key
         // being absent, not on its value being null.
         p["manifest"]["formatVersion"] = 1;
         p["items"][0]["customerId"] = nullptr;
       },
       kFormat},
      {"version 1 item without senderId copies a null and fails decoding",
       [](Json& p) {
         // With no customerId the sender's id is copied, but here there is none to copy. The
         // resulting null is refused as a wrong type.
         p["manifest"]["formatVersion"] = 1;
         p["items"][0].erase("customerId");
         p["items"][0].erase("senderId");
       },
       kFormat},
      {"customerCode and customerName may be missing",
       [](Json& p) {
         // These two keys are optional even in version 2, unlike customerId.
         p["items"][0].erase("customerCode");
         p["items"][0].erase("customerName");
       },
       ""},
      {"format name", on_manifest("format", "velto-config"), kManifest},
      {"formatVersion 3", on_manifest("formatVersion", 3), kManifest},
      {"itemCount 2 with one item", on_manifest("itemCount", 2), kManifest},
      {"empty packageId", on_manifest("packageId", ""), kManifest},
      {"packageId of 200 bytes", on_manifest("packageId", std::string(200, 'p')), ""},
      {"packageId of 201 bytes", on_manifest("packageId", zh_201), kManifest},
      {"teamId of 201 bytes", on_manifest("teamId", std::string(201, 't')), kManifest},
      {"empty creator workstation", on_manifest("packageCreatorWorkstationId", ""), kManifest},
      {"creation time 0", on_manifest("packageCreatedAtMs", 0), kManifest},
      {"scope with a capital L", on_manifest("scope", "Local-only"), kManifest},
      {"scope known-summary", on_manifest("scope", "known-summary"), ""},
      {"quantity 1", on_item("quantity", 1), ""},
      {"quantity 1,000,000", on_item("quantity", 1000000), ""},
      {"quantity 0", on_item("quantity", 0), kItem},
      {"quantity 1,000,001", on_item("quantity", 1000001), kItem},
      {"price 0", on_item("costPriceCents", 0), ""},
      {"price 1,000,000,000", on_item("agentPriceCents", 1000000000), ""},
      {"price missing", without_item_key("retailPriceCents"), ""},
      {"price -1", on_item("costPriceCents", -1), kItem},
      {"price 1,000,000,001", on_item("retailPriceCents", 1000000001), kItem},
      {"order index -1",
       [](Json& p) {
         // The id is rebuilt with -1 so that it still matches the origin, leaving the negative
         // index as the only fault. It is refused by validation, whereas a negative itemCount
         // already fails as a format error.
         p["items"][0]["originOrderIndex"] = -1;
         p["items"][0]["globalItemId"] = item_id("t1", "w1", "e1", -1);
       },
       kItem},
      {"created at 0", on_item("originCreatedAtMs", 0), kItem},
      {"empty origin team", on_item("originTeamId", ""), kItem},
      {"empty export event", on_item("originExportEventId", ""), kItem},
      {"id with spaces after the commas", on_item("globalItemId", R"(["t1", "w1", "e1", 0])"), kItem},
      {"id of another origin", on_item("globalItemId", item_id("t1", "w1", "e1", 9)), kItem},
      {"legacy id of another origin", on_item("globalItemId", "ITEM-c6109904"), kItem},
      {"item text of 4,000 bytes", on_item("specName", std::string(4000, 's')), ""},
      {"item text of 4,001 bytes", on_item("specName", std::string(4001, 's')), kLong},
      {"1,334 Chinese characters", on_item("senderName", zh_4002), kLong},
      {"origin changed under the same id", on_item("originTeamId", "t2"), kItem},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh package for each case keeps one change from leaking into the next.
    Json package = valid_package();
    c.change(package);
    EXPECT_EQ(failure_of(package), c.want);
  }
}

TEST(ReadPackage, ChecksWhatValidationDoesNotCompare) {
  // Another team's item under its own id, a repeated id and items outside the window all pass.
  Json package = valid_package(2);
  package["items"][0]["originTeamId"] = "t2";
  package["items"][0]["globalItemId"] = item_id("t2", "w1", "e1", 0);
  package["items"][1] = package["items"][0];
  package["manifest"]["dateToMs"] = 1;
  EXPECT_EQ(failure_of(package), "");
}

TEST(ReadPackage, RefusesTextThatIsNotJsonOrNestsTooDeep) {
  EXPECT_EQ(failure_of_text(std::string_view("")), "数据包格式无效");
  EXPECT_EQ(failure_of_text(std::string_view("{\"manifest\":")), "数据包格式无效");
  EXPECT_EQ(failure_of_text(std::string_view("\xff")), "数据包格式无效");
  // The outer object is one level and the arrays supply depth - 1 more. The unknown key "x" holds
  // them, so text within the depth limit parses and then fails on its keys; the two messages show
  // which step refused it.
  const auto nested = [](int depth) {
    std::string text = R"({"manifest":{},"items":[],"x":)";
    for (int i = 0; i < depth - 1; ++i) text += '[';
    for (int i = 0; i < depth - 1; ++i) text += ']';
    return text + "}";
  };
  EXPECT_EQ(failure_of_text(nested(kMaxPackageDepth)), kFormat);  // deep enough to parse, then refused by keys
  EXPECT_EQ(failure_of_text(nested(kMaxPackageDepth + 1)), "数据包格式无效");
  // Nesting far beyond the limit must end in the ordinary error, not in exhausted stack space.
  EXPECT_EQ(failure_of_text(nested(100000)), "数据包格式无效");
}

TEST(ReadPackage, TakesTheLaterOfARepeatedKey) {
  std::string text = valid_package().dump();
  // Position 1 is just after the opening brace, so the number 5 comes before the real list. If the
  // first value won, the package would be refused because items is not an array.
  text.insert(1, R"("items":5,)");
  EXPECT_EQ(failure_of_text(text), "");
}

TEST(ReadPackage, AllowsExactlySixtyFourMebibytes) {
  std::string text = valid_package().dump();
  // Padding brings the text to exactly the limit without changing its content, and the one further
  // space below takes it over. This shows the limit is inclusive.
  text.resize(kMaxPackageBytes, ' ');  // trailing white space is still one JSON text
  EXPECT_EQ(failure_of_text(text), "");
  text.push_back(' ');
  EXPECT_EQ(failure_of_text(text), "数据包超过 64MB，请缩小日期范围");
}

TEST(Validate, RefusesMoreThanOneHundredThousandItems) {
  // The large package is built in memory after reading one item, so the item limit is tested by
  // itself, without a huge text. item_count has to change together with the list, or the count
  // mismatch would give the same error text.
  Package package = read_package(valid_package().dump());
  package.items.resize(100001, package.items[0]);  // repeated ids pass validation
  package.manifest.item_count = 100001;
  try {
    validate(package);
    // A non-fatal failure, so the accepted size of 100,000 is still checked afterwards.
    ADD_FAILURE() << "100,001 items were accepted";
  } catch (const CommandError& e) {
    EXPECT_STREQ(e.what(), kManifest);
  }
  package.items.pop_back();
  package.manifest.item_count = 100000;
  EXPECT_NO_THROW(validate(package));
}

TEST(ReadPackage, GivesVersionOneItemsTheirSenderAsCustomer) {
  const struct {
    const char* label;
    Json alias;
    std::string want_name;
  } cases[] = {
      {"empty alias: the sender's name", "", "Shop A"},
      {"alias given: the alias", "A1", "A1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Json package = valid_package();
    package["manifest"]["formatVersion"] = 1;
    auto& item = package["items"][0];
    // The absent key is what makes the reader build the customer from the sender.
    item.erase("customerId");
    // An old code left in the item must not survive: it would belong to a different customer than
    // the copied sender, so the result is expected to be empty.
    item["customerCode"] = "stale";
    item["senderCustomerAlias"] = c.alias;
    const auto read = read_package(package.dump());
    EXPECT_EQ(read.items[0].customer_id, "s1");
    EXPECT_EQ(read.items[0].customer_code, "");
    EXPECT_EQ(read.items[0].customer_name, c.want_name);
  }
  // An item that has customerId keeps its snapshot as given.
  Json kept = valid_package();
  // customerId is still present here, so version 1 alone does not trigger the copy and C001 stays.
  kept["manifest"]["formatVersion"] = 1;
  EXPECT_EQ(read_package(kept.dump()).items[0].customer_code, "C001");
}

TEST(LegacyItemId, HashesUtf16CodeUnits) {
  // Sets just the four origin fields and leaves the others at their defaults.
  const auto with_origin = [](std::string team, std::string workstation, std::string event, std::int64_t index) {
    BusinessItem item;
    item.origin_team_id = std::move(team);
    item.origin_workstation_id = std::move(workstation);
    item.origin_export_event_id = std::move(event);
    item.origin_order_index = index;
    return item;
  };
  EXPECT_EQ(legacy_item_id(with_origin("a", "b", "c", 0)), "ITEM-c6109904");
  // ASCII has the same values in bytes and in UTF-16 units, so the first case cannot tell the two
  // apart. The Chinese team name is two UTF-16 units but six UTF-8 bytes, so hashing bytes would
  // show up here.
  EXPECT_EQ(legacy_item_id(with_origin("团队", "w1", "e1", 12)), "ITEM-fdabc9f0");

  // Accepted as an item's id in lower case only.
  Json package = valid_package();
  auto& item = package["items"][0];
  item["originTeamId"] = "a";
  item["originWorkstationId"] = "b";
  item["originExportEventId"] = "c";
  item["globalItemId"] = "ITEM-c6109904";
  EXPECT_EQ(failure_of(package), "");
  item["globalItemId"] = "ITEM-C6109904";
  EXPECT_EQ(failure_of(package), kItem);
}

std::string read_fixture(const char* name) {
  // Binary mode prevents line ending translation, which would spoil the byte comparison. A file
  // that cannot be opened yields an empty string, so the caller has to check for that.
  std::ifstream in(std::string(PARCELORY_TESTS_DIR) + "/fixtures/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(WritePackage, RoundTripsTheGoldenPackageByteForByte) {
  const std::string golden = read_fixture("team_data_package_golden.velto-data");
  ASSERT_FALSE(golden.empty());
  const Package package = read_package(golden);
  // Fatal on a mismatch, because the lines below index into the list.
  ASSERT_EQ(package.items.size(), 3u);
  // A price of 0 and an absent price are different values, and both must survive reading and
  // writing.
  EXPECT_EQ(package.items[1].agent_price_cents, 0);
  EXPECT_EQ(package.items[1].cost_price_cents, std::nullopt);
  EXPECT_EQ(package.items[2].global_item_id, legacy_item_id(package.items[2]));
  EXPECT_EQ(write_package(package), golden);
}

TEST(WritePackage, WritesAnEmptyItemListAsTwoBrackets) {
  const std::string text = write_package(read_package(valid_package(0).dump()));
  // Also fixes the layout: items is the last key, and an empty list stays on one line. The check
  // after it excludes a trailing newline.
  EXPECT_NE(text.find("\"items\": []\n}"), std::string::npos) << text;
  EXPECT_EQ(text.back(), '}');
}

TEST(WritePackage, RefusesTextThatIsNotUtf8) {
  // The bad byte is put in after reading, since the reader would not accept it in the text. 0xff
  // can never occur in valid UTF-8, so the writer must report an encoding failure as a
  // CommandError.
  Package package = read_package(valid_package().dump());
  package.items[0].spec_name = "\xff";
  try {
    write_package(package);
    FAIL();
  } catch (const CommandError& e) {
    EXPECT_STREQ(e.what(), "数据编码失败");
  }
}

}  // namespace
}  // namespace parcelory::team_exchange
