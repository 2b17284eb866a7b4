#pragma once

// A temporary data folder with a device id, and small helpers that put export events, export lines,
// received items and settings into its database with plain SQL, the way other modules or older
// versions would have left them.

#include "app/application.h"
#include "app/command_handler.h"
#include "app/command_registry.h"
#include "app/ports.h"
#include "common/command_error.h"
#include "fakes/fixed_clock.h"
#include "fakes/shell_fakes.h"
#include "storage/db.h"
#include "support/recording_reply.h"
#include "support/temp_dir.h"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace parcelory::testing {

class TeamDatabaseTest : public ::testing::Test {
 public:
  static constexpr const char* kDevice = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

  TempDir dir;
  std::unique_ptr<app::Application> app = make_test_application(dir.path());

  void SetUp() override { std::ofstream(dir.path() / "device-id") << kDevice << "\n"; }

  storage::Connection db() { return app->database().connection(); }

  void exec(const std::string& sql) {
    auto connection = db();
    connection.exec(sql);
  }

  // One statement with its parameters bound in order (std::nullopt binds NULL).
  template <class... Values>
  void run(const std::string& sql, const Values&... values) {
    auto connection = db();
    SQLite::Statement statement(connection, sql);
    int index = 0;
    (bind(statement, ++index, values), ...);
    statement.exec();
  }

  // The first column of the first row as text ("<null>" for NULL, "<none>" without a row).
  template <class... Values>
  std::string scalar(const std::string& sql, const Values&... values) {
    auto connection = db();
    SQLite::Statement statement(connection, sql);
    int index = 0;
    (bind(statement, ++index, values), ...);
    if (!statement.executeStep()) return "<none>";
    return statement.getColumn(0).isNull() ? "<null>" : statement.getColumn(0).getString();
  }

  void set_team(const std::string& team_id) {
    run("INSERT OR REPLACE INTO team_settings(key,value) VALUES('team',?1)",
        R"({"teamId":")" + team_id + R"(","teamName":"团队","operators":[]})");
  }

  void set_database_uuid(const std::string& uuid) {
    run("UPDATE history_meta SET value=?1 WHERE key='database_uuid'", uuid);
  }

  void add_event(const std::string& event_id, std::optional<std::int64_t> saved_at_ms = 1000,
                 const std::string& outcome = "success") {
    run("INSERT INTO export_events(event_id,requested_at_ms,saved_at_ms,units,outcome,format,scope,created_at_ms) "
        "VALUES(?1,1,?2,1,?3,'xlsx','all',1)",
        event_id, saved_at_ms, outcome);
  }

  // An own export line; a legacy one has neither global id nor origin.
  void add_line(const std::string& event_id, std::int64_t order_index, std::optional<std::string> global_item_id,
                std::optional<std::string> origin_json) {
    run("INSERT INTO export_business_items(export_event_id,order_index,record_id,sender_id,sku_id,spec_name,quantity,"
        "cost_price_cents,match_status,created_at_ms,global_item_id,origin_json) "
        "VALUES(?1,?2,'r',?3,'sku-own','own spec',2,150,'matched',5000,?4,?5)",
        event_id, order_index, "s-" + event_id, global_item_id, origin_json);
  }

  // A line received from another workstation; only its id and team vary.
  void add_received(const std::string& global_item_id, const std::string& team_id = "t-other") {
    run("INSERT INTO team_business_items(global_item_id,team_id,origin_workstation_id,origin_export_event_id,"
        "origin_order_index,origin_created_at_ms,sku_id,spec_name,quantity,first_seen_at_ms,first_seen_package_id,"
        "first_imported_by_workstation_id) VALUES(?1,?2,'w-other','e-other',0,7000,'sku-recv','received spec',1,"
        "8000,'p-1',?3)",
        global_item_id, team_id, std::string(kDevice));
  }

 private:
  static void bind(SQLite::Statement& statement, int index, const std::string& value) { statement.bind(index, value); }
  static void bind(SQLite::Statement& statement, int index, const char* value) { statement.bind(index, value); }
  static void bind(SQLite::Statement& statement, int index, std::int64_t value) { statement.bind(index, value); }
  static void bind(SQLite::Statement& statement, int index, int value) { statement.bind(index, value); }
  template <class T>
  static void bind(SQLite::Statement& statement, int index, const std::optional<T>& value) {
    if (value) bind(statement, index, *value);
    else statement.bind(index);
  }
};

// The same database behind the real command handler, with a fixed clock, counted ids and scripted
// dialogs, for the team commands that write packages or read them back.
class TeamCommandTest : public TeamDatabaseTest {
 public:
  explicit TeamCommandTest(std::int64_t now_ms) : clock(now_ms) {
    app = make_test_application(dir.path(), [&](app::Services& services) {
      services.shell.dialogs = dialogs;
      services.clock = &clock;
      services.ids = &ids;
    });
    handler = std::make_unique<app::CommandHandler>(*app, registry);
  }

  FixedClock clock;
  SequentialIds ids;
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  app::CommandRegistry registry = app::build_command_registry();
  std::unique_ptr<app::CommandHandler> handler;
};

}  // namespace parcelory::testing
