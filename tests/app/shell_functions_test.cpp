/*
 * Runs the functions a page may ask the shell for against recording fakes, then compares what the
 * fakes saw. A request goes through call() to call_shell_function with the access list, the
 * window's label and whether it comes from an app page; what is allowed reaches the events,
 * dialogs, opener or window fake, and what is refused throws ShellError. The tests after the
 * fixture exercise argument reading, confirmation and channel ids directly, without an access
 * list.
 */
#include "app/shell_functions.h"

#include "fakes/shell_fakes.h"

#include <gtest/gtest.h>

namespace parcelory::app {
namespace {

using nlohmann::json;

// Turns each window call into one line of text, so a test can compare order, target and arguments
// in a single vector: a resize to 320 by 96 becomes "size auto-capture-stats 320x96".
class RecordingWindows : public WindowHost {
 public:
  void close_window(std::string_view label) override { calls.push_back("close " + std::string(label)); }
  void destroy_window(std::string_view label) override { calls.push_back("destroy " + std::string(label)); }
  void hide_window(std::string_view label) override { calls.push_back("hide " + std::string(label)); }
  void set_window_size(std::string_view label, int width, int height) override {
    calls.push_back("size " + std::string(label) + " " + std::to_string(width) + "x" + std::to_string(height));
  }
  void start_dragging(std::string_view label) override { calls.push_back("drag " + std::string(label)); }
  void hold_close_requests(std::string_view label, bool hold) override {
    calls.push_back((hold ? "hold " : "release ") + std::string(label));
  }
  std::vector<std::string> calls;
};

class ShellFunctionsTest : public ::testing::Test {
 protected:
  AccessList access = build_access_list();
  std::shared_ptr<testing::RecordingEvents> events = std::make_shared<testing::RecordingEvents>();
  std::shared_ptr<testing::ScriptedDialogs> dialogs = std::make_shared<testing::ScriptedDialogs>();
  std::shared_ptr<testing::RecordingOpener> opener = std::make_shared<testing::RecordingOpener>();
  // Members are initialised in the order they are declared, so the three fakes must stand above
  // this line. The test keeps its own pointers to them and reads their records after a call.
  platform::ShellServices services{events, dialogs, opener, nullptr};
  RecordingWindows windows;

