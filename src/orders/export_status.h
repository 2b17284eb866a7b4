#pragma once

// The export status of formal orders: written when an export ends (history's export trace calls
// this with the outcome's status), never by the order center's own edits.

#include "storage/db.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace parcelory::data_center {

// Sets the status of every order frozen in export `event_id` whose latest requested export this
// event is (an order with no export, this one, or one requested no later than it), inside the
// caller's transaction. With the status "exported" and a save time it also sets the export time
// and whether the order changed after the save; a non-empty `file_path` becomes the export file.
// "无法更新正式订单导出状态" on failure, after which the caller rolls its transaction back: some
// orders may already carry the new status.
void record_export_status(storage::Connection& db, std::string_view event_id, std::string_view status,
                          std::optional<std::int64_t> saved_at_ms, std::string_view file_path);

}  // namespace parcelory::data_center
