/*
 * Checks the migration that gives old export lines, stored without a global id, an id and a frozen
 * origin. The fixture plants events and lines with SQL, runs the migration on a connection that a
 * test may damage first, and reads the result back as text. Together the tests require that
 * finished lines stay untouched, that a second run writes nothing, and that a failure leaves every
 * legacy line as it was.
 */
#include "team/origin_migration.h"

#include "support/errors.h"
#include "team/team_database.h"

namespace parcelory::team_exchange {
namespace {

using testing::error_of;
using testing::kNoError;

// Matches as exact text, so it holds only with team id t1 and database id u1, which a test must
// set before it compares.
constexpr const char* kLegacyOrigin =
    R"({"employeeNo":"","operatorId":"","operatorName":"历史未记录","teamId":"t1","workstationId":"legacy-db-u1",)"
    R"("workstationName":"历史来源（旧版未记录电脑）"})";

class OriginMigrationTest : public testing::TeamDatabaseTest {
 protected:
  // `before` runs on the migration's own connection (a deleted database id would come back on
  // the next open).
  std::string migrate(const std::function<void(storage::Connection&)>& before = {}) {
    return error_of([&] {
      auto connection = db();
      if (before) before(connection);
      migrate_origins(connection);
    });
  }

  // In SQL, joining with NULL gives NULL, so a line that lacks its id or its origin comes back as
  // the null marker instead of half a text.
  std::string line(const std::string& event_id, int order_index) {
    return scalar(
        "SELECT global_item_id || ' ' || origin_json FROM export_business_items WHERE export_event_id=?1 AND "
        "order_index=?2",
        event_id, order_index);
  }

  std::string legacy_count() {
    return scalar("SELECT count(*) FROM export_business_items WHERE global_item_id IS NULL");
  }

  // The trigger fires per updated row. With the default condition it refuses any update, yet a run
  // that finds no line to change still succeeds.
  static void refuse_updates(storage::Connection& connection, const std::string& when = "1") {
    connection.exec("CREATE TRIGGER refuse_line_update BEFORE UPDATE ON export_business_items WHEN " + when +
                    " BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  }
};

TEST_F(OriginMigrationTest, GivesALegacyLineTheOriginOfThisDatabaseAndTheIdThatFollows) {
  set_team("t1");
  set_database_uuid("u1");
  add_event("e1");
  add_line("e1", 3, std::nullopt, std::nullopt);
  add_line("e1", 4, std::nullopt, std::nullopt);

  EXPECT_EQ(migrate(), kNoError);
  EXPECT_EQ(line("e1", 3), std::string(R"(["t1","legacy-db-u1","e1",3] )") + kLegacyOrigin);
  EXPECT_EQ(line("e1", 4), std::string(R"(["t1","legacy-db-u1","e1",4] )") + kLegacyOrigin);
}

TEST_F(OriginMigrationTest, LeavesLinesWithAnIdAloneAndFindsNothingTheSecondTime) {
  set_team("t1");
  add_event("e1");
  // The unreadable origin shows that the id alone marks a line as done: the migration neither
  // parses nor repairs it.
  add_line("e1", 0, "own-id", "not even json");
  add_line("e1", 1, std::nullopt, std::nullopt);

  EXPECT_EQ(migrate(), kNoError);
  EXPECT_EQ(line("e1", 0), "own-id not even json");
  EXPECT_EQ(legacy_count(), "0");

  // A second run that tried to write would now fail.
  EXPECT_EQ(migrate([](auto& connection) { refuse_updates(connection); }), kNoError);
}

TEST_F(OriginMigrationTest, LeavesTheDefaultTeamBehindOnADatabaseWithoutOne) {
  EXPECT_EQ(scalar("SELECT count(*) FROM team_settings WHERE key='team'"), "0");
  EXPECT_EQ(migrate(), kNoError);
  EXPECT_NE(scalar("SELECT value FROM team_settings WHERE key='team'").find("我的团队"), std::string::npos);
}

TEST_F(OriginMigrationTest, MigratesNothingWhenItFails) {
  const struct {
    const char* label;
    const char* damage;
    const char* error;
    const char* team_rows;  // a failure before the team is read leaves none
  } cases[] = {
      {"no database id", "DELETE FROM history_meta WHERE key='database_uuid'", "无法读取历史来源", "0"},
      {"a database id that is not text", "UPDATE history_meta SET value=x'7531' WHERE key='database_uuid'",
       "无法读取历史来源", "0"},
      {"a damaged team record", "INSERT INTO team_settings(key,value) VALUES('team','{')", "团队配置损坏", "1"},
      {"an order index that is not an integer", "UPDATE export_business_items SET order_index='x' WHERE order_index=2",
       "历史业务损坏", "1"},
      {"an update failing in the middle",
       "CREATE TRIGGER refuse_line_update BEFORE UPDATE ON export_business_items WHEN OLD.order_index=2 "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END",
       "无法保存历史来源", "1"},
  };
  add_event("e1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Damage outlives its case, so each round drops the trigger and restores the id. The update
    // finds a row even after the case that deleted it, because opening the database puts the id
    // back.
    exec(
        "DELETE FROM export_business_items; DELETE FROM team_settings; DROP TRIGGER IF EXISTS refuse_line_update;"
        "UPDATE history_meta SET value='u1' WHERE key='database_uuid'");
    for (int index = 0; index < 5; ++index) add_line("e1", index, std::nullopt, std::nullopt);

    EXPECT_EQ(migrate([&](auto& connection) { connection.exec(c.damage); }), c.error);
    EXPECT_EQ(legacy_count(), "5");
    // The default team row outlasts a failure in the lines, while the line changes are undone. In
    // the damaged team case the one row is the planted record.
    EXPECT_EQ(scalar("SELECT count(*) FROM team_settings WHERE key='team'"), c.team_rows);
  }
}

}  // namespace
}  // namespace parcelory::team_exchange
