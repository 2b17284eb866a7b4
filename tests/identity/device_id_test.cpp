/*
 * Tests stable_device_id, which answers with one identifier kept in two places: a device-id file
 * in the data directory and a backup item in the secret store. The tests follow its order of
 * choice: a non-blank file wins, then the backup, and only then a new UUID. After a successful
 * call the file holds the answer, and the backup does too when it had to be written and accepts
 * writes. The fixture pairs a temporary data directory with an in-memory secret store, so a test
 * can prepare or break either side and then compare both with the returned value.
 */
#include "identity/device_id.h"

#include "app/application.h"
#include "common/command_error.h"
#include "common/ids.h"
#include "fakes/memory_secret_store.h"
#include "platform/files.h"
#include "support/errors.h"
#include "support/recording_reply.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace parcelory::identity {
namespace {

namespace fs = std::filesystem;
using platform::SecretStatus;

// Members are initialised in declaration order, and each builds on earlier ones: data_dir needs
// dir, app needs data_dir, and keychain needs app. Reordering them would read members before they
// are constructed.
class DeviceIdTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  fs::path data_dir = dir.path() / "data";
  std::unique_ptr<app::Application> app = testing::make_test_application(data_dir);
  // The cast is unchecked, so it holds only while make_test_application installs a
  // MemorySecretStore.
  testing::MemorySecretStore& keychain =
      static_cast<testing::MemorySecretStore&>(app->secret_store());
  fs::path file = data_dir / "device-id";

  void write_file(const std::string& content) {
    fs::create_directories(data_dir);
    std::ofstream(file, std::ios::binary) << content;
  }
  std::string file_content() {
    std::error_code error;
    return files::read_text(file, error).value_or("<none>");
  }
  mode_t file_mode() {
    // Zeroed first, so if stat fails the mode reads as 0 and cannot match the expected 0600.
    struct stat info {};
    ::stat(file.c_str(), &info);
    // Drops the file-type bits: a regular file's 0100600 becomes 0600.
    return info.st_mode & 07777;
  }
  std::string error_of_call() {
    return testing::error_of([&] { stable_device_id(app->data_dir(), app->secret_store()); });
  }
};

TEST_F(DeviceIdTest, AFileWinsTrimmedAndUntouchedWhateverTheBackupHolds) {
  write_file("  4c1d2f8e-aaaa-4bbb-8ccc-0123456789ab \n");
  keychain.put("stable-device-id", "another-id");
  EXPECT_EQ(stable_device_id(app->data_dir(), app->secret_store()), "4c1d2f8e-aaaa-4bbb-8ccc-0123456789ab");
  EXPECT_EQ(file_content(), "  4c1d2f8e-aaaa-4bbb-8ccc-0123456789ab \n");
  EXPECT_EQ(keychain.item("stable-device-id"), "another-id");
  // Zero reads shows that a usable file settles the answer before the secret store is asked.
  EXPECT_EQ(keychain.calls().reads, 0);
}

TEST_F(DeviceIdTest, ABlankOrMissingFileIsRestoredFromTheBackup) {
  // nullptr stands for "no file at all". The element type is spelled out because the compiler
  // cannot deduce one from string literals mixed with nullptr.
  for (const char* before : std::initializer_list<const char*>{"", " \n\u3000", nullptr}) {
    SCOPED_TRACE(before ? before : "missing");
    fs::remove(file);
    if (before) write_file(before);
    keychain.put("stable-device-id", "backup-id");
    EXPECT_EQ(stable_device_id(app->data_dir(), app->secret_store()), "backup-id");
    EXPECT_EQ(file_content(), "backup-id\n");
    EXPECT_EQ(file_mode(), 0600u);
  }
}

TEST_F(DeviceIdTest, AFirstRunCreatesTheFileAndTheBackupAndKeepsThatIdentifier) {
  const auto id = stable_device_id(app->data_dir(), app->secret_store());
  EXPECT_TRUE(ids::is_uuid_v4(id));
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(file_content(), id + "\n");
  EXPECT_EQ(file_mode(), 0600u);
  EXPECT_EQ(keychain.item("stable-device-id"), id);

  // The first repeat is answered with the file in place; the second comes after the file is gone,
  // so only the backup can supply the same identifier.
  EXPECT_EQ(stable_device_id(app->data_dir(), app->secret_store()), id);
  fs::remove(file);
  EXPECT_EQ(stable_device_id(app->data_dir(), app->secret_store()), id);  // from the backup
  EXPECT_EQ(file_content(), id + "\n");
}

