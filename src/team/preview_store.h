#pragma once

// Previewed package files waiting for their confirmation, in memory only. The preview hands the
// interface an opaque token; the confirmation takes the entry back with it, so it acts on exactly
// the bytes that were shown. A token works once, for one kind of package, for 20 minutes, and only
// until the next preview of either kind: every save empties the store first, so it holds at most
// the newest preview. A restart forgets everything.

#include "common/clock.h"
#include "common/ids.h"
#include "common/json.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace parcelory::team_preview {

inline constexpr std::int64_t kPreviewLifetimeMs = 1'200'000;

struct Preview {
  std::string package_bytes;
  std::string package_file_name;
  json::Json carried_value;        // what the confirmation needs back; null for data packages
  std::string kind;                // "data" or "config"
  std::int64_t expires_at_ms = 0;  // set by save
};

class PreviewStore {
 public:
  // `clock` and `ids` must outlive the store.
  PreviewStore(const Clock& clock, IdSource& ids) : clock_(clock), ids_(ids) {}

  // Drops whatever the store held and keeps `entry` under a new token, which it returns.
  std::string save(Preview entry);
  // Removes the entry and hands it over, however the checks of kind and age then turn out:
  // "预览已关闭，请重新选择文件" when the token is unknown, "预览已过期，请重新选择文件" for another
  // kind or an expired entry (still accepted in its very last millisecond).
  Preview take(std::string_view token, std::string_view kind);
  // Drops the entry if the store holds it; an unknown token is no error.
  void discard(std::string_view token);

 private:
  // Runs `change` under the lock. Should it fail half-way, the map may be half-updated, so every
  // later operation fails with "预览暂时不可用".
  template <class Change>
  auto locked(Change change);

  const Clock& clock_;
  IdSource& ids_;
  std::mutex mutex_;
  bool unusable_ = false;
  std::map<std::string, Preview, std::less<>> entries_;
};

// The process's one store, on the system clock and random ids.
PreviewStore& previews();

}  // namespace parcelory::team_preview
