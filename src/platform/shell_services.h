#pragma once

// What the back end asks of the desktop shell, as plain interfaces. This header includes no GTK,
// GLib or WebKit, so back-end code and its tests use it without a display; the shell (src/shell)
// and the end-to-end host implement it, and tests/fakes/shell_fakes.h holds scripted fakes.
//
// Threads: every function may be called from any thread except where noted. The blocking ones
// (dialogs) must not be called from the shell's main thread: they wait for the user there.

#include "platform/pasteboard.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parcelory::platform {

// Sends an event with a JSON payload to one window's page (or to every window).
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit_to(std::string_view window_label, std::string_view event, const nlohmann::json& payload) = 0;
  virtual void emit_all(std::string_view event, const nlohmann::json& payload) = 0;
};

enum class MessageKind { Info, Warning, Error };

struct MessageButton {
  std::string label;  // what the box answers when this button is pressed ("Ok", or the caller's text)
  std::string text;   // what the button shows
};

struct MessageBox {
  std::string message;
  std::string title;
  MessageKind kind = MessageKind::Info;
  std::vector<MessageButton> buttons;  // confirming button first; never empty
  std::string dismiss_label;           // answered when the box is closed without a button
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot: "xlsx"
};

struct FileDialog {
  std::string title;
  std::optional<std::filesystem::path> default_path;  // a folder, or a file name to suggest
  std::vector<FileFilter> filters;
  bool multiple = false;  // open dialog only
};

// Native dialogs. Each waits for the user; "nothing" means the user cancelled.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Answers the label of the pressed button.
  virtual std::string message(const MessageBox& box) = 0;
  virtual std::optional<std::vector<std::filesystem::path>> open_files(const FileDialog& dialog) = 0;
  virtual std::optional<std::filesystem::path> save_file(const FileDialog& dialog) = 0;
  virtual std::optional<std::filesystem::path> choose_folder(const FileDialog& dialog) = 0;
};

// Opens addresses with the system and shows files in the file manager. Throws std::runtime_error
// with a readable text when the system refuses.
class Opener {
 public:
  virtual ~Opener() = default;
  virtual void open_url(std::string_view url) = 0;
  virtual void reveal(const std::filesystem::path& path) = 0;
};

// One progress channel of one call: messages arrive at the page in the order sent.
class Channel {
 public:
  virtual ~Channel() = default;
  virtual void send(const nlohmann::json& message) = 0;
};

// Opens the channel that a page put into a command's arguments ({"__channel": <id>}).
class Channels {
 public:
  virtual ~Channels() = default;
  // Throws std::invalid_argument when `value` is not a channel object.
  virtual std::shared_ptr<Channel> open(std::string_view window_label, const nlohmann::json& value) = 0;
};

// The channel id inside a page's channel object; throws std::invalid_argument otherwise.
std::int64_t channel_id(const nlohmann::json& value);

// Positions and sizes in the screen's physical pixels unless a name says otherwise.
struct ScreenPoint {
  int x = 0;
  int y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

struct ScreenSize {
  int width = 0;
  int height = 0;
  bool operator==(const ScreenSize&) const = default;
};

struct MonitorArea {
  ScreenPoint position;
  ScreenSize size;
  double scale_factor = 1;
};

// A window the back end opens on its own: one of the application's pages in a web view.
struct NewWindow {
  std::string label;
  std::string url;  // inside the application: "index.html?window=..."
  std::string title;
  int width = 0;  // inner size, logical pixels
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  std::optional<std::pair<double, double>> position;  // logical pixels; nothing: the shell's default
  bool decorations = true;
  bool always_on_top = false;
  bool focus = true;           // takes the keyboard focus when it appears
  bool hide_on_close = false;  // a close request hides the window instead, keeping its page
};

// The windows of the program, by label. Every operation throws std::runtime_error with the
// window system's text when it fails, including when no window has the label.
class WindowOperations {
 public:
  virtual ~WindowOperations() = default;
  virtual bool exists(std::string_view label) = 0;
  // Creates the window and shows it.
  virtual void create(const NewWindow& window) = 0;
  virtual void unminimize(std::string_view label) = 0;
  virtual void show(std::string_view label) = 0;
  virtual void hide(std::string_view label) = 0;
  virtual void focus(std::string_view label) = 0;
  virtual ScreenPoint outer_position(std::string_view label) = 0;
  virtual ScreenSize outer_size(std::string_view label) = 0;
  // Nothing when the window is on no monitor the system knows.
  virtual std::optional<MonitorArea> current_monitor(std::string_view label) = 0;
};

struct ShellServices {
  std::shared_ptr<EventSink> events;
  std::shared_ptr<Dialogs> dialogs;
  std::shared_ptr<Opener> opener;
  std::shared_ptr<Channels> channels;
  std::shared_ptr<Pasteboard> pasteboard;
  std::shared_ptr<WindowOperations> windows;
};

}  // namespace parcelory::platform
