/*
 * Moves SKU stock when orders bind or release it or a user adjusts it, and books each non-zero
 * change in the ledger. Stock changes meet in `Statements::apply_delta`, which tests the bounds,
 * changes the figure and then records the movement. `reconcile` works out the binding an order
 * should have, compares it with the stored one and calls `apply_delta` to give back and to take.
 * With held figures the tests run in memory, and `write_stock_figures` must follow before the
 * commit. The export check replays the same comparison without writing, and the settings functions
 * store the mode that decides whether it runs.
 */
#include "warehouse/stock.h"

#include "common/command_error.h"
#include "common/ids.h"
#include "common/text.h"
#include "storage/sql.h"
#include "warehouse/sku_store.h"

#include <limits>
#include <map>

namespace parcelory::warehouse {
namespace {

using storage::Transaction;
using storage::sql::Query;

// Wide enough for any sum of 64-bit quantities.
__extension__ using Int128 = __int128;
// Unsigned counterpart for `to_text`, which prints digits only and takes no sign.
__extension__ using UInt128 = unsigned __int128;

[[noreturn]] void fail(const std::string& message) { throw CommandError(message); }

// |value| without the overflow of negating the smallest 64-bit integer.
std::uint64_t magnitude(std::int64_t value) {
  // The subtraction is done in unsigned arithmetic, where wrapping is defined: -5 gives 5, and the
  // smallest value gives 9223372036854775808, which no signed 64-bit integer can hold.
  return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

// `std::to_string` has no overload for 128-bit integers, so the digits are taken from the right
// and put in front: 305 yields 5, then 0, then 3. The loop tests at its end so that 0 gives "0"
// and not an empty text.
std::string to_text(UInt128 value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  return digits;
}

// What an order holds or should hold. A quantity from `wanted_binding` is at least 1; one read
// from the table is taken as stored, so callers test it before giving it back.
struct Binding {
  std::string sku_id;
  std::int64_t quantity = 0;
};

using StoredBinding = BindingReconciler::StoredBinding;

// The binding an order should have: its trimmed SKU with its quantity, when the SKU exists and
// the quantity is at least 1. `exists` answers for a trimmed SKU id.
template <class Exists>
std::optional<Binding> wanted_binding(std::optional<std::string_view> sku_id, std::int64_t quantity, Exists&& exists) {
  // The cheap tests come first, so an order without an SKU or with a quantity of 0 costs no
  // lookup.
  if (!sku_id || quantity < 1) return std::nullopt;
  auto trimmed = text::trim(*sku_id);
  if (trimmed.empty() || !exists(trimmed)) return std::nullopt;
  // The trimmed id is returned, not the one passed in, because it is compared with the stored
  // binding and used as the key for the stock change.
  return Binding{std::move(trimmed), quantity};
}

// An order as stored, before `wanted_binding` judges it. A NULL SKU arrives as an empty id, and a
// NULL quantity is read as 0; both lead to no binding.
struct Order {
  std::string sku_id;
  std::int64_t quantity = 0;
};

// The reads of the export check, each statement prepared once for all the orders.
class ExportCheckReads {
 public:
  explicit ExportCheckReads(storage::Connection& db)
      : order_(db,
               "SELECT COALESCE(warehouse_sku_id,''),CAST(quantity AS INTEGER) FROM data_center_records WHERE id=?1",
               "无法读取正式订单"),
        exists_(db, "SELECT 1 FROM warehouse_skus WHERE id=?1", "无法确认仓库规格"),
        binding_(db, "SELECT sku_id,quantity FROM warehouse_stock_bindings WHERE record_id=?1", "无法读取库存占用") {}

  // Nothing when the order has no row, which the export check skips. The values are copied out
  // here because the next call runs the same statement again.
  std::optional<Order> order(const std::string& record_id) {
    if (!run(order_, record_id)) return std::nullopt;
    return Order{order_.statement().getColumn(0).getString(), order_.statement().getColumn(1).getInt64()};
  }

  bool sku_exists(const std::string& sku_id) { return run(exists_, sku_id); }

  std::optional<Binding> binding(const std::string& record_id) {
    if (!run(binding_, record_id)) return std::nullopt;
    return Binding{binding_.statement().getColumn(0).getString(), binding_.statement().getColumn(1).getInt64()};
  }

 private:
  // Runs the query for one key; true when it found a row.
  static bool run(Query& query, const std::string& key) {
    // SQLite refuses new bindings on a statement that is still stepping, so the previous run is
    // ended before the next key is bound.
    query.reset();
    return query.bind(1, key).step();
  }

  Query order_;
  Query exists_;
  Query binding_;
};

}  // namespace

std::optional<std::string> read_mode(storage::Connection& db) {
  Query query(db, "SELECT stock_deduction_mode FROM warehouse_settings WHERE singleton_id=1", "无法读取仓库设置");
  if (!query.step()) return std::nullopt;
  return query.statement().getColumn(0).getString();
}

// Unlike `read_mode`, hides a failed read. The stored text is not compared with the known modes,
// so an unknown one is returned as it stands.
std::string deduction_mode(storage::Connection& db) {
  try {
    return read_mode(db).value_or(std::string(kModeManual));
  } catch (const std::exception&) {
    return std::string(kModeManual);
  }
}

json::Json to_json(const WarehouseSettings& settings) {
  return {{"stockDeductionMode", settings.stock_deduction_mode}};
}

// The statements of one stock change and of one binding, prepared once per connection: a batch
// save binds thousands of orders, and preparing them again for each order would cost most of its
// time.
struct BindingReconciler::Statements {
  // Prepares nothing yet: a short-lived object made for one change pays only for the statements
  // that change uses. The connection is kept by reference and must outlive this object.
  explicit Statements(storage::Connection& connection, bool hold = false) : db(connection), hold_figures(hold) {}

