/*
 * Checks how exported lines are listed, summed into batches and written as JSON text from the
 * export tables. Tests fill the tables through add_event() and add_line(), bend single columns
 * with SQL, and compare the compact strings made by ids() and batches(). Tests of content look at
 * parsed items, while those of the writer compare raw text, since parsing would hide differences
 * in escapes and key order. Lines are listed only under a saved event whose outcome is success or
 * pending; their frozen order is optional.
 */
#include "warehouse/business_snapshot.h"

#include "warehouse_database.h"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

namespace parcelory::warehouse {
namespace {

class BusinessSnapshotTest : public testing::WarehouseDatabaseTest {
 protected:
  // An export event; saved_at_ms -1 leaves it unsaved.
  void add_event(const std::string& id, std::int64_t requested_at_ms, const std::string& outcome,
                 std::int64_t saved_at_ms = 1, const std::string& profile = "{\"columns\":[]}") {
    auto connection = db();
    SQLite::Statement insert(connection,
                             "INSERT INTO export_events(event_id,requested_at_ms,saved_at_ms,units,file_name,outcome,"
                             "format,scope,export_profile_snapshot_json,created_at_ms) "
                             "VALUES(?1,?2,?3,1,?4,?5,'xlsx','all',?6,1)");
    insert.bind(1, id);
    insert.bind(2, requested_at_ms);
    // Left unbound, parameter 3 is NULL, which is what makes the event unsaved. Any negative value
    // does this, not just -1.
    if (saved_at_ms >= 0) insert.bind(3, saved_at_ms);
    insert.bind(4, id + ".xlsx");
    insert.bind(5, outcome);
    insert.bind(6, profile);
    insert.exec();
  }

  // A business line and, unless told otherwise, its frozen order.
  void add_line(const std::string& event, std::int64_t index, const std::string& customer, std::int64_t quantity,
                bool with_snapshot = true) {
    auto connection = db();
    SQLite::Statement line(connection,
                           "INSERT INTO export_business_items(export_event_id,order_index,record_id,sender_id,"
                           "sku_id,sku_code,quantity,agent_price_cents,match_status,created_at_ms,customer_id) "
                           "VALUES(?1,?2,?3,?4,'s1','A-1',?5,1250,'matched',7,?4)");
    line.bind(1, event);
    line.bind(2, index);
    // The frozen order below repeats this id together with the event and the index, so the two
    // rows belong to the same order. Event e1 with index 0 gives r-e1-0.
    line.bind(3, "r-" + event + "-" + std::to_string(index));
    // Parameter 4 fills sender_id and customer_id alike, so the customer given here is found under
    // both.
    line.bind(4, customer);
    line.bind(5, quantity);
    line.exec();
    if (!with_snapshot) return;
    // The frozen order holds fixed values that a test can recognise: import time 99 and offset
    // -480, neither of them the 0 shown by a line without an order.
    SQLite::Statement order(connection,
                            "INSERT INTO export_items(export_event_id,record_id,order_index,recipient_name,"
                            "imported_at_ms,imported_timezone_offset_minutes) VALUES(?1,?2,?3,'张三',99,-480)");
    order.bind(1, event);
    order.bind(2, "r-" + event + "-" + std::to_string(index));
    order.bind(3, index);
    order.exec();
  }

  // Parsing throws on malformed text, so a listing that is not valid JSON fails the test here.
  json::Json items(const BusinessFilter& filter = {}) { return json::parse(list_business_items(repository, filter)); }

  // Each id is the event id, two colons and the order index, followed by a space. No lines give an
  // empty string. Comparing the joined text checks the order of the listing along with its
  // content.
  std::string ids(const BusinessFilter& filter = {}) {
    std::string out;
    for (const auto& item : items(filter)) out += item["id"].get<std::string>() + " ";
    return out;
  }

