/*
 * Keeps the set of running operations that block an update. Callers add and remove keys through
 * the guard registered on the application, by hand or through a scoped holder, and the install
 * check turns the held keys into one message. Guard and holders share the set through a shared
 * pointer, and its own mutex covers every access.
 */
#include "identity/update_guard.h"

#include "app/application.h"
#include "common/text.h"

namespace parcelory::updater {

void AppUpdateGuard::set_key(Keys& keys, std::string_view key, bool active) {
  std::string trimmed = text::trim(key);
  if (trimmed.empty()) return;
  std::lock_guard lock(keys.lock);
  if (active) {
    keys.names.insert(std::move(trimmed));
  } else {
    keys.names.erase(trimmed);
  }
}

std::vector<std::string> AppUpdateGuard::held() const {
  std::lock_guard lock(keys_->lock);
  return {keys_->names.begin(), keys_->names.end()};  // std::set<std::string> orders by bytes
}

ScopedUpdateGuard::~ScopedUpdateGuard() {
  // A moved-from holder has a null keys_, so the key is released once, by the last owner.
  if (keys_) AppUpdateGuard::set_key(*keys_, label_, false);
}

std::optional<ScopedUpdateGuard> scoped_update_guard(app::Application& app, std::string_view label) {
  auto* guard = app.try_state<AppUpdateGuard>();
  if (!guard) return std::nullopt;
  guard->set(label, true);
  return ScopedUpdateGuard(std::string(label), guard->keys_);
}

void set_app_update_guard(app::Application& app, std::string_view key, bool active) {
  if (auto* guard = app.try_state<AppUpdateGuard>()) guard->set(key, active);
}

std::optional<std::string> blocked_install_message(app::Application& app) {
  auto* guard = app.try_state<AppUpdateGuard>();
  if (!guard) return std::nullopt;
  // A sorted copy, so the lock is already free while the text is built.
  const auto keys = guard->held();
  if (keys.empty()) return std::nullopt;
  std::string joined;
  for (const auto& key : keys) {
    if (!joined.empty()) joined += "、";
    joined += key;
  }
  return "正在处理：" + joined + "。请等待当前操作完成后再更新。";
}

}  // namespace parcelory::updater
