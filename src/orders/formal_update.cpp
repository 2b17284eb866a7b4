/*
 * Merges an edited order into its stored row and keeps the row's columns, update time and stock
 * binding in step with the merged JSON. A merge has three steps: `read_order` loads the row with
 * its columns as stored, `prepare` works out the new values and a bit mask of those that differ,
 * and `write` sends only those columns and then passes the binding on to the reconciler. The steps
 * share one `Statements` object, which keeps the queries and SKU snapshots for the updater's
 * lifetime. Stock figures wait for `finish`, so it has to run after the last write and before the
 * commit.
 */
#include "orders/formal_update.h"

#include "common/command_error.h"
#include "orders/formal_order.h"
#include "orders/save_batch.h"
#include "storage/sql.h"
#include "warehouse/stock.h"

#include <algorithm>
#include <array>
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
  // A discarded parse result is neither null nor an object, so text that isn't JSON ends here too,
  // as do arrays and plain values.
  if (!record.is_object()) throw CommandError(kDamagedOrder);
  return record;
}

// The key's value when it is a JSON integer within 64 bits, else nothing.
std::optional<std::int64_t> integer_of(const json::Json& record, std::string_view key) {
  const auto found = record.find(key);
  if (found == record.end() || !found->is_number_integer()) return std::nullopt;
  // An unsigned value such as 9223372036854775808 is one past the signed maximum and would turn
  // negative in the conversion below, so it counts as no value.
  if (found->is_number_unsigned() &&
      found->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return std::nullopt;
  return found->get<std::int64_t>();
}

// With a stored time of 1000, a clock at 900 gives 1001 and a clock at 5000 gives 5000. At the
// 64-bit maximum the addition would overflow, so the result stays at that maximum.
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

namespace {

// The columns the merge derives from the merged record, in the order of FormalUpdater's values;
// column i is bound as ?(i+3) (?1 is the id, ?2 the update time).
constexpr std::array<const char*, 21> kDerivedColumns = {
    "recipient",
    "phone",
    "province",
    "city",
    "district",
    "detail_address",
    "warehouse_sku_id",
    "quantity",
    "sender_id",
    "sender_customer",
    "record_json",
    "quality_status",
    "quality_issues_json",
    "warehouse_spec_snapshot",
    "customer_id",
    "customer_code",
    "customer_name",
    "courier_name",
    "tracking_number",
    "printed_at_ms",
    "ai_calibrated_at_ms",
};
// Positions in `kDerivedColumns`, to be changed together with it. In the read's result each sits
// one further right, because `updated_at_ms` comes first: the SKU is entry 6 here and result
// column 7.
enum DerivedColumn : std::size_t { kSkuColumn = 6, kRecordColumn = 10, kQualityColumn = 11, kSnapshotColumn = 13 };

// The row's rowid comes after the derived columns: the update finds the row by it without the id's
// index. When stock is bound, the order's binding (its SKU, quantity and rowid) comes last, read
// in the same pass.
std::string read_sql(bool with_binding) {
  std::string sql = "SELECT r.updated_at_ms";
  for (const auto* column : kDerivedColumns) sql.append(",r.").append(column);
  sql += ",r.rowid";
  if (!with_binding) return sql + " FROM data_center_records r WHERE r.id=?1";
  // The left join keeps an order that has no binding; its three binding columns are then NULL,
  // which `read_order` takes as "no binding".
  return sql +
         ",b.sku_id,b.quantity,b.rowid FROM data_center_records r "
         "LEFT JOIN warehouse_stock_bindings b ON b.record_id=r.id WHERE r.id=?1";
}
// With 21 derived columns after the update time, the rowid is result column 22 and the binding
// takes 23 to 25.
constexpr int kRowidColumn = static_cast<int>(kDerivedColumns.size()) + 1;
constexpr int kBindingColumn = kRowidColumn + 1;

// Only the columns named in the SET list have their indexes updated, so an order whose sender
// and customer stay the same does not touch those indexes.
std::string update_sql(std::uint32_t columns) {
  // The update time and the export mark are set whatever the mask holds, so an edit that changes
  // no derived column still moves the lock on.
  std::string sql = "UPDATE data_center_records SET updated_at_ms=?2";
  for (std::size_t i = 0; i < kDerivedColumns.size(); ++i) {
    // Bit i stands for entry i of `kDerivedColumns`. The parameters are numbered explicitly, so
    // columns left out don't shift the rest: a mask with bits 6 and 7 gives
    // `warehouse_sku_id=?9,quantity=?10`.
    if (columns & (1u << i)) sql.append(",").append(kDerivedColumns[i]).append("=?").append(std::to_string(i + 3));
  }
  // Here ?1 takes the rowid, not the text id that the read binds. An order that was never exported
  // keeps its mark as it is.
  return sql +
         ",modified_after_export=CASE WHEN exported_at_ms IS NOT NULL THEN 1 ELSE modified_after_export END "
         "WHERE rowid=?1";
}

// NULL comes back as a known value holding `monostate`, while a real or a blob comes back as
// nullopt. The difference matters in `prepare`: a NULL can match the merged value, but a nullopt
// is treated as changed and the column is written again.
std::optional<FormalColumnValue> stored_value(const SQLite::Column& column) {
  if (column.isNull()) return FormalColumnValue();
  if (column.isInteger()) return column.getInt64();
  if (column.isText()) return column.getString();
  return std::nullopt;
}

FormalColumnValue column_value(std::optional<std::int64_t> value) {
  return value ? FormalColumnValue(*value) : FormalColumnValue();
}

}  // namespace

struct FormalUpdater::Statements {
  Statements(storage::Connection& connection, std::int64_t now)
      : db(connection),
        now_ms(now),
        binds_stock(warehouse::deduction_mode(db) == warehouse::kModeDataCenter),
        read(db, read_sql(binds_stock), kMissingOrder) {
    if (binds_stock) stock.emplace(db, warehouse::BindingReconciler::StockFigures::Held);
  }

  StoredOrder read_order(const std::string& id, const char* missing) {
    read.fail_with(missing);  // a re-match reports a failed read in its own words
    read.reset();
    // No row for the id is reported with the caller's text, the same one a failed read uses.
    if (!read.bind(1, id).step()) throw CommandError(missing);
    const auto row = read.row();
    StoredOrder stored{id, row.text(1 + kRecordColumn), row.integer(0), row.text(1 + kSkuColumn),
                       row.text(1 + kSnapshotColumn)};
    stored.quality_status = row.text(1 + kQualityColumn);
    stored.rowid = row.integer(kRowidColumn);
    const auto& columns = read.statement();
    // `binds_stock` has to be tested first: without it the statement was built without the binding
    // columns, and there is nothing at these positions to read.
    if (binds_stock && !columns.getColumn(kBindingColumn).isNull())
      stored.binding = warehouse::BindingReconciler::StoredBinding{columns.getColumn(kBindingColumn).getString(),
                                                                   columns.getColumn(kBindingColumn + 1).getInt64(),
                                                                   columns.getColumn(kBindingColumn + 2).getInt64()};
    stored.derived_columns.reserve(kDerivedColumns.size());
    for (std::size_t i = 0; i < kDerivedColumns.size(); ++i)
      stored.derived_columns.push_back(stored_value(read.statement().getColumn(static_cast<int>(i + 1))));
    read.reset();  // a finished read holds no snapshot open past its transaction
    return stored;
  }

  // A SKU's snapshot and its text, made once per SKU.
  struct Snapshot {
    json::Json value;
    std::string text;
  };
  // The returned reference stays valid while more SKUs are added, because a std::map doesn't move
  // its entries. An entry is stored only once its text has been made, so a failure leaves nothing
  // half built in the cache.
  const Snapshot& snapshot_of(const std::string& sku_id) {
    auto found = snapshots.find(sku_id);
    if (found == snapshots.end()) {
      auto value = sku_snapshot(db, sku_id);
      std::string text;
      try {
        text = storage::record::compact(value);
      } catch (const std::exception&) {
        throw CommandError(kUnwritable);
      }
      found = snapshots.emplace(sku_id, Snapshot{std::move(value), std::move(text)}).first;
    }
    return found->second;
  }

  // One statement is kept per mask, so orders that change the same columns share it. The mask also
  // fixes which parameters exist, and `write` binds each of them again, so no value of the
  // previous order is carried over.
  Query& update_of(std::uint32_t columns) {
    auto found = updates.find(columns);
    if (found == updates.end()) found = updates.try_emplace(columns, db, update_sql(columns), "无法更新正式订单").first;
    found->second.reset();
    return found->second;
  }

  PreparedUpdate prepare(const storage::record::RecordSnapshot& edited, StoredOrder stored);
  void write(const PreparedUpdate& update);

  storage::Connection& db;
  std::int64_t now_ms;
  // Declared before `read`, and it must stay so: members are initialised in declaration order, and
  // the text of `read` depends on this flag.
  bool binds_stock;
  Query read;
  std::map<std::uint32_t, Query> updates;  // by the set of columns written
  std::map<std::string, Snapshot, std::less<>> snapshots;
  std::optional<warehouse::BindingReconciler> stock;  // only when stock is bound at saving
};

// Works on the merged record rather than on the edit, so that columns, snapshot and binding all
// derive from the JSON that will be stored. It takes `stored` by value and moves its parts out.
PreparedUpdate FormalUpdater::Statements::prepare(const storage::record::RecordSnapshot& edited, StoredOrder stored) {
  auto record = stored.parsed_record ? std::move(*stored.parsed_record) : stored_record(stored.record_json);
  json::Json changes;
  try {
    changes = storage::record::encode_record(edited);
  } catch (const std::exception&) {
    throw CommandError(kUnwritable);
  }
  for (const auto key : kEditableKeys) {
    const auto found = changes.find(key);
    // A key the encoded edit lacks is stored as null; the old value is not kept. Only keys outside
    // `kEditableKeys` survive from the stored record.
    record[std::string(key)] = found == changes.end() ? json::Json(nullptr) : std::move(*found);
  }

  const auto sku_id = formal_text_of(record, "warehouseSkuId");
  json::Json kept_snapshot;
  const Snapshot* chosen = nullptr;
  // The merged SKU is compared with the row's column, not with the SKU inside the stored JSON.
  if (sku_id == stored.warehouse_sku_id) {
    // The SKU stayed: so does the snapshot taken when it was chosen, whatever the warehouse says now.
    kept_snapshot = json::parse_or_discarded(stored.spec_snapshot);
    // A stored snapshot that can't be parsed becomes an empty object, so it doesn't block edits to
    // the rest of the order.
    if (kept_snapshot.is_discarded()) kept_snapshot = json::Json::object();
  } else {
    chosen = &snapshot_of(sku_id);
  }
  std::string snapshot_text;
  try {
    // A kept snapshot is serialised again, so a column whose text was not in this compact form
    // differs below and is rewritten.
    snapshot_text = chosen ? chosen->text : storage::record::compact(kept_snapshot);
  } catch (const std::exception&) {
    throw CommandError(kUnwritable);
  }
  // This has to come before the record is serialised, since the snapshot is stored twice: inside
  // `record_json` and in its own column.
  record["warehouseSpecSnapshot"] = chosen ? chosen->value : std::move(kept_snapshot);

  std::string record_text;
  try {
    record_text = storage::record::compact(record);
  } catch (const std::exception&) {
    throw CommandError(kUnwritable);
  }
  const auto quantity = formal_text_of(record, "quantity");
  // The order must match `kDerivedColumns` entry for entry, because `write` binds by position and
  // a swapped pair would go into the wrong columns unnoticed. Note that `sender_customer` is
  // filled from `senderName`.
  std::vector<FormalColumnValue> values = {
      formal_text_of(record, "recipientName"),
      formal_text_of(record, "phone"),
      formal_text_of(record, "province"),
      formal_text_of(record, "city"),
      formal_text_of(record, "district"),
      formal_text_of(record, "detailAddress"),
      sku_id,
      quantity,
      formal_text_of(record, "senderId"),
      formal_text_of(record, "senderName"),
      std::move(record_text),
      formal_text_of(record, "qualityStatus"),
      formal_quality_issues(record),
      std::move(snapshot_text),
      formal_text_of(record, "customerId"),
      formal_text_of(record, "customerCode"),
      formal_text_of(record, "customerName"),
      formal_text_of(record, "courierName"),
      formal_text_of(record, "trackingNumber"),
      column_value(integer_of(record, "printedAtMs")),
      column_value(integer_of(record, "aiCalibratedAtMs")),
  };
  // One bit per column, and 21 columns fit into the 32 bits. If only the phone (bit 1) and the
  // record (bit 10) differ, the mask is 2 + 1024 = 1026.
  std::uint32_t changed = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The size test covers a `StoredOrder` handed in without its columns: nothing is known then,
    // and all 21 bits are set.
    const bool known = i < stored.derived_columns.size() && stored.derived_columns[i];
    if (!known || *stored.derived_columns[i] != values[i]) changed |= 1u << i;
  }
  PreparedUpdate prepared;
  prepared.id = std::move(stored.id);
  prepared.rowid = stored.rowid;
  prepared.updated_at_ms = next_update_time(stored.updated_at_ms, now_ms);
  prepared.values = std::move(values);
  prepared.changed = changed;
  // An empty SKU text is passed on as "no SKU" and not as a SKU with an empty id.
  if (!sku_id.empty()) prepared.sku_id = sku_id;
  // Text that yields no number counts as 0 for the stock binding, while the quantity column keeps
  // the text itself.
  prepared.quantity = quantity_number(quantity).value_or(0);
  prepared.binding = std::move(stored.binding);
  return prepared;
}

