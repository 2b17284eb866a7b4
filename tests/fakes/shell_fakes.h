#pragma once

// Scripted fakes of the services the desktop shell provides, for tests and the end-to-end host.

#include "platform/shell_services.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace parcelory::testing {

using platform::Channel;
using platform::Channels;
using platform::Dialogs;
using platform::EventSink;
using platform::FileDialog;
using platform::MessageBox;
using platform::Opener;


// Records every event sent.
class RecordingEvents : public EventSink {
 public:
  struct Sent {
    std::string window_label;  // empty for every window
    std::string event;
    nlohmann::json payload;
  };
  void emit_to(std::string_view window_label, std::string_view event, const nlohmann::json& payload) override {
    std::lock_guard lock(mutex_);
    sent_.push_back({std::string(window_label), std::string(event), payload});
  }
  // Takes no lock itself, because emit_to locks the same mutex. The empty label marks the event as
  // sent to every window.
  void emit_all(std::string_view event, const nlohmann::json& payload) override { emit_to("", event, payload); }
  std::vector<Sent> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Sent> sent_;
};

// Answers each dialog from a script; records what was asked. An unscripted message box answers
// its dismiss label, an unscripted file dialog cancels.
class ScriptedDialogs : public Dialogs {
 public:
  void answer_message(std::string label) { locked([&] { messages_.push_back(std::move(label)); }); }
  // Passing nothing scripts a cancelled dialog, which is also what an empty queue gives; it is
  // useful as a step between other answers.
  void answer_open(std::optional<std::vector<std::filesystem::path>> paths) {
    locked([&] { opens_.push_back(std::move(paths)); });
  }
  void answer_save(std::optional<std::filesystem::path> path) { locked([&] { saves_.push_back(std::move(path)); }); }
  void answer_folder(std::optional<std::filesystem::path> path) {
    locked([&] { folders_.push_back(std::move(path)); });
  }

  std::string message(const MessageBox& box) override {
    std::lock_guard lock(mutex_);
    // Logged before the answer is chosen, so unscripted boxes show up in the record too.
    asked_boxes_.push_back(box);
    return next(messages_, box.dismiss_label);
  }
  std::optional<std::vector<std::filesystem::path>> open_files(const FileDialog& dialog) override {
    std::lock_guard lock(mutex_);
    asked_files_.push_back(dialog);
    // The fallback is spelled out as a full optional because `next` deduces T from both arguments;
    // a bare std::nullopt would not compile.
    return next(opens_, std::optional<std::vector<std::filesystem::path>>{});
  }
  std::optional<std::filesystem::path> save_file(const FileDialog& dialog) override {
    std::lock_guard lock(mutex_);
    // Open, save and folder dialogs share this one log, in call order, while their answers come
    // from separate queues.
    asked_files_.push_back(dialog);
    return next(saves_, std::optional<std::filesystem::path>{});
  }
  std::optional<std::filesystem::path> choose_folder(const FileDialog& dialog) override {
    std::lock_guard lock(mutex_);
    asked_files_.push_back(dialog);
    return next(folders_, std::optional<std::filesystem::path>{});
  }

  std::vector<MessageBox> asked_boxes() const {
    std::lock_guard lock(mutex_);
    return asked_boxes_;
  }
  std::vector<FileDialog> asked_file_dialogs() const {
    std::lock_guard lock(mutex_);
    return asked_files_;
  }

 private:
  // Runs `f` with the mutex held, for the one-line answer setters. `f` must touch the members
  // directly and not lock again.
  template <class F>
  void locked(F&& f) {
    std::lock_guard lock(mutex_);
    f();
  }
  // A queue whose last answer repeats once it is the only one left.
  template <class T>
  static T next(std::deque<T>& queue, T fallback) {
    // Scripting "Yes" then "No" gives "Yes", "No", "No" and so on: the first call pops "Yes",
    // later ones find a single entry and leave it. An answer added after that still waits behind
    // the remaining one, which is given once more before it is popped. The caller must hold the
    // mutex.
    if (queue.empty()) return fallback;
    // Copied rather than moved, since the entry may stay in the queue for the next call.
    T value = queue.front();
    if (queue.size() > 1) queue.pop_front();
    return value;
  }