  // Writes each batch as event:boxes/rows. Boxes add up the quantities, so two lines of 3 and 5
  // give 8/2.
  std::string batches(const BusinessFilter& filter = {}) {
    std::string out;
    for (const auto& batch : list_business_batches(repository, filter))
      out += batch["exportEventId"].get<std::string>() + ":" + batch["boxes"].dump() + "/" + batch["rowCount"].dump() +
             " ";
    return out;
  }
};

TEST_F(BusinessSnapshotTest, OnlySavedSuccessfulOrPendingExportsAreListed) {
  add_event("ok", 100, "success");
  add_event("pending", 200, "pending");
  add_event("failed", 300, "failed");
  add_event("cancelled", 400, "cancelled");
  // This event has the latest request and a good outcome, so the absent save time alone must keep
  // it out.
  add_event("unsaved", 500, "success", -1);
  for (const auto* event : {"ok", "pending", "failed", "cancelled", "unsaved"}) add_line(event, 0, "c1", 2);

  EXPECT_EQ(ids(), "pending::0 ok::0 ");
  EXPECT_EQ(batches(), "pending:2/1 ok:2/1 ");
}

TEST_F(BusinessSnapshotTest, DateFromIsInclusiveAndDateToExclusive) {
  add_event("e1", 1000, "success");
  add_event("e2", 2000, "success");
  add_event("e3", 3000, "success");
  for (const auto* event : {"e1", "e2", "e3"}) add_line(event, 0, "c1", 1);

  struct Case {
    std::optional<std::int64_t> from;
    std::optional<std::int64_t> to;
    const char* want;
  };
  // The bounds are tried on exact request times: 2000 to 3000 keeps e2 and drops e3, 2000 to 2000
  // keeps nothing, and 1001 to 1999 falls between e1 and e2. An absent bound leaves that side
  // open.
  const Case cases[] = {
      {std::nullopt, std::nullopt, "e3::0 e2::0 e1::0 "},
      {2000, std::nullopt, "e3::0 e2::0 "},
      {std::nullopt, 2000, "e1::0 "},
      {2000, 3000, "e2::0 "},
      {2000, 2000, ""},
      {1001, 1999, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    const BusinessFilter filter{c.from, c.to, "", ""};
    EXPECT_EQ(ids(filter), c.want);
  }
}

TEST_F(BusinessSnapshotTest, ExportsOfOneMillisecondInterleaveByOrderIndexThenEventId) {
  add_event("a", 500, "success");
  add_event("b", 500, "success");
  add_event("old", 100, "success");
  // Index 1 goes in before index 0, and event a before b, so the expected order can't come from
  // insertion.
  for (const auto* event : {"a", "b"})
    for (int index = 1; index >= 0; --index) add_line(event, index, "c1", 1);
  add_line("old", 0, "c1", 1);
  // Newest time first, then ascending index, then descending event id: index 0 of b and a comes
  // ahead of index 1 of either. In the batches, where no index plays a part, b simply precedes a.
  EXPECT_EQ(ids(), "b::0 a::0 b::1 a::1 old::0 ");
  EXPECT_EQ(batches(), "b:2/2 a:2/2 old:1/1 ");
}

TEST_F(BusinessSnapshotTest, CustomerAndEventNarrowTheLinesWhileBatchesIgnoreTheEvent) {
  add_event("e1", 1000, "success");
  add_event("e2", 2000, "success");
  add_line("e1", 0, "c1", 3);
  add_line("e1", 1, "c2", 4);
  add_line("e1", 2, "c1", 5);
  add_line("e2", 0, "c2", 6);

  // The filter's fields are, in order, from, to, customer and event. A text left empty does not
  // narrow the result.
  EXPECT_EQ(ids({std::nullopt, std::nullopt, "c1", ""}), "e1::0 e1::2 ");
  EXPECT_EQ(ids({std::nullopt, std::nullopt, "C1", ""}), "");  // exact
  EXPECT_EQ(ids({std::nullopt, std::nullopt, "", "e1"}), "e1::0 e1::1 e1::2 ");
  // Event e2 has no line for c1, yet e1 is listed with 3 + 5 = 8 boxes in two rows: the event is
  // ignored, and only the customer's own lines are counted.
  EXPECT_EQ(batches({std::nullopt, std::nullopt, "c1", "e2"}), "e1:8/2 ");
  // Each batch counts only c2, which makes 4 of the 12 boxes in e1, and the batches stay newest
  // first.
  EXPECT_EQ(batches({std::nullopt, std::nullopt, "c2", ""}), "e2:6/1 e1:4/1 ");
}

TEST_F(BusinessSnapshotTest, ABatchWhoseBoxesPassTheIntegerRangeIsHeldAtItsEdge) {
  // Each line's quantity is what an export froze; only their sum leaves the 64-bit range.
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::vector<std::int64_t> quantities;
    std::int64_t boxes;
  };
  // kMax + 1 and kMin - 1 have no 64-bit value, so the sum stops at the nearer end. The case 2 + 3
  // shows that a sum within the range is left alone.
  const Case cases[] = {
      {{kMax, kMax}, kMax},
      {{kMax, 1}, kMax},
      {{kMin, -1}, kMin},
      {{2, 3}, 5},
  };
  // This small batch stays in the table through all the cases and must keep its 7 boxes, so an
  // overflowing batch neither fails the query nor affects its neighbour.
  add_event("other", 1000, "success");
  add_line("other", 0, "c1", 7);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const auto event = "huge" + std::to_string(i);
    // Each case is one millisecond later than the one before, which puts its batch first in the
    // list and leaves "other" last. Earlier cases remain in the table, hence i + 2 batches: two in
    // the first case, five in the fourth.
    add_event(event, 2000 + static_cast<std::int64_t>(i), "success");
    for (std::size_t line = 0; line < c.quantities.size(); ++line)
      add_line(event, static_cast<std::int64_t>(line), "c1", c.quantities[line]);
    SCOPED_TRACE(event);
    const auto listed = list_business_batches(repository, {});
    ASSERT_EQ(listed.size(), i + 2);
    EXPECT_EQ(listed[0]["boxes"], c.boxes);
    EXPECT_EQ(listed.back()["boxes"], 7);
  }
}

TEST_F(BusinessSnapshotTest, ALineCarriesItsEventAndFrozenOrderOrEmptyValuesWithoutOne) {
  add_event("e1", 1000, "success");
  add_line("e1", 0, "c1", 2);
  add_line("e1", 1, "c1", 1, false);
  {
    auto connection = db();
    connection.exec(
        "UPDATE export_business_items SET sku_id=NULL,sku_code='',agent_price_cents=NULL WHERE order_index=1");
  }
  const auto listed = items();
  ASSERT_EQ(listed.size(), 2u);
  const auto& full = listed[0];
  // Both lines must have the same number of keys: an absent value is written as null, empty text
  // or 0, and its key is kept.
  EXPECT_EQ(full.size(), 43u);
  EXPECT_EQ(full["exportEventId"], "e1");
  EXPECT_EQ(full["exportedAtMs"], 1000);
  EXPECT_EQ(full["fileName"], "e1.xlsx");
  EXPECT_EQ(full["recordId"], "r-e1-0");
  EXPECT_EQ(full["globalOrderId"], "");
  EXPECT_EQ(full["skuId"], "s1");
  EXPECT_EQ(full["agentPriceCents"], 1250);
  // add_line() sets no cost price, and that must read as null, not as 0.
  EXPECT_EQ(full["costPriceCents"], nullptr);
  EXPECT_EQ(full["recipientName"], "张三");
  EXPECT_EQ(full["importedAtMs"], 99);
  EXPECT_EQ(full["importedTimezoneOffsetMinutes"], -480);
  EXPECT_EQ(full["customerId"], "c1");

  const auto& bare = listed[1];
  EXPECT_EQ(bare.size(), 43u);
  // An absent SKU id or price reads as null, while the fields of the absent order read as empty
  // text and 0.
  EXPECT_EQ(bare["skuId"], nullptr);
  EXPECT_EQ(bare["agentPriceCents"], nullptr);
  EXPECT_EQ(bare["recipientName"], "");
  EXPECT_EQ(bare["senderAddress"], "");
  EXPECT_EQ(bare["importedAtMs"], 0);
  EXPECT_EQ(bare["importedTimezoneOffsetMinutes"], 0);
}

// The listing is written as text, not through a JSON value: its bytes are pinned here, escapes,
// Chinese text, emoji, negative numbers and nulls included.
TEST_F(BusinessSnapshotTest, TheListingIsWrittenByteForByte) {
  add_event("e1", 1000, "success");
  add_line("e1", 0, "c1", 2);
  add_line("e1", 1, "c1", 1, false);
  {
    auto connection = db();
    connection.exec(
        "UPDATE export_items SET remark='引号\" 反斜杠\\ 换行'||char(10)||'制表'||char(9)||'控制'||char(1)||'/', "
        "source_text='😀 表情', detail_address='文三路 100 号' WHERE order_index=0");
    connection.exec("UPDATE export_business_items SET sku_id=NULL,agent_price_cents=-5 WHERE order_index=1");
  }
  // The pieces join without a space or line break between them, and the order of the keys is part
  // of what is pinned. Adding a field to the listing changes this text, the count of 43 keys and
  // the golden file.
  const std::string expected =
      R"([)"
      R"({"id":"e1::0","exportEventId":"e1","exportedAtMs":1000,"fileName":"e1.xlsx","orderIndex":0)"
      R"(,"recordId":"r-e1-0","globalOrderId":"","senderId":"c1","senderCustomerAlias":"","senderName":"")"
      R"(,"skuId":"s1","skuCode":"A-1","productShortName":"","specName":"","quantity":2,"costPriceCents":null)"
      R"(,"agentPriceCents":1250,"retailPriceCents":null,"matchStatus":"matched","createdAtMs":7)"
      R"(,"recipientName":"张三","phone":"","province":"","city":"","district":"","township":"")"
      R"(,"detailAddress":"文三路 100 号","remark":"引号\" 反斜杠\\ 换行\n制表\t控制\u0001/","originalAddress":"")"
      R"(,"sourceText":"😀 表情","confidence":"","senderPhone":"","senderProvince":"","senderCity":"")"
      R"(,"senderDistrict":"","senderTownship":"","senderDetailAddress":"","senderAddress":"")"
      R"(,"importedAtMs":99,"importedTimezoneOffsetMinutes":-480,"customerId":"c1","customerCode":"")"
      R"(,"customerName":""})"
      R"(,)"
      R"({"id":"e1::1","exportEventId":"e1","exportedAtMs":1000,"fileName":"e1.xlsx","orderIndex":1)"
      R"(,"recordId":"r-e1-1","globalOrderId":"","senderId":"c1","senderCustomerAlias":"","senderName":"")"
      R"(,"skuId":null,"skuCode":"A-1","productShortName":"","specName":"","quantity":1,"costPriceCents":null)"
      R"(,"agentPriceCents":-5,"retailPriceCents":null,"matchStatus":"matched","createdAtMs":7)"
      R"(,"recipientName":"","phone":"","province":"","city":"","district":"","township":"")"
      R"(,"detailAddress":"","remark":"","originalAddress":"","sourceText":"","confidence":"")"
      R"(,"senderPhone":"","senderProvince":"","senderCity":"","senderDistrict":"","senderTownship":"")"
      R"(,"senderDetailAddress":"","senderAddress":"","importedAtMs":0,"importedTimezoneOffsetMinutes":0)"
      R"(,"customerId":"c1","customerCode":"","customerName":""})"
      R"(])";
  EXPECT_EQ(list_business_items(repository, {}), expected);
}

