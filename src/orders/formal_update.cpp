#include "orders/formal_update.h"

#include "common/command_error.h"
#include "orders/formal_order.h"
#include "orders/save_batch.h"
#include "storage/sql.h"
#include "warehouse/stock.h"

#include <algorithm>
#include <limits>

namespace parcelory::data_center {
namespace {

using storage::Transaction;
using storage::sql::Query;

constexpr const char* kMissingOrder = "正式订单不存在";
constexpr const char* kDamagedOrder = "正式订单内容损坏";
constexpr const char* kUnwritable = "无法保存订单";

// The stored record as an object; a stored null has no keys yet.
json::Json stored_record(const std::string& text) {
  json::Json record;
  try {
    record = json::parse_or_discarded(text);
  } catch (const json::DecodeError&) {
    throw CommandError(kDamagedOrder);
  }
  if (record.is_null()) return json::Json::object();
  if (!record.is_object()) throw CommandError(kDamagedOrder);
  return record;
}

// The key's value when it is a JSON integer within 64 bits, else nothing.
std::optional<std::int64_t> integer_of(const json::Json& record, std::string_view key) {
  const auto found = record.find(key);
  if (found == record.end() || !found->is_number_integer()) return std::nullopt;
  if (found->is_number_unsigned() &&
      found->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return std::nullopt;
  return found->get<std::int64_t>();
}

std::int64_t next_update_time(std::int64_t stored, std::int64_t now_ms) {
  std::int64_t after = 0;
  if (__builtin_add_overflow(stored, 1, &after)) after = std::numeric_limits<std::int64_t>::max();
  return std::max(after, now_ms);
}

}  // namespace

std::string formal_text_of(const json::Json& record, std::string_view key) {
  const auto found = record.find(key);
  return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::string formal_quality_issues(const json::Json& record) {
  const auto found = record.find("qualityIssues");
  return found != record.end() && found->is_array() ? storage::record::compact(*found) : "[]";
}

struct FormalUpdater::Statements {
  Statements(storage::Connection& connection, std::int64_t now)
      : db(connection),
        now_ms(now),
        read(db,
             "SELECT record_json,updated_at_ms,warehouse_sku_id,warehouse_spec_snapshot FROM data_center_records "
             "WHERE id=?1",
             kMissingOrder),
        update(db,
               "UPDATE data_center_records SET updated_at_ms=?2,recipient=?3,phone=?4,province=?5,city=?6,"
               "district=?7,detail_address=?8,warehouse_sku_id=?9,quantity=?10,sender_id=?11,sender_customer=?12,"
               "record_json=?13,quality_status=?14,quality_issues_json=?15,warehouse_spec_snapshot=?16,"
               "customer_id=?17,customer_code=?18,customer_name=?19,courier_name=?20,tracking_number=?21,"
               "printed_at_ms=?22,ai_calibrated_at_ms=?23,"
               "modified_after_export=CASE WHEN exported_at_ms IS NOT NULL THEN 1 ELSE modified_after_export END "
               "WHERE id=?1",
               "无法更新正式订单") {
    if (warehouse::deduction_mode(db) == warehouse::kModeDataCenter) stock.emplace(db);
  }

  StoredOrder read_order(const std::string& id) {
    read.reset();
    if (!read.bind(1, id).step()) throw CommandError(kMissingOrder);
    const auto row = read.row();
    return {id, row.text(0), row.integer(1), row.text(2), row.text(3)};
  }

  const json::Json& snapshot_of(const std::string& sku_id) {
    auto found = snapshots.find(sku_id);
    if (found == snapshots.end()) found = snapshots.emplace(sku_id, sku_snapshot(db, sku_id)).first;
    return found->second;
  }

  void merge(const storage::record::RecordSnapshot& edited, StoredOrder stored);

  storage::Connection& db;
  std::int64_t now_ms;
  Query read;
  Query update;
  std::map<std::string, json::Json, std::less<>> snapshots;
  std::optional<warehouse::BindingReconciler> stock;  // only when stock is bound at saving
};

void FormalUpdater::Statements::merge(const storage::record::RecordSnapshot& edited, StoredOrder stored) {
  auto record = stored.parsed_record ? std::move(*stored.parsed_record) : stored_record(stored.record_json);
  json::Json changes;
  try {
    changes = storage::record::encode_record(edited);
  } catch (const std::exception&) {
    throw CommandError(kUnwritable);
  }
  for (const auto key : kEditableKeys) {
    const auto found = changes.find(key);
    record[std::string(key)] = found == changes.end() ? json::Json(nullptr) : *found;
  }

  const auto sku_id = formal_text_of(record, "warehouseSkuId");
  json::Json snapshot;
  if (sku_id == stored.warehouse_sku_id) {
    // The SKU stayed: so does the snapshot taken when it was chosen, whatever the warehouse says now.
    snapshot = json::parse_or_discarded(stored.spec_snapshot);
    if (snapshot.is_discarded()) snapshot = json::Json::object();
  } else {
    snapshot = snapshot_of(sku_id);
  }
  record["warehouseSpecSnapshot"] = snapshot;

  std::string record_text, snapshot_text;
  try {
    record_text = storage::record::compact(record);
    snapshot_text = storage::record::compact(snapshot);
  } catch (const std::exception&) {
    throw CommandError(kUnwritable);
  }
  const auto quantity = formal_text_of(record, "quantity");
  update.reset();
  update.bind(1, stored.id)
      .bind(2, next_update_time(stored.updated_at_ms, now_ms))
      .bind(3, formal_text_of(record, "recipientName"))
      .bind(4, formal_text_of(record, "phone"))
      .bind(5, formal_text_of(record, "province"))
      .bind(6, formal_text_of(record, "city"))
      .bind(7, formal_text_of(record, "district"))
      .bind(8, formal_text_of(record, "detailAddress"))
      .bind(9, sku_id)
      .bind(10, quantity)
      .bind(11, formal_text_of(record, "senderId"))
      .bind(12, formal_text_of(record, "senderName"))
      .bind_no_copy(13, record_text)
      .bind(14, formal_text_of(record, "qualityStatus"))
      .bind(15, formal_quality_issues(record))
      .bind_no_copy(16, snapshot_text)
      .bind(17, formal_text_of(record, "customerId"))
      .bind(18, formal_text_of(record, "customerCode"))
      .bind(19, formal_text_of(record, "customerName"))
      .bind(20, formal_text_of(record, "courierName"))
      .bind(21, formal_text_of(record, "trackingNumber"))
      .bind(22, integer_of(record, "printedAtMs"))
      .bind(23, integer_of(record, "aiCalibratedAtMs"))
      .run();

  if (!stock) return;
  const auto sku = sku_id.empty() ? std::nullopt : std::optional<std::string_view>(sku_id);
  stock->reconcile(stored.id, sku, quantity_number(quantity).value_or(0), warehouse::kModeDataCenter, now_ms,
                   std::nullopt);
}

FormalUpdater::FormalUpdater(storage::Connection& db, std::int64_t now_ms)
    : statements_(std::make_unique<Statements>(db, now_ms)) {}
FormalUpdater::~FormalUpdater() = default;

void FormalUpdater::apply(const storage::record::RecordSnapshot& edited,
                          std::optional<std::int64_t> expected_updated_at_ms) {
  auto stored = statements_->read_order(edited.id);
  if (expected_updated_at_ms && *expected_updated_at_ms != stored.updated_at_ms)
    throw CommandError("订单已更新，请刷新后重新编辑");
  statements_->merge(edited, std::move(stored));
}

void FormalUpdater::apply(const storage::record::RecordSnapshot& edited, StoredOrder stored) {
  statements_->merge(edited, std::move(stored));
}

void apply_formal_update(storage::Connection& db, const storage::record::RecordSnapshot& edited, bool check_lock,
                         std::int64_t expected_updated_at_ms, std::int64_t now_ms) {
  FormalUpdater(db, now_ms).apply(edited, check_lock ? std::optional(expected_updated_at_ms) : std::nullopt);
}

void update(storage::Connection& db, const storage::record::RecordSnapshot& edited, std::int64_t expected_updated_at_ms,
            const Clock& clock) {
  // Immediate: the lock is compared with the row as it stands once this connection may write.
  Transaction tx(db, Transaction::Immediate, "无法修改正式订单");
  apply_formal_update(db, edited, true, expected_updated_at_ms, clock::since_epoch_ms(clock));
  tx.commit("无法提交正式订单修改");
}

void update_many(storage::Connection& db, const std::vector<storage::record::RecordSnapshot>& edited,
                 const Clock& clock) {
  Transaction tx(db, Transaction::Immediate, "无法批量修改正式订单");
  FormalUpdater updater(db, clock::since_epoch_ms(clock));
  for (const auto& record : edited) updater.apply(record, std::nullopt);
  tx.commit("无法提交正式订单批量修改");
}

}  // namespace parcelory::data_center
