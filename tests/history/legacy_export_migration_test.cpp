/*
 * Checks that old export summaries are copied into export_events once, as a single unit, and that
 * their JSON form is decoded strictly. The migration tests share a fixture with its own temporary
 * database: they call migrate_legacy, then read the result back with plain SQL. The flag row in
 * history_meta carries state from one call to the next, so the order of calls within a test
 * matters. The decoding test needs no database.
 */
#include "history/legacy_export_migration.h"

#include "history/history_database.h"
#include "support/errors.h"

namespace parcelory::history {
namespace {

using json::Json;
using testing::error_of;

class LegacyExportMigration : public testing::HistoryDatabaseTest {
 protected:
  // Values are given by position: id, time, units, file name, outcome, format. The fixed 3,
  // "success" and "xlsx" reappear in the expected strings below.
  static LegacyExport item(std::string id, std::int64_t at, std::string file = "订单.xlsx") {
    return {std::move(id), at, 3, std::move(file), "success", "xlsx"};
  }
  std::string events() {
    return dump({"export_events"});
  }
  std::string flag() { return scalar("SELECT value FROM history_meta WHERE key=?1", kLegacyExportFlag); }
};

TEST_F(LegacyExportMigration, CopiesTheSummariesOnceAsSummaryOnlyEvents) {
  EXPECT_TRUE(migrate_legacy(repository, {item("e1", 1700), item("e2", 1800, "")}));
  EXPECT_EQ(flag(), "1");
  // The one time of a summary fills all four time columns. Joining with || yields NULL if any part
  // is NULL, and group_concat skips NULLs, so a NULL column would drop its whole row; only
  // origin_json is expected to be NULL and gets a "-".
  EXPECT_EQ(scalar("SELECT group_concat(event_id||':'||requested_at_ms||':'||saved_at_ms||':'||finished_at_ms||':'||"
                   "created_at_ms||':'||units||':'||file_name||':'||file_path||':'||outcome||':'||format||':'||scope||"
                   "':'||export_profile_snapshot_json||':'||legacy_summary_only||':'||coalesce(origin_json,'-'),' ') "
                   "FROM export_events"),
            "e1:1700:1700:1700:1700:3:订单.xlsx::success:xlsx:legacy:{}:1:- "
            "e2:1800:1800:1800:1800:3:::success:xlsx:legacy:{}:1:-");
  EXPECT_EQ(scalar("SELECT count(*) FROM export_items"), "0");
  EXPECT_EQ(scalar("SELECT count(*) FROM export_business_items"), "0");

  const auto before = events();
  // e3 is a new id, so only the flag, not a duplicate check, can keep it out.
  EXPECT_FALSE(migrate_legacy(repository, {item("e3", 1900)}));
  EXPECT_EQ(events(), before);
}

TEST_F(LegacyExportMigration, AnEmptyListStillMarksTheJobDone) {
  EXPECT_TRUE(migrate_legacy(repository, {}));
  EXPECT_EQ(flag(), "1");
  EXPECT_EQ(scalar("SELECT count(*) FROM export_events"), "0");
  EXPECT_FALSE(migrate_legacy(repository, {item("e1", 1)}));
  EXPECT_EQ(scalar("SELECT count(*) FROM export_events"), "0");
}

TEST_F(LegacyExportMigration, ExistingAndRepeatedEventIdsKeepTheFirstEvent) {
  // Differs from the incoming e1 in time, units and scope, so any overwrite would show in the
  // result.
  exec("INSERT INTO export_events(event_id,requested_at_ms,units,outcome,format,scope,created_at_ms) "
       "VALUES('e1',5,9,'failed','xls','selected',5)");
  EXPECT_TRUE(migrate_legacy(repository, {item("e1", 1700), item("e2", 1800, "a.xlsx"), item("e2", 1900, "b.xlsx")}));
  EXPECT_EQ(scalar("SELECT group_concat(event_id||':'||requested_at_ms||':'||units||':'||file_name||':'||scope,' ') "
                   "FROM export_events ORDER BY event_id"),
            "e1:5:9::selected e2:1800:3:a.xlsx:legacy");
}

TEST_F(LegacyExportMigration, OnlyTheTextOneCountsAsDone) {
  // Each pass overwrites the "1" left by the previous one, and builds its own event id from the
  // stored text, so four passes leave four rows.
  for (const std::string stored : {"0", "", "yes", "1 "}) {
    SCOPED_TRACE(stored);
    exec("INSERT INTO history_meta(key,value) VALUES(?1,?2) ON CONFLICT(key) DO UPDATE SET value=?2",
         {kLegacyExportFlag, stored});
    EXPECT_TRUE(migrate_legacy(repository, {item("e-" + stored, 1)}));
    EXPECT_EQ(flag(), "1");
  }
  EXPECT_EQ(scalar("SELECT count(*) FROM export_events"), "4");
}

TEST_F(LegacyExportMigration, AFailedInsertLeavesNoRowAndNoFlag) {
  // A trigger stands in for a write the database refuses halfway through the list.
  exec("CREATE TRIGGER refuse AFTER INSERT ON export_events WHEN NEW.event_id='bad' BEGIN SELECT RAISE(ABORT,'no'); END");
  // ABORT undoes only the failing statement, so e1, inserted before it, disappears only if the
  // whole batch is rolled back.
  EXPECT_EQ(error_of([&] { migrate_legacy(repository, {item("e1", 1), item("bad", 2)}); }), "无法迁移旧导出历史");
  EXPECT_EQ(scalar("SELECT count(*) FROM export_events"), "0");
  EXPECT_EQ(flag(), "<none>");
}

TEST(LegacyExportDecoding, TakesObjectsWithUnknownKeysAndPositionalArrays) {
  // The missing fileName becomes empty text and the unknown key is ignored.
  const auto object = json::decode<LegacyExport>(
      Json::parse(R"({"eventId":"e1","exportedAtMs":5,"units":2,"outcome":"success","format":"xls","extra":1})"));
  EXPECT_EQ(object.event_id, "e1");
  EXPECT_EQ(object.file_name, "");
  EXPECT_EQ(object.format, "xls");
  const auto positional = json::decode<LegacyExport>(Json::parse(R"(["e2",6,3,"f.xlsx","failed","xlsx"])"));
  EXPECT_EQ(positional.event_id, "e2");
  EXPECT_EQ(positional.exported_at_ms, 6);
  EXPECT_EQ(positional.file_name, "f.xlsx");
  EXPECT_EQ(positional.outcome, "failed");

  struct Case {
    const char* input;
    const char* error;
  };
  // A whole number written as 5.0 is still refused, and a null fileName is an error although an
  // absent one is not. Arrays need exactly six elements.
  const Case cases[] = {
      {R"({"exportedAtMs":5,"units":2,"outcome":"s","format":"x"})", "missing field `eventId`"},
      {R"({"eventId":"e","exportedAtMs":5.0,"units":2,"outcome":"s","format":"x"})",
       "invalid type: floating point `5.0`, expected i64"},
      {R"({"eventId":"e","exportedAtMs":5,"units":2,"fileName":null,"outcome":"s","format":"x"})",
       "invalid type: null, expected a string"},
      {R"(["e",5,2,"f","s"])", "invalid length 5, expected struct LegacyExport with 6 elements"},
      {R"(["e",5,2,"f","s","x",7])", "invalid length 7, expected fewer elements in array"},
      {R"("e1")", "invalid type: string \"e1\", expected struct LegacyExport"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    try {
      json::decode<LegacyExport>(Json::parse(c.input));
      // Reached only when decoding did not throw, which would otherwise pass unnoticed.
      ADD_FAILURE() << "decoded";
    } catch (const json::DecodeError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}

}  // namespace
}  // namespace parcelory::history