// Texts are written as they are where nothing needs escaping, and through the escaping writer
// otherwise; the bytes at the edges of that choice are pinned here. Broken UTF-8 becomes U+FFFD.
TEST_F(BusinessSnapshotTest, AwkwardTextsAreWrittenByteForByte) {
  struct Case {
    std::string_view stored;
    std::string_view written;
  };
  // Some texts sit on the borders of valid UTF-8: U+0800 is the lowest code point with three
  // bytes, and U+D7FF and U+E000 enclose the surrogates. Broken input is replaced piece by piece
  // and the rest of the text is kept: the surrogate ED A0 80 gives three replacement characters,
  // the cut E4 B8 one for its two bytes, and the overlong C0 80 two. The byte 7F is written as it
  // is.
  const Case cases[] = {
      {"", R"("")"},
      {"ascii ~!@#$%^&*()_+{}|:<>?/'", R"("ascii ~!@#$%^&*()_+{}|:<>?/'")"},
      {R"(a"b\c)", R"("a\"b\\c")"},
      {"\x01\x1f\x7f", R"("\u0001\u001f)" "\x7f\""},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"张三 文三路 100 号", R"("张三 文三路 100 号")"},
      {"中\"", R"("中\"")"},
      {"中\n", R"("中\n")"},
      {"é ß", R"("é ß")"},
      {"😀 表情", R"("😀 表情")"},
      {"\xE0\xA0\x80 U+0800", "\"\xE0\xA0\x80 U+0800\""},
      {"\xED\x9F\xBF U+D7FF", "\"\xED\x9F\xBF U+D7FF\""},
      {"\xEE\x80\x80\xEF\xBF\xBF U+E000 U+FFFF", "\"\xEE\x80\x80\xEF\xBF\xBF U+E000 U+FFFF\""},
      {"\xED\xA0\x80 surrogate", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD surrogate\""},
      {"cut \xE4\xB8", "\"cut \xEF\xBF\xBD\""},
      {"cut \xE4\xB8 inside", "\"cut \xEF\xBF\xBD inside\""},
      {"lone \x80", "\"lone \xEF\xBF\xBD\""},
      {"overlong \xC0\x80", "\"overlong \xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  add_event("e1", 1000, "success");
  add_line("e1", 0, "c1", 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.stored)));
    {
      auto connection = db();
      // There is a single line, so the update needs no WHERE. Binding the text instead of building
      // it into the SQL lets quotes and broken bytes arrive unchanged.
      SQLite::Statement set(connection, "UPDATE export_items SET remark=?1");
      set.bind(1, std::string(c.stored));
      set.exec();
    }
    const auto listing = list_business_items(repository, {});
    // Nine is the length of "remark": with its quotes and colon. The value is cut out of the raw
    // listing up to the next key, because parsing would undo the very escapes under test.
    const auto start = listing.find("\"remark\":") + 9;
    const auto end = listing.find(",\"originalAddress\":", start);
    EXPECT_EQ(listing.substr(start, end - start), c.written);
  }
}

