/*
 * Checks the log kept of exported and imported team packages: what one write stores, how entries
 * read back, and what happens on rollback, on a refused insert, past 500 rows and with a damaged
 * row. The fixture's write() runs log() with a shared clock, id source and origin, and entries()
 * reads the newest rows back as JSON. States that log() would not write itself are planted with
 * plain SQL. Tests that loop clear the table first, since the database lasts for the whole test.
 */
#include "team/transfer_log.h"

#include "common/ids.h"
#include "fakes/fixed_clock.h"
#include "support/errors.h"
#include "team/team_database.h"
#include "team/team_summary.h"

namespace parcelory::team_exchange {
namespace {

using testing::error_of;

Package package_from(const std::string& creator) {
  Package package;
  package.manifest.package_id = "pkg-1";
  package.manifest.package_creator_workstation_id = creator;
  package.manifest.package_creator_workstation_name = "电脑-" + creator;
  package.manifest.package_created_at_ms = 1234;
  package.manifest.item_count = 9;  // the logged counts are the caller's, not the manifest's
  return package;
}

class TransferLogTest : public testing::TeamDatabaseTest {
 protected:
  const json::Json origin = {{"workstationId", "w-here"}, {"workstationName", "前台"}, {"teamId", "t"}};
  testing::FixedClock clock;
  testing::SequentialIds ids;

  // The two counts go in as given, and the duplicate count read back is their difference: 5 and 2
  // give 3, while 3 and 3 give 0. No transaction is opened here, so the row is there for the next
  // entries() call.
  void write(Direction direction, const json::Json& logged_origin, std::int64_t count, std::int64_t new_count,
             const std::string& creator = "w-there") {
    auto connection = db();
    log(connection, clock, ids, direction, package_from(creator), logged_origin, count, new_count, "团队数据.velto-data");
  }

  json::Json entries() {
    auto connection = db();
    return latest_log_entries(connection);
  }
};

TEST_F(TransferLogTest, WritesOneRowPerPackageAndReadsItBack) {
  clock.set(1700000000123);
  write(Direction::Export, origin, 3, 3);
  write(Direction::Import, origin, 5, 2);

  const auto logged = entries();
  ASSERT_EQ(logged.size(), 2u);
  const json::Json imported = {
      {"direction", "import"},
      {"packageId", "pkg-1"},
      {"occurredAtMs", 1700000000123},
      {"localWorkstationId", "w-here"},
      {"localWorkstationName", "前台"},
      {"packageCreatorWorkstationId", "w-there"},
      {"packageCreatorWorkstationName", "电脑-w-there"},
      {"itemCount", 5},
      {"newItemCount", 2},
      {"duplicateItemCount", 3},
      {"fileName", "团队数据.velto-data"},
      {"packageCreatedAtMs", 1234},
  };
  EXPECT_EQ(logged[0], imported);  // same millisecond: the later row first
  EXPECT_EQ(logged[1]["direction"], "export");
  EXPECT_EQ(logged[1]["newItemCount"], 3);
  EXPECT_EQ(logged[1]["duplicateItemCount"], 0);

  EXPECT_EQ(scalar("SELECT count(*) FROM team_transfer_logs"), "2");
  EXPECT_TRUE(ids::is_uuid_v4(scalar("SELECT id FROM team_transfer_logs LIMIT 1")));
  // Both rows log the same package id, so the row's own id has to be a new one for each write.
  EXPECT_NE(scalar("SELECT id FROM team_transfer_logs ORDER BY rowid LIMIT 1"),
            scalar("SELECT id FROM team_transfer_logs ORDER BY rowid DESC LIMIT 1"));
}

TEST_F(TransferLogTest, LogsEmptyWorkstationTextsForAnOriginWithoutThem) {
  // No workstation keys, keys of the wrong type, and a value that is not an object at all: each
  // must still give a row, with empty texts, rather than an error.
  const json::Json origins[] = {
      json::Json::object(),
      {{"workstationId", 7}, {"workstationName", nullptr}},
      json::Json::array({"w-here", "前台"}),
  };
  for (const auto& logged_origin : origins) {
    SCOPED_TRACE(logged_origin.dump());
    exec("DELETE FROM team_transfer_logs");
    write(Direction::Import, logged_origin, 1, 1);
    const auto logged = entries();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0]["localWorkstationId"], "");
    EXPECT_EQ(logged[0]["localWorkstationName"], "");
  }
}