void FormalUpdater::Statements::write(const PreparedUpdate& prepared) {
  const auto& values = prepared.values;
  auto& update = update_of(prepared.changed);
  // The row is found by rowid alone, so the update has to run while the rowid that was read still
  // belongs to this order.
  update.bind(1, prepared.rowid).bind(2, prepared.updated_at_ms);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!(prepared.changed & (1u << i))) continue;
    const int parameter = static_cast<int>(i + 3);
    if (const auto* text = std::get_if<std::string>(&values[i])) {
      // The statement only points at this text. That holds because `prepared` owns it and outlives
      // the `run` below.
      update.bind_no_copy(parameter, *text);
    } else if (const auto* number = std::get_if<std::int64_t>(&values[i])) {
      update.bind(parameter, *number);
    } else {
      update.bind(parameter, nullptr);
    }
  }
  update.run();

  if (!stock) return;
  // Stock is bound only where `read_order` read the binding with the order.
  stock->reconcile(prepared.id, prepared.sku_id, prepared.quantity, warehouse::kModeDataCenter, now_ms, std::nullopt,
                   prepared.binding);
}

FormalUpdater::FormalUpdater(storage::Connection& db, std::int64_t now_ms)
    : statements_(std::make_unique<Statements>(db, now_ms)) {}
