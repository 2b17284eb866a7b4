#pragma once

// The busy guard: named operations that are running now. While any key is held no update is
// downloaded or installed, so a restart never cuts a write in half. It is a set, not a counter:
// two holders of one key share one entry and the first release removes it.

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace parcelory::app {
class Application;
}

namespace parcelory::updater {

class AppUpdateGuard {
 public:
  AppUpdateGuard() : keys_(std::make_shared<Keys>()) {}

  // Trims the key; a blank key changes nothing. Active adds it, inactive removes it.
  void set(std::string_view key, bool active) { set_key(*keys_, key, active); }

  // The held keys, sorted by their UTF-8 bytes.
  std::vector<std::string> held() const;

 private:
  friend class ScopedUpdateGuard;
  friend std::optional<class ScopedUpdateGuard> scoped_update_guard(app::Application&, std::string_view);

  struct Keys {
    std::mutex lock;
    std::set<std::string> names;
  };
  static void set_key(Keys& keys, std::string_view key, bool active);

  std::shared_ptr<Keys> keys_;
};

// Holds one key for its lifetime. Not copyable; keeps the set alive by itself.
class ScopedUpdateGuard {
 public:
  ScopedUpdateGuard(ScopedUpdateGuard&& other) noexcept = default;
  ScopedUpdateGuard& operator=(ScopedUpdateGuard&&) = delete;
  ScopedUpdateGuard(const ScopedUpdateGuard&) = delete;
  ~ScopedUpdateGuard();

 private:
  friend std::optional<ScopedUpdateGuard> scoped_update_guard(app::Application&, std::string_view);
  ScopedUpdateGuard(std::string label, std::shared_ptr<AppUpdateGuard::Keys> keys)
      : label_(std::move(label)), keys_(std::move(keys)) {}

  std::string label_;
  std::shared_ptr<AppUpdateGuard::Keys> keys_;
};

// Adds `label` to the registered guard and returns its holder; nothing when no guard is registered.
std::optional<ScopedUpdateGuard> scoped_update_guard(app::Application& app, std::string_view label);

// Sets a key on the registered guard; does nothing when none is registered.
void set_app_update_guard(app::Application& app, std::string_view key, bool active);

// "正在处理：<keys joined by 、>。请等待当前操作完成后再更新。" while any key is held; nothing otherwise.
std::optional<std::string> blocked_install_message(app::Application& app);

}  // namespace parcelory::updater
