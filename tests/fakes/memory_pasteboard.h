#pragma once

// An in-memory clipboard for tests and the end-to-end host. Every write, by the program or by
// "another program" (copy_from_elsewhere), moves the change count; it can be made unreachable,
// made to refuse writes, and a hook runs inside every text read.

#include "platform/pasteboard.h"

#include <functional>
#include <mutex>
#include <utility>

namespace parcelory::testing {

class MemoryPasteboard : public platform::Pasteboard {
 public:
  std::optional<std::int64_t> change_count() override {
    std::lock_guard lock(mutex_);
    if (unavailable_) return std::nullopt;
    return changes_;
  }
  std::optional<std::string> read_text() override {
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      ++reads_;
      hook = std::exchange(on_next_read_, nullptr);
    }
    if (hook) hook();
    std::lock_guard lock(mutex_);
    return text_;
  }
  bool write_text(std::string_view text) override {
    std::lock_guard lock(mutex_);
    if (refuse_writes_) return false;
    text_ = std::string(text);
    ++changes_;
    return true;
  }

  // What another program's copy does: nothing stands for an image or other non-text content.
  void copy_from_elsewhere(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
    ++changes_;
  }
  std::optional<std::string> text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  int text_reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
  }
  void set_unavailable(bool unavailable) {
    std::lock_guard lock(mutex_);
    unavailable_ = unavailable;
  }
  void set_refuse_writes(bool refuse) {
    std::lock_guard lock(mutex_);
    refuse_writes_ = refuse;
  }
  // Runs once, inside the next text read, before the text is taken.
  void on_next_read(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    on_next_read_ = std::move(hook);
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> text_;
  std::int64_t changes_ = 0;
  int reads_ = 0;
  bool unavailable_ = false;
  bool refuse_writes_ = false;
  std::function<void()> on_next_read_;
};

}  // namespace parcelory::testing
