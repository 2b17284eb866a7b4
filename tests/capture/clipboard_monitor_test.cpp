/*
 * Drives the clipboard check by hand on an in-memory clipboard, with recorded events and a fixed
 * clock, and once through the real monitor thread. A check compares the clipboard's change count
 * with the baseline in the monitor's state, reads the text if they differ, and sends a capture to
 * the main window. poll_once() wraps capture() with the on/off switch and the failure count. Tests
 * must enable capture before copying, because enable() takes the current count as the baseline and
 * earlier text is then treated as already seen.
 */
#include "capture/clipboard_monitor.h"

#include "common/ids.h"
#include "fakes/fixed_clock.h"
#include "fakes/memory_pasteboard.h"
#include "fakes/shell_fakes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace parcelory::clipboard_monitor {
namespace {

using nlohmann::json;

struct ClipboardCheck : ::testing::Test {
  std::shared_ptr<testing::MemoryPasteboard> pasteboard = std::make_shared<testing::MemoryPasteboard>();
  std::shared_ptr<testing::RecordingEvents> events = std::make_shared<testing::RecordingEvents>();
  testing::FixedClock clock{1'700'000'000'123};
  testing::SequentialIds ids;
  // Holds the addresses of the clock and the ids above, so it has to stay below them and must not
  // outlive the fixture.
  Devices devices{pasteboard, events, &clock, &ids};
  Monitor monitor;

  // Replaces the whole state, which also resets the failure count to zero. The change count is
  // dereferenced without a test, so the clipboard must still be available when this is called.
  void enable(std::string session = "s1", json sender = nullptr) {
    monitor.state = {std::move(session), std::move(sender), *pasteboard->change_count(), true, 0};
  }
  std::vector<testing::RecordingEvents::Sent> sent() const { return events->sent(); }
};

TEST_F(ClipboardCheck, SendsANewCopyToTheMainWindowAsACapture) {
  enable("session-1", {{"id", "c-7"}, {"name", "张三"}});
  pasteboard->copy_from_elsewhere("  张三 13800138000\n浙江省杭州市  ");
  poll_once(devices, monitor);

  const auto all = sent();
  ASSERT_EQ(all.size(), 1u);
  const auto& event = all[0];
  EXPECT_EQ(event.window_label, "main");
  EXPECT_EQ(event.event, "auto-capture:clipboard");
  const auto& capture = event.payload;
  // Starting from the received payload means an unexpected extra key would be in both objects and
  // compare equal. The size check after the comparison closes that gap.
  json expected = capture;
  expected["id"] = "00000000-0000-4000-8000-000000000001";  // stamped by the devices' ids and clock
  expected["capturedAt"] = 1'700'000'000'123;
  expected["sessionId"] = "session-1";
  expected["text"] = "  张三 13800138000\n浙江省杭州市  ";  // as read, not trimmed
  expected["senderId"] = "c-7";
  expected["sender"] = {{"id", "c-7"}, {"name", "张三"}};
  expected["error"] = nullptr;
  EXPECT_EQ(capture, expected);
  EXPECT_EQ(capture.size(), 7u);

  poll_once(devices, monitor);
  EXPECT_EQ(sent().size(), 1u) << "a copy is sent once";
}

// The expected order is not alphabetical, so a JSON type that sorts its keys would fail here.
TEST_F(ClipboardCheck, KeepsTheCapturesKeysInTheirOrder) {
  enable();
  const auto capture = to_json(make_capture(devices, monitor.state, "x", std::nullopt));
  std::vector<std::string> keys;
  for (const auto& [key, value] : capture.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "sessionId", "capturedAt", "text", "senderId", "sender", "error"}));
}

// A numeric, null or missing id, or a sender that is not an object, gives an empty senderId
// instead of an error.
TEST_F(ClipboardCheck, TakesTheSendersIdOnlyWhenItIsAString) {
  const std::pair<json, std::string> cases[] = {
      {json{{"id", "c-1"}}, "c-1"}, {json{{"id", 42}}, ""}, {json{{"id", nullptr}}, ""},
      {json{{"name", "无编号"}}, ""}, {json(nullptr), ""}, {json("c-1"), ""},
  };
  for (const auto& [sender, id] : cases) {
    SCOPED_TRACE(sender.dump());
    enable("s", sender);
    pasteboard->copy_from_elsewhere("地址");
    poll_once(devices, monitor);
    // Stops the test before back() is called on an empty list.
    ASSERT_FALSE(sent().empty());
    EXPECT_EQ(sent().back().payload["senderId"], id);
    EXPECT_EQ(sent().back().payload["sender"], sender) << "the sender travels as it is";
  }
}

