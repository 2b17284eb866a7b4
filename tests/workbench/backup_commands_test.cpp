/*
 * Runs the backup, restore, identity and database-path commands by name through a real command
 * handler and checks the reply's ok flag and value. The fixture and the application share one
 * scripted dialog object: a test queues the user's answers there first, then calls the command
 * that asks for them. Settings go straight into the application's database, so a test can change
 * state between an export and the restore that follows. What a command left on disk is checked in
 * the temporary directory.
 */
#include "app/application.h"
#include "fakes/memory_secret_store.h"
#include "app/command_handler.h"
#include "identity/update/pending_update.h"
#include "team/identity.h"
#include "identity/update/guard.h"
#include "fakes/shell_fakes.h"
#include "storage/db.h"
#include "support/recording_reply.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace parcelory::workbench {
namespace {

namespace fs = std::filesystem;
using json::Json;

struct BackupCommands : ::testing::Test {
  testing::TempDir dir;
  std::shared_ptr<testing::ScriptedDialogs> dialogs = std::make_shared<testing::ScriptedDialogs>();
  // This initializer calls a member function during construction, which works only because dir and
  // dialogs are declared above it and are already built.
  std::unique_ptr<app::Application> app = make_app(dir.path());
  app::CommandRegistry registry = app::build_command_registry();
  app::CommandHandler handler{*app, registry};

  // Passing std::nullopt gives an application without a data directory. The callback puts the
  // fixture's dialogs in place of the default ones, so answers queued later still reach the
  // application.
  std::unique_ptr<app::Application> make_app(std::optional<fs::path> data_dir) {
    return testing::make_test_application(std::move(data_dir),
                                          [&](app::Services& services) { services.shell.dialogs = dialogs; });
  }
  // Blocks until the reply arrives, so consecutive calls in a test do not overlap.
  testing::Answer call(const std::string& name) { return testing::call(handler, name, Json::object()).reply->wait(); }
  // The connection is local and closes on return, so the fixture holds none open while a restore
  // replaces the database.
  void put(std::string_view key, std::string_view value) {
    auto db = app->database().connection();
    team_exchange::put_setting(db, key, value);
  }
  std::optional<std::string> get(std::string_view key) {
    auto db = app->database().connection();
    return team_exchange::get_setting(db, key);
  }
};

// No answer is queued here, which the scripted dialogs treat as a cancel. A cancel is a success
// with a null value, not an error.
TEST_F(BackupCommands, CancelledDialogsAnswerNullAndWriteNothing) {
  const auto exported = call("history_export_backup");
  ASSERT_TRUE(exported.ok) << exported.value;
  EXPECT_TRUE(exported.value.is_null());
  const auto restored = call("history_restore_backup");
  ASSERT_TRUE(restored.ok) << restored.value;
  EXPECT_TRUE(restored.value.is_null());
  // Both commands must ask before they open the database, otherwise the data folder would exist by
  // now.
  EXPECT_FALSE(fs::exists(dir.path() / "parcelory"));

  const auto asked = dialogs->asked_file_dialogs();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].title, "导出寄单匣本地备份");
  EXPECT_EQ(asked[0].default_path, fs::path("寄单匣本地备份.velto-backup"));
  EXPECT_EQ(asked[1].title, "选择寄单匣本地备份");
  EXPECT_FALSE(asked[1].default_path);
  EXPECT_FALSE(asked[1].multiple);
  for (const auto& dialog : asked) {
    ASSERT_EQ(dialog.filters.size(), 1u);
    EXPECT_EQ(dialog.filters[0].name, "寄单匣备份");
    EXPECT_EQ(dialog.filters[0].extensions, std::vector<std::string>{"velto-backup"});
  }
}