TEST_F(TransferLogTest, TakesItsTimeFromTheTeamClockAndNeverBeforeTheEpoch) {
  const struct {
    std::int64_t clock;
    // A clock before the epoch is held at zero: -5 is logged as 0, while 42 and 0 pass unchanged.
    std::int64_t logged;
  } cases[] = {{42, 42}, {0, 0}, {-5, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clock);
    clock.set(c.clock);
    exec("DELETE FROM team_transfer_logs");
    write(Direction::Export, origin, 1, 1);
    EXPECT_EQ(entries()[0]["occurredAtMs"], c.logged);
  }
}

TEST_F(TransferLogTest, BelongsToTheCallersTransaction) {
  {
    // The connection is declared first so that it outlives the transaction. Leaving the block
    // without a commit undoes the insert, which shows that log() does not commit by itself.
    auto connection = db();
    storage::Transaction transaction(connection);
    log(connection, clock, ids, Direction::Import, package_from("w"), origin, 1, 0, "");
  }  // rolled back
  EXPECT_EQ(scalar("SELECT count(*) FROM team_transfer_logs"), "0");
}

TEST_F(TransferLogTest, AFailedInsertWritesNothing) {
  // The trigger aborts each insert. The caller must see the log's own message and not the
  // trigger's 'refused'.
  exec("CREATE TRIGGER refuse_log BEFORE INSERT ON team_transfer_logs BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_EQ(error_of([&] { write(Direction::Export, origin, 1, 1); }), "无法保存数据流转日志");
  EXPECT_EQ(scalar("SELECT count(*) FROM team_transfer_logs"), "0");
}

TEST_F(TransferLogTest, ReturnsTheNewest500NewestFirst) {
  // 501 rows whose times 0..500 are written in a scrambled order.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<500) "
      "INSERT INTO team_transfer_logs(id,direction,package_id,occurred_at_ms,local_workstation_id,"
      "package_creator_workstation_id) SELECT 'id-'||i,'import','p',(i*7)%501,'w','c' FROM n");
  const auto logged = entries();
  ASSERT_EQ(logged.size(), 500u);
  for (std::size_t i = 0; i < logged.size(); ++i) ASSERT_EQ(logged[i]["occurredAtMs"], 500 - static_cast<int>(i));
}

TEST_F(TransferLogTest, ReadsARowOfAnOlderDatabaseWithoutPackageTimeAsNull) {
  exec(
      "INSERT INTO team_transfer_logs(id,direction,package_id,occurred_at_ms,local_workstation_id,"
      "package_creator_workstation_id) VALUES('old','import','p',5,'w','c')");
  const auto logged = entries();
  ASSERT_EQ(logged.size(), 1u);
  // The absent package time stays null, so it can't be mistaken for a time of 0, whereas the
  // absent name reads as empty text.
  EXPECT_EQ(logged[0]["packageCreatedAtMs"], nullptr);
  EXPECT_EQ(logged[0]["localWorkstationName"], "");
}

TEST_F(TransferLogTest, ADamagedRowFailsTheSummary) {
  // SQLite keeps a value that does not convert to the column's type, so text can sit in a number
  // column and a blob in a text column. A package time of 'yesterday' must be refused, not read as
  // an absent time.
  const char* damages[] = {
      "UPDATE team_transfer_logs SET item_count='many'",
      "UPDATE team_transfer_logs SET file_name=x'41'",
      "UPDATE team_transfer_logs SET package_created_at_ms='yesterday'",
  };
  for (const char* damage : damages) {
    SCOPED_TRACE(damage);
    exec("DELETE FROM team_transfer_logs");
    write(Direction::Export, origin, 1, 1);
    exec(damage);
    // One bad row is enough to fail the whole team state; it is not skipped.
    EXPECT_EQ(error_of([&] { state(app::team_workstation(*app)); }), "流转日志损坏");
  }
}

}  // namespace
}  // namespace parcelory::team_exchange
