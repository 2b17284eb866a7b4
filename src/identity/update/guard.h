#pragma once

// The busy guard: named operations that are running now. While any key is held no update is
// downloaded or installed, so a restart never cuts a write in half.
//
// A key has two kinds of holders. Long writes in the back end hold it through scoped guards, which
// are counted: two writes under one label keep the key until both have finished. The interface
// reports its own busy flags through set(), one flag per key: raising a raised flag or lowering a
// lowered one changes nothing. The key is held while either kind holds it.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parcelory::identity::update {

class AppUpdateGuard {
 public:
  AppUpdateGuard() : keys_(std::make_shared<Keys>()) {}

  // The interface's flag for a key: trims the key; a blank key changes nothing.
  void set(std::string_view key, bool active) { keys_->report(key, active); }

  // The held keys, each once, sorted by their UTF-8 bytes.
  std::vector<std::string> held() const { return keys_->held(); }

 private:
  friend class ScopedUpdateGuard;
  friend std::optional<class ScopedUpdateGuard> scoped_update_guard(AppUpdateGuard*, std::string_view);

  struct Holders {
    int scoped = 0;         // live scoped guards
    bool reported = false;  // the interface's flag
  };
  struct Keys {
    std::mutex lock;
    std::map<std::string, Holders> entries;  // only keys with a holder; ordered by bytes

    void report(std::string_view key, bool active);
    void acquire(std::string_view key);
    void release(std::string_view key);
    std::vector<std::string> held();
  };

  std::shared_ptr<Keys> keys_;
};

// Holds one key for its lifetime. Not copyable; keeps the key set alive by itself.
class ScopedUpdateGuard {
 public:
  ScopedUpdateGuard(ScopedUpdateGuard&& other) noexcept = default;
  ScopedUpdateGuard& operator=(ScopedUpdateGuard&&) = delete;
  ScopedUpdateGuard(const ScopedUpdateGuard&) = delete;
  ~ScopedUpdateGuard();

 private:
  friend std::optional<ScopedUpdateGuard> scoped_update_guard(AppUpdateGuard*, std::string_view);
  ScopedUpdateGuard(std::string label, std::shared_ptr<AppUpdateGuard::Keys> keys)
      : label_(std::move(label)), keys_(std::move(keys)) {}

  std::string label_;  // as the caller passed it
  std::shared_ptr<AppUpdateGuard::Keys> keys_;
};

// Adds one holder of `label` to `guard` and returns it; nothing when there is no guard (the
// caller then runs unguarded).
std::optional<ScopedUpdateGuard> scoped_update_guard(AppUpdateGuard* guard, std::string_view label);

// The interface's flag on `guard`; does nothing without one.
void set_app_update_guard(AppUpdateGuard* guard, std::string_view key, bool active);

// "正在处理：<keys joined by 、>。请等待当前操作完成后再更新。" while any key of `guard` is held;
// nothing otherwise.
std::optional<std::string> blocked_install_message(AppUpdateGuard* guard);

}  // namespace parcelory::identity::update