TEST_F(DeviceIdTest, AFileCreatedByAnotherCallerMeanwhileIsTheAnswer) {
  // The other caller creates the file between our read of it and our create-new.
  keychain.on_read = [&](std::string_view) { write_file("theirs-0000\n"); };
  EXPECT_EQ(stable_device_id(app->data_dir(), app->secret_store()), "theirs-0000");
  EXPECT_EQ(file_content(), "theirs-0000\n");
  // The backup must receive the identifier that won the race, or a later restore would bring back
  // a different one.
  EXPECT_EQ(keychain.item("stable-device-id"), "theirs-0000");
}

TEST_F(DeviceIdTest, ABlankFileWithoutBackupIsReplacedByANewIdentifier) {
  // Such a file holds nobody's identifier (this program's files appear whole); keeping it would
  // fail every later call.
  for (const char* blank : {"", " \n"}) {
    SCOPED_TRACE(blank);
    // Overwrites the identifier the previous round left in the backup; otherwise the second round
    // would restore it instead of creating a new one.
    keychain.put("stable-device-id", "");
    write_file(blank);
    ::chmod(file.c_str(), 0644);
    const auto id = stable_device_id(app->data_dir(), app->secret_store());
    EXPECT_TRUE(ids::is_uuid_v4(id));
    EXPECT_EQ(file_content(), id + "\n");
    // The blank file was loosened to 0644 before the call, so 0600 here shows that replacing it
    // does not carry the old mode over.
    EXPECT_EQ(file_mode(), 0600u);
    EXPECT_EQ(keychain.item("stable-device-id"), id);
    EXPECT_EQ(stable_device_id(app->data_dir(), app->secret_store()), id);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(data_dir), fs::directory_iterator()), 1);  // no temporary file
}

// A keyring that is missing, locked or refuses never takes the identifier away: the file is
// made and kept, and the same identifier comes back on the next call.
TEST_F(DeviceIdTest, AKeychainThatFailsLeavesTheFileTheIdentifier) {
  struct Case {
    const char* name;
    // nullopt means that this kind of operation works.
    std::optional<SecretStatus> reads, writes;
  };
  const Case cases[] = {
      {"no Secret Service", SecretStatus::Unavailable, SecretStatus::Unavailable},
      {"locked or refused", SecretStatus::Failed, SecretStatus::Failed},
      {"readable but not writable", std::nullopt, SecretStatus::Failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without a file; otherwise the identifier from the case before would be
    // found and nothing would be created.
    fs::remove_all(data_dir);
    keychain.fail_reads = c.reads;
    keychain.fail_writes = c.writes;
    const auto id = stable_device_id(app->data_dir(), app->secret_store());
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(file_content(), id + "\n");
    // The backup still fails here, so the same answer can only come from the file.
    EXPECT_EQ(stable_device_id(app->data_dir(), app->secret_store()), id);
    EXPECT_FALSE(keychain.item("stable-device-id"));
  }
}

TEST(DeviceIdWithoutDataDir, ReportsThatTheDataDirectoryCannotBeFound) {
  auto app = testing::make_test_application();
  try {
    stable_device_id(app->data_dir(), app->secret_store());
    FAIL() << "no error";
  } catch (const CommandError& e) {
    EXPECT_STREQ(e.what(), "无法定位应用数据目录");
  }
}

TEST_F(DeviceIdTest, ADataDirectoryThatCannotBeCreatedIsReported) {
  // A regular file sits where a parent folder would be needed, so creating "blocker/data" fails
  // whatever the user's permissions are. The temporary stream closes at the end of the statement.
  std::ofstream(dir.path() / "blocker") << "x";
  auto blocked = testing::make_test_application(dir.path() / "blocker" / "data");
  try {
    stable_device_id(blocked->data_dir(), blocked->secret_store());
    FAIL() << "no error";
  } catch (const CommandError& e) {
    EXPECT_STREQ(e.what(), "无法创建应用数据目录");
  }
}

}  // namespace
}  // namespace parcelory::identity
