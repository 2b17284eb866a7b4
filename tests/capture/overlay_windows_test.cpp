/*
 * Checks where the statistics window is placed, which windows a target names, and how the two
 * window commands drive the shell. The first two tests call plain functions with numbers and
 * strings. The others send commands through a real handler to an application whose shell windows
 * are a fake; the test and the application share that fake, so a test prepares windows or failures
 * on it, sends a command, and then reads back the windows and the recorded calls.
 */
#include "capture/overlay_windows.h"

#include "app/command_handler.h"
#include "app/command_registry.h"
#include "fakes/shell_fakes.h"
#include "support/recording_reply.h"
#include "support/test_application.h"

#include <gtest/gtest.h>

namespace parcelory::capture::overlay_windows {
namespace {

using nlohmann::json;
using platform::MonitorArea;
using platform::ScreenPoint;
using platform::ScreenSize;

// Capture position, size and monitor are physical pixels; the result is logical. The window goes
// 12 pixels right of the capture window, 100 + 440 + 12 = 552, if its own width of 360 still fits:
// from 1108 it ends exactly at 1920 and stays, from 1109 it flips to 1109 - 12 - 360 = 737. At
// scale 2 its width counts as 720 but the gap remains 12, so flipping from 3000 gives 2268, which
// is 1134 logical.
TEST(StatsPosition, SitsBesideTheCaptureWindowAndStaysOnTheMonitor) {
  struct Case {
    const char* name;
    ScreenPoint capture;
    ScreenSize size;
    MonitorArea monitor;
    std::pair<double, double> want;
  };
  const MonitorArea full_hd{{0, 0}, {1920, 1080}, 1};
  const Case cases[] = {
      {"to the right, 12 pixels apart", {100, 50}, {440, 740}, full_hd, {552, 50}},
      {"flipped left at the right edge", {1400, 50}, {440, 740}, full_hd, {1028, 50}},
      {"exactly fitting stays right", {1108, 0}, {440, 740}, full_hd, {1560, 0}},
      {"one pixel over flips", {1109, 0}, {440, 740}, full_hd, {737, 0}},
      {"flipped but clamped to the left edge", {200, 10}, {1700, 740}, full_hd, {0, 10}},
      {"above the monitor comes down", {100, -300}, {440, 740}, full_hd, {552, 0}},
      {"below the monitor goes up to fit", {100, 900}, {440, 740}, full_hd, {552, 600}},
      {"monitor smaller than the window keeps its corner", {10, 10}, {100, 100}, {{0, 0}, {300, 200}, 1}, {0, 0}},
      {"second monitor to the right", {2000, 100}, {440, 740}, {{1920, 0}, {1920, 1080}, 1}, {2452, 100}},
      {"scale factor 2 in logical pixels", {200, 100}, {880, 1480}, {{0, 0}, {3840, 2160}, 2}, {546, 50}},
      {"scale factor 2 flipped: the gap stays physical",
       {3000, 100},
       {880, 1480},
       {{0, 0}, {3840, 2160}, 2},
       {1134, 50}},
      {"scale factor 2 clamped to the bottom", {200, 2000}, {880, 1480}, {{0, 0}, {3840, 2160}, 2}, {546, 600}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Exact comparison of doubles works here because the scales are 1 and 2, so the divisions
    // leave no rounding error.
    EXPECT_EQ(stats_position(c.capture, c.size, c.monitor), c.want);
  }
}

TEST(OverlayWindowTargets, NameTheirWindowsInOrder) {
  using Labels = std::vector<std::string_view>;
  EXPECT_EQ(labels_for("stats"), Labels{kStatsLabel});
  EXPECT_EQ(labels_for("capture"), Labels{kCaptureLabel});
  // Whatever is not exactly one of the two known targets means both windows, including the empty
  // text and a different case. The capture window comes first because the statistics window is
  // placed beside it.
  for (const char* other : {"all", "", "Stats", "其他"})
    EXPECT_EQ(labels_for(other), (Labels{kCaptureLabel, kStatsLabel}));
}

// The order of the members matters: the fake must exist before the application is built around it,
// and the handler refers to both the application and the registry, so it comes last and is
// destroyed first.
struct OverlayCommands : ::testing::Test {
  std::shared_ptr<testing::FakeWindows> windows = std::make_shared<testing::FakeWindows>();
  std::unique_ptr<app::Application> application =
      testing::make_test_application(std::nullopt, [&](app::Services& services) { services.shell.windows = windows; });
  app::CommandRegistry registry = app::build_command_registry();
  app::CommandHandler handler{*application, registry};

  // The label names the window that the command comes from. It defaults to the main window, since
  // the commands are refused to the overlay windows themselves.
  testing::Answer call(const std::string& name, json args, std::string label = "main") {
    return testing::call(handler, name, std::move(args), std::move(label)).reply->wait();
  }
  // Success carries no data: the answer must be ok and its value null.
  void expect_ok(const std::string& name, json args) {
    const auto answer = call(name, args);
    EXPECT_TRUE(answer.ok) << name << " " << args.dump() << ": " << answer.value;
    EXPECT_TRUE(answer.value.is_null());
  }
  void expect_error(const std::string& name, json args, std::string_view want) {
    const auto answer = call(name, args);
    EXPECT_FALSE(answer.ok) << name << " " << args.dump();
    EXPECT_EQ(answer.value, want) << name << " " << args.dump();
  }
};

TEST_F(OverlayCommands, ShowingAllCreatesBothUnfocusedAndPlacesStatisticsBesideTheCaptureWindow) {
  windows->set_monitor(MonitorArea{{0, 0}, {1920, 1080}, 1});
  // Without a target the command acts on both windows.
  expect_ok("auto_capture_window", {{"visible", true}});

  const auto capture = windows->window(kCaptureLabel);
  const auto stats = windows->window(kStatsLabel);
  // Stops the test if either window is absent, since the lines below dereference both.
  ASSERT_TRUE(capture && stats);
  EXPECT_EQ(capture->made.title, "自动采集助手");
  EXPECT_EQ(capture->made.url, "index.html?window=auto-capture");
  EXPECT_EQ((std::pair{capture->made.width, capture->made.height}), (std::pair{440, 740}));
  // No position is requested for the capture window, which leaves its place to the shell.
  EXPECT_FALSE(capture->made.position.has_value());
  EXPECT_EQ(stats->made.title, "采集数据与规格统计");
  EXPECT_EQ(stats->made.url, "index.html?window=auto-capture-stats");
  EXPECT_EQ((std::pair{stats->made.width, stats->made.height}), (std::pair{360, 480}));
  // The fake places the capture window at the origin with its inner size as its outer size.
  EXPECT_EQ(stats->made.position, (std::pair<double, double>{452, 0}));
  for (const auto& window : {*capture, *stats}) {
    EXPECT_EQ((std::pair{window.made.min_width, window.made.min_height}), (std::pair{360, 72}));
    EXPECT_FALSE(window.made.decorations);
    EXPECT_TRUE(window.made.always_on_top);
    EXPECT_FALSE(window.made.focus);
    EXPECT_TRUE(window.made.hide_on_close);
  }
}

// With no capture window to stand beside, there is nothing to compute a position from, so none is
// passed on.
TEST_F(OverlayCommands, StatisticsAloneGetTheShellsDefaultPlace) {
  expect_ok("auto_capture_window", {{"visible", true}, {"statsOnly", true}});
  ASSERT_TRUE(windows->window(kStatsLabel));
  EXPECT_FALSE(windows->window(kCaptureLabel));
  EXPECT_FALSE(windows->window(kStatsLabel)->made.position);
}

TEST_F(OverlayCommands, StatisticsBesideACaptureWindowOnNoKnownMonitorGetTheShellsDefaultPlace) {
  // The capture window exists this time, so the missing monitor alone is what leaves the position
  // unset.
  windows->add(std::string(kCaptureLabel), {10, 10}, {440, 740});
  windows->set_monitor(std::nullopt);
  expect_ok("auto_capture_window", {{"visible", true}, {"target", "stats"}});
  EXPECT_FALSE(windows->window(kStatsLabel)->made.position);
}

TEST_F(OverlayCommands, ShowingAgainRestoresWithoutFocusAndHidingKeepsTheWindows) {
  expect_ok("auto_capture_window", {{"visible", true}, {"target", "capture"}});
  windows->minimize(kCaptureLabel);
  // Hiding without a target addresses both windows, but the statistics window was never created
  // and is passed over.
  expect_ok("auto_capture_window", {{"visible", false}});
  EXPECT_FALSE(windows->window(kCaptureLabel)->visible);
  EXPECT_FALSE(windows->window(kStatsLabel)) << "hiding creates nothing";

  expect_ok("auto_capture_window", {{"visible", true}, {"target", "capture"}});
  const auto capture = windows->window(kCaptureLabel);
  EXPECT_TRUE(capture->visible);
  EXPECT_FALSE(capture->minimized);
  EXPECT_FALSE(capture->focused);
  // The log proves that the second showing reuses the window: there is one create, and unminimize
  // comes before show. The minimize made by the test itself is not logged.
  EXPECT_EQ(windows->calls(), (std::vector<std::string>{"create auto-capture", "hide auto-capture",
                                                        "unminimize auto-capture", "show auto-capture"}));
}

// Whether the window exists decides the path: a missing one is created, an existing one is
// unminimized and then shown. The capture window is handled first, so its failure must leave the
// statistics window uncreated.
TEST_F(OverlayCommands, AnswerEachFailureWithItsOwnMessageAndStopThere) {
  struct Case {
    const char* failing;
    bool exists;
    bool visible;
    std::string_view want;
  };
  const Case cases[] = {
      {"create", false, true, "悬浮窗创建失败"},
      {"unminimize", true, true, "悬浮窗恢复失败"},
      {"show", true, true, "悬浮窗显示失败"},
      {"hide", true, false, "悬浮窗隐藏失败"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    // Each case needs a fresh fake without earlier windows or failures. The fixture's application
    // still holds the old fake, so a new application and handler are built around this one.
    windows = std::make_shared<testing::FakeWindows>();
    if (c.exists) windows->add(std::string(kCaptureLabel));
    windows->fail(c.failing);
    auto app = testing::make_test_application(std::nullopt, [&](app::Services& s) { s.shell.windows = windows; });
    app::CommandHandler own{*app, registry};
    const auto answer = testing::call(own, "auto_capture_window", {{"visible", c.visible}}).reply->wait();
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, c.want);
    EXPECT_FALSE(windows->window(kStatsLabel)) << "the first failure ends the command";
  }
}

TEST_F(OverlayCommands, BringTheMainWindowForward) {
  // This command creates nothing: until a main window exists it answers that none is available.
  expect_error("auto_capture_review", json::object(), "主窗口不可用");
  windows->add("main");
  windows->minimize("main");
  windows->hide("main");
  expect_ok("auto_capture_review", json::object());
  const auto main = windows->window("main");
  EXPECT_TRUE(main->visible && main->focused && !main->minimized);

  const std::pair<const char*, std::string_view> failures[] = {
      {"unminimize", "主窗口恢复失败"}, {"show", "主窗口显示失败"}, {"focus", "主窗口聚焦失败"}};
  // The main window exists by now, so these messages come from the failing step and not from a
  // missing window.
  for (const auto& [operation, want] : failures) {
    windows->fail(operation);
    expect_error("auto_capture_review", json::object(), want);
  }
}

TEST_F(OverlayCommands, AreRefusedToOtherWindowsAndBadArguments) {
  for (const char* label : {"auto-capture", "auto-capture-stats"}) {
    EXPECT_FALSE(call("auto_capture_window", {{"visible", true}}, label).ok);
    EXPECT_FALSE(call("auto_capture_review", json::object(), label).ok);
  }
  EXPECT_FALSE(call("auto_capture_window", {{"visible", "true"}}).ok);
  EXPECT_FALSE(call("auto_capture_window", {{"visible", true}, {"target", 1}}).ok);
  // The refusals happen before the shell is touched: neither a wrong sender nor a wrongly typed
  // argument leaves a call behind.
  EXPECT_TRUE(windows->calls().empty());
}

}  // namespace
}  // namespace parcelory::capture::overlay_windows
