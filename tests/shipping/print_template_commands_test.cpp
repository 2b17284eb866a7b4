/*
 * Runs the print template commands through the command handler: JSON arguments go in, and the
 * waited reply gives an ok flag with a value, which is the error text on failure. An application
 * is built over a temporary data folder with scripted dialogs and thread-noting ids placed in its
 * services, so a test can tell where the work ran. Dialog answers have to be queued before the
 * command that asks for them, and refused arguments or a cancelled pick must leave the disk
 * untouched.
 */
#include "app/application.h"
#include "app/command_handler.h"
#include "common/digest.h"
#include "fakes/shell_fakes.h"
#include "support/recording_reply.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace parcelory::shipping {
namespace {

namespace fs = std::filesystem;
using json::Json;

// Ids that remember the thread asking for them: the copy of a picked picture asks for one.
class ThreadNotingIds : public IdSource {
 public:
  // Read asked_on only after the command's reply has been waited for: it is a plain member and may
  // be written on another thread.
  std::string new_id() override {
    asked_on = std::this_thread::get_id();
    return ids::new_uuid_v4();
  }
  std::thread::id asked_on;
};

// Dialogs that remember the thread they waited on.
class ThreadNotingDialogs : public testing::ScriptedDialogs {
 public:
  std::optional<std::vector<fs::path>> open_files(const platform::FileDialog& dialog) override {
    shown_on = std::this_thread::get_id();
    return ScriptedDialogs::open_files(dialog);
  }
  std::thread::id shown_on;
};

// The order of the members matters. The services take dialogs and the bare address of ids, so both
// stand above app and outlive it; the handler is built on app and registry and comes last.
struct PrintTemplateCommands : ::testing::Test {
  testing::TempDir dir;
  fs::path root = dir.path() / "data" / "parcelory";
  fs::path folder = root / "print-template-assets";
  std::shared_ptr<ThreadNotingDialogs> dialogs = std::make_shared<ThreadNotingDialogs>();
  ThreadNotingIds ids;
  std::unique_ptr<app::Application> app = testing::make_test_application(dir.path() / "data", [&](app::Services& s) {
    s.shell.dialogs = dialogs;
    s.ids = &ids;
  });
  app::CommandRegistry registry = app::build_command_registry();
  app::CommandHandler handler{*app, registry};

