/*
 * Stores prices agreed per customer and SKU; where no row exists, the default price of the SKU
 * stands. Single and batch saves both go through set_sender_price_connection, which checks its
 * input and the SKU before it writes, and the batch puts these calls into one transaction. Reading
 * works in two ways: a listing that sets the stored price beside the default, and a reader that
 * looks up single pairs and remembers them.
 */
#include "warehouse/sender_prices.h"

#include "common/command_error.h"
#include "warehouse/sku_store.h"

namespace parcelory::warehouse {
namespace {

using storage::sql::Query;

constexpr const char* kNoCustomer = "请先选择客户或寄件人";
constexpr const char* kNoSku = "货品已不存在，请刷新后重试";

// The indexes follow the column order of the SELECT in list_sender_prices; change both together.
// Columns 5 and 6 are NULL for an SKU without a price for this customer.
SenderPriceRow row_of(const storage::sql::Row& row) {
  return SenderPriceRow{row.text(0),
                        row.text(1),
                        row.text(2),
                        row.text(3),
                        row.optional_integer(4),
                        row.optional_integer(5),
                        row.optional_integer(6)};
}

}  // namespace

json::Json to_json(const SenderPriceRow& row) {
  // A missing number is sent as null, so the member is still there and differs from a price of 0.
  auto optional = [](const std::optional<std::int64_t>& value) { return value ? json::Json(*value) : json::Json(); };
  return {{"skuId", row.sku_id},
          {"skuCode", row.sku_code},
          {"productShortName", row.product_short_name},
          {"specName", row.spec_name},
          {"defaultAgentPriceCents", optional(row.default_agent_price_cents)},
          {"agentPriceCents", optional(row.agent_price_cents)},
          {"updatedAtMs", optional(row.updated_at_ms)}};
}

void set_sender_price_connection(storage::Connection& db, std::string_view sender_id, std::string_view sku_id,
                                 std::optional<std::int64_t> price_cents, std::int64_t updated_at_ms) {
  // Tests that need no database come first, so bad input is refused without a query.
  if (sender_id.empty()) throw CommandError(kNoCustomer);
  if (sku_id.empty()) throw CommandError(kNoSku);
  validate_money(price_cents);
  {
    // Finished before the write: a read left open would make the write fail at once, without
    // waiting, when another connection commits in between.
    Query exists(db, "SELECT EXISTS(SELECT 1 FROM warehouse_skus WHERE id=?1)", "无法校验本地仓库货品");
    exists.bind(1, sku_id).step();
    if (exists.row().integer(0) == 0) throw CommandError(kNoSku);
  }
  // Asks whether a price was given, not whether it is nonzero: a 0 that passed validation is
  // stored. A second save for the same pair overwrites price and time instead of adding a row.
  if (price_cents) {
    Query(db,
          "INSERT INTO warehouse_sender_prices(sender_id,sku_id,agent_price_cents,updated_at_ms) VALUES(?1,?2,?3,?4) "
          "ON CONFLICT(sender_id,sku_id) DO UPDATE SET agent_price_cents=excluded.agent_price_cents,"
          "updated_at_ms=excluded.updated_at_ms",
          "无法保存客户专属价格")
        .bind(1, sender_id)
        .bind(2, sku_id)
        .bind(3, *price_cents)
        .bind(4, updated_at_ms)
        .run();
    return;
  }
  // Without a price the row is removed, which brings the default back. If there was none, the
  // delete matches nothing and the call still succeeds.
  Query(db, "DELETE FROM warehouse_sender_prices WHERE sender_id=?1 AND sku_id=?2", "无法恢复默认代理价")
      .bind(1, sender_id)
      .bind(2, sku_id)
      .run();
}

void set_sender_price(const storage::HistoryRepository& repository, std::string_view sender_id, std::string_view sku_id,
                      std::optional<std::int64_t> price_cents, std::int64_t updated_at_ms) {
  auto db = repository.connection();
  set_sender_price_connection(db, sender_id, sku_id, price_cents, updated_at_ms);
}

void check_sender_price_batch(std::string_view sender_id, const std::vector<SenderPricePatch>& patches) {
  if (sender_id.empty()) throw CommandError(kNoCustomer);
  if (patches.empty()) throw CommandError("没有需要保存的客户价格");
  // The message spells the limit out, so it has to change along with the constant.
  if (patches.size() > kMaxSenderPricesPerCall) throw CommandError("一次最多修改 2000 个货品的客户价格");
}

void set_sender_prices(const storage::HistoryRepository& repository, std::string_view sender_id,
                       const std::vector<SenderPricePatch>& patches, std::int64_t updated_at_ms) {
  check_sender_price_batch(sender_id, patches);
  auto db = repository.connection();
  // Declared after the connection and therefore destroyed before it. The commit is reached only
  // when the loop ends without an exception, so one bad patch keeps the whole batch from being
  // committed.
  storage::Transaction tx(db, storage::Transaction::Deferred, "无法开始客户价格事务");
  for (std::size_t i = 0; i < patches.size(); ++i) {
    try {
      // Patches apply in list order: if an SKU appears twice, the later entry decides.
      set_sender_price_connection(db, sender_id, patches[i].sku_id, patches[i].price_cents, updated_at_ms);
    } catch (const CommandError& e) {
      // Positions count from 1 for the reader of the message, so a failure at index 2 is reported
      // as item 3.
      throw CommandError(item_message(i + 1, std::string("：") + e.what()));
    }
  }
  tx.commit("无法提交客户价格");
}

std::vector<SenderPriceRow> list_sender_prices(const storage::HistoryRepository& repository,
                                               std::string_view sender_id) {
  auto db = repository.connection();
  // The sender is tested in the join, not in WHERE; there it would drop the SKUs for which this
  // customer has no price. Disabled SKUs are not listed, though their stored prices remain.
  Query query(db,
              "SELECT s.id,s.sku_code,s.product_short_name,s.spec_name,s.default_agent_price_cents,"
              "p.agent_price_cents,p.updated_at_ms FROM warehouse_skus s "
              "LEFT JOIN warehouse_sender_prices p ON p.sku_id=s.id AND p.sender_id=?1 "
              "WHERE s.enabled=1 ORDER BY s.product_short_name,s.spec_name,s.sku_code",
              "无法读取客户价格");
  query.bind(1, sender_id);
  std::vector<SenderPriceRow> rows;
  // A damaged row is left out; a failing step throws, so a list cut short never looks complete.
  while (query.step()) {
    try {
      rows.push_back(row_of(query.row()));
    } catch (const CommandError&) {}
  }
  return rows;
}

void delete_sender_prices(const storage::HistoryRepository& repository, std::string_view sender_id) {
  auto db = repository.connection();
  Query(db, "DELETE FROM warehouse_sender_prices WHERE sender_id=?1", "无法清理已删除寄件人的当前价格")
      .bind(1, sender_id)
      .run();
}

// The statement is prepared once and used again for later lookups, so the connection must outlive
// the reader.
SenderPriceReader::SenderPriceReader(storage::Connection& db)
    : select_(db, "SELECT agent_price_cents FROM warehouse_sender_prices WHERE sender_id=?1 AND sku_id=?2",
              "无法读取客户专属价格") {}

// Remembers misses as well as hits, so a pair without a price is queried once too. A price changed
// after its first lookup is not noticed by the same reader.
std::optional<std::int64_t> SenderPriceReader::price(const std::string& sender_id, const std::string& sku_id) {
  auto key = std::pair(sender_id, sku_id);
  if (const auto found = read_.find(key); found != read_.end()) return found->second;
  // The statement still stands on the row of the previous lookup, and SQLite refuses new bindings
  // until it is reset.
  select_.reset();
  select_.bind(1, sender_id).bind(2, sku_id);
  std::optional<std::int64_t> price;
  if (select_.step()) price = select_.row().integer(0);
  read_.emplace(std::move(key), price);
  return price;
}

}  // namespace parcelory::warehouse

namespace parcelory::json {

warehouse::SenderPricePatch Decoder<warehouse::SenderPricePatch>::decode(const Json& value) {
  // Leaving `priceCents` out is accepted and means the same as in a single save: remove the
  // customer's price.
  const StrictObject members(value, "SenderPricePatch", {"skuId", "priceCents"});
  return warehouse::SenderPricePatch{members.required<std::string>("skuId"),
                                     members.or_default<std::optional<std::int64_t>>("priceCents", std::nullopt)};
}

}  // namespace parcelory::json
