/*
 * Sends the clipboard and screenshot commands through a command handler on a test application
 * whose clipboard, events and text recognition are fakes. The clipboard commands share one monitor
 * state with the periodic check, which poll() runs by hand. While capture is on, a command that
 * changes the sender, switches capture off or writes to the clipboard first runs a check, so a
 * waiting copy goes out under the old settings. The screenshot tests follow a picture through its
 * checks to an engine made for that one request.
 */
#include "app/command_handler.h"
#include "capture/clipboard_monitor.h"
#include "capture/ocr.h"
#include "fakes/memory_pasteboard.h"
#include "fakes/scripted_text_recognition.h"
#include "fakes/shell_fakes.h"
#include "support/recording_reply.h"
#include "support/test_application.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace parcelory::capture {
namespace {

using clipboard_monitor::Monitor;
using nlohmann::json;

struct ClipboardCommands : ::testing::Test {
  std::shared_ptr<testing::MemoryPasteboard> pasteboard = std::make_shared<testing::MemoryPasteboard>();
  std::shared_ptr<testing::RecordingEvents> events = std::make_shared<testing::RecordingEvents>();
  // The lambda hands over the clipboard and the events declared above, so the tests and the
  // application work on the same objects. These members must stay above this one, as it uses them
  // while the fixture is being built.
  std::unique_ptr<app::Application> application = testing::make_test_application(std::nullopt, [&](app::Services& services) {
    services.shell = {.events = events, .pasteboard = pasteboard};
  });
  app::Application& app = *application;
  app::CommandRegistry registry = app::build_command_registry();
  app::CommandHandler handler{app, registry};

