#pragma once

// Customer prices: the table warehouse_sender_prices of overrides of a SKU's default agent price
// for one customer (the id of a customer entry of the interface, called the sender id here). A
// missing override is the absence of a row, never a NULL price, so 0 is a price of its own. The
// overrides of a disabled SKU stay stored but are not listed; deleting a SKU removes them through
// the table's cascade. Nothing checks the sender id against a customer list: that list lives in
// the interface.
//
// Every failure is a CommandError with the sentence the user sees.

#include "common/json.h"
#include "storage/db.h"
#include "storage/sql.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parcelory::warehouse {

inline constexpr std::size_t kMaxSenderPricesPerCall = 2000;

// One element of a batch: a SKU and its new override, or none to remove the override.
struct SenderPricePatch {
  std::string sku_id;
  std::optional<std::int64_t> price_cents;
};

// One enabled SKU with this customer's override, if any.
struct SenderPriceRow {
  std::string sku_id;
  std::string sku_code;
  std::string product_short_name;
  std::string spec_name;
  std::optional<std::int64_t> default_agent_price_cents;
  std::optional<std::int64_t> agent_price_cents;
  std::optional<std::int64_t> updated_at_ms;
};

json::Json to_json(const SenderPriceRow& row);

// Stores or (without a price) removes one override on the caller's connection, inside the
// caller's transaction when there is one; never begins or ends one. A disabled SKU takes a price.
void set_sender_price_connection(storage::Connection& db, std::string_view sender_id, std::string_view sku_id,
                                 std::optional<std::int64_t> price_cents, std::int64_t updated_at_ms);

// set_sender_price_connection on a connection of its own, without a transaction.
void set_sender_price(const storage::HistoryRepository& repository, std::string_view sender_id, std::string_view sku_id,
                      std::optional<std::int64_t> price_cents, std::int64_t updated_at_ms);

// The checks of a batch that need no database: a customer, and 1 to 2000 patches.
void check_sender_price_batch(std::string_view sender_id, const std::vector<SenderPricePatch>& patches);

// 1 to 2000 patches in their order, all or none; a failing patch is named by its 1-based position.
void set_sender_prices(const storage::HistoryRepository& repository, std::string_view sender_id,
                       const std::vector<SenderPricePatch>& patches, std::int64_t updated_at_ms);

// Every enabled SKU by short name, spec and code, with the customer's override or none.
std::vector<SenderPriceRow> list_sender_prices(const storage::HistoryRepository& repository,
                                               std::string_view sender_id);

// Removes every override of the customer; removing none is success.
void delete_sender_prices(const storage::HistoryRepository& repository, std::string_view sender_id);

// The override in force for a customer and SKU, for callers that freeze prices inside their own
// transaction: each pair is read once per reader.
class SenderPriceReader {
 public:
  explicit SenderPriceReader(storage::Connection& db);

  // The stored override, or none; "无法读取客户专属价格" when it cannot be read.
  std::optional<std::int64_t> price(const std::string& sender_id, const std::string& sku_id);

 private:
  storage::sql::Query select_;
  std::map<std::pair<std::string, std::string>, std::optional<std::int64_t>> read_;
};

}  // namespace parcelory::warehouse

namespace parcelory::json {

// Exactly the keys `skuId` (required) and `priceCents` (integer or null; missing = null).
template <>
struct Decoder<warehouse::SenderPricePatch> {
  static warehouse::SenderPricePatch decode(const Json& value);
};

}  // namespace parcelory::json
