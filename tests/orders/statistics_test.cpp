/*
 * Checks the statistics, the filter options and the distinct column values computed over stored
 * orders. A test first writes rows through the fixture's helpers or plain SQL, then passes a JSON
 * filter through its decoder and compares the JSON that comes back. Values handed to order() are
 * SQL text, so strings carry their own single quotes. Where the expectations leave the order of
 * entries open, a test looks entries up or swaps them instead of relying on positions.
 */
#include "orders/statistics.h"

#include "orders/order_center_database.h"
#include "support/errors.h"

#include <gtest/gtest.h>

namespace parcelory::data_center {
namespace {

using json::Json;
using testing::error_of;

class StatisticsTest : public testing::OrderCenterDatabaseTest {
 protected:
  Json stats_of(const Json& filter) {
    auto connection = db();
    return stats(connection, json::decode<Filter>(filter));
  }
  Json distinct(const Json& filter, std::string_view column, std::string_view search = "") {
    auto connection = db();
    return distinct_values(connection, json::decode<Filter>(filter), column, search);
  }
};

TEST_F(StatisticsTest, SummarisesAndGroupsBySkuAndSpecName) {
  enabled_sku("k");
  // The quantities are the texts 1, 2.5 and x. The last is no number and adds nothing, so the
  // group counts 3 orders but 1 + 2.5 + 0 = 3.5 units.
  const std::map<std::string, std::string> red = {{"warehouse_sku_id", "'k'"},
                                                  {"warehouse_spec_snapshot", "'{\"specName\":\"红色 M\"}'"}};
  for (const auto& [id, quantity] : {std::pair{"r1", "'1'"}, {"r2", "'2.5'"}, {"r3", "'x'"}}) {
    auto columns = red;
    columns["quantity"] = quantity;
    order(id, columns);
  }
  // Neither snapshot gives a name, one being empty there and the other not JSON. The first order
  // falls back to original_spec, the second ends up with an empty name.
  order("blue", {{"original_spec", "'蓝'"}, {"warehouse_spec_snapshot", "'{\"specName\":\"\"}'"}});
  order("bare", {{"warehouse_spec_snapshot", "'not json'"}});

  // The paging asked for is not used: page 9 of 50 comes back as page 1 of size 1 without items.
  // hasMore is true for the 5 matches here and false for none below.
  const auto result = stats_of({{"page", 9}, {"pageSize", 50}});
  EXPECT_EQ(result["total"], 5);
  EXPECT_EQ(result["page"], 1);
  EXPECT_EQ(result["pageSize"], 1);
  EXPECT_EQ(result["hasMore"], true);
  EXPECT_EQ(result["items"], Json::array());
  ASSERT_EQ(result["groups"].size(), 3u);
  EXPECT_EQ(result["groups"][0], (Json{{"id", "k"}, {"name", "红色 M"}, {"count", 3}, {"units", 3.5}}));
  // Both remaining groups hold one order and may come in either order, so they are swapped into a
  // known one before comparing.
  Json rest = {result["groups"][1], result["groups"][2]};
  if (rest[0]["name"] != "蓝") std::swap(rest[0], rest[1]);
  EXPECT_EQ(rest, (Json{{{"id", ""}, {"name", "蓝"}, {"count", 1}, {"units", 1.0}},
                        {{"id", ""}, {"name", ""}, {"count", 1}, {"units", 1.0}}}));
  // The JSON comparison above treats 1 and 1.0 as equal, so the float type needs its own check.
  EXPECT_TRUE(result["groups"][1]["units"].is_number_float());

  const auto none = stats_of({{"customerId", "nobody"}});
  EXPECT_EQ(none["total"], 0);
  EXPECT_EQ(none["hasMore"], false);
  EXPECT_EQ(none["items"], Json::array());
  EXPECT_EQ(none["groups"], Json::array());
}

// One group per SKU and shown name, however the name is reached: snapshots written differently,
// an empty or unreadable snapshot whose order's own spec gives the same name.
TEST_F(StatisticsTest, OrdersReachingTheSameNameShareOneGroup) {
  enabled_sku("k");
  enabled_sku("k2");
  const std::pair<const char*, const char*> same_name[] = {
      {"'{\"specName\":\"红色 M\"}'", "''"},
      {"'{\"skuCode\":\"K1\",\"specName\":\"红色 M\"}'", "''"},
      {"'{\"specName\":\"\"}'", "'红色 M'"},
      {"'not json'", "'红色 M'"},
  };
  // All four rows lead to SKU k and the same name, by snapshot or by original_spec, so they merge
  // into count 4 and 4 times 2 = 8.0 units.
  int n = 0;
  for (const auto& [snapshot, spec] : same_name)
    order("o" + std::to_string(n++), {{"warehouse_sku_id", "'k'"},
                                      {"warehouse_spec_snapshot", snapshot},
                                      {"original_spec", spec},
                                      {"quantity", "'2'"}});
  order("other", {{"warehouse_sku_id", "'k2'"}, {"warehouse_spec_snapshot", "'{\"specName\":\"红色 M\"}'"}});

  const auto groups = stats_of(Json::object())["groups"];
  EXPECT_EQ(groups, (Json{{{"id", "k"}, {"name", "红色 M"}, {"count", 4}, {"units", 8.0}},
                          {{"id", "k2"}, {"name", "红色 M"}, {"count", 1}, {"units", 1.0}}}));
  EXPECT_EQ(stats_of({{"warehouseSkuId", "k2"}})["groups"].size(), 1u);
}

TEST_F(StatisticsTest, ListsTheFilterOptions) {
  auto connection = db();
  EXPECT_EQ(options(connection), (Json{{"operators", Json::array()},
                                       {"senders", Json::array()},
                                       {"customers", Json::array()},
                                       {"batches", Json::array()}}));
  // The display names come from inside the JSON columns: operatorName in origin_json and
  // senderName in record_json. The customer's name joins code and name.
  order("a", {{"operator", "'op'"},
              {"origin_json", "'{\"operatorName\":\"小王\"}'"},
              {"sender_id", "'s1'"},
              {"record_json", "'{\"senderName\":\"李四\"}'"},
              {"customer_id", "'c1'"},
              {"customer_code", "'A01'"},
              {"customer_name", "'东区'"}});
  // With no operator or sender set, this order adds an entry with an empty id to both lists, the
  // operator one under a fixed label. Its empty customer id adds no customer, although a name is
  // stored.
  order("b", {{"customer_id", "''"}, {"customer_name", "'散客'"}});
  const auto result = options(connection);
  const auto has = [](const Json& list, const Json& entry) {
    return std::find(list.begin(), list.end(), entry) != list.end();
  };
  EXPECT_EQ(result["operators"].size(), 2u);
  EXPECT_TRUE(has(result["operators"], {{"id", "op"}, {"name", "小王"}}));
  EXPECT_TRUE(has(result["operators"], {{"id", ""}, {"name", "历史未记录"}}));
  EXPECT_TRUE(has(result["senders"], {{"id", "s1"}, {"name", "李四"}}));
  EXPECT_TRUE(has(result["senders"], {{"id", ""}, {"name", ""}}));
  EXPECT_EQ(result["customers"], (Json{{{"id", "c1"}, {"name", "A01 · 东区"}}}));
  EXPECT_EQ(result["batches"], (Json{{{"id", "b1"}, {"name", "1"}}}));

  // Batches 2 to 1200 join b1, making 1200. The list keeps the 1000 latest, newest first and named
  // by their saved time, so it runs from 1200 down to 1200 - 1000 + 1 = 201.
  connection.exec(
      "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i+1 FROM n WHERE i<1200) "
      "INSERT INTO data_center_batches(id,saved_at_ms) SELECT 'x'||i,i FROM n");
  const auto batches = options(connection)["batches"];
  EXPECT_EQ(batches.size(), 1000u);
  EXPECT_EQ(batches.front()["name"], "1200");
  EXPECT_EQ(batches.back()["name"], "201");
}

TEST_F(StatisticsTest, ListsDistinctValuesAsTextUnderTheFilter) {
  enabled_sku("on");
  enabled_sku("off", false);
  order("a", {{"province", "'浙江省'"}, {"warehouse_sku_id", "'on'"}, {"saved_at_ms", "1000"}});
  order("b", {{"province", "'江苏省'"}, {"warehouse_sku_id", "'off'"}, {"saved_at_ms", "999"}});
  order("c", {{"province", "'江苏省'"}, {"quality_status", "'unknown'"}, {"warehouse_sku_id", "'on'"}});
  order("d", {{"province", "'北京市'"}, {"export_file", "'a.xlsx'"}, {"customer_id", "'c9'"}});
  struct Case {
    Json filter;
    const char* column;
    const char* search;
    const char* want;
  };
  // In the first case the search loses its plain and its ideographic space, and the rest is found
  // anywhere in a value: at the start of one province and in the middle of the other. In the last
  // case _ stands for any one character, as in SQL LIKE, so all three provinces match.
  const Case cases[] = {
      {Json::object(), "province", " 江　", R"([{"value":"江苏省","count":2},{"value":"浙江省","count":1}])"},
      {{{"customerId", "c9"}}, "province", "", R"([{"value":"北京市","count":1}])"},
      {Json::object(), "issue", "",
       R"([{"value":"normal","count":1},{"value":"problem","count":2},{"value":"unknown","count":1}])"},
      // Numbers come as text and sort as text.
      {Json::object(), "saved_at", "",
       R"([{"value":"10","count":2},{"value":"1000","count":1},{"value":"999","count":1}])"},
      // Orders never exported have no file: no null entry that no filter could choose back.
      {Json::object(), "export_file", "", R"([{"value":"a.xlsx","count":1}])"},
      {Json::object(), "province", "_",
       R"([{"value":"北京市","count":1},{"value":"江苏省","count":2},{"value":"浙江省","count":1}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " " + c.search);
    EXPECT_EQ(distinct(c.filter, c.column, c.search), Json::parse(c.want));
  }
  // record_json is a column of the table and still refused: being a column is not enough to be
  // listed.
  EXPECT_EQ(error_of([&] { distinct(Json::object(), "record_json"); }), "不支持的筛选字段");
}

TEST_F(StatisticsTest, ReturnsTheFirstFiveHundredDistinctValuesIgnoringCase) {
  db().exec("INSERT INTO data_center_batches(id,saved_at_ms) VALUES('b1',1)");
  // Odd numbers get a capital A, even ones a small a. Sorted by bytes, A0003 would follow A0001;
  // ignoring case, a0002 does, and the 500 values kept out of 600 end at a0500.
  db().exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<600) "
      "INSERT INTO data_center_records(id,data_center_batch_id,saved_at_ms,updated_at_ms,record_json,city) "
      "SELECT 'o'||i,'b1',1,1,'{}',CASE WHEN i%2 THEN 'A' ELSE 'a' END||printf('%04d',i) FROM n");
  const auto values = distinct(Json::object(), "city");
  ASSERT_EQ(values.size(), 500u);
  EXPECT_EQ(values[0]["value"], "A0001");
  EXPECT_EQ(values[1]["value"], "a0002");
  EXPECT_EQ(values[499]["value"], "a0500");
}

}  // namespace
}  // namespace parcelory::data_center
