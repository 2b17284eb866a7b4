/*
 * Tests the store that keeps the device access token in credentials/device-access-token under the
 * data directory, with an in-memory cache in front of the file. Setting and deleting change the
 * disk first and the cache only on success, while getting reads the disk once and remembers the
 * result, even when there is no token. Most tests therefore change the file behind the store's
 * back and check whether the next get notices. Errors are compared by their exact sentence.
 */
#include "identity/device_token_store.h"

#include "app/application.h"
#include "common/command_error.h"
#include "platform/files.h"
#include "support/errors.h"
#include "support/recording_reply.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sys/stat.h>

namespace parcelory::identity {
namespace {

using testing::error_of;

namespace fs = std::filesystem;

// Permission bits of a file or folder. The type bits are masked off, so a folder's 040700 compares
// as 0700; a failed stat leaves 0.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// Each test gets its own data directory, so the process-wide cache starts empty for it.
class DeviceTokenStoreTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::unique_ptr<app::Application> app = testing::make_test_application(dir.path());
  fs::path folder = dir.path() / "credentials";
  fs::path file = folder / "device-access-token";

  // Writes straight to disk without going through the store, so the cache does not learn of the
  // change.
  void write_by_hand(const std::string& content) {
    fs::create_directories(folder);
    std::ofstream(file, std::ios::binary) << content;
  }
  std::string file_content() {
    std::error_code error;
    return files::read_text(file, error).value_or("<none>");
  }
};

TEST_F(DeviceTokenStoreTest, StoresTheTrimmedTokenOwnerOnlyWithNoTemporaryFileLeft) {
  set_device_token(app->data_dir(), " \ttoken-abc\n");
  EXPECT_EQ(file_content(), "token-abc");
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(file), 0600u);
  std::vector<std::string> names;
  // Lists the whole folder, so a leftover temporary file is caught whatever its name is.
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"device-access-token"});
  EXPECT_EQ(get_device_token(app->data_dir()), "token-abc");
}

TEST_F(DeviceTokenStoreTest, RefusesABlankTokenAndKeepsTheOldOne) {
  set_device_token(app->data_dir(), "old");
  // U+3000, the ideographic space, counts as white space too, so this token is blank after
  // trimming.
  EXPECT_EQ(error_of([&] { set_device_token(app->data_dir(), " \n\u3000"); }), "不能保存空设备登录凭据");
  EXPECT_EQ(file_content(), "old");
  EXPECT_EQ(get_device_token(app->data_dir()), "old");
}

TEST_F(DeviceTokenStoreTest, ReadsTheFileOnceAndAnswersLaterCallsFromMemory) {
  write_by_hand("  from-disk \n");
  // Widened on purpose: the first get is expected to narrow the mode back to 0600, not merely to
  // read the text.
  fs::permissions(file, fs::perms(0644));
  EXPECT_EQ(get_device_token(app->data_dir()), "from-disk");
  EXPECT_EQ(mode_of(file), 0600u);
  write_by_hand("edited-by-hand");
  EXPECT_EQ(get_device_token(app->data_dir()), "from-disk");
}

TEST_F(DeviceTokenStoreTest, AMissingOrBlankFileIsAbsentAndRemembered) {
  EXPECT_EQ(get_device_token(app->data_dir()), std::nullopt);
  write_by_hand("appeared-later");
  // Absence is cached like a token, so a file that appears later is not seen.
  EXPECT_EQ(get_device_token(app->data_dir()), std::nullopt);

  // A second directory is needed because absence is already remembered for the first one, and its
  // file would not be read again.
  testing::TempDir other;
  auto blank = testing::make_test_application(other.path());
  fs::create_directories(other.path() / "credentials");
  std::ofstream(other.path() / "credentials" / "device-access-token") << " \n";
  EXPECT_EQ(get_device_token(blank->data_dir()), std::nullopt);
}

TEST_F(DeviceTokenStoreTest, AfterDeleteGetIsAbsentWithoutReadingTheDisk) {
  set_device_token(app->data_dir(), "token");
  delete_device_token(app->data_dir());
  EXPECT_FALSE(fs::exists(file));
  write_by_hand("written-by-another-program");
  // Deleting records absence in the cache; if it only dropped the entry, this get would pick up
  // the new file.
  EXPECT_EQ(get_device_token(app->data_dir()), std::nullopt);
  delete_device_token(app->data_dir());  // missing file: still fine
}

TEST_F(DeviceTokenStoreTest, AnUnreadableFileFailsAndTheNextGetTriesAgain) {
  fs::create_directories(file);  // a folder where the file should be cannot be read as text
  EXPECT_EQ(error_of([&] { get_device_token(app->data_dir()); }), "无法读取设备登录凭据");
  // The folder is empty, so a plain remove is enough to clear the path.
  fs::remove(file);
  write_by_hand("now-readable");
  // Unlike absence, a read error is not remembered, so the token is found once the file can be
  // read.
  EXPECT_EQ(get_device_token(app->data_dir()), "now-readable");
}

TEST_F(DeviceTokenStoreTest, AFailedReplaceKeepsTheCacheAndLeavesNoTemporaryFile) {
  set_device_token(app->data_dir(), "first");
  fs::remove(file);
  fs::create_directories(file / "blocker");  // the rename cannot replace a non-empty folder
  EXPECT_EQ(error_of([&] { set_device_token(app->data_dir(), "second"); }), "无法保存设备登录凭据");
  // The path is now a folder with no text to read, so "first" can only come from the cache.
  EXPECT_EQ(get_device_token(app->data_dir()), "first");
  std::size_t entries = 0;
  // Adds 1 for each entry other than the blocking folder, so 0 means the failed save cleaned up
  // after itself.
  for (const auto& entry : fs::directory_iterator(folder)) entries += entry.path() != file;
  EXPECT_EQ(entries, 0u);
  // A non-empty folder cannot be removed as a file either. The failed delete must leave the cached
  // token in place, which the next get confirms.
  EXPECT_EQ(error_of([&] { delete_device_token(app->data_dir()); }), "无法删除设备登录凭据");
  EXPECT_EQ(get_device_token(app->data_dir()), "first");
}

TEST_F(DeviceTokenStoreTest, AFolderThatCannotBeCreatedIsReported) {
  std::ofstream(folder) << "a file where the folder belongs";
  // Even a get needs the folder, so it fails here instead of reporting the token as absent.
  EXPECT_EQ(error_of([&] { get_device_token(app->data_dir()); }), "无法创建设备登录凭据目录");
  EXPECT_EQ(error_of([&] { set_device_token(app->data_dir(), "t"); }), "无法创建设备登录凭据目录");
}

TEST(DeviceTokenStoreWithoutDataDir, ReportsThatTheDataDirectoryCannotBeFound) {
  auto app = testing::make_test_application();
  // The lambdas have different types, so std::function lets them share one list. ADD_FAILURE,
  // unlike FAIL, does not return from the test, so the remaining operations still run.
  for (auto operation : std::vector<std::function<void()>>{
           [&] { get_device_token(app->data_dir()); }, [&] { set_device_token(app->data_dir(), "t"); },
           [&] { delete_device_token(app->data_dir()); }}) {
    try {
      operation();
      ADD_FAILURE() << "no error";
    } catch (const CommandError& e) {
      EXPECT_STREQ(e.what(), "无法定位应用数据目录");
    }
  }
}

}  // namespace
}  // namespace parcelory::identity
