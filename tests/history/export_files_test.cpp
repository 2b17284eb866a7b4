#include "history/export_files.h"

#include "platform/files.h"
#include "support/errors.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include <sys/resource.h>
#include <sys/stat.h>

namespace parcelory::history {
namespace {

namespace fs = std::filesystem;
using testing::error_of;

void touch(const fs::path& path) { std::ofstream(path) << "old"; }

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
      fs::create_symlink(d / "nowhere", d / present.substr(2));
    } else if (!present.empty()) {
      touch(d / present);
    }
    const auto target = collision_free_target(d, step.name);
    ASSERT_TRUE(target);
    EXPECT_EQ(*target, d / *step.want);
  }
  fs::remove(d / "订单 (2).xlsx");
  EXPECT_EQ(*collision_free_target(d, "订单.xlsx"), d / "订单 (2).xlsx") << "a deleted variant is used again first";
}

TEST(CollisionFreeTarget, GivesNothingWhenEveryNumberedNameIsTaken) {
  testing::TempDir dir;
  touch(dir.path() / "满.xls");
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
  EXPECT_NE(info.st_mode & 0044, 0u) << "not owner-only like the database";

  replace_export_file(written, "2");
  ASSERT_EQ(::stat(written.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, files::default_file_mode());
  EXPECT_EQ(content(written), "2");
}

TEST(WriteNewExportFile, AWriteThatFailsHalfwayLeavesNoPartialFile) {
  // A file size limit makes the write fail after the file was created, also for root.
  testing::TempDir dir;
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit small = old_limit;
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto error = error_of([&] { write_new_export_file(dir.path(), "a.xlsx", std::string(4096, 'x')); });
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(error, "文件保存失败，请检查目录权限");
  EXPECT_TRUE(fs::is_empty(dir.path()));
  EXPECT_EQ(error_of([&] { replace_export_file(dir.path() / "missing" / "a.xlsx", "1"); }),
            "文件保存失败，请检查目录权限");
}

}  // namespace
}  // namespace parcelory::history
