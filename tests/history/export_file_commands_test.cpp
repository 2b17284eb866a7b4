/*
 * Sends the export commands through the command handler of a test application and checks the
 * answer, the files on disk and the dialogs that were asked for. Dialog answers are queued on the
 * scripted dialogs before the call that uses them and are taken in order; with none queued, the
 * dialog counts as cancelled. Writing to a folder picks a free name by itself, while saving asks
 * for a path and replaces what is there.
 */
#include "app/application.h"
#include "app/command_handler.h"
#include "fakes/shell_fakes.h"
#include "identity/update/guard.h"
#include "support/recording_reply.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace parcelory::history {
namespace {

namespace fs = std::filesystem;
using json::Json;

// Opened as binary so that the bytes compare unchanged. A file that cannot be opened reads as an
// empty string.
std::string content(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The member order matters: the folder and the dialogs must exist before the application that uses
// them, and the application and registry before the handler. On the way out the order is reversed,
// so the application is gone before its data folder is removed.
struct ExportFileCommands : ::testing::Test {
  testing::TempDir dir;
  fs::path out = dir.path() / "导出";
  std::shared_ptr<testing::ScriptedDialogs> dialogs = std::make_shared<testing::ScriptedDialogs>();
  std::unique_ptr<app::Application> app = testing::make_test_application(
      dir.path() / "data", [&](app::Services& services) { services.shell.dialogs = dialogs; });
  app::CommandRegistry registry = app::build_command_registry();
  app::CommandHandler handler{*app, registry};

  void SetUp() override { fs::create_directory(out); }

  // The answer's value holds the result when ok is true and the error text when it is false.
  testing::Answer call(const std::string& name, Json args = Json::object()) {
    return testing::call(handler, name, std::move(args)).reply->wait();
  }
  testing::Answer write(const std::string& directory, const std::string& file_name, Json bytes = {80, 75, 3, 4}) {
    return call("write_export_file", {{"directory", directory}, {"fileName", file_name}, {"bytes", std::move(bytes)}});
  }
  testing::Answer save(const std::string& default_path, const std::string& format, Json bytes = {1, 2}) {
    return call("save_export_file", {{"defaultPath", default_path}, {"format", format}, {"bytes", std::move(bytes)}});
  }
};

TEST_F(ExportFileCommands, WriteCreatesTheFileUnderTheFirstFreeName) {
  // The blanks around the folder are trimmed, and of the file name only the part after the slash
  // is used, with its extension in the case given.
  const auto first = write("  " + out.string() + "\t", "月结/订单.XLSX");
  ASSERT_TRUE(first.ok) << first.value;
  EXPECT_EQ(first.value, (out / "订单.XLSX").string());
  EXPECT_EQ(content(out / "订单.XLSX"), std::string("PK\3\4"));
  EXPECT_EQ(write(out.string(), "订单.XLSX").value, (out / "订单 (2).XLSX").string());
  EXPECT_EQ(write(out.string(), "订单.XLSX").value, (out / "订单 (3).XLSX").string());
  // Freeing (2) while (3) exists shows that the lowest free number is taken, not the one after the
  // highest.
  fs::remove(out / "订单 (2).XLSX");
  EXPECT_EQ(write(out.string(), "订单.XLSX").value, (out / "订单 (2).XLSX").string());
  // A finished command must leave no hold on the update guard.
  EXPECT_TRUE(app->update_guard()->held().empty());
}

TEST_F(ExportFileCommands, WriteRefusesBadPlacesAndNamesBeforeWriting) {
  fs::create_directory(dir.path() / "real");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  std::ofstream(dir.path() / "plain.txt") << "x";
  struct Case {
    std::string directory;
    std::string file_name;
    std::string error;
  };
  // The first folder is only blanks, the wide U+3000 among them, and so counts as empty. The name
  // with a NUL needs its length of 7 spelled out, since the literal would otherwise end after the
  // a. A bare ".xlsx" is a name without an extension.
  const std::vector<Case> cases = {
      {" \u3000 ", "订单.xlsx", "默认导出目录为空，请在设置中重新选择。"},
      {out.string(), "", "导出文件名无效"},
      {out.string(), "..", "导出文件名无效"},
      {out.string(), std::string("a\0.xlsx", 7), "导出文件名无效"},
      {out.string(), "订单.csv", "只允许写入 .xlsx 或 .xls 文件"},
      {out.string(), ".xlsx", "只允许写入 .xlsx 或 .xls 文件"},
      {out.string(), "订单", "只允许写入 .xlsx 或 .xls 文件"},
      {(dir.path() / "missing").string(), "订单.xlsx",
       "默认导出目录不存在或不可用：" + (dir.path() / "missing").string() + "；请在设置中重新选择。"},
      {(dir.path() / "plain.txt").string(), "订单.xlsx",
       "默认导出目录不存在或不可用：" + (dir.path() / "plain.txt").string() + "；请在设置中重新选择。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file_name);
    const auto answer = write(c.directory, c.file_name);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, c.error);
  }
  EXPECT_TRUE(fs::is_empty(out));
  // A link to a folder is followed.
  EXPECT_EQ(write((dir.path() / "link").string(), "a.xls").value, (dir.path() / "link" / "a.xls").string());
  // The answer keeps the path through the link, but the file lands in the folder it points to.
  EXPECT_TRUE(fs::exists(dir.path() / "real" / "a.xls"));
}

TEST_F(ExportFileCommands, BytesMustBeByteValues) {
  // The braces make arrays of one element: 256 and -1 lie outside 0 to 255, and 1.0 is refused
  // although it is a whole number. The last value is a string instead of an array.
  for (const auto& bytes : {Json{256}, Json{-1}, Json{1.0}, Json("PK")}) {
    SCOPED_TRACE(bytes.dump());
    const auto answer = write(out.string(), "a.xlsx", bytes);
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(answer.value.get<std::string>().starts_with("invalid args `bytes` for command `write_export_file`"))
        << answer.value;
  }
  EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(ExportFileCommands, SaveAsksWithTheFormatsFilterAndChecksTheChosenExtension) {
  // The first answer has the wrong extension for the format and must be refused without creating a
  // file. The second differs only in case and is accepted.
  dialogs->answer_save(out / "选的.xls");
  dialogs->answer_save(out / "选的.XLSX");
  const auto refused = save("", " XLSX ");
  EXPECT_EQ(refused.value, "请选择 .xlsx 文件");
  EXPECT_FALSE(fs::exists(out / "选的.xls"));
  const auto saved = save((out / "建议.xlsx").string(), " XLSX ");
  ASSERT_TRUE(saved.ok) << saved.value;
  EXPECT_EQ(saved.value, (out / "选的.XLSX").string());
  EXPECT_EQ(content(out / "选的.XLSX"), std::string("\1\2"));

  const auto asked = dialogs->asked_file_dialogs();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].title, "保存地址导出文件");
  // An empty default path gives a suggested name with the format's extension and no folder.
  EXPECT_EQ(asked[0].default_path, fs::path("地址导出.xlsx"));
  EXPECT_EQ(asked[1].default_path, out / "建议.xlsx") << "opens in the folder of the default path";
  for (const auto& dialog : asked) {
    ASSERT_EQ(dialog.filters.size(), 1u);
    EXPECT_EQ(dialog.filters[0].name, "Excel 工作簿");
    EXPECT_EQ(dialog.filters[0].extensions, std::vector<std::string>{"xlsx"});
  }
  EXPECT_TRUE(app->update_guard()->held().empty());
}

TEST_F(ExportFileCommands, SaveReplacesTheChosenFileAndSuggestsADefaultName) {
  // The old content is three bytes and the new one two, so leftovers of the old file would show in
  // the comparison.
  std::ofstream(out / "旧.xls") << "old";
  dialogs->answer_save(out / "旧.xls");
  const auto saved = save("", "xls");
  ASSERT_TRUE(saved.ok) << saved.value;
  EXPECT_EQ(content(out / "旧.xls"), std::string("\1\2"));
  const auto asked = dialogs->asked_file_dialogs();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].default_path, fs::path("地址导出.xls"));
  EXPECT_EQ(asked[0].filters[0].name, "Excel 兼容文件");
  EXPECT_EQ(asked[0].filters[0].extensions, std::vector<std::string>{"xls"});
}

