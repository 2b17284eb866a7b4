/*
 * Creates, shows, hides and places the overlay windows through the platform's window operations. A
 * target is turned into labels, and each label is either restored, if its window exists, or
 * created from a fixed shape. The statistics window alone gets a computed position, and only when
 * it is created. Failures of the window system become CommandError with a text for the step that
 * failed.
 */
#include "capture/overlay_windows.h"

#include "common/command_error.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <string>

namespace parcelory::capture::overlay_windows {
namespace {

using platform::WindowOperations;

constexpr std::string_view kMainLabel = "main";

struct OverlayShape {
  std::string_view label;
  std::string_view title;
  int width;
  int height;
};

// The order matters: entry 0 is the fallback for unknown labels, and entry 1 gives the size used
// to place the statistics window.
constexpr OverlayShape kShapes[] = {
    {kCaptureLabel, "自动采集助手", 440, 740},
    {kStatsLabel, "采集数据与规格统计", 360, 480},
};
constexpr int kMinWidth = 360;
constexpr int kMinHeight = 72;

// Runs one window operation; any failure of the window system becomes `message`.
template <class F>
auto or_fail(std::string_view message, F operation) {
  try {
    return operation();
  } catch (const std::exception&) {
    throw CommandError(std::string(message));
  }
}

bool exists(WindowOperations* windows, std::string_view label) { return windows && windows->exists(label); }

// Placement beside the capture window; nothing when the capture window or its monitor cannot be read.
std::optional<std::pair<double, double>> stats_placement(WindowOperations& windows) {
  if (!windows.exists(kCaptureLabel)) return std::nullopt;
  // A position is a nicety: when reading the geometry throws, the window is still created, just
  // without one.
  try {
    const auto monitor = windows.current_monitor(kCaptureLabel);
    if (!monitor) return std::nullopt;
    return stats_position(windows.outer_position(kCaptureLabel), windows.outer_size(kCaptureLabel), *monitor);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void show(WindowOperations* windows, std::string_view label) {
  // An existing window keeps its position and is restored before it is shown; nothing here gives
  // it the focus.
  if (exists(windows, label)) {
    or_fail("悬浮窗恢复失败", [&] { windows->unminimize(label); });
    or_fail("悬浮窗显示失败", [&] { windows->show(label); });
    return;
  }
  if (!windows) throw CommandError("悬浮窗创建失败");
  auto window = window_for(label);
  if (label == kStatsLabel) window.position = stats_placement(*windows);
  or_fail("悬浮窗创建失败", [&] { windows->create(window); });
}

}  // namespace

platform::NewWindow window_for(std::string_view label) {
  const auto* shape = &kShapes[0];
  for (const auto& candidate : kShapes)
    if (candidate.label == label) shape = &candidate;
  platform::NewWindow window;
  window.label = std::string(shape->label);
  window.url = "index.html?window=" + window.label;
  window.title = std::string(shape->title);
  window.width = shape->width;
  window.height = shape->height;
  window.min_width = kMinWidth;
  window.min_height = kMinHeight;
  window.decorations = false;
  window.always_on_top = true;
  window.focus = false;
  window.hide_on_close = true;
  return window;
}

std::vector<std::string_view> labels_for(std::string_view target) {
  if (target == "stats") return {kStatsLabel};
  if (target == "capture") return {kCaptureLabel};
  return {kCaptureLabel, kStatsLabel};
}

std::pair<double, double> stats_position(platform::ScreenPoint capture_position, platform::ScreenSize capture_size,
                                         const platform::MonitorArea& monitor) {
  // Shape sizes are logical, the monitor's are physical, so they are multiplied by the scale. A
  // scale of 0 or below counts as 1, which also keeps the final division valid.
  const double scale = monitor.scale_factor > 0 ? monitor.scale_factor : 1;
  const double width = kShapes[1].width * scale;
  const double height = kShapes[1].height * scale;
  const double left = monitor.position.x;
  const double top = monitor.position.y;
  const double right = left + monitor.size.width;
  const double bottom = top + monitor.size.height;

  // At scale 1 on a monitor 1920 wide, a capture window at 1400, 440 wide, gives 1852. Adding 360
  // passes 1920, so it goes left: 1400 - 360 - 12 = 1028.
  double x = capture_position.x + capture_size.width + kStatsGap;
  if (x + width > right) x = capture_position.x - width - kStatsGap;
  // The inner max covers a monitor narrower than the window: the upper bound would fall below the
  // left edge, so the window is held at that edge.
  x = std::min(std::max(x, left), std::max(right - width, left));
  const double y = std::min(std::max<double>(capture_position.y, top), std::max(bottom - height, top));
  return {x / scale, y / scale};
}

void set_visible(WindowOperations* windows, std::string_view target, bool visible) {
  for (const auto label : labels_for(target)) {
    if (visible) {
      show(windows, label);
    } else if (exists(windows, label)) {
      or_fail("悬浮窗隐藏失败", [&] { windows->hide(label); });
    }
  }
}

void bring_main_forward(WindowOperations* windows) {
  if (!exists(windows, kMainLabel)) throw CommandError("主窗口不可用");
  or_fail("主窗口恢复失败", [&] { windows->unminimize(kMainLabel); });
  or_fail("主窗口显示失败", [&] { windows->show(kMainLabel); });
  or_fail("主窗口聚焦失败", [&] { windows->focus(kMainLabel); });
}

}  // namespace parcelory::capture::overlay_windows
