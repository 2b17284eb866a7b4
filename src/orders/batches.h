#pragma once

// Reads of the order center that go by formal batch or look orders up directly, without the order
// filter: the paged batch list with per-batch counts, the orders of one batch, orders by id, a
// keyword search and the newest order printed with a waybill template. Each takes an open
// connection and fails with the order center's database error of its step.

#include "common/json.h"
#include "storage/sql.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parcelory::data_center {

// Most ids `by_ids` reads in one call; later ids are ignored.
inline constexpr std::size_t kMaxOrdersById = 5000;

// {items: FormalBatchSummary…, page, pageSize, total, hasMore}, newest batch first (ties by id).
// Page at least 1; size 20 when not positive, at most 100.
json::Json list_batches(storage::Connection& db, std::int64_t page, std::int64_t page_size);

// The orders of one batch (id taken as given), by saving time and then id; [] for an unknown id.
json::Json batch(storage::Connection& db, const std::string& batch_id);

// The orders of the ids (trimmed; blank ones and repeats dropped; the first 5000 taken), by saving
// time and then id; ids without an order are missing. No ids left: [] without a query.
json::Json by_ids(storage::Connection& db, const std::vector<std::string>& ids);

// Up to `limit` (clamped to 1..50) orders, newest first, with the trimmed keyword anywhere in the
// tracking number, recipient, phone, address, spec, customer, origin or stored record. "%" and
// "_" in the keyword are LIKE wildcards. A blank keyword gives [] without a query.
json::Json search(storage::Connection& db, std::string_view keyword, std::int64_t limit);

// The most recently updated order (ties by id) printed with this standard template, carrying a
// tracking number and not cancelled; none when there is none.
std::optional<json::Json> recent_for_template(storage::Connection& db, const std::string& template_url);

}  // namespace parcelory::data_center
