/*
 * Checks that a workstation identity joins two independent parts: an id kept inside the database
 * file and an id read from the device-id file in the application's directory. Each test writes
 * device-id before building the application, then asks for the identity through one helper.
 */
#include "workbench/workstation_identity.h"

#include "app/application.h"
#include "app/ports.h"
#include "common/command_error.h"
#include "storage/db.h"
#include "support/errors.h"
#include "support/recording_reply.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace parcelory::workbench {
namespace {

using testing::error_of;

// Hands the device id over as a callback. The qualified name is needed because this helper hides
// the function of the same name in the enclosing namespace.
json::Json workstation_identity(app::Application& app) {
  return workbench::workstation_identity(app.database(), [&] { return app::device_id(app); });
}

TEST(WorkstationIdentity, NamesTheDatabaseFileAndThisComputer) {
  testing::TempDir here;
  std::ofstream(here.path() / "device-id") << "this-computer\n";
  auto app = testing::make_test_application(here.path());
  const auto first = workstation_identity(*app);
  // 36 is the length of a UUID written with its hyphens.
  EXPECT_EQ(first["databaseUuid"].get<std::string>().size(), 36u);
  EXPECT_EQ(first["workstationId"], "this-computer");
  EXPECT_EQ(workstation_identity(*app), first);
  // The dump opens with a brace and a quote, so index 2 means databaseUuid is the first key.
  EXPECT_EQ(first.dump().find("databaseUuid"), 2u);

  // A database file brought over from another computer keeps its id; the computer stays this one.
  testing::TempDir there;
  std::ofstream(there.path() / "device-id") << "other-computer\n";
  auto other = testing::make_test_application(there.path());
  const auto theirs = workstation_identity(*other)["databaseUuid"];
  // The target already exists, and copy_file would fail without overwrite_existing. The same
  // application object is asked again afterwards, so the database id must be read afresh, not
  // remembered from the first call.
  std::filesystem::copy_file(there.path() / "parcelory" / "history.db", here.path() / "parcelory" / "history.db",
                             std::filesystem::copy_options::overwrite_existing);
  const auto restored = workstation_identity(*app);
  EXPECT_EQ(restored["databaseUuid"], theirs);
  EXPECT_EQ(restored["workstationId"], "this-computer");
}

TEST(WorkstationIdentity, AMissingDatabaseIdCannotBeRead) {
  testing::TempDir dir;
  std::ofstream(dir.path() / "device-id") << "this-computer\n";
  auto app = testing::make_test_application(dir.path());
  {
    auto db = app->database().connection();
    // Removes the id already written; the trigger alone would only block new inserts.
    // RAISE(IGNORE) skips the insert without an error, so the failure comes from reading the id,
    // not from opening the database.
    db.exec("DELETE FROM history_meta WHERE key='database_uuid'");
    // The next open writes the id again; a trigger keeps it away so the read finds nothing.
    db.exec("CREATE TRIGGER keep_uuid_away BEFORE INSERT ON history_meta WHEN NEW.key='database_uuid' "
            "BEGIN SELECT RAISE(IGNORE); END;");
  }
  EXPECT_EQ(error_of([&] { workstation_identity(*app); }), "无法读取本地数据库身份");
}

}  // namespace
}  // namespace parcelory::workbench