  mutable std::mutex mutex_;
  std::deque<std::string> messages_;
  std::deque<std::optional<std::vector<std::filesystem::path>>> opens_;
  std::deque<std::optional<std::filesystem::path>> saves_;
  std::deque<std::optional<std::filesystem::path>> folders_;
  std::vector<MessageBox> asked_boxes_;
  std::vector<FileDialog> asked_files_;
};

// Records what it was asked to open or reveal; can be told to fail.
class RecordingOpener : public Opener {
 public:
  void open_url(std::string_view url) override {
    std::lock_guard lock(mutex_);
    // Thrown before recording, so a failed call leaves no trace in `urls`.
    if (failure_) throw std::runtime_error(*failure_);
    urls_.emplace_back(url);
  }
  void reveal(const std::filesystem::path& path) override {
    std::lock_guard lock(mutex_);
    if (failure_) throw std::runtime_error(*failure_);
    revealed_.push_back(path);
  }
  // Stays in force for every later open_url and reveal; another call only replaces the text.
  void fail_with(std::string text) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(text);
  }
  std::vector<std::string> urls() const {
    std::lock_guard lock(mutex_);
    return urls_;
  }
  std::vector<std::filesystem::path> revealed() const {
    std::lock_guard lock(mutex_);
    return revealed_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> failure_;
  std::vector<std::string> urls_;
  std::vector<std::filesystem::path> revealed_;
};

// Keeps every channel's messages in order.
class RecordingChannels : public Channels {
 public:
  class Recorded : public Channel {
   public:
    void send(const nlohmann::json& message) override {
      std::lock_guard lock(mutex_);
      messages_.push_back(message);
    }
    std::vector<nlohmann::json> messages() const {
      std::lock_guard lock(mutex_);
      return messages_;
    }

   private:
    mutable std::mutex mutex_;
    std::vector<nlohmann::json> messages_;
  };

  // Opening the same id again returns the same recorder, so messages from both uses end up in one
  // list. The first argument plays no part in the lookup.
  std::shared_ptr<Channel> open(std::string_view, const nlohmann::json& value) override {
    const auto id = platform::channel_id(value);
    std::lock_guard lock(mutex_);
    auto& channel = channels_[id];
    if (!channel) channel = std::make_shared<Recorded>();
    return channel;
  }
  // Gives null for an id that was never opened, and unlike `open` does not create an entry.
  std::shared_ptr<Recorded> channel(std::int64_t id) const {
    std::lock_guard lock(mutex_);
    const auto found = channels_.find(id);
    return found == channels_.end() ? nullptr : found->second;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::int64_t, std::shared_ptr<Recorded>> channels_;
};

// Windows in memory: each remembers how it was made, whether it is shown and minimised, and where
// it stands. Every operation is recorded as "<operation> <label>"; an operation can be scripted to
// fail once per call.
class FakeWindows : public platform::WindowOperations {
 public:
  // State of one window as the tests see it. The defaults describe a freshly created window:
  // visible, not minimised, not focused.
  struct Window {
    platform::NewWindow made;
    bool visible = true;
    bool minimized = false;
    bool focused = false;
    platform::ScreenPoint position;
    platform::ScreenSize size;
  };

