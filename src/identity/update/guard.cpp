/*
 * Keeps the names of operations that must finish before an update may be installed. A name is held
 * by a reported flag, by a count of scoped guards, or by both, and its entry is erased once
 * neither holds it, so blocked_install_message only has to list the entries. Names are trimmed on
 * every way in, and blank ones are ignored.
 */
#include "identity/update/guard.h"

#include "common/text.h"

namespace parcelory::identity::update {

void AppUpdateGuard::Keys::report(std::string_view key, bool active) {
  std::string trimmed = text::trim(key);
  if (trimmed.empty()) return;
  std::lock_guard guard(lock);
  if (active) {
    // This is a flag, not a count: two active reports are undone by a single inactive one.
    entries[std::move(trimmed)].reported = true;
    return;
  }
  const auto it = entries.find(trimmed);
  if (it == entries.end()) return;
  it->second.reported = false;
  if (it->second.scoped == 0) entries.erase(it);
}

void AppUpdateGuard::Keys::acquire(std::string_view key) {
  std::string trimmed = text::trim(key);
  if (trimmed.empty()) return;
  std::lock_guard guard(lock);
  ++entries[std::move(trimmed)].scoped;
}

void AppUpdateGuard::Keys::release(std::string_view key) {
  const std::string trimmed = text::trim(key);
  if (trimmed.empty()) return;
  std::lock_guard guard(lock);
  const auto it = entries.find(trimmed);
  // A release without a matching acquire is ignored, so the count cannot drop below zero.
  if (it == entries.end() || it->second.scoped == 0) return;
  // With two guards on one name the count goes 2, 1, 0, and only the last release can erase the
  // entry.
  if (--it->second.scoped == 0 && !it->second.reported) entries.erase(it);
}

std::vector<std::string> AppUpdateGuard::Keys::held() {
  std::lock_guard guard(lock);
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (const auto& [name, holders] : entries) names.push_back(name);
  return names;
}

ScopedUpdateGuard::~ScopedUpdateGuard() {
  // An instance without keys_ releases nothing.
  if (keys_) keys_->release(label_);
}

std::optional<ScopedUpdateGuard> scoped_update_guard(AppUpdateGuard* guard, std::string_view label) {
  if (!guard) return std::nullopt;
  guard->keys_->acquire(label);
  return ScopedUpdateGuard(std::string(label), guard->keys_);
}

void set_app_update_guard(AppUpdateGuard* guard, std::string_view key, bool active) {
  if (guard) guard->set(key, active);
}

std::optional<std::string> blocked_install_message(AppUpdateGuard* guard) {
  if (!guard) return std::nullopt;
  const auto keys = guard->held();
  if (keys.empty()) return std::nullopt;
  std::string joined;
  for (const auto& key : keys) {
    if (!joined.empty()) joined += "、";
    joined += key;
  }
  return "正在处理：" + joined + "。请等待当前操作完成后再更新。";
}

}  // namespace parcelory::identity::update
