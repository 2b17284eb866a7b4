#pragma once

// The one-shot copy of the export summaries that earlier versions kept only in the interface's
// local storage. They become summary-only export events (scope "legacy", no items), once per
// database: the flag "legacy_export_history_v1_completed" in `history_meta` holding exactly "1"
// marks the job done.

#include "common/json.h"
#include "storage/db.h"

#include <cstdint>
#include <string>
#include <vector>

namespace parcelory::history {

// One old export summary as the interface sends it.
struct LegacyExport {
  std::string event_id;
  std::int64_t exported_at_ms = 0;
  std::int64_t units = 0;
  std::string file_name;
  std::string outcome;
  std::string format;
};

inline constexpr const char* kLegacyExportFlag = "legacy_export_history_v1_completed";

// Copies the summaries into `export_events` (an event id already there stays as it is) and sets
// the flag, all in one transaction. True when this call did the job, false when the flag was
// already set and nothing was written.
bool migrate_legacy(const storage::HistoryRepository& repository, const std::vector<LegacyExport>& items);

}  // namespace parcelory::history

namespace parcelory::json {

// An object (unknown keys ignored, `fileName` may be left out) or an array of the six values in
// the order of the struct.
template <>
struct Decoder<history::LegacyExport> {
  static history::LegacyExport decode(const Json& value);
};

}  // namespace parcelory::json