  // A window that exists before the test, such as the main window.
  void add(std::string label, platform::ScreenPoint position = {}, platform::ScreenSize size = {}) {
    std::lock_guard lock(mutex_);
    Window window;
    window.made.label = label;
    window.position = position;
    window.size = size;
    // Replaces a window that already has this label, where `create` would throw. Nothing is
    // recorded, so set-up does not appear in `calls`.
    windows_[std::move(label)] = window;
  }
  void set_monitor(std::optional<platform::MonitorArea> monitor) {
    std::lock_guard lock(mutex_);
    monitor_ = monitor;
  }
  // Each entry makes one call fail, whichever window it is for: adding "show" twice fails the next
  // two shows. The name must match the one passed to `record`.
  void fail(std::string operation) {
    std::lock_guard lock(mutex_);
    failing_.push_back(std::move(operation));
  }
  // Simulates the user's action, so it is not recorded; throws when the window does not exist.
  void minimize(std::string_view label) {
    std::lock_guard lock(mutex_);
    at(label).minimized = true;
  }
  std::optional<Window> window(std::string_view label) const {
    std::lock_guard lock(mutex_);
    const auto found = windows_.find(label);
    if (found == windows_.end()) return std::nullopt;
    return found->second;
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  // Neither recorded nor able to fail by script.
  bool exists(std::string_view label) override {
    std::lock_guard lock(mutex_);
    return windows_.contains(label);
  }
  void create(const platform::NewWindow& made) override {
    std::lock_guard lock(mutex_);
    // Comes first, so a scripted failure is logged but adds no window.
    record("create", made.label);
    if (windows_.contains(made.label)) throw std::runtime_error("window exists");
    Window window;
    window.made = made;
    // The position keeps its default, as only the size is taken from the request.
    window.size = {made.width, made.height};
    windows_[made.label] = window;
  }
  void unminimize(std::string_view label) override {
    change("unminimize", label, [](Window& w) { w.minimized = false; });
  }
  void show(std::string_view label) override {
    change("show", label, [](Window& w) { w.visible = true; });
  }
  void hide(std::string_view label) override {
    change("hide", label, [](Window& w) { w.visible = false; });
  }
  void focus(std::string_view label) override {
    // Other windows keep their flag: this marks that a window was focused at some time, not which
    // one has the focus now.
    change("focus", label, [](Window& w) { w.focused = true; });
  }
  platform::ScreenPoint outer_position(std::string_view label) override {
    std::lock_guard lock(mutex_);
    record("outer_position", label);
    return at(label).position;
  }
  platform::ScreenSize outer_size(std::string_view label) override {
    std::lock_guard lock(mutex_);
    record("outer_size", label);
    return at(label).size;
  }
  std::optional<platform::MonitorArea> current_monitor(std::string_view label) override {
    std::lock_guard lock(mutex_);
    record("current_monitor", label);
    // Called only for its check, so that an unknown label throws here as in the other queries; the
    // monitor is the same for all windows.
    at(label);
    return monitor_;
  }

 private:
  // Records the call, then throws when the operation was scripted to fail.
  void record(std::string_view operation, std::string_view label) {
    // Logged before the failure check, so `calls` includes operations that then throw. The caller
    // must hold the mutex.
    calls_.push_back(std::string(operation) + " " + std::string(label));
    const auto failing = std::find(failing_.begin(), failing_.end(), operation);
    if (failing == failing_.end()) return;
    // Removes only the first match, which is what limits a scripted failure to one call.
    failing_.erase(failing);
    throw std::runtime_error(std::string(operation) + " failed");
  }
  // The reference points into the map, so it may be used only while the mutex is held.
  Window& at(std::string_view label) {
    const auto found = windows_.find(label);
    if (found == windows_.end()) throw std::runtime_error("no window " + std::string(label));
    return found->second;
  }
  // Common path of the state-changing operations. Recording comes before the lookup and the
  // change, so a scripted failure leaves the window as it was, and a call for an unknown label is
  // still logged before it throws.
  template <class F>
  void change(std::string_view operation, std::string_view label, F apply) {
    std::lock_guard lock(mutex_);
    record(operation, label);
    apply(at(label));
  }

  mutable std::mutex mutex_;
  // The transparent comparator lets lookups take a string_view without building a string.
  std::map<std::string, Window, std::less<>> windows_;
  std::optional<platform::MonitorArea> monitor_;
  std::vector<std::string> failing_;
  std::vector<std::string> calls_;
};

}  // namespace parcelory::testing
