/*
 * save, take and discard each hand their change of the map to locked(), which holds the mutex
 * throughout; take judges kind and age afterwards, on an entry already out of the map.
 */
#include "team/preview_store.h"

#include "common/command_error.h"

namespace parcelory::team_preview {

template <class Change>
auto PreviewStore::locked(Change change) {
  std::lock_guard lock(mutex_);
  if (unusable_) throw CommandError("预览暂时不可用");
  try {
    return change();
  } catch (...) {
    // Nothing resets this flag, so one exception disables the store for the rest of its life.
    unusable_ = true;
    throw CommandError("预览暂时不可用");
  }
}

std::string PreviewStore::save(Preview entry) {
  return locked([&] {
    entries_.clear();
    entry.expires_at_ms = clock::since_epoch_ms(clock_) + kPreviewLifetimeMs;
    std::string token = ids_.new_id();
    entries_.emplace(token, std::move(entry));
    return token;
  });
}

Preview PreviewStore::take(std::string_view token, std::string_view kind) {
  // An unknown token is returned as nullopt because throwing inside the lambda would mark the
  // store unusable.
  auto taken = locked([&]() -> std::optional<Preview> {
    const auto it = entries_.find(token);
    if (it == entries_.end()) return std::nullopt;
    Preview entry = std::move(it->second);
    entries_.erase(it);
    return entry;
  });
  if (!taken) throw CommandError("预览已关闭，请重新选择文件");
  // An entry saved at 1,000 ms expires at 1,201,000: accepted then, refused at 1,201,001.
  if (taken->kind != kind || clock::since_epoch_ms(clock_) > taken->expires_at_ms)
    throw CommandError("预览已过期，请重新选择文件");
  return std::move(*taken);
}

void PreviewStore::discard(std::string_view token) {
  locked([&] {
    const auto it = entries_.find(token);
    if (it != entries_.end()) entries_.erase(it);
  });
}

PreviewStore& previews() {
  static PreviewStore store(system_clock(), random_ids());
  return store;
}

}  // namespace parcelory::team_preview
