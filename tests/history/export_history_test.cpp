/*
 * Runs the export history queries against a database filled with hand-written rows: the paged list
 * with its filter, the decoding of that filter from JSON, and the detail of one export. The
 * fixture inserts events and items through plain SQL, so rows can take forms that a normal export
 * would not write, such as text in a number column. The list tests mostly reduce a page to its
 * event ids, which shows selection and order in one string.
 */
#include "history/export_history.h"

#include "history/history_database.h"
#include "support/errors.h"

namespace parcelory::history {
namespace {

using json::Json;

class ExportHistoryTest : public testing::HistoryDatabaseTest {
 protected:
  // The creation time is the request time, bound once and used twice. Without a file name the
  // event gets its id plus ".xlsx", so a text query for the id can match through the file name
  // too.
  void add_event(const std::string& id, std::int64_t requested_at, std::int64_t units = 1,
                 const std::string& outcome = "success", const std::string& file_name = "") {
    exec("INSERT INTO export_events(event_id,requested_at_ms,units,file_name,outcome,format,scope,created_at_ms) "
         "VALUES(?1,?2,?3,?4,?5,'xlsx','selected',?2)",
         {id, std::to_string(requested_at), std::to_string(units), file_name.empty() ? id + ".xlsx" : file_name,
          outcome});
  }

  // Record ids come from the index, so items of different events can share one, such as "r0".
  void add_item(const std::string& event_id, int index, const std::string& name, const std::string& phone) {
    exec("INSERT INTO export_items(export_event_id,record_id,order_index,recipient_name,phone,quantity,remark) "
         "VALUES(?1,?2,?3,?4,?5,'1','')",
         {event_id, "r" + std::to_string(index), std::to_string(index), name, phone});
  }

