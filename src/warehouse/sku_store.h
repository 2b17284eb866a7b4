#pragma once

// The SKU store: the table warehouse_skus and every write to it. All writes go through
// `save_sku_connection`, so a single save, an import, a batch edit and a team package merge
// check the same rules, and a changed stock is booked in the stock ledger (stock.h) instead of
// being written silently. An SKU that anything refers to cannot be deleted; it is disabled.
//
// Operations that take a connection run inside the caller's transaction and never begin or end
// one; the others open their own connection from the repository. Every failure is a
// CommandError with the sentence the user sees, and leaves the database as it was.

#include "common/json.h"
#include "storage/db.h"
#include "warehouse/sku_record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parcelory::warehouse {

inline constexpr std::size_t kMaxSkusPerCall = 2000;

// "金额不能为负数" for a present negative amount.
void validate_money(const std::optional<std::int64_t>& cents);

// "第 {n} 个货品" and what follows: how a multi-item write names its failing item.
std::string item_message(std::size_t number, const std::string& rest);

// Checks one SKU and inserts it, or updates the row with its id (its stock and creation time
// excepted). A stock that differs from the stored one is applied as a "manual_edit" movement at
// the SKU's updatedAtMs; a new SKU takes its stock from the insert.
void save_sku_connection(storage::Connection& db, const WarehouseSkuInput& sku);

// save_sku_connection in a transaction of its own.
void save_sku(const storage::HistoryRepository& repository, const WarehouseSkuInput& sku);

// Inserts 1 to 2000 new SKUs, all or none; never changes an existing SKU.
void import_skus(const storage::HistoryRepository& repository, const std::vector<WarehouseSkuInput>& skus);

// Applies 1 to 2000 patches, all or none; each SKU's updatedAtMs becomes the later of its stored
// time and `updated_at_ms`.
void update_skus(const storage::HistoryRepository& repository, const std::vector<WarehouseSkuPatch>& patches,
                 std::int64_t updated_at_ms);

// Deletes an SKU that no movement, binding, exported line or formal order names (its customer
// prices go with it). An id without a row succeeds.
void delete_sku(const storage::HistoryRepository& repository, std::string_view sku_id);

// Every SKU as the 17-member object of WarehouseSkuInput: enabled first, then the most recently
// changed, then by code without regard to case. A row whose values have the wrong types is left
// out.
json::OrderedJson list_skus_connection(storage::Connection& db);
json::OrderedJson list_skus(const storage::HistoryRepository& repository);

// Whether a row has exactly this id; "无法确认仓库规格" when the query fails.
bool sku_exists(storage::Connection& db, std::string_view sku_id);

// The number of SKUs plus one.
std::int64_t next_sku_sequence(const storage::HistoryRepository& repository);

}  // namespace parcelory::warehouse
