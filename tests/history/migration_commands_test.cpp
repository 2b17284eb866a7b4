/*
 * Sends the two migration commands through a real command handler to an application whose data
 * lives in a fresh temporary directory. A test waits for the answer and then reads the completion
 * flag from `history_meta` itself, so the reply and the stored state are checked apart from each
 * other. The flag ties the calls together: once a migration has set it, a repeated call does no
 * further work.
 */
#include "app/application.h"
#include "app/command_handler.h"
#include "storage/db.h"
#include "support/recording_reply.h"
#include "support/temp_dir.h"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

namespace parcelory::history {
namespace {

using json::Json;

// Declaration order matters: the directory must exist before the application is built on it, and
// the handler needs both the application and the registry. Destruction runs the other way, so the
// application is gone before its directory.
struct MigrationCommands : ::testing::Test {
  testing::TempDir dir;
  std::unique_ptr<app::Application> app = testing::make_test_application(dir.path());
  app::CommandRegistry registry = app::build_command_registry();
  app::CommandHandler handler{*app, registry};

  testing::Answer call(const std::string& name, Json args) {
    return testing::call(handler, name, std::move(args)).reply->wait();
  }
  std::string meta(const std::string& key) {
    auto db = app->database().connection();
    SQLite::Statement select(db, "SELECT value FROM history_meta WHERE key=?1");
    select.bind(1, key);
    return select.executeStep() ? select.getColumn(0).getString() : "<none>";
  }
};

TEST_F(MigrationCommands, LegacyMigrationAnswersTrueOnceThenFalse) {
  // One item is an object with named keys, the other an array read by position; both forms must be
  // accepted in the same list.
  const Json items = Json::parse(R"([{"eventId":"e1","exportedAtMs":5,"units":2,"outcome":"success","format":"xlsx"},
                                     ["e2",6,1,"b.xls","failed","xls"]])");
  EXPECT_EQ(call("history_migrate_legacy", {{"items", items}}).value, true);
  EXPECT_EQ(call("history_migrate_legacy", {{"items", items}}).value, false);
  EXPECT_EQ(meta("legacy_export_history_v1_completed"), "1");
}

TEST_F(MigrationCommands, AMalformedItemFailsTheWholeCallBeforeAnythingIsWritten) {
  // The first item is valid and only the second lacks `exportedAtMs`, so a migration that wrote
  // while decoding would leave traces of `e1`.
  const auto legacy = call("history_migrate_legacy",
                           {{"items", Json::parse(R"([["e1",5,2,"","success","xlsx"],{"eventId":"e2"}])")}});
  EXPECT_FALSE(legacy.ok);
  EXPECT_EQ(legacy.value, "invalid args `items` for command `history_migrate_legacy`: missing field `exportedAtMs`");
  const auto customers = call("migrate_customer_snapshots",
                              {{"customers", Json::parse(R"([{"id":"c1","customerCode":"K1","customerName":5}])")}});
  EXPECT_FALSE(customers.ok);
  EXPECT_EQ(customers.value,
            "invalid args `customers` for command `migrate_customer_snapshots`: invalid type: integer `5`, expected a "
            "string");
  EXPECT_EQ(meta("legacy_export_history_v1_completed"), "<none>");
  EXPECT_EQ(meta("customer_snapshots_v17_completed"), "<none>");
}

TEST_F(MigrationCommands, CustomerMigrationAnswersNullAndSetsTheFlag) {
  // The object carries an unknown key `x`, which must be ignored, and the second customer uses the
  // array form with an empty name.
  const auto answer = call("migrate_customer_snapshots",
                           {{"customers", Json::parse(R"([{"id":"c1","customerCode":"K1","customerName":"甲","x":1},
                                                          ["c2","K2",""]])")}});
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_TRUE(answer.value.is_null());
  EXPECT_EQ(meta("customer_snapshots_v17_completed"), "1");
  const auto duplicate =
      call("migrate_customer_snapshots", {{"customers", Json::parse(R"([["c1","K1",""],["c1","K2",""]])")}});
  EXPECT_TRUE(duplicate.ok) << "the flag is set, so the list is not looked at";
}

}  // namespace
}  // namespace parcelory::history
