/*
 * Checks the file helpers for creating, replacing, reading and copying files, under a temporary
 * folder. Failures come back as an error code or as an optional that names the failing step or
 * side, so a check that expects false or nullopt expects success. The tests look at what is left
 * on disk after a failure as much as after a success. Small helpers turn a path into its mode, its
 * content or the names in a folder for these comparisons.
 */
#include "platform/files.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace parcelory::files {
namespace {

namespace fs = std::filesystem;

// lstat looks at a link itself, not at what it points to. The mask drops the file type and keeps
// the permission, set-id and sticky bits; a path that cannot be examined gives 0.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

std::string content_of(const fs::path& path) {
  std::error_code error;
  return read_text(path, error).value_or("<unreadable>");
}

// Directory order is unspecified, hence the sort. Hidden names are listed too, so a leftover
// temporary file would show.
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

  // The second call must fail without truncating, so the content is still what the first one
  // wrote.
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
  // The refused attempts leave no further name behind, not even that of a temporary file.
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
    // The second content is shorter on purpose: without truncation the tail of the first would
    // follow it.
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

  // A folder exists but cannot be read as text, so it must give another error than the missing
  // file does.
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

// Bytes that differ at every offset, so a copy from the wrong place shows.
std::string patterned(std::size_t size) {
  std::string bytes(size, '\0');
  // i * 7 alone repeats every 256 bytes. i / 251 shifts the pattern, so offset 0 holds 0 and
  // offset 256 holds 1, and a copy that is off by 256 bytes differs.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

TEST_F(FilesTest, CopyBytesAppendsTheRangeAfterWhatTheTargetHolds) {
  // Three sizes around the fixed buffer of the fallback, which a file system without in-kernel
  // copies uses.
  for (const std::size_t size : {std::size_t{1}, std::size_t{(1 << 20) + 3}, std::size_t{3 << 20}}) {
    SCOPED_TRACE(size);
    // The range starts at 40, so the source needs 40 bytes more than are copied, and a copy that
    // ignored the offset would show.
    const auto source = patterned(size + 40);
    ASSERT_FALSE(create_new_whole(at("source"), source, 0600));
    std::uint64_t length = 0;
    std::error_code error;
    const File from = open_regular_file(at("source"), length, error);
    ASSERT_FALSE(error);
    EXPECT_EQ(length, source.size());
    File to = create_new(at("target"), 0600, error);
    // The target already holds 4 bytes, so a copy that wrote from position 0 would overwrite them.
    ASSERT_FALSE(write_all(to, "head"));

    EXPECT_EQ(copy_bytes(from, 40, size, to), std::nullopt);
    to.close();
    EXPECT_EQ(content_of(at("target")), "head" + source.substr(40));
    // create_new_whole and create_new refuse an existing name, so both files must go before the
    // next size.
    fs::remove(at("source"));
    fs::remove(at("target"));
  }
}

TEST_F(FilesTest, CopyBytesIntoAPipeGoesThroughTheBuffer) {
  // The kernel copies between files only; a pipe takes the buffered path.
  const auto source = patterned(5000);
  ASSERT_FALSE(create_new_whole(at("source"), source, 0600));
  std::uint64_t length = 0;
  std::error_code error;
  const File from = open_regular_file(at("source"), length, error);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const File reader(ends[0]);
  File writer(ends[1]);

  // Nobody reads while the copy runs. The 4000 bytes have to fit into the pipe's own buffer, or
  // the write would block for good.
  EXPECT_EQ(copy_bytes(from, 100, 4000, writer), std::nullopt);
  writer.close();
  std::string got(5000, '\0');
  got.resize(static_cast<std::size_t>(::read(reader.fd(), got.data(), got.size())));
  EXPECT_EQ(got, source.substr(100, 4000));
}

TEST_F(FilesTest, CopyBytesAndReadExactlyTellTheFailingSide) {
  ASSERT_FALSE(create_new_whole(at("source"), "0123456789", 0600));
  std::uint64_t length = 0;
  std::error_code error;
  const File from = open_regular_file(at("source"), length, error);
  File to = create_new(at("target"), 0600, error);

  // A source that ends before the range does fails on the read side, however far it got.
  const auto short_source = copy_bytes(from, 4, 10, to);
  // Only 6 bytes follow offset 4, fewer than the 10 asked for.
  ASSERT_TRUE(short_source);
  EXPECT_EQ(short_source->side, CopySide::Read);
  EXPECT_EQ(short_source->error, std::errc::io_error);

  // A target open only for reading refuses every write.
  const File read_only = open_regular_file(at("target"), length, error);
  const auto unwritable = copy_bytes(from, 0, 10, read_only);
  ASSERT_TRUE(unwritable);
  EXPECT_EQ(unwritable->side, CopySide::Write);

  std::string out;
  // 2 + 8 ends exactly at the last of the 10 bytes and succeeds. 2 + 9 needs one byte more and
  // fails instead of passing off a shorter result as complete.
  EXPECT_FALSE(read_exactly(from, 2, 8, out));
  EXPECT_EQ(out, "23456789");
  EXPECT_EQ(read_exactly(from, 2, 9, out), std::errc::io_error);
}

TEST_F(FilesTest, ReplaceFileSwapsTheWholeFileAndLeavesNoTemporaryFile) {
  {
    std::error_code error;
    File old = create_or_truncate(at("target"), 0644, error);
    write_all(old, "old content that is longer");
  }
  ASSERT_EQ(replace_file(at("target"), "new"), std::nullopt);
  EXPECT_EQ(content_of(at("target")), "new");
  // The old file was created with 0644, so its mode is not carried over to the new one.
  EXPECT_EQ(mode_of(at("target")), 0600u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"target"});
}

TEST_F(FilesTest, AFailedReplaceNamesItsStepRemovesTheTemporaryFileAndKeepsTheTarget) {
  // A non-empty folder in the target's place makes the rename fail after everything else worked.
  fs::create_directories(at("target") / "inside");
  const auto failure = replace_file(at("target"), "new");
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->step, ReplaceStep::Rename);
  // Listing the folder shows that the temporary file written before the failed rename is gone.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"target"});
  EXPECT_TRUE(fs::is_directory(at("target") / "inside"));

  // Without the parent folder the temporary file beside the target cannot be made either, so the
  // failure names the creation and not the rename.
  const auto no_folder = replace_file(at("missing") / "target", "new");
  ASSERT_TRUE(no_folder.has_value());
  EXPECT_EQ(no_folder->step, ReplaceStep::Create);
}

TEST_F(FilesTest, TemporaryNamesAreHiddenBesideTheTargetAndNeverRepeat) {
  const auto first = temporary_path_for(at("device-access-token"));
  const auto second = temporary_path_for(at("device-access-token"));
  // Sharing the folder keeps both names on one file system, which a rename needs.
  EXPECT_EQ(first.parent_path(), dir.path());
  EXPECT_NE(first, second);
  const auto name = first.filename().string();
  EXPECT_EQ(name.rfind(".device-access-token-", 0), 0u);
  // A dot, the target's name and a dash make 21 characters; then come 36 generated ones and 4 for
  // .tmp, 61 in all.
  EXPECT_EQ(name.size(), std::string(".device-access-token-").size() + 36 + 4);
  EXPECT_TRUE(name.ends_with(".tmp"));
}

}  // namespace
}  // namespace parcelory::files