  testing::Answer call(const std::string& name, Json args = Json::object()) {
    return testing::call(handler, name, std::move(args)).reply->wait();
  }
  // The temporary stream is closed at the end of its statement, so the file is complete when the
  // path is returned.
  fs::path picture(const std::string& name, const std::string& content) {
    std::ofstream(dir.path() / name, std::ios::binary) << content;
    return dir.path() / name;
  }
};

TEST_F(PrintTemplateCommands, SaveListDuplicateSetDefaultAndDelete) {
  const auto saved = call("print_template_save", {{"input", {{"name", "发货单"}, {"isDefault", true}}}});
  ASSERT_TRUE(saved.ok) << saved.value;
  const auto id = saved.value["id"].get<std::string>();
  // An empty name asks for the source's name with the suffix 副本.
  const auto copy = call("print_template_duplicate", {{"id", id}, {"name", ""}});
  ASSERT_TRUE(copy.ok) << copy.value;
  EXPECT_EQ(copy.value["name"], "发货单 副本");
  const auto made_default = call("print_template_set_default", {{"id", copy.value["id"]}});
  EXPECT_TRUE(made_default.ok);
  EXPECT_EQ(made_default.value, nullptr);
  const auto listed = call("print_templates_list");
  ASSERT_TRUE(listed.ok) << listed.value;
  ASSERT_EQ(listed.value["templates"].size(), 2u);
  EXPECT_EQ(listed.value["templates"][0]["id"], copy.value["id"]);
  // Both templates are of one type, so the flag given to the copy was taken from the original.
  EXPECT_EQ(listed.value["templates"][1]["isDefault"], false);
  const auto removed = call("print_template_delete", {{"id", id}});
  EXPECT_TRUE(removed.ok);
  // Counts the picture files removed along the way, not the templates.
  EXPECT_EQ(removed.value, 0);
  EXPECT_EQ(call("print_template_set_default", {{"id", id}}).value, "该模板已不存在，请刷新后重试");
}

TEST_F(PrintTemplateCommands, RefusesMissingAndUndecodableArgumentsBeforeAnyWork) {
  struct Case {
    std::string command;
    Json args;
    std::string error;
  };
  // A key absent from the arguments gets the longer message with the command name; a fault inside
  // the value gets the decoder's text. Either is prefixed with the top-level argument, so the bad
  // zIndex is reported under input.
  const std::vector<Case> cases = {
      {"print_template_save", Json::object(),
       "invalid args `input` for command `print_template_save`: command print_template_save missing required key "
       "input"},
      {"print_template_save",
       {{"input", {{"id", "t"}}}},
       "invalid args `input` for command `print_template_save`: missing field `name`"},
      {"print_template_save",
       {{"input", {{"name", "a"}, {"items", {{{"zIndex", 0.5}}}}}}},
       "invalid args `input` for command `print_template_save`: invalid type: floating point `0.5`, expected i64"},
      {"print_template_duplicate",
       {{"id", "t"}},
       "invalid args `name` for command `print_template_duplicate`: command print_template_duplicate missing required "
       "key name"},
      {"print_template_delete",
       {{"id", 5}},
       "invalid args `id` for command `print_template_delete`: invalid type: integer `5`, expected a string"},
      {"print_template_asset_data_url", Json::object(),
       "invalid args `path` for command `print_template_asset_data_url`: command print_template_asset_data_url missing "
       "required key path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto answer = call(c.command, c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, c.error);
  }
  EXPECT_FALSE(fs::exists(root)) << "no database was opened";
}

TEST_F(PrintTemplateCommands, APickedPictureIsCopiedOnThePoolAfterTheDialogInTheCommandsTask) {
  const auto source = picture("标志.png", "PNG!");
  dialogs->answer_open(std::vector<fs::path>{source});
  const auto stored = call("print_template_pick_image");
  ASSERT_TRUE(stored.ok) << stored.value;
  const auto name = stored.value["resourceId"].get<std::string>();
  EXPECT_EQ(stored.value["path"], (folder / name).string());
  // A default id would mean that no dialog was shown, which the next check alone would not notice.
  EXPECT_NE(dialogs->shown_on, std::thread::id());
  EXPECT_NE(dialogs->shown_on, ids.asked_on) << "the dialog waits outside the pool task that copies";

  const auto asked = dialogs->asked_file_dialogs();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "选择图片 / Logo");
  ASSERT_EQ(asked[0].filters.size(), 1u);
  EXPECT_EQ(asked[0].filters[0].name, "图片");
  EXPECT_EQ(asked[0].filters[0].extensions, (std::vector<std::string>{"png", "jpg", "jpeg", "webp"}));

  const auto url = call("print_template_asset_data_url", {{"path", stored.value["path"]}});
  // Four bytes that are no real picture still come back as image/png, so picking does not depend
  // on decoding the content.
  EXPECT_EQ(url.value, "data:image/png;base64," + digest::base64_encode("PNG!"));
  // Never saved into a template: the next deletion takes it and counts it.
  EXPECT_EQ(call("print_template_delete", {{"id", "none"}}).value, 1);
  EXPECT_FALSE(fs::exists(folder / name));
}

// Answers are used up in order: the first pick is cancelled, which is a success with null, and the
// second returns a bare file name without a folder, which is refused.
TEST_F(PrintTemplateCommands, ACancelledPickAnswersNullAndWritesNothing) {
  dialogs->answer_open(std::nullopt);
  dialogs->answer_open(std::vector<fs::path>{"标志.png"});
  const auto cancelled = call("print_template_pick_image");
  EXPECT_TRUE(cancelled.ok);
  EXPECT_EQ(cancelled.value, nullptr);
  EXPECT_EQ(call("print_template_pick_image").value, "所选图片路径无效");
  EXPECT_FALSE(fs::exists(dir.path() / "data"));
}

// Stands outside the fixture because the application here gets no data folder. The arguments are
// well formed and the picked file exists, so the folder is the one thing left to fail on.
TEST(PrintTemplateCommandsWithoutDataFolder, AnswerThatTheFolderCannotBeFound) {
  testing::TempDir dir;
  std::ofstream(dir.path() / "a.png") << "png";
  auto dialogs = std::make_shared<testing::ScriptedDialogs>();
  dialogs->answer_open(std::vector<fs::path>{dir.path() / "a.png"});
  auto app = testing::make_test_application(std::nullopt, [&](app::Services& s) { s.shell.dialogs = dialogs; });
  auto registry = app::build_command_registry();
  app::CommandHandler handler{*app, registry};
  const std::vector<std::pair<std::string, Json>> calls = {
      {"print_templates_list", Json::object()},
      {"print_template_delete", {{"id", "t"}}},
      {"print_template_asset_data_url", {{"path", "/x/img-1.png"}}},
      {"print_template_pick_image", Json::object()},
  };
  for (const auto& [name, args] : calls) {
    SCOPED_TRACE(name);
    EXPECT_EQ(testing::call(handler, name, args).reply->wait().value, "无法定位应用数据目录");
  }
}

}  // namespace
}  // namespace parcelory::shipping
