#pragma once

// Scripted fakes of the services the desktop shell provides, for tests and the end-to-end host.

#include "platform/shell_services.h"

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
  void answer_open(std::optional<std::vector<std::filesystem::path>> paths) {
    locked([&] { opens_.push_back(std::move(paths)); });
  }
  void answer_save(std::optional<std::filesystem::path> path) { locked([&] { saves_.push_back(std::move(path)); }); }
  void answer_folder(std::optional<std::filesystem::path> path) {
    locked([&] { folders_.push_back(std::move(path)); });
  }

  std::string message(const MessageBox& box) override {
    std::lock_guard lock(mutex_);
    asked_boxes_.push_back(box);
    return next(messages_, box.dismiss_label);
  }
  std::optional<std::vector<std::filesystem::path>> open_files(const FileDialog& dialog) override {
    std::lock_guard lock(mutex_);
    asked_files_.push_back(dialog);
    return next(opens_, std::optional<std::vector<std::filesystem::path>>{});
  }
  std::optional<std::filesystem::path> save_file(const FileDialog& dialog) override {
    std::lock_guard lock(mutex_);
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
  template <class F>
  void locked(F&& f) {
    std::lock_guard lock(mutex_);
    f();
  }
  // A queue whose last answer repeats once it is the only one left.
  template <class T>
  static T next(std::deque<T>& queue, T fallback) {
    if (queue.empty()) return fallback;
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
    if (failure_) throw std::runtime_error(*failure_);
    urls_.emplace_back(url);
  }
  void reveal(const std::filesystem::path& path) override {
    std::lock_guard lock(mutex_);
    if (failure_) throw std::runtime_error(*failure_);
    revealed_.push_back(path);
  }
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

  std::shared_ptr<Channel> open(std::string_view, const nlohmann::json& value) override {
    const auto id = platform::channel_id(value);
    std::lock_guard lock(mutex_);
    auto& channel = channels_[id];
    if (!channel) channel = std::make_shared<Recorded>();
    return channel;
  }
  std::shared_ptr<Recorded> channel(std::int64_t id) const {
    std::lock_guard lock(mutex_);
    const auto found = channels_.find(id);
    return found == channels_.end() ? nullptr : found->second;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::int64_t, std::shared_ptr<Recorded>> channels_;
};

}  // namespace parcelory::testing
