#pragma once

// The two overlay windows of auto-capture, "auto-capture" (the capture assistant) and
// "auto-capture-stats" (capture data and spec statistics), and bringing the main window forward
// from them. The main window opens, shows and hides them; they only ever talk to it by events.

#include "platform/shell_services.h"

#include <string_view>
#include <utility>
#include <vector>

namespace parcelory::capture::overlay_windows {

inline constexpr std::string_view kCaptureLabel = "auto-capture";
inline constexpr std::string_view kStatsLabel = "auto-capture-stats";

// The gap between the statistics window and the capture window, in physical pixels.
inline constexpr int kStatsGap = 12;

// The new window of each label, without a position.
platform::NewWindow window_for(std::string_view label);

// The labels a target names: "stats", "capture", or both for anything else ("all").
std::vector<std::string_view> labels_for(std::string_view target);

// Where a new statistics window goes beside the capture window, in logical pixels: to its right,
// or to its left when it would leave the monitor, then kept on the monitor. All inputs physical.
std::pair<double, double> stats_position(platform::ScreenPoint capture_position, platform::ScreenSize capture_size,
                                         const platform::MonitorArea& monitor);

// Shows (creating on first use, never focusing) or hides the windows of a target, in order. The
// first failure ends it with its own message. `windows` may be null: then no window exists and
// none can be made.
void set_visible(platform::WindowOperations* windows, std::string_view target, bool visible);

// Un-minimises, shows and focuses the main window.
void bring_main_forward(platform::WindowOperations* windows);

}  // namespace parcelory::capture::overlay_windows
