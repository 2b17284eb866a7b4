#include "platform/files.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace parcelory::files {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

std::string content_of(const fs::path& path) {
  std::error_code error;
  return read_text(path, error).value_or("<unreadable>");
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class FilesTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  fs::path at(const char* name) const { return dir.path() / name; }
};

TEST_F(FilesTest, CreateNewMakesAnOwnerOnlyFileAndRefusesAnythingAlreadyThere) {
  std::error_code error;
  File file = create_new(at("a"), 0600, error);
  ASSERT_FALSE(error);
  EXPECT_FALSE(write_all(file, "one"));
  file.close();
  EXPECT_EQ(mode_of(at("a")), 0600u);

  create_new(at("a"), 0600, error);
  EXPECT_EQ(error, std::errc::file_exists);
  EXPECT_EQ(content_of(at("a")), "one");

  // A dangling link counts as taken: nothing is created where it points.
  fs::create_symlink(at("elsewhere"), at("link"));
  create_new(at("link"), 0600, error);
  EXPECT_EQ(error, std::errc::file_exists);
  EXPECT_FALSE(fs::exists(at("elsewhere")));
}

TEST_F(FilesTest, CreateNewWholeAppearsWithItsContentOrNotAtAll) {
  EXPECT_FALSE(create_new_whole(at("id"), "mine\n", 0600));
  EXPECT_EQ(content_of(at("id")), "mine\n");
  EXPECT_EQ(mode_of(at("id")), 0600u);

  // Whatever is there stays, a blank file and a dangling link included.
  std::error_code error;
  create_or_truncate(at("blank"), 0644, error);
  fs::create_symlink(at("elsewhere"), at("link"));
  for (const char* taken : {"id", "blank", "link"}) {
    SCOPED_TRACE(taken);
    EXPECT_EQ(create_new_whole(at(taken), "theirs\n", 0600), std::errc::file_exists);
  }
  EXPECT_EQ(content_of(at("id")), "mine\n");
  EXPECT_EQ(content_of(at("blank")), "");
  EXPECT_FALSE(fs::exists(at("elsewhere")));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"blank", "id", "link"}));

  EXPECT_TRUE(create_new_whole(at("missing") / "id", "x", 0600));
}

TEST_F(FilesTest, CreateOrTruncateReplacesContentButNeverFollowsALink) {
  std::error_code error;
  {
    File file = create_or_truncate(at("a"), 0600, error);
    write_all(file, "a long first content");
  }
  {
    File file = create_or_truncate(at("a"), 0600, error);
    ASSERT_FALSE(error);
    write_all(file, "short");
  }
  EXPECT_EQ(content_of(at("a")), "short");

  fs::create_symlink(at("a"), at("link"));
  create_or_truncate(at("link"), 0600, error);
  EXPECT_TRUE(error);
  EXPECT_EQ(content_of(at("a")), "short");
}

TEST_F(FilesTest, ReadTextTellsAMissingFileApart) {
  std::error_code error;
  EXPECT_EQ(read_text(at("missing"), error), std::nullopt);
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);

  fs::create_directory(at("folder"));
  EXPECT_EQ(read_text(at("folder"), error), std::nullopt);
  EXPECT_TRUE(error);
  EXPECT_NE(error, std::errc::no_such_file_or_directory);
}

TEST_F(FilesTest, ReadRegularFileFollowsLinksButReadsNothingElse) {
  std::error_code error;
  ASSERT_FALSE(create_new_whole(at("file"), "content", 0600));
  fs::create_symlink(at("file"), at("link"));
  EXPECT_EQ(read_regular_file(at("link"), error), "content");
  EXPECT_FALSE(error);

  EXPECT_EQ(read_regular_file(at("missing"), error), std::nullopt);
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);

  // A FIFO without a writer would block a plain open for good; a device never ends.
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", at("zero"));
  fs::create_directory(at("folder"));
  for (const char* name : {"fifo", "zero", "folder"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(read_regular_file(at(name), error), std::nullopt);
    EXPECT_EQ(error, std::errc::invalid_argument);
  }
}

TEST_F(FilesTest, ReplaceFileSwapsTheWholeFileAndLeavesNoTemporaryFile) {
  {
    std::error_code error;
    File old = create_or_truncate(at("target"), 0644, error);
    write_all(old, "old content that is longer");
  }
  ASSERT_EQ(replace_file(at("target"), "new"), std::nullopt);
  EXPECT_EQ(content_of(at("target")), "new");
  EXPECT_EQ(mode_of(at("target")), 0600u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"target"});
}

TEST_F(FilesTest, AFailedReplaceNamesItsStepRemovesTheTemporaryFileAndKeepsTheTarget) {
  // A non-empty folder in the target's place makes the rename fail after everything else worked.
  fs::create_directories(at("target") / "inside");
  const auto failure = replace_file(at("target"), "new");
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->step, ReplaceStep::Rename);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"target"});
  EXPECT_TRUE(fs::is_directory(at("target") / "inside"));

  const auto no_folder = replace_file(at("missing") / "target", "new");
  ASSERT_TRUE(no_folder.has_value());
  EXPECT_EQ(no_folder->step, ReplaceStep::Create);
}

TEST_F(FilesTest, TemporaryNamesAreHiddenBesideTheTargetAndNeverRepeat) {
  const auto first = temporary_path_for(at("device-access-token"));
  const auto second = temporary_path_for(at("device-access-token"));
  EXPECT_EQ(first.parent_path(), dir.path());
  EXPECT_NE(first, second);
  const auto name = first.filename().string();
  EXPECT_EQ(name.rfind(".device-access-token-", 0), 0u);
  EXPECT_EQ(name.size(), std::string(".device-access-token-").size() + 36 + 4);
  EXPECT_TRUE(name.ends_with(".tmp"));
}

}  // namespace
}  // namespace parcelory::files