// An image (no text), an empty text or only white space moves the baseline and sends nothing.
TEST_F(ClipboardCheck, MovesTheBaselineSilentlyForImagesAndBlankText) {
  // nullopt stands for a clipboard without text. The last case mixes full-width and no-break
  // spaces, which count as white space as well.
  const std::optional<std::string> cases[] = {std::nullopt, "", " \t\r\n", "\u3000\u00a0 \u3000"};
  enable();
  for (const auto& copied : cases) {
    SCOPED_TRACE(copied.value_or("(image)"));
    pasteboard->copy_from_elsewhere(copied);
    // Two checks follow for one copy, and only the first may read. If the baseline stayed put, a
    // large image would be read again on each check.
    const int reads = pasteboard->text_reads();
    poll_once(devices, monitor);
    EXPECT_EQ(monitor.state.last_change_count, *pasteboard->change_count());
    poll_once(devices, monitor);
    EXPECT_EQ(pasteboard->text_reads(), reads + 1) << "read once, then the count is settled";
  }
  EXPECT_TRUE(sent().empty());
}

TEST_F(ClipboardCheck, DeliversUpTo256000BytesAndReportsLongerText) {
  std::string exact;
  // The character takes three bytes in UTF-8, so 85,333 of them make 255,999 bytes and the final
  // "a" brings the text to exactly 256,000. The limit is on bytes, not characters.
  for (int i = 0; i < 85'333; ++i) exact += "单";
  exact += "a";
  ASSERT_EQ(exact.size(), 256'000u);
  const struct {
    std::string text;
    std::string delivered;
    json error;
  } cases[] = {
      {exact, exact, nullptr},
      {exact + "b", "", "剪贴板文字超过 256KB，请分段复制"},
      {std::string(262'144, 'x'), "", "剪贴板文字超过 256KB，请分段复制"},
  };
  enable();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size());
    pasteboard->copy_from_elsewhere(c.text);
    poll_once(devices, monitor);
    ASSERT_FALSE(sent().empty());
    EXPECT_EQ(sent().back().event, "auto-capture:clipboard");
    EXPECT_EQ(sent().back().payload["text"], c.delivered);
    EXPECT_EQ(sent().back().payload["error"], c.error);
  }
  EXPECT_EQ(sent().size(), 3u);
}

// The clipboard changes hands while the text is read: nothing is stored, and the next check
// captures the newer text.
TEST_F(ClipboardCheck, CapturesTextThatChangedDuringTheReadOnTheNextCheck) {
  enable();
  pasteboard->copy_from_elsewhere("第一条");
  // The hook copies the second text in the middle of the read, so the count seen before the read
  // no longer fits what was read.
  pasteboard->on_next_read([&] { pasteboard->copy_from_elsewhere("第二条"); });
  const auto baseline = monitor.state.last_change_count;
  poll_once(devices, monitor);
  EXPECT_TRUE(sent().empty());
  // An unmoved baseline is what makes the next check see a change; storing the newer count here
  // would lose the second text.
  EXPECT_EQ(monitor.state.last_change_count, baseline);

  poll_once(devices, monitor);
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].payload["text"], "第二条");
}

TEST_F(ClipboardCheck, ReadsNothingWhileCaptureIsOff) {
  // Both a failing clipboard and a new copy are tried while capture is off, and neither may be
  // read or counted.
  pasteboard->set_unavailable(true);
  poll_once(devices, monitor);
  pasteboard->set_unavailable(false);
  pasteboard->copy_from_elsewhere("地址");
  poll_once(devices, monitor);
  EXPECT_EQ(pasteboard->text_reads(), 0);
  EXPECT_EQ(monitor.state.consecutive_failures, 0);
  EXPECT_TRUE(sent().empty());
}

