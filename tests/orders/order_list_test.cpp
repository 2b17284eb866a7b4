/*
 * Checks the three ways of reading formal orders: list for one page with totals, all for the full
 * list, and selected for ticked ids. Tests insert rows by SQL through the fixture, then read them
 * back over a connection from db(). list and all return JSON text that has to be parsed, while
 * selected returns a JSON value. Expected values cover page limits, totals, ties in the sort, very
 * long output, duplicate or missing ids and the wording of errors.
 */
#include "orders/order_list.h"

#include "orders/order_center_database.h"
#include "support/errors.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace parcelory::data_center {
namespace {

using json::Json;
using testing::error_of;

class OrderListTest : public testing::OrderCenterDatabaseTest {
 protected:
  // Decoding the filter from JSON lets a test name just the fields it cares about; the rest take
  // the decoder's defaults, such as page 1 and size 100.
  Json list_of(const Json& filter) {
    auto connection = db();
    return Json::parse(list(connection, json::decode<Filter>(filter)));
  }
  // Joins the ids with single spaces and no trailing one, so an empty array gives an empty string.
  static std::string ids(const Json& orders) {
    std::string out;
    for (const auto& order : orders) out += (out.empty() ? "" : " ") + order["id"].get<std::string>();
    return out;
  }
  void orders(int count) {
    // Held open so that each order's short connection does not checkpoint the file and wait for
    // the disk when it closes; on a busy disk hundreds of those waits added up to minutes.
    auto held_open = db();
    // Ids and saved times rise together, o000 at 1000 and o249 at 1249, so no two orders tie and
    // the last one in a newest-first list is o000.
    for (int i = 0; i < count; ++i) {
      char id[8];
      std::snprintf(id, sizeof id, "o%03d", i);
      order(id, {{"saved_at_ms", std::to_string(1000 + i)}});
    }
  }
};

TEST_F(OrderListTest, PagesThroughTheMatchingOrdersAndSaturatesBeyondTheLast) {
  orders(250);
  struct Case {
    Json filter;
    std::size_t items;
    bool has_more;
    std::int64_t page, size;
  };
  // With 250 orders, page 3 skips 200 and shows 50. A page below 1 becomes 1, size 0 becomes 100
  // and size 5000 is cut to 1000. In the last two cases the number of rows to skip exceeds 64
  // bits; it must not wrap round to a valid offset, and the requested page number is still
  // reported unchanged.
  const Case cases[] = {
      {{{"page", 2}}, 100, true, 2, 100},
      {{{"page", 3}}, 50, false, 3, 100},
      {{{"page", 4}}, 0, false, 4, 100},
      {{{"page", -5}, {"pageSize", 0}}, 100, true, 1, 100},
      {{{"pageSize", 5000}}, 250, false, 1, 1000},
      {{{"page", INT64_MAX}, {"pageSize", 1000}}, 0, false, INT64_MAX, 1000},
      {{{"page", INT64_MAX / 2}, {"pageSize", 3}}, 0, false, INT64_MAX / 2, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter.dump());
    const auto page = list_of(c.filter);
    EXPECT_EQ(page["items"].size(), c.items);
    EXPECT_EQ(page["hasMore"], c.has_more);
    EXPECT_EQ(page["total"], 250);
    EXPECT_EQ(page["page"], c.page);
    EXPECT_EQ(page["pageSize"], c.size);
  }
  // Newest first by default; page 3 ends with the oldest.
  EXPECT_EQ(list_of({{"page", 3}})["items"].back()["id"], "o000");
}

TEST_F(OrderListTest, SummarisesEveryMatchingOrderWhateverThePage) {
  enabled_sku("on");
  enabled_sku("off", false);
  order("a", {{"quantity", "'2'"}, {"warehouse_sku_id", "'on'"}, {"customer_id", "'c1'"}, {"operator", "'op'"}});
  order(
      "b",
      {{"quantity", "'2.5'"}, {"warehouse_sku_id", "'off'"}, {"export_status", "'exported'"}, {"customer_id", "'c1'"}});
  order("c", {{"quantity", "'2 箱'"},
              {"warehouse_sku_id", "'on'"},
              {"quality_status", "'unknown'"},
              {"export_status", "'failed'"},
              {"customer_id", "'c2'"}});
  order("d", {{"quantity", "'箱'"}, {"warehouse_sku_id", "'on'"}, {"operator", "'op'"}});
  // A page of one order sets the totals apart from the page: figures summed from the visible items
  // alone would not match those below.
  const auto page = list_of({{"pageSize", 1}});
  EXPECT_EQ(page["items"].size(), 1u);
  EXPECT_EQ(page["total"], 4);
  // Text counts by its leading number: 2 + 2.5 + 2 from '2 箱' + 0 from '箱' = 6.5.
  EXPECT_EQ(page["totalUnits"], 6.5);
  EXPECT_EQ(page["exportedCount"], 1);
  // These are a and d, which were inserted without an export status.
  EXPECT_EQ(page["notExportedCount"], 2);
  EXPECT_EQ(page["failedCount"], 1);
  EXPECT_EQ(page["problemCount"], 2);  // b's SKU is disabled, c was saved before the check
  // a and b share c1 and c has c2; d names no customer and adds nothing.
  EXPECT_EQ(page["customerCount"], 2);
  EXPECT_EQ(page["operatorCount"], 1);

  const auto none = list_of({{"customerId", "nobody"}});
  // Comparing the whole object also catches a total that comes back as null over no rows, or a
  // field that is added or lost.
  EXPECT_EQ(none, (Json{{"items", Json::array()},
                        {"total", 0},
                        {"totalUnits", 0.0},
                        {"exportedCount", 0},
                        {"notExportedCount", 0},
                        {"failedCount", 0},
                        {"problemCount", 0},
                        {"customerCount", 0},
                        {"operatorCount", 0},
                        {"hasMore", false},
                        {"page", 1},
                        {"pageSize", 100}}));
  // JSON equality treats 0 and 0.0 as equal, so the comparison above cannot tell whether the total
  // kept its floating-point type.
  EXPECT_TRUE(none["totalUnits"].is_number_float());
}

TEST_F(OrderListTest, KeepsOrdersOfTheSameMillisecondInIdOrderInBothDirections) {
  // Every order takes the helper's default saved time of 10, and the insertion order differs from
  // the id order, so rows returned as they were stored would fail.
  for (const char* id : {"c", "a", "d", "b"}) order(id);
  for (const char* direction : {"asc", "desc"}) {
    SCOPED_TRACE(direction);
    std::string pages;
    // One order per page makes each tie cross a page boundary, where an unstable order would
    // repeat one id and skip another.
    for (int page = 1; page <= 4; ++page)
      pages += ids(list_of({{"page", page}, {"pageSize", 1}, {"sortDirection", direction}})["items"]);
    EXPECT_EQ(pages, "abcd");
  }
}

TEST_F(OrderListTest, PagesAFilteredSortThroughOrdersSavedTogether) {
  const std::pair<const char*, const char*> saved[] = {{"a", "c1"}, {"b", "c2"}, {"c", "c1"}, {"d", "c1"}, {"e", "c1"}};
  // One digit per order: a and d get 2, while b, c and e get 1. The customer filter then removes
  // b.
  const char* phones = "21121";
  for (int i = 0; i < 5; ++i)
    order(saved[i].first, {{"customer_id", std::string("'") + saved[i].second + "'"},
                           {"phone", std::string("'") + phones[i] + "'"}});
  struct Case {
    const char* direction;
    const char* pages;
  };
  // Direction reverses the phone groups but not the ids inside them: ascending gives c e then a d,
  // descending gives a d then c e.
  const Case cases[] = {{"asc", "c e|a d|"}, {"desc", "a d|c e|"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.direction);
    std::string pages;
    for (int page = 1; page <= 3; ++page) {
      const auto listed = list_of(
          {{"customerId", "c1"}, {"sortBy", "phone"}, {"sortDirection", c.direction}, {"page", page}, {"pageSize", 2}});
      EXPECT_EQ(listed["total"], 4);
      // The third page is empty and adds nothing; an order spilling onto it would append another
      // group.
      if (!listed["items"].empty()) pages += ids(listed["items"]) + "|";
    }
    EXPECT_EQ(pages, c.pages);
  }
}

TEST_F(OrderListTest, TheFullListIsOldestFirstWhateverTheSort) {
  order("new", {{"saved_at_ms", "30"}, {"phone", "'1'"}});
  order("old", {{"saved_at_ms", "10"}, {"phone", "'3'"}});
  order("mid", {{"saved_at_ms", "20"}, {"phone", "'2'"}});
  auto connection = db();
  // Both the phone sort and the page size must be ignored: sorting by phone would give new mid
  // old, and a page size of 1 would cut the list to one order.
  const auto filter = json::decode<Filter>({{"sortBy", "phone"}, {"sortDirection", "asc"}, {"pageSize", 1}});
  EXPECT_EQ(ids(Json::parse(all(connection, filter))), "old mid new");
}

TEST_F(OrderListTest, TheFullListWritesEachOrderAsTheLookupDoesAcrossMegabytes) {
  // Long pasted texts: the answer is written in pieces of a few megabytes, and no order may be
  // cut or doubled where one piece ends.
  auto held_open = db();  // as in orders(): the short connections below then close without a disk wait
  std::vector<std::string> ids;
  for (int i = 0; i < 120; ++i) {
    char id[8];
    std::snprintf(id, sizeof id, "o%04d", i);
    ids.emplace_back(id);
    // record_json is an SQL expression here. printf repeats x at least 10000 times and replace
    // turns each x into text with a quote, while char(10) adds a line break, so both need
    // escaping. The i % 7 varies the lengths, so that piece ends fall at different places in the
    // text.
    order(id, {{"saved_at_ms", std::to_string(1000 + i)},
               {"record_json", "json_object('id','" + std::string(id) + "','sourceText',replace(printf('%." +
                                   std::to_string(10000 + i % 7) + "c','x'),'x','张\"三'),'remark',char(10))"}});
  }
  auto connection = db();
  const auto text = all(connection, Filter{});
  // Each repeat takes 8 bytes once its quote is escaped, so 120 orders of 10000 repeats give about
  // 9.6 million bytes, above the 8388608 required.
  EXPECT_GT(text.size(), std::size_t{8} << 20);
  // The ids were collected in saved order, which is also the order of the full list, so the two
  // arrays can be compared directly.
  EXPECT_EQ(Json::parse(text), selected(connection, ids));
  EXPECT_EQ(all(connection, json::decode<Filter>({{"query", "nothing like it"}})), "[]");
}

TEST_F(OrderListTest, SelectsTheTickedOrdersOnceEachOrNoneWhenOneIsGone) {
  order("a");
  order("b");
  auto connection = db();
  // The answer follows the order of the request, and a repeated id keeps its first position.
  EXPECT_EQ(ids(selected(connection, {"b", "a", "b"})), "b a");
  EXPECT_EQ(selected(connection, {}), Json::array());
  // A single missing id fails the whole call, so a caller does not get a shorter list without
  // notice.
  EXPECT_EQ(error_of([&] { selected(connection, {"a", "gone", "b"}); }), "所选订单已不存在，请刷新");
}

TEST_F(OrderListTest, OnlyThePagedListLeavesOutTheFirstSavedRecord) {
  order("a", {{"original_saved_record_json", R"('{"recipientName":"初存"}')"}});
  auto connection = db();
  const auto listed = Json::parse(list(connection, Filter{}))["items"].at(0);
  // The key itself must be absent from the paged list, not present with a null value.
  EXPECT_FALSE(listed.contains("originalSavedRecord"));
  EXPECT_TRUE(listed.contains("origin"));
  const Json first_saved = {{"recipientName", "初存"}};
  EXPECT_EQ(selected(connection, {"a"}).at(0)["originalSavedRecord"], first_saved);
  EXPECT_EQ(Json::parse(all(connection, Filter{})).at(0)["originalSavedRecord"], first_saved);
}

TEST_F(OrderListTest, ReportsAMissingTableInTheStepsOwnWords) {
  order("a");
  auto connection = db();
  // Foreign keys are switched off first so that references to the table cannot get in the way of
  // dropping it. The reads below use this same connection.
  connection.exec("PRAGMA foreign_keys=OFF; DROP TABLE warehouse_skus");
  EXPECT_EQ(error_of([&] { list(connection, Filter{}); }),
            "数据库结构不完整（统计正式订单）：no such table: warehouse_skus");
  EXPECT_EQ(error_of([&] { selected(connection, {"a"}); }),
            "数据库结构不完整（读取所选订单）：no such table: warehouse_skus");
}

}  // namespace
}  // namespace parcelory::data_center
