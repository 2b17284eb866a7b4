/*
 * Turns the workbench's records into one formal batch, all inside a single immediate transaction.
 * save_batch writes the batch row first, then an order row for each record under that batch's id,
 * and binds stock along the way if the warehouse deducts at this stage. Last, it freezes the
 * origin onto the batch, empties the saved workspace and commits. The checks that can end a save
 * early, for no records or a session already saved, come before the first write. One prepared
 * insert, one snapshot cache and one stock reconciler serve the whole loop.
 */
#include "orders/save_batch.h"

#include "common/command_error.h"
#include "orders/formal_order.h"
#include "storage/sql.h"
#include "workbench/workspace.h"
#include "warehouse/stock.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>

namespace parcelory::data_center {
namespace {

using storage::Transaction;
using storage::sql::Query;

constexpr std::string_view kStockStage = "data_center";

// The batch's customer: the one every order names, else none.
std::string batch_customer(const std::vector<storage::record::RecordSnapshot>& records) {
  // Needs at least one record; save_batch refuses an empty list before it gets here.
  const auto& first = records.front().customer_id;
  for (const auto& record : records)
    if (record.customer_id != first) return "";
  // Customers A, A give A; A, A, B give an empty text, and so do A and a record without a
  // customer.
  return first;
}

// Must run inside the save's transaction: the lock held there keeps another save from adding the
// same session's batch between this look and the insert.
std::optional<std::string> existing_batch(storage::Connection& db, const std::string& session_id) {
  // Without a session there is nothing to recognise a repeat by, so each such save makes a batch
  // of its own.
  if (session_id.empty()) return std::nullopt;
  Query select(db, "SELECT id FROM data_center_batches WHERE source_workspace_session_id=?1", "无法检查工作台会话");
  select.bind(1, session_id);
  if (!select.step()) return std::nullopt;
  return select.row().text(0);
}

// The SKU snapshot of each SKU named in the batch, read once.
class SnapshotCache {
 public:
  explicit SnapshotCache(storage::Connection& db) : db_(db) {}
  const json::Json& of(const std::string& sku_id) {
    // The returned reference stays valid while more SKUs are added, since a std::map never moves
    // its entries.
    auto found = cache_.find(sku_id);
    // Orders without a SKU share the entry of the empty id, so they too cost one read in all.
    if (found == cache_.end()) found = cache_.emplace(sku_id, sku_snapshot(db_, sku_id)).first;
    return found->second;
  }