  void apply_delta(std::string_view sku_id, std::int64_t delta, std::string_view reason,
                   std::optional<std::string_view> record_id, std::optional<std::string_view> export_event_id,
                   std::int64_t at_ms);
  bool sku_exists(std::string_view sku_id) {
    // Asks the database on each call; `known_sku` is the variant that remembers the answer.
    return prepared(exists, "SELECT 1 FROM warehouse_skus WHERE id=?1", "无法确认仓库规格").bind(1, sku_id).step();
  }
  // sku_exists, asked once per SKU: a reconciler's orders share a few SKUs, and none is added or
  // removed while it runs.
  bool known_sku(std::string_view sku_id) {
    auto found = known_skus.find(sku_id);
    // A missing SKU is remembered too, as false, so many orders naming the same unknown id cause
    // one query.
    if (found == known_skus.end()) found = known_skus.emplace(std::string(sku_id), sku_exists(sku_id)).first;
    return found->second;
  }
  // Also fetches the rowid, which lets `reconcile` update the row directly.
  std::optional<StoredBinding> read_binding(std::string_view record_id) {
    auto& query = prepared(binding, "SELECT sku_id,quantity,rowid FROM warehouse_stock_bindings WHERE record_id=?1",
                           "无法读取库存占用");
    if (!query.bind(1, record_id).step()) return std::nullopt;
    const auto& row = query.statement();
    return StoredBinding{row.getColumn(0).getString(), row.getColumn(1).getInt64(), row.getColumn(2).getInt64()};
  }
  // The statement, prepared on first use and made ready to run again after that.
  Query& prepared(std::optional<Query>& slot, const char* sql, const char* failure) {
    // Once the slot is filled, `sql` and `failure` are ignored, so a slot must belong to one
    // statement text. That is why inserting and rebinding a binding have separate slots.
    if (slot) {
      slot->reset();
    } else {
      slot.emplace(db, sql, failure);
    }
    return *slot;
  }

