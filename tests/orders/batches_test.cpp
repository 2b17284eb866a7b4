/*
 * Tests the queries over saved order batches and the orders inside them: paging with per-batch
 * totals, reading one batch, lookup by id, text search and finding the latest order printed with a
 * template. Rows are inserted straight into the fixture's database, then a query runs on a
 * connection and its JSON rows are compared, often as a joined list of ids so that the order is
 * checked too. The recurring themes are limits on sizes, tie-breaking and fallbacks for incomplete
 * data.
 */
#include "orders/batches.h"

#include "orders/order_center_database.h"
#include "support/errors.h"

#include <gtest/gtest.h>

namespace parcelory::data_center {
namespace {

using json::Json;

class BatchesTest : public testing::OrderCenterDatabaseTest {
 protected:
  // Both extra strings are pasted into the SQL, so each must start with a comma, and the values
  // must be SQL literals in the order of the columns.
  void batch_row(const std::string& id, std::int64_t saved_at, const std::string& more_columns = "",
                 const std::string& more_values = "") {
    db().exec("INSERT INTO data_center_batches(id,saved_at_ms" + more_columns + ") VALUES('" + id + "'," +
              std::to_string(saved_at) + more_values + ")");
  }
  Json page(std::int64_t page, std::int64_t size) {
    auto connection = db();
    return list_batches(connection, page, size);
  }
  static std::string ids(const Json& rows) {
    std::string out;
    for (const auto& row : rows) out += (out.empty() ? "" : " ") + row["id"].get<std::string>();
    return out;
  }
};

TEST_F(BatchesTest, PagesTheBatchesNewestFirstAndClampsThePage) {
  // Gives b100 to b144 with rising save times, so b144 is the newest.
  for (int i = 0; i < 45; ++i) batch_row("b" + std::to_string(100 + i), 1000 + i);
  struct Case {
    std::int64_t page, size;
    std::size_t items;
    bool has_more;
    std::int64_t used_page, used_size;
  };
  // Page 3 of 20 holds the last 45 - 40 = 5 rows. A page below 1 becomes 1, a size below 1 becomes
  // 20 and a size above 100 becomes 100. A page past the end is not pulled back: it is answered
  // empty under its own number. In the last row (page - 1) * 100 does not fit in 64 bits, so the
  // offset must not be computed that way unchecked.
  const Case cases[] = {
      {3, 20, 5, false, 3, 20},
      {2, 20, 20, true, 2, 20},
      {10, 20, 0, false, 10, 20},
      {0, 0, 20, true, 1, 20},
      {-1, -5, 20, true, 1, 20},
      {1, 1000, 45, false, 1, 100},
      {INT64_MAX, 100, 0, false, INT64_MAX, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.page) + " " + std::to_string(c.size));
    const auto result = page(c.page, c.size);
    EXPECT_EQ(result["items"].size(), c.items);
    EXPECT_EQ(result["hasMore"], c.has_more);
    EXPECT_EQ(result["total"], 45);
    EXPECT_EQ(result["page"], c.used_page);
    EXPECT_EQ(result["pageSize"], c.used_size);
  }
  EXPECT_EQ(page(1, 2)["items"][0]["id"], "b144");
}

TEST_F(BatchesTest, CountsEachBatchsOrdersWithTheFallbacks) {
  enabled_sku("on");
  enabled_sku("off", false);
  batch_row("empty", 5);
  batch_row("mixed", 4, ",operator,origin_json", ",'op-1','{\"operatorName\":\"小王\"}'");
  batch_row("one", 3, ",operator", ",'op-2'");
  batch_row("b1", 2);
  const auto in = [](const char* batch) { return std::string("'") + batch + "'"; };
  order("m1", {{"data_center_batch_id", in("mixed")},
               {"quantity", "'3'"},
               {"customer_id", "'c1'"},
               {"warehouse_sku_id", "'on'"}});
  order("m2", {{"data_center_batch_id", in("mixed")},
               {"quantity", "'2.5'"},
               {"customer_id", "'c2'"},
               {"warehouse_sku_id", "'off'"},
               {"export_status", "'exported'"}});
  order("m3", {{"data_center_batch_id", in("mixed")},
               {"quantity", "'abc'"},
               {"warehouse_sku_id", "'on'"},
               {"quality_status", "'unknown'"},
               {"export_status", "'failed'"}});
  order("o1", {{"data_center_batch_id", in("one")},
               {"customer_id", "'c1'"},
               {"customer_code", "'A01'"},
               {"customer_name", "'东区'"}});
  order("h1", {{"customer_name", "'散客'"}});

  const auto items = page(1, 20)["items"];
  ASSERT_EQ(ids(items), "empty mixed one b1");
  // A batch without orders is still listed, with zero counts and empty texts in place of nulls.
  EXPECT_EQ(items[0], (Json{{"id", "empty"},
                            {"savedAtMs", 5},
                            {"operatorName", "历史未记录"},
                            {"operatorId", ""},
                            {"customerId", ""},
                            {"customerName", ""},
                            {"recordCount", 0},
                            {"totalUnits", 0},
                            {"notExportedCount", 0},
                            {"exportedCount", 0},
                            {"failedCount", 0},
                            {"normalCount", 0},
                            {"problemCount", 0}}));
  // The name in origin_json wins over the operator column; without it the column value op-2 is
  // shown, and without either the fixed text of the empty batch.
  EXPECT_EQ(items[1]["operatorName"], "小王");
  // The orders carry two different customer ids, c1 and c2, so one collective label replaces a
  // name.
  EXPECT_EQ(items[1]["customerName"], "多个客户");
  EXPECT_EQ(items[1]["recordCount"], 3);
  // 3 + 2.5 + 0 is reported as 5: the text abc adds nothing and the fraction is dropped.
  EXPECT_EQ(items[1]["totalUnits"], 5);
  EXPECT_EQ(items[1]["notExportedCount"], 1);
  EXPECT_EQ(items[1]["exportedCount"], 1);
  EXPECT_EQ(items[1]["failedCount"], 1);
  // m1 alone is normal. m2 points to a disabled SKU and m3 has an unknown quality status, so both
  // count as problems.
  EXPECT_EQ(items[1]["normalCount"], 1);
  EXPECT_EQ(items[1]["problemCount"], 2);
  EXPECT_EQ(items[2]["operatorName"], "op-2");
  EXPECT_EQ(items[2]["customerName"], "A01 · 东区");
  EXPECT_EQ(items[3]["customerName"], "散客");
}

TEST_F(BatchesTest, ReadsOneBatchInSavingOrder) {
  order("z", {{"saved_at_ms", "1"}});
  order("b", {{"saved_at_ms", "2"}});
  order("a", {{"saved_at_ms", "2"}});
  auto connection = db();
  // a and b share a save time and come out as a b although b was inserted first. These orders name
  // no batch and are found under b1.
  EXPECT_EQ(ids(batch(connection, "b1")), "z a b");
  // Unlike the id lookup below, the batch id is not trimmed.
  EXPECT_EQ(batch(connection, " b1"), Json::array());
}

TEST_F(BatchesTest, LooksOrdersUpByTrimmedDistinctIds) {
  order("a", {{"saved_at_ms", "2"}});
  order("b", {{"saved_at_ms", "1"}});
  auto connection = db();
  // Trimming covers the ideographic space as well, so the first two entries are the same id. Blank
  // and unknown ids are dropped without an error, and the rows follow the save time (b at 1, a at
  // 2), not the order asked for.
  EXPECT_EQ(ids(by_ids(connection, {" a　", "a", "", "b", "gone"})), "b a");
  // No ids left: no query at all, so not even a broken database is noticed.
  connection.exec("DROP TABLE data_center_records");
  EXPECT_EQ(by_ids(connection, {}), Json::array());
  EXPECT_EQ(by_ids(connection, {" ", "　"}), Json::array());
  EXPECT_EQ(testing::error_of([&] { by_ids(connection, {"a"}); }),
            "数据库结构不完整（按编号读取正式订单）：no such table: data_center_records");
}

TEST_F(BatchesTest, ReadsAtMostFiveThousandIds) {
  std::vector<std::string> ids_asked;
  for (int i = 0; i < 6000; ++i) ids_asked.push_back("id-" + std::to_string(i));
  // The first 5000 ids are id-0 to id-4999, so these two orders sit on either side of the cut.
  order("id-4999");
  order("id-5000");
  auto connection = db();
  EXPECT_EQ(ids(by_ids(connection, ids_asked)), "id-4999");
}

TEST_F(BatchesTest, SearchesEveryTextOfTheOrderNewestFirst) {
  order("old", {{"saved_at_ms", "1"}, {"phone", "'0123'"}});
  order("new", {{"saved_at_ms", "3"}, {"record_json", "'{\"id\":\"new\",\"recipientName\":\"x\"}'"}});
  order("mid", {{"saved_at_ms", "2"}, {"origin_json", "'{\"operatorName\":\"小王\"}'"}});
  auto connection = db();
  struct Case {
    const char* keyword;
    std::int64_t limit;
    const char* ids;
  };
  // The keyword is trimmed and then matched as a LIKE pattern, so 1_3 finds 0123 and a percent
  // sign finds each order. Matching ignores ASCII case and covers the JSON key names, not just
  // their values. A limit of 0 is raised to 1, and a blank keyword finds nothing.
  const Case cases[] = {
      {"1_3", 50, "old"},        {"recipientName", 50, "new"}, {" 小王 ", 50, "mid"}, {"%", 0, "new"},
      {"%", 500, "new mid old"}, {"RECIPIENTNAME", 50, "new"}, {"   ", 50, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyword);
    EXPECT_EQ(ids(search(connection, c.keyword, c.limit)), c.ids);
  }
  for (int i = 0; i < 60; ++i) order("n" + std::to_string(i));
  // 63 orders match now, and the requested 500 is cut to 50.
  EXPECT_EQ(search(connection, "%", 500).size(), 50u);
}

TEST_F(BatchesTest, FindsTheNewestPrintedOrderOfATemplate) {
  const auto printed = [](const char* updated, const char* tracking, const char* status) {
    return std::map<std::string, std::string>{{"waybill_template_url", "'https://t/1'"},
                                              {"updated_at_ms", updated},
                                              {"tracking_number", tracking},
                                              {"waybill_status", status}};
  };
  auto connection = db();
  EXPECT_EQ(recent_for_template(connection, "https://t/1"), std::nullopt);
  order("b", printed("5", "'T1'", "'printed'"));
  order("a", printed("5", "'T2'", "''"));
  order("older", printed("4", "'T3'", "'printed'"));
  order("cancelled", printed("9", "'T4'", "'cancelled'"));
  order("blank", printed("9", "' '", "'printed'"));
  // The cancelled order and the one with a blank tracking number are passed over despite their
  // later time of 9. Among the rest, a and b tie at 5 and a is chosen, so an empty waybill status
  // does not rule an order out.
  EXPECT_EQ(recent_for_template(connection, "https://t/1").value()["id"], "a");
  EXPECT_EQ(recent_for_template(connection, "https://t/2"), std::nullopt);
}

}  // namespace
}  // namespace parcelory::data_center