// The path check comes before the extension check: relative.velto-backup has the right extension
// and still gets the message about the path.
TEST_F(BackupCommands, AnswersThatAreNoFilePathsAndWrongExtensionsAreRefused) {
  // The fake repeats its last answer, so each dialog's answers are queued in order.
  dialogs->answer_save(fs::path("relative.velto-backup"));
  dialogs->answer_save(dir.path() / "backup.zip");
  dialogs->answer_open(std::vector<fs::path>{""});
  dialogs->answer_open(std::vector<fs::path>{dir.path() / "backup.zip"});
  EXPECT_EQ(call("history_export_backup").value, "备份保存路径无效");
  EXPECT_EQ(call("history_export_backup").value, "请选择 .velto-backup 文件");
  EXPECT_EQ(call("history_restore_backup").value, "备份文件路径无效");
  EXPECT_EQ(call("history_restore_backup").value, "请选择 .velto-backup 文件");
}

TEST_F(BackupCommands, ExportThenRestoreAnswersTheFileAndTheAutomaticBackup) {
  // The device id has to be in place before a command asks for it. The trailing newline is not
  // part of it, as the workstationId below shows.
  std::ofstream(dir.path() / "device-id") << "this-pc\n";
  put("team", "backed up");
  // This key contains the device id, so the row belongs to this computer and survives a restore,
  // while the team row comes from the backup.
  put("station:this-pc", "前台");
  const auto target = dir.path() / "本地 备份.velto-backup";
  dialogs->answer_save(target);
  const auto exported = call("history_export_backup");
  ASSERT_TRUE(exported.ok) << exported.value;
  EXPECT_EQ(exported.value, target.string());

  const auto backed_up = call("history_workstation_identity");
  ASSERT_TRUE(backed_up.ok) << backed_up.value;
  put("team", "changed");
  put("station:this-pc", "收银台");
  {
    // The database in place now stands for one made on another computer.
    auto db = app->database().connection();
    db.exec("UPDATE history_meta SET value='other-database' WHERE key='database_uuid'");
  }
  // The changed value shows up at once, without a new application.
  EXPECT_EQ(call("history_workstation_identity").value["databaseUuid"], "other-database");
  dialogs->answer_open(std::vector<fs::path>{target});
  const auto restored = call("history_restore_backup");
  ASSERT_TRUE(restored.ok) << restored.value;
  const fs::path automatic = restored.value.get<std::string>();
  EXPECT_EQ(automatic.parent_path(), dir.path() / "parcelory");
  EXPECT_TRUE(fs::exists(automatic));
  EXPECT_EQ(get("team"), "backed up");
  EXPECT_EQ(get("station:this-pc"), "收银台");
  EXPECT_TRUE(app->update_guard()->held().empty()) << "the restore lets go of the busy guard";

  const auto identity = call("history_workstation_identity");
  ASSERT_TRUE(identity.ok) << identity.value;
  EXPECT_EQ(identity.value["workstationId"], "this-pc");
  // The restore brings back the identifier recorded at export time in place of other-database. A
  // UUID in its hyphenated text form has 36 characters.
  EXPECT_EQ(identity.value["databaseUuid"], backed_up.value["databaseUuid"]);
  EXPECT_EQ(identity.value["databaseUuid"].get<std::string>().size(), 36u);
}

TEST_F(BackupCommands, DatabasePathNeedsTheDataDirectory) {
  const auto path = call("history_database_path");
  ASSERT_TRUE(path.ok) << path.value;
  EXPECT_EQ(path.value, (dir.path() / "parcelory" / "history.db").string());
  EXPECT_FALSE(fs::exists(dir.path() / "parcelory")) << "showing the path opens nothing";

  // A second application shares the registry but has no data directory, so both commands must fail
  // with the same sentence.
  auto without = make_app(std::nullopt);
  app::CommandHandler no_data{*without, registry};
  for (const auto* name : {"history_database_path", "history_workstation_identity"}) {
    const auto answer = testing::call(no_data, name, Json::object()).reply->wait();
    EXPECT_FALSE(answer.ok) << name;
    EXPECT_EQ(answer.value, "无法定位应用数据目录") << name;
  }
}

}  // namespace
}  // namespace parcelory::workbench