  // A SKU's stock figure as this run has changed it, for StockFigures::Held.
  struct Figure {
    // Kept only for the text of a refusal, which then needs no further query.
    std::string spec_name;
    std::int64_t stock = 0;
    // The time of the latest change, which becomes the SKU's updated time when the figure is
    // written.
    std::int64_t changed_at_ms = 0;
    // Set by `apply_delta` and cleared by `write_stock_figures`; a figure that was merely read is
    // not written back.
    bool changed = false;
  };
  // The SKU's figure, read on first use; nothing when the SKU is missing or its stored figure is
  // not an integer (such a figure is changed by the statement itself, as without holding).
  Figure* held_figure(const std::string& sku_id);
  void record_movement(const std::string& sku_id, std::int64_t delta, std::string_view reason,
                       std::optional<std::string_view> record_id, std::optional<std::string_view> export_event_id,
                       std::int64_t at_ms);
  [[noreturn]] void refuse(std::int64_t delta, const std::string& spec_name, std::int64_t stock);

  storage::Connection& db;
  bool hold_figures = false;
  // An entry without a figure means the SKU was looked up and cannot be held, so it is not looked
  // up again. Map nodes do not move on insertion, so the pointer from `held_figure` stays valid
  // while other SKUs are added.
  std::map<std::string, std::optional<Figure>, std::less<>> figures;
  std::optional<Query> figure;
  std::optional<Query> write_figure;
  std::optional<Query> update;
  std::optional<Query> ledger;
  std::optional<Query> exists;
  std::optional<Query> binding;
  std::optional<Query> insert_binding;
  std::optional<Query> rebind;
  std::map<std::string, bool, std::less<>> known_skus;
};

BindingReconciler::Statements::Figure* BindingReconciler::Statements::held_figure(const std::string& sku_id) {
  auto found = figures.find(sku_id);
  if (found == figures.end()) {
    auto& query = prepared(figure,
                           "SELECT spec_name,stock_quantity FROM warehouse_skus "
                           "WHERE id=?1 AND typeof(stock_quantity)='integer'",
                           "无法更新库存");
    // Stays empty when no row matches and is stored like that; `apply_delta` then takes the path
    // through the UPDATE.
    std::optional<Figure> read;
    if (query.bind(1, sku_id).step()) {
      const auto& row = query.statement();
      read = Figure{row.getColumn(0).getString(), row.getColumn(1).getInt64()};
    }
    found = figures.emplace(sku_id, std::move(read)).first;
  }
  return found->second ? &*found->second : nullptr;
}

void BindingReconciler::Statements::record_movement(const std::string& sku_id, std::int64_t delta,
                                                    std::string_view reason, std::optional<std::string_view> record_id,
                                                    std::optional<std::string_view> export_event_id,
                                                    std::int64_t at_ms) {
  // Called only after the change has passed its bounds, so a refused change leaves no ledger row.
  // In the held mode the row is written before the figure itself reaches the SKU table.
  prepared(ledger,
           "INSERT INTO warehouse_stock_movements(id,sku_id,delta,reason,record_id,"
           "export_event_id,created_at_ms) VALUES(?1,?2,?3,?4,?5,?6,?7)",
           "无法记录库存流水")
      .bind(1, ids::new_uuid_v4())
      .bind(2, sku_id)
      .bind(3, delta)
      .bind(4, reason)
      .bind(5, record_id)
      .bind(6, export_event_id)
      .bind(7, at_ms)
      .run();
}

void BindingReconciler::Statements::refuse(std::int64_t delta, const std::string& spec_name, std::int64_t stock) {
  const auto current = std::to_string(stock);
  const auto amount = std::to_string(magnitude(delta));
  // The sign of the delta tells which bound was hit, since an increase can only fail at the top
  // and a decrease only at 0. The amount is shown without its sign.
  if (delta > 0) fail(spec_name + "库存超出上限：当前 " + current + "，增加 " + amount);
  fail(spec_name + "库存不足：当前 " + current + "，需要 " + amount);
}

void BindingReconciler::Statements::apply_delta(std::string_view sku_id, std::int64_t delta, std::string_view reason,
                                                std::optional<std::string_view> record_id,
                                                std::optional<std::string_view> export_event_id, std::int64_t at_ms) {
  // A zero change would otherwise touch the SKU's updated time and leave an empty ledger row.
  if (delta == 0) return;
  const std::string sku(sku_id);
  if (hold_figures) {
    if (auto* held = held_figure(sku)) {
      // The same bounds as the statement below, on the figure as this run left it.
      const bool fits = delta > 0 ? held->stock <= std::numeric_limits<std::int64_t>::max() - delta
                                  : held->stock + delta >= 0;
      // Tested before anything is altered, so a refusal leaves both the held figure and the ledger
      // alone.
      if (!fits) refuse(delta, held->spec_name, held->stock);
      // Later changes in this run are tested against this figure and not the table. With 10 in
      // stock, taking 4 leaves 6, and a following 7 is refused although the table still says 10.
      held->stock += delta;
      held->changed_at_ms = at_ms;
      held->changed = true;
      record_movement(sku, delta, reason, record_id, export_event_id, at_ms);
      return;
    }
  }
  // The bound on an increase keeps the sum an integer: past the 64-bit range SQLite would store a
  // floating-point stock.
  auto& change = prepared(update,
                          "UPDATE warehouse_skus SET stock_quantity=stock_quantity+?2,updated_at_ms=?3 "
                          "WHERE id=?1 AND CASE WHEN ?2>0 THEN stock_quantity<=9223372036854775807-?2 "
                          "ELSE stock_quantity+?2>=0 END",
                          "无法更新库存");
  // One changed row means the SKU exists and the bound held. Otherwise either may be the reason,
  // and the query below finds out which.
  if (change.bind(1, sku).bind(2, delta).bind(3, at_ms).run() == 1) {
    record_movement(sku, delta, reason, record_id, export_event_id, at_ms);
    return;
  }
  struct Level {
    std::string spec_name;
    std::int64_t stock;
  };
  // Read only to word the refusal. A failed read leaves it empty and ends in the same message as a
  // missing SKU.
  std::optional<Level> level;
  try {
    SQLite::Statement query(db, "SELECT spec_name,stock_quantity FROM warehouse_skus WHERE id=?1");
    query.bind(1, sku);
    if (query.executeStep()) level = Level{query.getColumn(0).getString(), query.getColumn(1).getInt64()};
  } catch (const SQLite::Exception&) {
  }
  if (!level) fail("仓库规格不存在");
  refuse(delta, level->spec_name, level->stock);
}

void BindingReconciler::write_stock_figures() {
  auto& st = *statements_;
  for (auto& [sku_id, held] : st.figures) {
    // Skips SKUs that could not be held, whose changes went straight to the table, and those
    // unchanged since the last call.
    if (!held || !held->changed) continue;
    // Writes the final figure, not a difference, so it would overwrite a change made to the row by
    // anyone else since the figure was read.
    st.prepared(st.write_figure, "UPDATE warehouse_skus SET stock_quantity=?2,updated_at_ms=?3 WHERE id=?1",
                "无法更新库存")
        .bind(1, sku_id)
        .bind(2, held->stock)
        .bind(3, held->changed_at_ms)
        .run();
    // The figure itself stays in memory, so the reconciler can go on and a later call writes only
    // what changed after this one.
    held->changed = false;
  }
}

BindingReconciler::BindingReconciler(storage::Connection& db, StockFigures figures)
    : statements_(std::make_unique<Statements>(db, figures == StockFigures::Held)) {}
// Defined here, where `Statements` is complete; the `unique_ptr` in the header could not destroy a
// type that is only declared there.
BindingReconciler::~BindingReconciler() = default;

void BindingReconciler::reconcile(std::string_view record_id, std::optional<std::string_view> sku_id,
                                  std::int64_t quantity, std::string_view stage, std::int64_t at_ms,
                                  std::optional<std::string_view> export_event_id) {
  // Reads the stored binding itself, for callers that have not done so.
  reconcile(record_id, sku_id, quantity, stage, at_ms, export_event_id, statements_->read_binding(record_id));
}

void BindingReconciler::reconcile(std::string_view record_id, std::optional<std::string_view> sku_id,
                                  std::int64_t quantity, std::string_view stage, std::int64_t at_ms,
                                  std::optional<std::string_view> export_event_id,
                                  const std::optional<StoredBinding>& current) {
  auto& st = *statements_;
  // Both sides are now in the same form: what the order holds and what it should hold. If it holds
  // 3 of an SKU with 2 left and now needs 5, the release brings the stock to 5 and the allocation
  // to 0; taking first would be refused.
  const auto wanted = wanted_binding(sku_id, quantity, [&](const std::string& id) { return st.known_sku(id); });
  if (!current && !wanted) return;
  if (current && wanted && current->sku_id == wanted->sku_id && current->quantity == wanted->quantity) return;

  // Give back before taking, so moving an order between SKUs or changing its quantity tests the
  // stock that is really free.
  if (current && current->quantity >= 1 && st.known_sku(current->sku_id))
    st.apply_delta(current->sku_id, current->quantity, "reconcile_release", record_id, export_event_id, at_ms);
  // The order no longer names an existing SKU or a positive quantity, so after the release only
  // its row has to go.
  if (!wanted) {
    Query(st.db, "DELETE FROM warehouse_stock_bindings WHERE record_id=?1", "无法清理库存占用")
        .bind(1, record_id)
        .run();
    return;
  }
  // The quantity is at least 1, so negating it cannot overflow. A refusal here comes after the
  // release: the caller's rollback undoes the database rows, but not figures held in memory, so a
  // reconciler that holds figures must not be used further after it.
  st.apply_delta(wanted->sku_id, -wanted->quantity, "reconcile_allocate", record_id, export_event_id, at_ms);
  // The binding's row was just read in this transaction: it is changed where it stands, without
  // looking the order up in the key's index again.
  auto& write = current ? st.prepared(st.rebind,
                                      "UPDATE warehouse_stock_bindings SET sku_id=?2,quantity=?3,stage=?4,"
                                      "updated_at_ms=?5 WHERE rowid=?1",
                                      "无法保存库存占用")
                        : st.prepared(st.insert_binding,
                                      "INSERT INTO warehouse_stock_bindings(record_id,sku_id,quantity,stage,"
                                      "updated_at_ms) VALUES(?1,?2,?3,?4,?5)",
                                      "无法保存库存占用");
  // Only the first parameter differs between the two statements: the rowid for the update, the
  // order's id for the insert. The other four have the same numbers in both and are bound together
  // below.
  if (current) {
    write.bind(1, current->rowid);
  } else {
    write.bind(1, record_id);
  }
  write.bind(2, wanted->sku_id).bind(3, wanted->quantity).bind(4, stage).bind(5, at_ms).run();
}

void apply_stock_delta(storage::Connection& db, std::string_view sku_id, std::int64_t delta, std::string_view reason,
                       std::optional<std::string_view> record_id, std::optional<std::string_view> export_event_id,
                       std::int64_t at_ms) {
  if (delta == 0) return;
  // A temporary set of statements without held figures, so the stock is in the table when this
  // returns.
  BindingReconciler::Statements(db).apply_delta(sku_id, delta, reason, record_id, export_event_id, at_ms);
}

void reconcile_binding(storage::Connection& db, std::string_view record_id, std::optional<std::string_view> sku_id,
                       std::int64_t quantity, std::string_view stage, std::int64_t at_ms,
                       std::optional<std::string_view> export_event_id) {
  // The default mode writes stock at once, so no `write_stock_figures` is needed.
  BindingReconciler(db).reconcile(record_id, sku_id, quantity, stage, at_ms, export_event_id);
}

void release_deleted_order(storage::Connection& db, std::string_view record_id, bool give_back, std::int64_t at_ms) {
  // Copied out of the query, whose scope ends before the stock and the binding are written.
  std::optional<Binding> held;
  {
    Query read(db, "SELECT sku_id,quantity FROM warehouse_stock_bindings WHERE record_id=?1", "读取库存占用失败");
    if (read.bind(1, record_id).step()) {
      const auto row = read.row();
      held = Binding{row.text(0), row.integer(1)};
    }
  }
  if (!held) return;
  if (give_back && held->quantity > 0) {
    BindingReconciler::Statements st(db);
    // When the SKU is gone there is nowhere to return the stock. Testing first lets the order
    // still be deleted, where `apply_delta` would fail on the missing SKU.
    if (st.sku_exists(held->sku_id))
      st.apply_delta(held->sku_id, held->quantity, "delete_release", record_id, std::nullopt, at_ms);
  }
  // Runs whether or not stock was given back; `give_back` decides only about the stock.
  Query(db, "DELETE FROM warehouse_stock_bindings WHERE record_id=?1", "清理库存占用失败").bind(1, record_id).run();
}

void adjust_stock(const storage::HistoryRepository& repository, std::string_view sku_id, std::int64_t delta,
                  std::int64_t at_ms) {
  // Refused here because `apply_stock_delta` would accept 0 silently and the user would see a
  // success that changed nothing.
  if (delta == 0) fail("库存增减数量不能为 0");
  auto db = repository.connection();
  Transaction tx(db, Transaction::Immediate, "无法开始库存事务");
  apply_stock_delta(db, sku_id, delta, "manual", std::nullopt, std::nullopt, at_ms);
  tx.commit("无法提交库存事务");
}

void batch_adjust_stock(const storage::HistoryRepository& repository, const std::vector<std::string>& sku_ids,
                        std::string_view mode, std::int64_t amount, std::int64_t at_ms) {
  // `amount` is a size and never negative; the direction comes from `mode`. This is also what
  // makes the negation below free of overflow.
  if (sku_ids.empty() || (mode != "increase" && mode != "decrease" && mode != "set") || amount < 0)
    fail("批量库存参数无效");
  if (mode != "set" && amount == 0) fail("增加或减少的数量必须是大于 0 的整数；设置为 0 请改用「设置为」。");
  auto db = repository.connection();
  Transaction tx(db, Transaction::Immediate, "无法开始批量库存事务");
  // An id listed twice is handled twice: an increase or decrease applies again, while a second
  // "set" finds the target already reached and has a delta of 0.
  for (const auto& sku_id : sku_ids) {
    Query query(db, "SELECT stock_quantity FROM warehouse_skus WHERE id=?1", "仓库规格不存在");
    if (!query.bind(1, sku_id).step()) fail("仓库规格不存在");
    const auto current = query.statement().getColumn(0).getInt64();
    // The change itself, not target minus current: an increase past the largest stock is
    // refused by apply_stock_delta instead of overflowing here.
    std::int64_t delta = amount;
    if (mode == "decrease") delta = -amount;
    // "set" becomes a difference so that it passes the same test and ledger as other changes: from
    // 4 to 10 books +6, and from 10 to 10 books nothing.
    if (mode == "set" && __builtin_sub_overflow(amount, current, &delta)) fail("无法更新库存");
    apply_stock_delta(db, sku_id, delta, "batch", std::nullopt, std::nullopt, at_ms);
  }
  tx.commit("无法提交批量库存事务");
}

void check_export_stock(const storage::HistoryRepository& repository, const std::vector<std::string>& record_ids) {
  auto db = repository.connection();
  if (record_ids.empty()) return;
  // An unreadable mode must not pass as "manual": the export would then bind without a check.
  if (read_mode(db).value_or(std::string(kModeManual)) != kModeExport) return;

  // One snapshot for all the orders; nothing is written.
  const Transaction snapshot(db, Transaction::Deferred, "无法读取正式订单");
  ExportCheckReads reads(db);
  // Net change per SKU, in id order.
  std::map<std::string, Int128> changes;
  // Collects what `reconcile` would give back and take for each order. If one order goes from 3 to
  // 5 of an SKU and another newly needs 1, the net change is +3 - 5 - 1 = -3.
  for (const auto& record_id : record_ids) {
    const auto order = reads.order(record_id);
    if (!order) continue;
    const auto wanted =
        wanted_binding(order->sku_id, order->quantity, [&](const std::string& id) { return reads.sku_exists(id); });
    const auto current = reads.binding(record_id);
    // An unchanged binding moves no stock, just as in `reconcile`.
    if (current && wanted && current->sku_id == wanted->sku_id && current->quantity == wanted->quantity) continue;
    if (current && reads.sku_exists(current->sku_id)) changes[current->sku_id] += current->quantity;
    if (wanted) changes[wanted->sku_id] -= wanted->quantity;
  }

  for (const auto& [sku_id, change] : changes) {
    // Only a net decrease can run short; an SKU that gains or breaks even needs no query.
    if (change >= 0) continue;
    struct Level {
      std::string name;
      std::int64_t stock;
    };
    // The message falls back to the SKU code when the specification has no name.
    Query query(db, "SELECT COALESCE(NULLIF(spec_name,''),sku_code),stock_quantity FROM warehouse_skus WHERE id=?1",
                "仓库规格不存在");
    if (!query.bind(1, sku_id).step()) fail("仓库规格不存在");
    const Level level{query.statement().getColumn(0).getString(), query.statement().getColumn(1).getInt64()};
    // The sum is computed in 128 bits and cannot overflow. With 2 in stock and a net change of -3
    // it is -1, and the message reports 3 as still needed.
    if (level.stock + change < 0)
      fail(level.name + "库存不足：当前 " + std::to_string(level.stock) + "，本次还需 " +
           to_text(static_cast<UInt128>(-change)) + "。请先在仓库补货，或改用其他库存扣减方式。");
  }
}

WarehouseSettings get_settings(const storage::HistoryRepository& repository) {
  auto db = repository.connection();
  auto mode = read_mode(db);
  // A missing row is an error here, whereas `deduction_mode` and the export check take it as
  // "manual".
  if (!mode) fail("无法读取仓库设置");
  return {std::move(*mode)};
}

void set_settings(const storage::HistoryRepository& repository, const WarehouseSettings& settings,
                  std::int64_t now_ms) {
  const auto& mode = settings.stock_deduction_mode;
  // Checked before a connection is opened. The decoder accepts any text, so this is where an
  // unknown mode is stopped.
  if (mode != kModeManual && mode != kModeDataCenter && mode != kModeExport) fail("库存扣减时机无效");
  auto db = repository.connection();
  // An upsert, so a settings row that went missing is written again instead of nothing at all.
  Query upsert(db,
               "INSERT INTO warehouse_settings(singleton_id,stock_deduction_mode,updated_at_ms) "
               "VALUES(1,?1,?2) ON CONFLICT(singleton_id) DO UPDATE SET "
               "stock_deduction_mode=excluded.stock_deduction_mode,updated_at_ms=excluded.updated_at_ms",
               "无法保存仓库设置");
  // A negative time is stored as 0.
  upsert.bind(1, mode).bind(2, std::max<std::int64_t>(now_ms, 0)).run();
}

}  // namespace parcelory::warehouse

namespace parcelory::json {

// Checks only the shape: an object with the key present and a text under it. Whether the text is a
// known mode is left to `set_settings`.
warehouse::WarehouseSettings Decoder<warehouse::WarehouseSettings>::decode(const Json& value) {
  if (!value.is_object()) throw_invalid_type(value, "struct WarehouseSettings");
  const auto it = value.find("stockDeductionMode");
  if (it == value.end()) throw DecodeError("missing field `stockDeductionMode`");
  return {json::decode<std::string>(*it)};
}

}  // namespace parcelory::json