  // The event ids of one page, comma-separated, then "+" when more may follow.
  std::string ids(const HistoryFilter& filter, std::int64_t page = 1, std::int64_t size = 100) {
    const auto result = list_exports(repository, filter, page, size);
    std::string out;
    for (const auto& item : result["items"]) out += (out.empty() ? "" : ",") + item["eventId"].get<std::string>();
    return out + (result["hasMore"].get<bool>() ? "+" : "");
  }
};

TEST_F(ExportHistoryTest, ClampsPagingAndSaysMoreWhenThePageIsFull) {
  // Gives e100 to e159 with rising times, so e159 is the newest and comes first.
  for (int i = 0; i < 60; ++i) add_event("e" + std::to_string(100 + i), 1000 + i);
  struct Case {
    std::int64_t page;
    std::int64_t size;
    std::int64_t want_page;
    std::int64_t want_size;
    std::size_t want_items;
    bool more;
  };
  // Pages below 1 become 1 and sizes are held between 1 and 100. More is reported when the page is
  // full, without looking ahead: page 2 of 30 ends exactly at row 60 and still says more, and page
  // 3 is then empty. With the largest page number, the row offset of (page - 1) * 100 would not
  // fit in 64 bits, and the answer must still be an empty page.
  const Case cases[] = {
      {0, 10, 1, 10, 10, true},  {-5, 10, 1, 10, 10, true},  {1, 0, 1, 1, 1, true},
      {1, 500, 1, 100, 60, false}, {2, 30, 2, 30, 30, true},  {3, 30, 3, 30, 0, false},
      {INT64_MAX, 100, INT64_MAX, 100, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.page) + "/" + std::to_string(c.size));
    const auto result = list_exports(repository, {}, c.page, c.size);
    EXPECT_EQ(result["page"], c.want_page);
    EXPECT_EQ(result["pageSize"], c.want_size);
    EXPECT_EQ(result["items"].size(), c.want_items);
    EXPECT_EQ(result["hasMore"], c.more);
  }
  EXPECT_EQ(list_exports(repository, {}, 1, 1)["items"][0]["eventId"], "e159");
}

TEST_F(ExportHistoryTest, FiltersOnTextDatesOutcomeAndUnitsWithInclusiveBounds) {
  add_event("a", 100, 2, "success", "春季.xlsx");
  // The capital letter is deliberate: outcomes are compared exactly, so this row is not found
  // under "success".
  add_event("b", 200, 5, "Success");
  add_event("c", 200, 9, "failed");
  add_event("legacy-1", 50, 3, "success", "old_export.xls");
  exec("UPDATE export_events SET legacy_summary_only=1,scope='legacy' WHERE event_id='legacy-1'");
  add_item("a", 0, "张三", "13800001111");
  add_item("b", 0, "李四", "13900002222");
  add_item("c", 0, "Amy Lee", "021-5555");

  struct Case {
    HistoryFilter filter;
    const char* want;
  };
  // Results run from newest to oldest. Blanks around a query are cut, so one made of blanks
  // filters nothing. In "13_0000" the underscore stands for one character and matches both 1380000
  // and 1390000. Bounds include their own value: min_units 5 keeps b with 5 and c with 9, and
  // max_units 5 keeps b as well.
  const Case cases[] = {
      {{}, "c,b,a,legacy-1"},  // the same time lists the larger event id first
      {{.query = "0000222"}, "b"},
      {{.query = " 张三 "}, "a"},
      {{.query = "三"}, "a"},
      {{.query = "138%1111"}, "a"},  // a wildcard in the query still stands for any text
      {{.query = "13_0000"}, "b,a"},
      {{.query = "aMY l"}, "c"},  // ASCII letters match in either case
      {{.query = "-55"}, "c"},
      {{.query = "春季"}, "a"},
      {{.query = "OLD_"}, "legacy-1"},
      {{.query = "legacy"}, "legacy-1"},
      {{.query = "   "}, "c,b,a,legacy-1"},
      {{.query = "nobody"}, ""},
      {{.date_from_ms = 200}, "c,b"},
      {{.date_to_ms = 100}, "a,legacy-1"},
      {{.date_from_ms = 100, .date_to_ms = 100}, "a"},
      {{.outcome = "success"}, "a,legacy-1"},
      {{.outcome = "Success"}, "b"},
      {{.min_units = 5}, "c,b"},
      {{.max_units = 5}, "b,a,legacy-1"},
      {{.min_units = 5, .max_units = 5}, "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(ids(c.filter), c.want);
  }
}

TEST_F(ExportHistoryTest, DecodesTheFilterFromAnObjectOrSixValuesAndRefusesWrongKinds) {
  // An unknown key such as "y" is ignored, and a null date means no bound, the same as a date left
  // out.
  const auto filter = json::decode<HistoryFilter>(Json::parse(R"({"query":"x","dateToMs":null,"maxUnits":3,"y":1})"));
  EXPECT_EQ(filter.query, "x");
  EXPECT_EQ(filter.date_to_ms, std::nullopt);
  EXPECT_EQ(filter.max_units, 3);
  // In the array form the position decides the field: the third value is the end date and the
  // fourth the outcome.
  const auto array = json::decode<HistoryFilter>(Json::parse(R"(["q",1,2,"failed",null,4])"));
  EXPECT_EQ(array.outcome, "failed");
  EXPECT_EQ(array.date_to_ms, 2);
  // The query and the outcome may be left out but not null, unlike the dates. An array must have
  // exactly six values, with a different message for too few and too many.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"query":null})", "invalid type: null, expected a string"},
      {R"({"outcome":null})", "invalid type: null, expected a string"},
      {R"({"minUnits":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"(["q",1,2,"failed",null])", "invalid length 5, expected struct HistoryFilter with 6 elements"},
      {R"(["q",1,2,"failed",null,4,5])", "invalid length 7, expected fewer elements in array"},
      {R"("q")", "invalid type: string \"q\", expected struct HistoryFilter"},
  };
  for (const auto& [text, want] : refused) {
    SCOPED_TRACE(text);
    try {
      json::decode<HistoryFilter>(Json::parse(text));
      // Reached when the decoder accepts the text. Without it a case that no longer fails would
      // pass unnoticed.
      ADD_FAILURE() << "decoded";
    } catch (const json::DecodeError& e) {
      EXPECT_EQ(std::string(e.what()), want);
    }
  }
}

TEST_F(ExportHistoryTest, AnUnreadableRowIsLeftOutOfItsPage) {
  add_event("a", 100);
  add_event("b", 200);
  // SQLite keeps text that is no number as text even in an integer column, so the row exists but
  // cannot be read as a count.
  exec("UPDATE export_events SET units='many' WHERE event_id='b'");
  const auto result = list_exports(repository, {}, 1, 2);
  EXPECT_EQ(result["items"].size(), 1u);
  EXPECT_EQ(result["items"][0]["eventId"], "a");
  // Two rows fit the page size of 2, but one is dropped, and 1 of 2 does not count as a full page.
  EXPECT_EQ(result["hasMore"], false);
}

TEST_F(ExportHistoryTest, AFailingStepReportsTheListInsteadOfEndingThePage) {
  add_event("a", 100);
  add_item("a", 0, "张三", "1");
  // A LIKE pattern longer than the database allows fails while the rows are stepped through.
  HistoryFilter filter;
  // SQLite's default limit for such a pattern is 50000 bytes. The event and its item are there so
  // that the pattern is really evaluated.
  filter.query = std::string(60000, 'x');
  EXPECT_EQ(testing::error_of([&] { list_exports(repository, filter, 1, 10); }), "无法查询导出历史");
}

TEST_F(ExportHistoryTest, ReadsOneExportWithItsFrozenRecordsOrNull) {
  add_event("a", 100, 2);
  // The blank after the colon shows that the snapshot comes back as the stored text, not parsed
  // and written anew.
  exec("UPDATE export_events SET export_profile_snapshot_json='{\"b\": 1}' WHERE event_id='a'");
  // Inserted in reverse, so the expected order can only come from order_index and not from
  // insertion.
  add_item("a", 1, "李四", "2");
  add_item("a", 0, "张三", "1");
  exec("INSERT INTO export_business_items(export_event_id,order_index,record_id,match_status,created_at_ms,"
       "global_order_id) VALUES('a',0,'r0','unmatched',100,'[\"T\",\"W\",\"r0\"]')");
  add_event("legacy-1", 50);
  exec("UPDATE export_events SET legacy_summary_only=1 WHERE event_id='legacy-1'");

  const auto detail = get_export(repository, "a");
  EXPECT_EQ(detail["exportProfileSnapshotJson"], "{\"b\": 1}");
  // Never finished, so both times are JSON null.
  EXPECT_EQ(detail["savedAtMs"], nullptr);
  EXPECT_EQ(detail["finishedAtMs"], nullptr);
  EXPECT_EQ(detail["legacySummaryOnly"], false);
  ASSERT_EQ(detail["items"].size(), 2u);
  EXPECT_EQ(detail["items"][0]["recipientName"], "张三");
  // The global order id is not part of the item row. It comes from the business line with the same
  // position and record.
  EXPECT_EQ(detail["items"][0]["globalOrderId"], "[\"T\",\"W\",\"r0\"]");
  EXPECT_EQ(detail["items"][1]["recipientName"], "李四");

  const auto legacy = get_export(repository, "legacy-1");
  EXPECT_EQ(legacy["legacySummaryOnly"], true);
  // A known event without items gives an empty array, whereas an unknown id gives null for the
  // whole result.
  EXPECT_EQ(legacy["items"], Json::array());
  EXPECT_EQ(get_export(repository, "unknown"), nullptr);
}

}  // namespace
}  // namespace parcelory::history
