/*
 * Checks how a requested path becomes a bare export file name, how a free name is found in a
 * folder, and how the bytes reach that name without touching what is already there. The write
 * tests drive real failures from the operating system: a file size limit, a tiny tmpfs, a killed
 * process and a held file lock. After a failure they look at the folder as well as the reported
 * text, because a leftover partial file matters as much as a wrong message. Mount changes and the
 * killed write run in forked children, so the test process is not affected.
 */
#include "history/export_files.h"

#include "platform/files.h"
#include "support/errors.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace parcelory::history {
namespace {

namespace fs = std::filesystem;
using testing::error_of;

// The text "old" marks a file that was there before, so content() can later tell whether a write
// replaced it. The temporary stream closes at the end of the statement, so the file is complete
// when the function returns.
void touch(const fs::path& path) { std::ofstream(path) << "old"; }

// Reads zero bytes like others. A file that cannot be opened gives an empty string, not an error.
std::string content(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ExportFileNames, TakeTheLastComponentAndItsExtension) {
  struct Case {
    std::string input;
    std::optional<std::string> name;
    std::string extension;
  };
  // A trailing slash is dropped, so "目录/" gives "目录", while ".", ".." and "/" name no file. A dot
  // at the very start or end gives no extension. The last case passes its length, because a string
  // built from the bare literal would stop at the zero byte.
  const Case cases[] = {
      {"订单.xlsx", "订单.xlsx", "xlsx"},
      {"月结/订单.XLSX", "订单.XLSX", "xlsx"},
      {"/abs/path/a.b.Xls", "a.b.Xls", "xls"},
      {"目录/", "目录", ""},
      {".xlsx", ".xlsx", ""},
      {"订单.", "订单.", ""},
      {"", std::nullopt, ""},
      {"..", std::nullopt, ""},
      {"月结/..", std::nullopt, ""},
      {".", std::nullopt, ""},
      {"/", std::nullopt, ""},
      {std::string("订单\0.xlsx", 11), std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto name = export_file_name(c.input);
    EXPECT_EQ(name, c.name);
    // Where no name is expected there is nothing to dereference, so the extension in those cases
    // is not compared.
    if (name) {
      EXPECT_EQ(lower_extension(*name), c.extension);
    }
  }
}

TEST(ExportFileNames, FormatsAreXlsxOrXlsInAnyCaseWithBlanksAround) {
  EXPECT_EQ(export_format("  XLSX \t"), "xlsx");
  EXPECT_EQ(export_format("Xls"), "xls");
  EXPECT_EQ(export_format("csv"), std::nullopt);
  EXPECT_EQ(export_format("x lsx"), std::nullopt);
  EXPECT_EQ(export_format(""), std::nullopt);
}

TEST(CollisionFreeTarget, NumbersFromTwoFillsGapsAndCountsLinksAsTaken) {
  testing::TempDir dir;
  const auto d = dir.path();
  struct Step {
    const char* present;  // what is in the folder before the call, by name; "->" makes a dangling link
    const char* name;
    std::optional<std::string> want;
  };
  // The steps share one folder and build on each other, so their order matters. The call only
  // picks a name: had the third step created "订单 (3).xlsx", making the link of that name in the
  // fourth would throw.
  const Step steps[] = {
      {"", "订单.xlsx", "订单.xlsx"},
      {"订单.xlsx", "订单.xlsx", "订单 (2).xlsx"},
      {"订单 (2).xlsx", "订单.xlsx", "订单 (3).xlsx"},
      {"->订单 (3).xlsx", "订单.xlsx", "订单 (4).xlsx"},
      {"", "a.b.xls", "a.b.xls"},
      {"a.b.xls", "a.b.xls", "a.b (2).xls"},
      {"无扩展名", "无扩展名", "无扩展名 (2)"},
      {".xlsx", ".xlsx", ".xlsx (2)"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    std::string present = step.present;
    if (present.starts_with("->")) {
      // The link's target never exists, so a check that follows links would take the name for
      // free.
      fs::create_symlink(d / "nowhere", d / present.substr(2));
    } else if (!present.empty()) {
      touch(d / present);
    }
    const auto target = collision_free_target(d, step.name);
    ASSERT_TRUE(target);
    EXPECT_EQ(*target, d / *step.want);
  }
  // The plain name and the link at (3) are still present here, so the search from 2 upwards stops
  // at the gap.
  fs::remove(d / "订单 (2).xlsx");
  EXPECT_EQ(*collision_free_target(d, "订单.xlsx"), d / "订单 (2).xlsx") << "a deleted variant is used again first";
}

TEST(CollisionFreeTarget, GivesNothingWhenEveryNumberedNameIsTaken) {
  testing::TempDir dir;
  touch(dir.path() / "满.xls");
  // The loop stops one short of the limit. With the plain name and 2 to 9998 taken, 9999 must
  // still be offered, which shows that the limit itself is a usable number.
  for (int n = 2; n < kMaxNumberedVariant; ++n) touch(dir.path() / ("满 (" + std::to_string(n) + ").xls"));
  EXPECT_EQ(*collision_free_target(dir.path(), "满.xls"), dir.path() / "满 (9999).xls");
  touch(dir.path() / "满 (9999).xls");
  EXPECT_EQ(collision_free_target(dir.path(), "满.xls"), std::nullopt);

  EXPECT_EQ(error_of([&] { write_new_export_file(dir.path(), "满.xls", "new"); }),
            "默认导出目录中同名文件已达上限，请清理后重新导出。");
  EXPECT_EQ(content(dir.path() / "满.xls"), "old");
  EXPECT_EQ(content(dir.path() / "满 (9999).xls"), "old");
}

TEST(WriteNewExportFile, NeverWritesThroughALinkOrOverAFile) {
  testing::TempDir dir;
  const auto outside = dir.path() / "outside.xlsx";
  fs::create_directory(dir.path() / "out");
  // Opening this name for plain creation would follow the link and create outside.xlsx. The write
  // has to pass over both the link and the real file at (2), and so lands on (3).
  fs::create_symlink(outside, dir.path() / "out" / "订单.xlsx");
  touch(dir.path() / "out" / "订单 (2).xlsx");
  const auto written = write_new_export_file(dir.path() / "out", "订单.xlsx", std::string("x\0y", 3));
  EXPECT_EQ(written, dir.path() / "out" / "订单 (3).xlsx");
  EXPECT_EQ(content(written), std::string("x\0y", 3));
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_EQ(content(dir.path() / "out" / "订单 (2).xlsx"), "old");
}

TEST(WriteNewExportFile, KeepsTheUsersDefaultPermissions) {
  testing::TempDir dir;
  const auto written = write_new_export_file(dir.path(), "a.xlsx", "1");
  struct stat info {};
  ASSERT_EQ(::stat(written.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, files::default_file_mode());
  // The mask covers the read bits of group and others: 0644 leaves 0044, while 0600 leaves 0. The
  // process umask must therefore leave one of them readable.
  EXPECT_NE(info.st_mode & 0044, 0u) << "not owner-only like the database";

  // Replacing may put a new file under the old name, so the mode is read again.
  replace_export_file(written, "2");
  ASSERT_EQ(::stat(written.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, files::default_file_mode());
  EXPECT_EQ(content(written), "2");
}

TEST(WriteNewExportFile, AWriteThatFailsHalfwayLeavesNoPartialFile) {
  // A file size limit makes the write fail after the file was created, also for root.
  testing::TempDir dir;
  // By default this signal ends the process when a write passes the limit. Ignored, it lets the
  // write return an error instead.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit small = old_limit;
  // Only the soft limit is lowered, so it can be raised again without privileges. 1024 of the 4096
  // bytes fit, which leaves a part to clean up.
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto error = error_of([&] { write_new_export_file(dir.path(), "a.xlsx", std::string(4096, 'x')); });
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  // Checked after the limit is restored, since it covers any file this process writes.
  EXPECT_EQ(error, "文件保存失败，请检查目录权限");
  EXPECT_TRUE(fs::is_empty(dir.path()));
  EXPECT_EQ(error_of([&] { replace_export_file(dir.path() / "missing" / "a.xlsx", "1"); }),
            "文件保存失败，请检查目录权限");
}

// Runs `action` in a child process and gives back what it wrote to its pipe.
std::string in_child(const std::function<std::string()>& action) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "SKIP: no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    std::string said;
    try {
      said = action();
    } catch (const std::exception& e) {
      // An exception must not leave the child, or it would unwind into a second copy of the test
      // runner.
      said = std::string("THREW: ") + e.what();
    }
    [[maybe_unused]] auto written = ::write(pipe_fds[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  // The parent's write end has to be closed by now, otherwise the read below would never see the
  // end of the pipe.
  std::string said;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    said.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  ::waitpid(child, nullptr, 0);
  // The child is reaped after the pipe is drained. Waiting first could hang both sides once the
  // pipe is full.
  return said;
}

std::vector<std::string> names_in(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted to compare with a literal
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteNewExportFile, AFullDiskIsReportedAsAFullDiskAndLeavesNothing) {
  // A file system of 64 KiB of its own, mounted where only this child process sees it.
  testing::TempDir dir;
  const auto said = in_child([&] {
    if (::unshare(CLONE_NEWNS) != 0) {
      // Without the right to mount here, a user namespace of its own gives it, as this user.
      const auto uid = ::getuid();
      const auto gid = ::getgid();
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return std::string("SKIP: no mount namespace");
      // Without privileges, the kernel refuses a gid_map until setgroups is denied.
      std::ofstream("/proc/self/setgroups") << "deny";
      std::ofstream("/proc/self/uid_map") << uid << " " << uid << " 1";
      std::ofstream("/proc/self/gid_map") << gid << " " << gid << " 1";
    }
    // Mounts are made private first, so that the tmpfs does not spread back to the parent
    // namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=64k") != 0)
      return std::string("SKIP: cannot mount a small file system");
    const std::string bytes(1 << 20, 'x');
    std::string out;
    out += error_of([&] { write_new_export_file(dir.path(), "订单.xlsx", bytes); }) + "\n";
    out += error_of([&] { replace_export_file(dir.path() / "选定.xlsx", bytes); }) + "\n";
    // The expected text has no "left" line, so a partial or temporary file would show up by name.
    for (const auto& name : names_in(dir.path())) out += "left " + name + "\n";
    // What fits is still written.
    out += write_new_export_file(dir.path(), "小.xlsx", "PK").filename().string();
    return out;
  });
  if (said.starts_with("SKIP")) GTEST_SKIP() << said;
  EXPECT_EQ(said, "磁盘空间不足，文件未保存\n磁盘空间不足，文件未保存\n小.xlsx");
}

TEST(WriteNewExportFile, AWriteKilledMidwayLeavesTheNameEmptyAndItsRestGoesAtTheNextWrite) {
  testing::TempDir dir;
  const std::string bytes(48 << 20, 'x');
  // The kill lands at a different point of the 48 MiB write from run to run, so it is tried three
  // times.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const pid_t child = ::fork();
    if (child == 0) {
      write_new_export_file(dir.path(), "big.xlsx", bytes);
      ::_exit(0);
    }
    // Killed as soon as anything of the write shows in the folder.
    while (fs::is_empty(dir.path()) && ::waitpid(child, nullptr, WNOHANG) == 0) std::this_thread::yield();
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Either the write was cut off and no .xlsx shows, or it finished and the file has its full
    // size.
    for (const auto& name : names_in(dir.path())) {
      if (name.ends_with(".xlsx")) EXPECT_EQ(fs::file_size(dir.path() / name), bytes.size()) << name;
    }
    // The dead child's lock went with it, so this write may clear away its temporary file.
    const auto written = write_new_export_file(dir.path(), "small.xlsx", "PK");
    EXPECT_EQ(content(written), "PK");
    for (const auto& name : names_in(dir.path())) EXPECT_TRUE(name.ends_with(".xlsx")) << name;
    fs::remove(written);
  }
}

TEST(WriteNewExportFile, ATemporaryFileStillBeingWrittenIsLeftAlone) {
  testing::TempDir dir;
  const auto leftover = dir.path() / ".parcelory-export-00000000-0000-4000-8000-000000000000.tmp";
  const auto busy = dir.path() / ".parcelory-export-11111111-1111-4111-8111-111111111111.tmp";
  const auto unrelated = dir.path() / ".parcelory-export-notes.tmp";
  touch(leftover);
  touch(busy);
  touch(unrelated);
  // Another write holds its file locked until the file is in place.
  const int held = ::open(busy.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // An flock belongs to the open file, not the process, so it also blocks a second open from this
  // same process.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  replace_export_file(dir.path() / "a.xlsx", "1");
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_TRUE(fs::exists(busy));
  EXPECT_TRUE(fs::exists(unrelated));
  ::close(held);
  // Closing released the lock, so this write removes the formerly busy file. The notes file stays,
  // as its name lacks the id that the other two carry.
  write_new_export_file(dir.path(), "a.xlsx", "2");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{".parcelory-export-notes.tmp", "a (2).xlsx", "a.xlsx"}));
}

}  // namespace
}  // namespace parcelory::history