FormalUpdater::~FormalUpdater() = default;

void FormalUpdater::apply(const storage::record::RecordSnapshot& edited,
                          std::optional<std::int64_t> expected_updated_at_ms) {
  auto stored = statements_->read_order(edited.id, kMissingOrder);
  // Compared before anything is merged, so a refused edit has written nothing.
  if (expected_updated_at_ms && *expected_updated_at_ms != stored.updated_at_ms)
    throw CommandError("订单已更新，请刷新后重新编辑");
  statements_->write(statements_->prepare(edited, std::move(stored)));
}

// The given order is neither read again nor compared, so it must still match the row.
void FormalUpdater::apply(const storage::record::RecordSnapshot& edited, StoredOrder stored) {
  statements_->write(statements_->prepare(edited, std::move(stored)));
}

PreparedUpdate FormalUpdater::prepare(const storage::record::RecordSnapshot& edited, StoredOrder stored) {
  return statements_->prepare(edited, std::move(stored));
}

void FormalUpdater::write(const PreparedUpdate& update) { statements_->write(update); }

StoredOrder FormalUpdater::read(const std::string& id, const char* missing) {
  return statements_->read_order(id, missing);
}

void FormalUpdater::finish() {
  // Without stock binding there is no reconciler, and the call does nothing.
  if (statements_->stock) statements_->stock->write_stock_figures();
}

void apply_formal_update(storage::Connection& db, const storage::record::RecordSnapshot& edited, bool check_lock,
                         std::int64_t expected_updated_at_ms, std::int64_t now_ms) {
  FormalUpdater updater(db, now_ms);
  updater.apply(edited, check_lock ? std::optional(expected_updated_at_ms) : std::nullopt);
  updater.finish();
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
  // Each order is read just before it is merged, so an id listed twice builds on its own first
  // edit. With a stored time of 1000 and a clock at 5000, the first edit stores 5000 and the
  // second 5001.
  for (const auto& record : edited) updater.apply(record, std::nullopt);
  updater.finish();
  tx.commit("无法提交正式订单批量修改");
}

}  // namespace parcelory::data_center