  testing::Answer call(const std::string& name, json args) {
    return testing::call(handler, name, std::move(args)).reply->wait();
  }
  // For commands that return nothing: success must come with a null value. The name and arguments
  // are printed on failure because one test may call this many times.
  void expect_ok(const std::string& name, json args) {
    const auto answer = call(name, args);
    EXPECT_TRUE(answer.ok) << name << " " << args.dump() << ": " << answer.value;
    EXPECT_TRUE(answer.value.is_null());
  }
  // Runs one check with the application's own devices and monitor, so a test decides exactly when
  // a check falls between two commands.
  void poll() {
    clipboard_monitor::poll_once(clipboard_monitor::devices_of(app.shell(), app.clock(), app.ids()), monitor());
  }
  Monitor& monitor() { return *app.clipboard_monitor(); }
  // Leaves out other events, such as the monitor-error report; tests about that report read
  // events->sent() directly.
  std::vector<json> captures() const {
    std::vector<json> texts;
    for (const auto& sent : events->sent())
      if (sent.event == "auto-capture:clipboard") texts.push_back(sent.payload);
    return texts;
  }
  std::vector<std::string> captured_texts() const {
    std::vector<std::string> texts;
    for (const auto& capture : captures()) texts.push_back(capture["text"]);
    return texts;
  }
};

// Enabling takes the current change count as the baseline, so text already on the clipboard is not
// new. The copy made afterwards is, and it carries the session and sender from the command.
TEST_F(ClipboardCommands, NeverCapturesTextThatWasThereWhenCaptureStarted) {
  pasteboard->copy_from_elsewhere("张三 13800138000 开启前复制的地址");
  expect_ok("clipboard_monitor_enable", {{"enabled", true}, {"session", "s1"}, {"sender", {{"id", "c1"}}}});
  poll();
  EXPECT_TRUE(captures().empty());

  pasteboard->copy_from_elsewhere("李四 13900139000");
  poll();
  ASSERT_EQ(captures().size(), 1u);
  EXPECT_EQ(captures()[0]["sessionId"], "s1");
  EXPECT_EQ(captures()[0]["senderId"], "c1");
  EXPECT_EQ(captures()[0]["text"], "李四 13900139000");
}

TEST_F(ClipboardCommands, EnablingWithoutAClipboardLeavesCaptureOffWithItsOldSession) {
  expect_ok("clipboard_monitor_enable", {{"enabled", true}, {"session", "old"}, {"sender", "甲"}});
  pasteboard->set_unavailable(true);
  // Capture was on, and the new request cannot obtain a baseline. It ends up off instead of
  // running on under the old session, and neither the new session nor the new sender is stored.
  const auto answer = call("clipboard_monitor_enable", {{"enabled", true}, {"session", "new"}, {"sender", "乙"}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "剪贴板不可用");
  EXPECT_FALSE(monitor().state.enabled);
  EXPECT_EQ(monitor().state.capture_session, "old");
  EXPECT_EQ(monitor().state.sender, "甲");
}

TEST_F(ClipboardCommands, EnablingNeedsASessionAndTakesAMissingSenderAsNull) {
  const auto answer = call("clipboard_monitor_enable", {{"enabled", true}, {"sender", nullptr}});
  EXPECT_FALSE(answer.ok);
  // The refusal must name the missing argument; the rest of the wording is left open.
  EXPECT_NE(answer.value.get<std::string>().find("session"), std::string::npos) << answer.value;
  EXPECT_FALSE(monitor().state.enabled);

  expect_ok("clipboard_monitor_enable", {{"enabled", true}, {"session", "s"}});
  EXPECT_TRUE(monitor().state.sender.is_null());
  // Switching off needs neither a session nor a sender, unlike switching on.
  expect_ok("clipboard_monitor_enable", {{"enabled", false}});
  EXPECT_FALSE(monitor().state.enabled);
  EXPECT_EQ(monitor().state.capture_session, "s") << "kept while off";
}

// A copy made just before switching off or changing the sender goes out under what was in
// force when it was made.
TEST_F(ClipboardCommands, DeliversAPendingCopyUnderTheOldSenderAndSession) {
  expect_ok("clipboard_monitor_enable", {{"enabled", true}, {"session", "s1"}, {"sender", {{"id", "old"}}}});
  pasteboard->copy_from_elsewhere("换寄件人前");
  // No poll() runs between the copy and this command, so the command itself has to deliver the
  // copy, and to do so before it stores the new sender.
  expect_ok("clipboard_monitor_sender", {{"sender", {{"id", "new"}}}});
  pasteboard->copy_from_elsewhere("换寄件人后");
  poll();
  pasteboard->copy_from_elsewhere("停止前");
  // The session and sender given here are ignored when switching off. The waiting copy goes out as
  // "s1", and the copy made after this line is not captured by the later poll().
  expect_ok("clipboard_monitor_enable", {{"enabled", false}, {"session", "ignored"}, {"sender", nullptr}});
  pasteboard->copy_from_elsewhere("停止后");
  poll();

  const auto sent = captures();
  // Four copies were made and three arrive, in the order they were made.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0]["text"], "换寄件人前");
  EXPECT_EQ(sent[0]["senderId"], "old");
  EXPECT_EQ(sent[1]["text"], "换寄件人后");
  EXPECT_EQ(sent[1]["senderId"], "new");
  EXPECT_EQ(sent[2]["text"], "停止前");
  EXPECT_EQ(sent[2]["sessionId"], "s1");
}

TEST_F(ClipboardCommands, KeepsTheOldSenderWhenThePendingCopyCannotBeRead) {
  expect_ok("clipboard_monitor_enable", {{"enabled", true}, {"session", "s"}, {"sender", "甲"}});
  pasteboard->set_unavailable(true);
  // The check for a waiting copy comes first and fails, so the sender is left as it was. Storing
  // the new one would put a copy made under the old sender on the wrong person.
  const auto answer = call("clipboard_monitor_sender", {{"sender", "乙"}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "剪贴板不可用");
  EXPECT_EQ(monitor().state.sender, "甲");
  EXPECT_EQ(monitor().state.consecutive_failures, 0) << "command failures are not counted";
  pasteboard->set_unavailable(false);
  // An empty argument object is refused although the same command accepts an explicit null.
  // clipboard_monitor_enable is more lenient and takes a missing sender as null.
  EXPECT_FALSE(call("clipboard_monitor_sender", json::object()).ok) << "the sender is required; null is a value";
  expect_ok("clipboard_monitor_sender", {{"sender", nullptr}});
}

TEST_F(ClipboardCommands, SwitchingOffReportsACheckThatFailedAndStillSucceeds) {
  expect_ok("clipboard_monitor_enable", {{"enabled", true}, {"session", "s"}, {"sender", nullptr}});
  pasteboard->set_unavailable(true);
  // Unlike a change of sender, switching off does not fail with its last check. The failure goes
  // out as a monitor-error event, so the user can stop capture even when the clipboard cannot be
  // read.
  expect_ok("clipboard_monitor_enable", {{"enabled", false}});
  EXPECT_FALSE(monitor().state.enabled);
  ASSERT_EQ(events->sent().size(), 1u);
  EXPECT_EQ(events->sent()[0].event, "auto-capture:monitor-error");
  EXPECT_EQ(events->sent()[0].payload["error"], "自动采集已停止：剪贴板读取失败，请检查权限后重新开启。");
}

TEST_F(ClipboardCommands, NeverCapturesTheProgramsOwnCopies) {
  expect_ok("clipboard_write_local", {{"text", "关闭时的复制"}});
  EXPECT_EQ(pasteboard->text(), "关闭时的复制");
  expect_ok("clipboard_monitor_enable", {{"enabled", true}, {"session", "s"}, {"sender", nullptr}});
  poll();
  // The program's own write raises the change count as well, so the command has to move the
  // baseline past it. Without that the next poll() would capture the text as if it came from
  // elsewhere.
  expect_ok("clipboard_write_local", {{"text", "开启时的复制"}});
  poll();
  EXPECT_EQ(pasteboard->text(), "开启时的复制");
  EXPECT_TRUE(captures().empty());

  // Another program's copy waiting when the program copies is delivered first.
  pasteboard->copy_from_elsewhere("别处的复制");
  expect_ok("clipboard_write_local", {{"text", "自己的复制"}});
  poll();
  // The waiting copy was sent before the write replaced it on the clipboard, and the program's own
  // text was not sent.
  EXPECT_EQ(captured_texts(), std::vector<std::string>{"别处的复制"});
}

TEST_F(ClipboardCommands, ReportsACopyTheClipboardRefusedOrCouldNotCheckFirst) {
  pasteboard->copy_from_elsewhere("原有内容");
  pasteboard->set_refuse_writes(true);
  // Capture is off here, so the error comes from the write itself. The second half turns capture
  // on, and there the check before the write is what fails.
  auto answer = call("clipboard_write_local", {{"text", "被拒绝"}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "复制失败");
  EXPECT_EQ(pasteboard->text(), "原有内容");

  pasteboard->set_refuse_writes(false);
  expect_ok("clipboard_monitor_enable", {{"enabled", true}, {"session", "s"}, {"sender", nullptr}});
  pasteboard->set_unavailable(true);
  answer = call("clipboard_write_local", {{"text", "检查失败"}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "剪贴板不可用");
  // The order matters: writing first would overwrite a waiting copy that had not been delivered
  // yet.
  EXPECT_EQ(pasteboard->text(), "原有内容") << "nothing written";
  EXPECT_FALSE(call("clipboard_write_local", {{"text", 5}}).ok);
}

TEST_F(ClipboardCommands, AreForTheMainWindowOnly) {
  for (const auto* name : {"clipboard_monitor_enable", "clipboard_monitor_sender", "clipboard_write_local"}) {
    SCOPED_TRACE(name);
    auto reply = std::make_shared<testing::RecordingReply>();
    // One argument object holds what all three commands need, so a refusal cannot be blamed on a
    // missing argument. Dispatch itself still returns true; the refusal arrives through the reply.
    ASSERT_TRUE(handler.dispatch_command({name, "auto-capture", json{{"enabled", true}, {"session", "s"}, {"sender", nullptr}, {"text", "x"}}, reply}));
    const auto answer = reply->wait();
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "仅主窗口可操作采集服务");
  }
  EXPECT_FALSE(monitor().state.enabled);
  // Nothing was put on this clipboard, so even an empty text would show that a refused command had
  // written.
  EXPECT_FALSE(pasteboard->text());
}

// Screenshot recognition, with the engine scripted.
struct OcrImageCommand : ::testing::Test {
  std::shared_ptr<testing::ScriptedTextRecognition> recognition =
      std::make_shared<testing::ScriptedTextRecognition>([](std::span<const std::uint8_t> image) {
        // A picture of 25 bytes is the agreed signal for a crashing engine; the cases below use
        // that size for nothing else.
        if (image.size() == 25) throw std::runtime_error("engine crashed");
        // The lines come back in the wrong order on purpose. The expected text puts the one at 5
        // before the one at 50, so the command must sort them by position.
        return std::vector<platform::RecognisedLine>{{"第二行", 0, 50}, {"第一行", 0, 5}};
      });
  std::unique_ptr<app::Application> application = testing::make_test_application(
      std::nullopt, [&](app::Services& services) { services.text_recognition = recognition; });
  app::CommandRegistry registry = app::build_command_registry();
  app::CommandHandler handler{*application, registry};

  // Bytes may be a JSON binary value or a plain array of numbers; the cases below use both.
  testing::Answer run(json bytes, const char* type) {
    return testing::call(handler, "ocr_image", {{"bytes", std::move(bytes)}, {"mimeType", type}}).reply->wait();
  }
};

TEST_F(OcrImageCommand, ChecksThePictureInOrderThenReadsItWithAnEngineOfItsOwn) {
  // A PNG header of 1 x 1 pixels, and then as many bytes as asked.
  const auto sized = [](std::size_t size) {
    // The header is 24 bytes long and ends with the last byte of the height. Size 24 is therefore
    // the shortest picture with readable dimensions, and 23 cuts one byte off.
    std::vector<std::uint8_t> bytes(size, 7);
    const std::uint8_t header[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13,
                                   'I',  'H', 'D', 'R', 0,    0,    0,    1,    0, 0, 0, 1};
    // The smaller of the two sizes is copied, so a picture shorter than the header is not written
    // past its end.
    std::copy_n(header, std::min(size, sizeof header), bytes.begin());
    return json::binary(std::move(bytes));
  };
  struct Case {
    json bytes;
    const char* type;
    json want;
  };
  // The GIF rows show the order of the checks. Too many bytes and an empty picture are reported
  // before the type is looked at, and four stray bytes fail on the type before their content
  // matters. The type is matched without regard to case. The WebP row carries a PNG header and
  // still passes, so the stated type is not held against the content. A picture of exactly
  // kMaxImageBytes is accepted.
  const Case cases[] = {
      {sized(24), "IMAGE/PNG", "第一行\n第二行"},
      {sized(23), "image/png", ocr::kProcessingFailed},
      {sized(ocr::kMaxImageBytes), "image/webp", "第一行\n第二行"},
      {sized(ocr::kMaxImageBytes + 1), "image/gif", ocr::kImageTooLarge},
      {json::array(), "image/gif", ocr::kImageUnreadable},
      {{1, 2, 3, 4}, "image/gif", ocr::kUnsupportedType},
      {sized(25), "image/jpeg", ocr::kServiceUnavailable},
      {{1, 300},
       "image/png",
       "invalid args `bytes` for command `ocr_image`: invalid value: integer `300`, expected u8"},
  };
  int engines = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want.dump());
    const auto answer = run(c.bytes, c.type);
    EXPECT_EQ(answer.ok, c.want == "第一行\n第二行");
    EXPECT_EQ(answer.value, c.want);
    // An engine is made only once the checks have passed, and a new one for each picture. The
    // crashing case counts too, because its engine existed before it threw.
    if (answer.ok || c.want == ocr::kServiceUnavailable) ++engines;
    EXPECT_EQ(recognition->engines_made(), engines);
  }
}

}  // namespace
}  // namespace parcelory::capture