 private:
  storage::Connection& db_;
  std::map<std::string, json::Json, std::less<>> cache_;
};

// The stored texts of one formal order.
struct StoredTexts {
  std::string record;
  std::string snapshot;
  std::string quality_issues;
};

// Call it once the order has its new id and snapshot, because the record text is encoded from the
// order as it stands.
StoredTexts stored_texts(const storage::record::RecordSnapshot& order) {
  try {
    // An order without a snapshot stores an empty object here.
    return {storage::record::encode_record_text(order),
            storage::record::compact(order.warehouse_spec_snapshot.value_or(json::Json::object())),
            storage::record::compact(json::Json(order.quality_issues))};
  } catch (const std::exception&) {
    throw CommandError("订单中心记录序列化失败");
  }
}

// Thirty values fill 32 columns: ?3 is both the saved and the updated time, and ?18 is both the
// current record and the original one, so a new order starts with the two equal.
constexpr const char* kInsertOrder =
    "INSERT INTO data_center_records(id,data_center_batch_id,saved_at_ms,updated_at_ms,recognition_time_ms,operator,"
    "sender_customer,source_text,recipient,phone,province,city,district,detail_address,original_spec,"
    "warehouse_sku_id,quantity,quality_status,record_json,original_saved_record_json,warehouse_spec_snapshot,"
    "origin_json,sender_id,recognition_source,ai_calibrated_at_ms,quality_issues_json,customer_id,customer_code,"
    "customer_name,courier_name,tracking_number,printed_at_ms) "
    "VALUES (?1,?2,?3,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?18,?19,?20,?21,?22,?23,?24,?25,?26,"
    "?27,?28,?29,?30)";

// The columns are the record's own fields, the same values its stored JSON carries.
void insert_order(Query& insert, const std::string& batch_id, const DataCenterSaveInput& input,
                  const std::string& origin_text, const storage::record::RecordSnapshot& o, const StoredTexts& texts) {
  // The statement is shared by all orders, and SQLite refuses new bindings on one that has run
  // until it is reset.
  insert.reset();
  insert.bind(1, o.id)
      .bind(2, batch_id)
      .bind(3, input.saved_at_ms)
      .bind(4, o.parsed_at_ms)
      .bind(5, input.operator_id)
      .bind(6, o.sender_name)
      .bind(7, o.source_text)
      .bind(8, o.recipient_name)
      .bind(9, o.phone)
      .bind(10, o.province)
      .bind(11, o.city)
      .bind(12, o.district)
      .bind(13, o.detail_address)
      .bind(14, o.spec_name)
      .bind(15, o.warehouse_sku_id.value_or(""))
      .bind(16, o.quantity)
      .bind(17, o.quality_status)
      .bind_no_copy(18, texts.record)
      .bind_no_copy(19, texts.snapshot)
      .bind_no_copy(20, origin_text)
      .bind(21, o.sender_id)
      .bind(22, o.recognition_source.value_or(""))
      .bind(23, o.ai_calibrated_at_ms)
      .bind_no_copy(24, texts.quality_issues)
      .bind(25, o.customer_id)
      .bind(26, o.customer_code)
      .bind(27, o.customer_name)
      .bind(28, o.courier_name)
      .bind(29, o.tracking_number)
      .bind(30, o.printed_at_ms);
  // The texts bound without a copy must still be alive here. The caller's temporary StoredTexts
  // lasts until this call returns, which is just long enough.
  insert.run();
}

}  // namespace

// "12" and "+12" give 12 and "-3" gives -3, while "+-3", "12 " and an empty text give nothing.
std::optional<std::int64_t> quantity_number(std::string_view text) {
  const bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  // from_chars takes a "-" of its own but no "+", so after a "+" only a digit may follow.
  if (text.empty() || (plus && (text.front() < '0' || text.front() > '9'))) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing stops at the first character that is no digit, so the end must be reached: "12x" reads
  // 12 but is refused. A number beyond 64 bits ends with an error.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "3" counts 3; "0", "-2" and "abc" each count 1.
std::int64_t order_units(std::string_view quantity) {
  return std::max<std::int64_t>(quantity_number(quantity).value_or(1), 1);
}

std::string save_batch(const storage::HistoryRepository& repository, const DataCenterSaveInput& input, IdSource& ids) {
  if (input.records.empty()) throw CommandError("当前工作台没有可保存的地址");
  auto db = repository.connection();
  // A full workbench writes tens of megabytes in one transaction; with the default page cache the
  // pages would spill to the log and be written more than once.
  if (input.records.size() > 500) storage::sql::exec(db, "PRAGMA cache_size=-65536", "无法创建订单中心批次");
  // Immediate: a second save of the same session waits here and then finds the first one's batch.
  Transaction tx(db, Transaction::Immediate, "无法创建订单中心批次");
  // Leaves the transaction uncommitted, with nothing written in it.
  if (auto earlier = existing_batch(db, input.session_id)) return std::move(*earlier);

  const std::string batch_id = "dc-" + ids.new_id();
  std::int64_t total_units = 0;
  for (const auto& record : input.records) {
    // Saturates: a batch of absurd quantities still saves.
    if (__builtin_add_overflow(total_units, order_units(record.quantity), &total_units))
      total_units = std::numeric_limits<std::int64_t>::max();
  }
  Query insert_batch(db,
                     "INSERT INTO data_center_batches(id,saved_at_ms,operator,sender_id,record_count,total_units,"
                     "source_workspace_session_id,customer_id) VALUES (?1,?2,?3,?4,?5,?6,?7,?8)",
                     "无法保存订单中心批次");
  insert_batch.bind(1, batch_id)
      .bind(2, input.saved_at_ms)
      .bind(3, input.operator_id)
      .bind(4, input.sender_id)
      .bind(5, static_cast<std::int64_t>(input.records.size()))
      .bind(6, total_units)
      .bind(7, input.session_id)
      .bind(8, batch_customer(input.records))
      .run();

  // Read once inside the transaction, so one answer holds for every order of the batch.
  const bool binds_stock = warehouse::deduction_mode(db) == warehouse::kModeDataCenter;
  const std::string origin_text = storage::record::compact(input.origin);
  {
    Query insert(db, kInsertOrder, "无法保存订单中心正式记录");
    SnapshotCache snapshots(db);
    warehouse::BindingReconciler stock(db);
    for (const auto& record : input.records) {
      // A copy, as the input's records keep their own ids and snapshots.
      auto order = record;
      order.id = ids.new_id();
      order.warehouse_spec_snapshot = snapshots.of(order.warehouse_sku_id.value_or(""));
      insert_order(insert, batch_id, input, origin_text, order, stored_texts(order));
      if (!binds_stock) continue;
      const auto sku = order.warehouse_sku_id ? std::optional<std::string_view>(*order.warehouse_sku_id) : std::nullopt;
      // An unreadable quantity reaches the stock as 0, although the batch total counts it as 1
      // unit.
      stock.reconcile(order.id, sku, quantity_number(order.quantity).value_or(0), kStockStage, input.saved_at_ms,
                      std::nullopt);
    }
  }

  Query freeze(db, "UPDATE data_center_batches SET origin_json=?2 WHERE id=?1", "无法冻结员工信息");
  freeze.bind(1, batch_id).bind(2, origin_text).run();
  // Part of the same transaction: the workspace is emptied only if the batch is really stored.
  workbench::clear_saved_records(db, input.saved_at_ms);
  tx.commit("无法提交订单中心批次");
  return batch_id;
}

}  // namespace parcelory::data_center