// Many lines whose every text column takes, in turn, each awkward text: plain, escaped, broken,
// empty and long, in event ids too, with NULLs, missing frozen orders and unreadable lines between
// them. The listing must stay byte for byte the one kept in the fixture.
TEST_F(BusinessSnapshotTest, AGeneratedMonthIsWrittenByteForByte) {
  const std::string texts[] = {
      "",
      "plain ascii",
      "张三 浙江省杭州市西湖区文三路100号",
      R"(a"b\c)",
      "\b\f\n\r\t\x01\x1f\x7f",
      "中\"",
      "é ß 😀",
      "\xED\xA0\x80 broken \xE4\xB8",
      "lone \x80",
      std::string(300, 'x') + "长" + std::string(40, '"'),
  };
  // One id needs escaping and one ends in a cut UTF-8 sequence. The second and third events share
  // a millisecond, so their lines interleave in the listing.
  const char* const events[] = {"e1", "e\"2", "e\xE4", "e4"};
  const std::int64_t at[] = {1000, 2000, 2000, 3000};
  constexpr int kLines = 13;
  for (int e = 0; e < 4; ++e) add_event(events[e], at[e], "success");
  auto connection = db();
  SQLite::Statement line(connection,
                         "INSERT INTO export_business_items(export_event_id,order_index,record_id,global_order_id,"
                         "sender_id,sender_customer_alias,sender_name,sku_id,sku_code,product_short_name,spec_name,"
                         "quantity,cost_price_cents,agent_price_cents,retail_price_cents,match_status,created_at_ms,"
                         "customer_id,customer_code,customer_name) "
                         "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20)");
  SQLite::Statement order(connection,
                          "INSERT INTO export_items(export_event_id,order_index,record_id,recipient_name,phone,"
                          "province,city,district,township,detail_address,remark,original_address,source_text,"
                          "confidence,sender_phone,sender_province,sender_city,sender_district,sender_township,"
                          "sender_detail_address,sender_address,imported_at_ms,imported_timezone_offset_minutes) "
                          "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20,?21,?22,?23)");
  // 9007199254740993 is 2^53 + 1, which a double can't hold, so a number that passed through
  // floating point on its way out would come out changed. The ends of the 32-bit and 64-bit ranges
  // are here as well.
  const std::int64_t numbers[] = {0, -1, 7, 1250, -2147483648LL, 2147483647, 9007199254740993LL,
                                  std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
  static const char kZero = 0;
  int n = 0;  // turns the pools so that each column meets each value
  // 3 and 10 share no factor, so ten values of n in a row take a column through all ten texts.
  // Column 3 at n=2 gives (6+3)%10 = 9, the long text.
  const auto text = [&](int column) { return texts[(n * 3 + column) % std::size(texts)]; };
  // Nine values of n in a row give all nine numbers in the same way. Column 12 at n=1 gives
  // (5+12)%9 = 8, the largest value.
  const auto number = [&](int column) { return numbers[(n * 5 + column) % std::size(numbers)]; };
  for (int e = 0; e < 4; ++e) {
    for (int i = 0; i < kLines; ++i, ++n) {
      // Resetting a SQLite statement keeps its bindings. Without clearing them, a column skipped
      // below would repeat an earlier line's value instead of being NULL.
      line.reset();
      line.clearBindings();
      line.bind(1, events[e]);
      line.bind(2, i);
      for (int column = 3; column <= 20; ++column) {
        // Columns 12 and 17 are the quantity and the creation time, 13 to 15 the three prices and
        // 8 the SKU id; the others take texts. These numbers must follow the column list of the
        // insert above.
        if (column == 12 || column == 17) {
          line.bind(column, number(column));
        } else if (column >= 13 && column <= 15) {
          if ((n + column) % 3 != 0) line.bind(column, number(column));  // else NULL
        } else if (column == 8 && n % 4 == 0) {
          // NULL sku
        } else {
          line.bind(column, text(column));
        }
      }
      // This bind and the next come after the loop because they replace what it has already bound.
      if (i == 5) line.bind(12, "many");                  // unreadable: left out
      if (i == 9) line.bind(9, &kZero, 1);  // a blob: left out
      line.exec();
      if (i % 4 == 3) continue;  // no frozen order
      order.reset();
      order.clearBindings();
      order.bind(1, events[e]);
      order.bind(2, i);
      // Column 3 is the record id in both inserts and n has not moved on, so the order gets the
      // same record id as its line.
      for (int column = 3; column <= 21; ++column) order.bind(column, text(column));
      order.bind(22, number(22));
      order.bind(23, i == 6 ? std::int64_t{4294967296} : number(23) % 1000);
      order.exec();
    }
  }
  const auto listing = list_business_items(repository, {});
  const auto path = std::filesystem::path(PARCELORY_TESTS_DIR) / "fixtures" / "business_items_golden.json";
  // Binary mode keeps the platform from converting line endings, which would spoil a comparison
  // byte for byte.
  std::ifstream in(path, std::ios::binary);
  const std::string golden{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A file that can't be opened reads as an empty string. Stopping here tells that apart from a
  // real difference in the listing.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(listing, golden);
}

TEST_F(BusinessSnapshotTest, ALineThatCannotBeReadIsLeftOut) {
  add_event("e1", 1000, "success");
  add_line("e1", 0, "c1", 1);
  add_line("e1", 1, "c1", 1);
  add_line("e1", 2, "c1", 1);
  {
    auto connection = db();
    connection.exec("UPDATE export_business_items SET quantity='many' WHERE order_index=1");
    connection.exec("UPDATE export_items SET imported_timezone_offset_minutes=4294967296 WHERE order_index=2");
  }
  EXPECT_EQ(ids(), "e1::0 ");
}

TEST_F(BusinessSnapshotTest, TheProfileSnapshotOfAnyEventOrNothing) {
  // A failed, unsaved event is kept out of the listings, yet its profile can be read. An id that
  // matches no event gives an empty text, not an error.
  add_event("failed", 1000, "failed", -1, "{\"columns\":[\"phone\"]}");
  EXPECT_EQ(export_profile_snapshot(repository, "failed"), "{\"columns\":[\"phone\"]}");
  EXPECT_EQ(export_profile_snapshot(repository, "unknown"), "");
  EXPECT_EQ(export_profile_snapshot(repository, ""), "");
}

TEST(BusinessFilterDecoding, ReadsBothNamesOfTheCustomerAndRefusesNullsAndBothAtOnce) {
  const auto decode = [](const char* text) { return json::decode<BusinessFilter>(json::parse(text)); };
  // senderId is a second name for customerId, a null date counts as no date, and the unknown key x
  // is passed over.
  const auto full = decode(R"({"dateFromMs":1,"dateToMs":null,"senderId":"c1","exportEventId":"e","x":1})");
  EXPECT_EQ(full.date_from_ms, 1);
  EXPECT_EQ(full.date_to_ms, std::nullopt);
  EXPECT_EQ(full.customer_id, "c1");
  EXPECT_EQ(full.export_event_id, "e");
  EXPECT_EQ(decode(R"({"customerId":"c2"})").customer_id, "c2");
  EXPECT_EQ(decode("{}").customer_id, "");

  struct Case {
    const char* text;
    const char* want;
  };
  // Both names together are refused even when their values agree. Null is refused for the texts
  // although a date accepts it, and 1.5 is not rounded to a whole millisecond.
  const Case cases[] = {
      {R"({"customerId":"a","senderId":"a"})", "duplicate field `customerId`"},
      {R"({"customerId":null})", "invalid type: null, expected a string"},
      {R"({"exportEventId":null})", "invalid type: null, expected a string"},
      {R"({"dateFromMs":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {"[]", "invalid type: sequence, expected struct BusinessFilter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      decode(c.text);
      // Reached only when decode() does not throw, so an input accepted by mistake fails the test
      // instead of passing unnoticed.
      ADD_FAILURE() << "decoded";
    } catch (const json::DecodeError& e) {
      EXPECT_STREQ(e.what(), c.want);
    }
  }
}

}  // namespace
}  // namespace parcelory::warehouse