TEST_F(ClipboardCheck, SwitchesCaptureOffWithOneReportOnTheFifthFailure) {
  enable("session-9", {{"id", "c-2"}});
  pasteboard->set_unavailable(true);
  // Failures one to four only raise the count. The fifth, after the loop, switches capture off and
  // sends the report.
  for (int i = 1; i <= 4; ++i) {
    poll_once(devices, monitor);
    EXPECT_TRUE(monitor.state.enabled) << i;
    EXPECT_EQ(monitor.state.consecutive_failures, i);
  }
  EXPECT_TRUE(sent().empty());
  poll_once(devices, monitor);
  EXPECT_FALSE(monitor.state.enabled);
  // Further checks, and a copy made once the clipboard works again, must add nothing: capture
  // stays off until it is enabled again.
  for (int i = 0; i < 10; ++i) poll_once(devices, monitor);
  pasteboard->set_unavailable(false);
  pasteboard->copy_from_elsewhere("停用后的复制");
  poll_once(devices, monitor);

  const auto all = sent();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].window_label, "main");
  EXPECT_EQ(all[0].event, "auto-capture:monitor-error");
  // The report has the same fields as a capture, with empty text and the error set, so the window
  // can match it to its session and sender.
  const auto& report = all[0].payload;
  EXPECT_TRUE(ids::is_uuid_v4(report["id"].get<std::string>()));
  EXPECT_EQ(report["sessionId"], "session-9");
  EXPECT_EQ(report["senderId"], "c-2");
  EXPECT_EQ(report["text"], "");
  EXPECT_EQ(report["error"], "自动采集已停止：剪贴板读取失败，请检查权限后重新开启。");
}

// Four failures, one good read and four more make eight in all, yet capture stays on because the
// limit counts failures in a row.
TEST_F(ClipboardCheck, ASuccessfulReadClearsTheFailureCount) {
  enable();
  pasteboard->set_unavailable(true);
  for (int i = 0; i < 4; ++i) poll_once(devices, monitor);
  pasteboard->set_unavailable(false);
  pasteboard->copy_from_elsewhere("地址");
  poll_once(devices, monitor);
  EXPECT_EQ(monitor.state.consecutive_failures, 0);
  pasteboard->set_unavailable(true);
  for (int i = 0; i < 4; ++i) poll_once(devices, monitor);
  EXPECT_TRUE(monitor.state.enabled);
}

// Throws on each send, to show that capture() turns the exception into an error text and does not
// let it escape.
class RefusingEvents : public platform::EventSink {
 public:
  void emit_to(std::string_view, std::string_view, const json&) override { throw std::runtime_error("no window"); }
  void emit_all(std::string_view, const json&) override { throw std::runtime_error("no window"); }
};

// Without a main window to take it the text is dropped, not sent again later.
TEST_F(ClipboardCheck, FailsWhenTheMainWindowCannotTakeTheCaptureAndDropsTheText) {
  enable();
  pasteboard->copy_from_elsewhere("地址");
  const Devices refusing{pasteboard, std::make_shared<RefusingEvents>(), &clock, &ids};
  EXPECT_EQ(capture(refusing, monitor.state), "无法向主窗口发送采集事件");
  // The baseline moved although the send failed. That is why the second call finds no change and
  // returns nullopt, its value for no error.
  EXPECT_EQ(monitor.state.last_change_count, *pasteboard->change_count());
  EXPECT_EQ(capture(refusing, monitor.state), std::nullopt);
  EXPECT_EQ(capture(Devices{nullptr, events, &clock, &ids}, monitor.state), "剪贴板不可用");
}

TEST(ClipboardMonitorThread, ChecksTheClipboardOnItsOwn) {
  auto pasteboard = std::make_shared<testing::MemoryPasteboard>();
  auto events = std::make_shared<testing::RecordingEvents>();
  auto monitor = std::make_shared<Monitor>();
  start(monitor, Devices{pasteboard, events, &system_clock(), &random_ids()});
  {
    // The monitor thread shares this state, so it is written under the lock. The inner block
    // releases the lock before the wait below, during which the thread has to work.
    std::lock_guard lock(monitor->lock);
    monitor->state = {"s", nullptr, *pasteboard->change_count(), true, 0};
  }
  pasteboard->copy_from_elsewhere("线程采集");
  // Waits up to 500 times 10 ms, about five seconds, and stops at the first event, so a quick
  // machine is not held up.
  for (int i = 0; i < 500 && events->sent().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(events->sent().size(), 1u);
  EXPECT_EQ(events->sent()[0].payload["text"], "线程采集");
  std::lock_guard lock(monitor->lock);
  // The test does not join the thread, so it leaves capture switched off.
  monitor->state.enabled = false;
}

}  // namespace
}  // namespace parcelory::clipboard_monitor