TEST_F(ExportFileCommands, SaveRefusesOtherFormatsAndAnswersThatAreNoFilePaths) {
  EXPECT_EQ(save("a.csv", "csv").value, "只允许写入 .xlsx 或 .xls 文件");
  EXPECT_TRUE(dialogs->asked_file_dialogs().empty()) << "no dialog for a format that cannot be written";
  // A relative path is refused even though its extension fits the format.
  dialogs->answer_save(fs::path("relative.xlsx"));
  EXPECT_EQ(save("", "xlsx").value, "导出路径无效");
}

TEST_F(ExportFileCommands, CancelledDialogsAnswerNull) {
  // No answer is queued, so the dialog is cancelled. That is a success with a null value, not an
  // error.
  const auto saved = save("", "xlsx");
  ASSERT_TRUE(saved.ok);
  EXPECT_TRUE(saved.value.is_null());
  const auto folder = call("select_export_directory");
  ASSERT_TRUE(folder.ok);
  EXPECT_TRUE(folder.value.is_null());
  EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(ExportFileCommands, SelectExportDirectoryAnswersTheChosenFolder) {
  dialogs->answer_folder(out);
  // The second answer is relative, so the second call below must give the error text instead of a
  // folder.
  dialogs->answer_folder(fs::path("relative"));
  EXPECT_EQ(call("select_export_directory").value, out.string());
  EXPECT_EQ(call("select_export_directory").value, "默认导出目录无效");
  const auto asked = dialogs->asked_file_dialogs();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].title, "选择默认导出目录");
}

}  // namespace
}  // namespace parcelory::history