  // Pass false as the last argument to play a page that is not the app's own; a function the label
  // may otherwise use is then refused as well.
  json call(std::string function, std::string label, json args = json::object(), bool from_app_page = true) {
    return call_shell_function(access, services, &windows, {std::move(function), std::move(label), from_app_page, args});
  }
};

TEST_F(ShellFunctionsTest, RefusesWhatTheWindowIsNotGrantedBeforeAnythingRuns) {
  EXPECT_THROW(call("dialog.message", "auto-capture", {{"message", "x"}}), ShellError);
  EXPECT_THROW(call("opener.open_url", "auto-capture", {{"url", std::string(kCloudPrintOfficialPage)}}), ShellError);
  EXPECT_THROW(call("event.emit", "auto-capture", {{"event", "e"}}), ShellError);
  EXPECT_THROW(call("window.set_size", "main", {{"width", 10}, {"height", 10}}), ShellError);
  EXPECT_THROW(call("event.emit_to", "main", {{"target", "main"}, {"event", "e"}}, false), ShellError);
  try {
    call("window.inner_size", "auto-capture-stats");
    FAIL();
  } catch (const ShellError& e) {
    EXPECT_STREQ(e.what(), "window.inner_size not allowed on window \"auto-capture-stats\"");
  }
  // The refused calls must leave no trace: a check made after the effect would still throw, but
  // would fail here.
  EXPECT_TRUE(dialogs->asked_boxes().empty());
  EXPECT_TRUE(opener->urls().empty());
  EXPECT_TRUE(events->sent().empty());
  EXPECT_TRUE(windows.calls.empty());
}

TEST_F(ShellFunctionsTest, OverlaysSendToANamedWindowAndResizeOrDragTheirOwn) {
  // A braced list becomes a JSON object only if every element is a pair starting with a string, so
  // {1, 2} stays an array.
  call("event.emit_to", "auto-capture", {{"target", "main"}, {"event", "auto-capture:ready"}, {"payload", {1, 2}}});
  call("window.set_size", "auto-capture-stats", {{"width", 320}, {"height", 96}});
  call("window.start_dragging", "auto-capture");
  call("event.emit", "main", {{"event", "e"}, {"payload", "x"}});
  ASSERT_EQ(events->sent().size(), 2u);
  EXPECT_EQ(events->sent()[0].window_label, "main");
  EXPECT_EQ(events->sent()[0].event, "auto-capture:ready");
  EXPECT_EQ(events->sent()[0].payload, json({1, 2}));
  // event.emit names no window, which is recorded as an empty label.
  EXPECT_EQ(events->sent()[1].window_label, "");
  EXPECT_EQ(windows.calls, (std::vector<std::string>{"size auto-capture-stats 320x96", "drag auto-capture"}));
}

TEST_F(ShellFunctionsTest, ListeningForTheCloseRequestMakesTheWindowHoldIt) {
  call("event.listen", "main", {{"event", "window-close-requested"}});
  // This event leaves no entry, so the four calls here yield three window records.
  call("event.listen", "main", {{"event", "auto-capture:clipboard"}});
  call("event.unlisten", "main", {{"event", "window-close-requested"}});
  call("event.listen", "auto-capture", {{"event", "window-close-requested"}});
  EXPECT_EQ(windows.calls, (std::vector<std::string>{"hold main", "release main", "hold auto-capture"}));
  EXPECT_THROW(call("event.listen", "main", {{"event", "window-close-requested"}}, false), ShellError);
}

TEST_F(ShellFunctionsTest, OpensOnlyAddressesInsideTheScope) {
  EXPECT_THROW(call("opener.open_url", "main", {{"url", "https://evil.example/"}}), ShellError);
  EXPECT_TRUE(opener->urls().empty());
  call("opener.open_url", "main", {{"url", std::string(kCloudPrintOfficialPage)}});
  EXPECT_EQ(opener->urls(), std::vector<std::string>{std::string(kCloudPrintOfficialPage)});
}

TEST_F(ShellFunctionsTest, RevealsPathsAndPassesTheOpenersErrorOn) {
  call("opener.reveal_item_in_dir", "main", {{"paths", {"/tmp/导出.xlsx"}}});
  EXPECT_EQ(opener->revealed(), std::vector<std::filesystem::path>{"/tmp/导出.xlsx"});
  opener->fail_with("path does not exist: /nope");
  try {
    call("opener.reveal_item_in_dir", "main", {{"paths", {"/nope"}}});
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "path does not exist: /nope");
  }
}

TEST_F(ShellFunctionsTest, MessageBoxAnswersThePressedLabel) {
  dialogs->answer_message("Cancel");
  EXPECT_EQ(call("dialog.message", "main", {{"message", "删除？"}, {"buttons", "OkCancel"}, {"kind", "warning"}}),
            "Cancel");
  const auto box = dialogs->asked_boxes().at(0);
  EXPECT_EQ(box.message, "删除？");
  EXPECT_EQ(box.kind, platform::MessageKind::Warning);
  // The arguments carry no title, so this one is the default.
  EXPECT_EQ(box.title, "砚舟·寄单匣");
}

TEST(MessageBoxArgs, ChoosesButtonsLikeTheInterfaceAsks) {
  struct Case {
    json buttons;
    std::vector<std::string> labels;
    std::string dismiss;
  };
  // In every row the dismiss label is that of the last button. An object gives custom texts for
  // ok, with or without cancel, or for yes, no and cancel together; yes and no without cancel fall
  // back to a single Ok.
  const Case cases[] = {
      {nullptr, {"Ok"}, "Ok"},
      {"OkCancel", {"Ok", "Cancel"}, "Cancel"},
      {"YesNoCancel", {"Yes", "No", "Cancel"}, "Cancel"},
      {{{"ok", "保存"}, {"cancel", "放弃"}}, {"保存", "放弃"}, "放弃"},
      {{{"yes", "是"}, {"no", "否"}, {"cancel", "取消"}}, {"是", "否", "取消"}, "取消"},
      {{{"ok", "知道了"}}, {"知道了"}, "知道了"},
      {{{"yes", "是"}, {"no", "否"}}, {"Ok"}, "Ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.buttons.dump());
    json args{{"message", "m"}};
    // A null row stands for arguments with no buttons key at all, not for a key holding null.
    if (!c.buttons.is_null()) args["buttons"] = c.buttons;
    const auto box = message_box_from_args(args);
    std::vector<std::string> labels;
    for (const auto& button : box.buttons) labels.push_back(button.label);
    EXPECT_EQ(labels, c.labels);
    EXPECT_EQ(box.dismiss_label, c.dismiss);
  }
}

TEST(PageConfirm, IsTrueOnlyForOk) {
  // The answer is compared exactly: "ok" in lower case and an empty answer both count as no.
  for (const auto& [answer, confirmed] : std::vector<std::pair<std::string, bool>>{
           {"Ok", true}, {"Cancel", false}, {"ok", false}, {"", false}}) {
    SCOPED_TRACE(answer);
    testing::ScriptedDialogs dialogs;
    dialogs.answer_message(answer);
    EXPECT_EQ(app::confirm(dialogs, "继续？"), confirmed);
    EXPECT_EQ(dialogs.asked_boxes().at(0).buttons.size(), 2u);
  }
  testing::ScriptedDialogs unanswered;  // closing the box is Cancel
  EXPECT_FALSE(app::confirm(unanswered, "继续？"));
}

TEST(Channels, ReadTheChannelObjectOfThePage) {
  EXPECT_EQ(platform::channel_id({{"__channel", 7}}), 7);
  // A bare number, an empty object, an id held as text and null are all refused; the text "7" is
  // not converted to 7.
  for (const json& bad : {json(7), json::object(), json({{"__channel", "7"}}), json(nullptr)}) {
    SCOPED_TRACE(bad.dump());
    EXPECT_THROW(platform::channel_id(bad), std::invalid_argument);
  }
}

}  // namespace
}  // namespace parcelory::app
