#pragma once

// Stock: the one figure stock_quantity of each SKU, the ledger warehouse_stock_movements that
// records every change of it, the bindings warehouse_stock_bindings of stock held by formal
// orders, and the deduction mode that says which event binds stock.
//
// `apply_stock_delta` is the only way stock changes after an SKU exists: one conditional UPDATE
// that can take the figure neither below 0 nor past the 64-bit range, then exactly one ledger
// row. Because the test and the change are one statement, two connections racing for the last
// units can never oversell. `reconcile_binding` keeps one order's binding in line with the SKU
// and quantity the order has now: it gives back what the order held, then takes what it needs.
//
//   reason              written by                                   sign
//   manual_edit         saving an SKU whose stock changed            either
//   manual              warehouse_adjust_stock                       either
//   batch               warehouse_batch_adjust_stock                 either
//   reconcile_release   reconcile_binding, giving back               +
//   reconcile_allocate  reconcile_binding, taking                    -
//   delete_release      deleting a formal order (the order center)   +
//
// The connection-level operations assume the caller holds a write transaction and never begin
// or end one, so a release, an allocation and the binding row become visible together, and an
// error rolls all of them back with the caller's work.

#include "common/json.h"
#include "storage/db.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parcelory::warehouse {

inline constexpr std::string_view kModeManual = "manual";
inline constexpr std::string_view kModeDataCenter = "data_center";
inline constexpr std::string_view kModeExport = "export";

struct WarehouseSettings {
  std::string stock_deduction_mode;

  bool operator==(const WarehouseSettings&) const = default;
};

json::Json to_json(const WarehouseSettings& settings);

// Changes the SKU's stock by `delta` and writes one ledger row; a delta of 0 does nothing.
// Refuses a change below 0 ("{spec}库存不足：当前 {stock}，需要 {|delta|}") and one past the
// largest stock, and "仓库规格不存在" for a missing SKU.
void apply_stock_delta(storage::Connection& db, std::string_view sku_id, std::int64_t delta, std::string_view reason,
                       std::optional<std::string_view> record_id, std::optional<std::string_view> export_event_id,
                       std::int64_t at_ms);

// Makes the binding of order `record_id` hold `quantity` of the trimmed `sku_id` when that SKU
// exists and the quantity is at least 1, and nothing otherwise. An unchanged binding is left as
// it is (stage and time included).
void reconcile_binding(storage::Connection& db, std::string_view record_id, std::optional<std::string_view> sku_id,
                       std::int64_t quantity, std::string_view stage, std::int64_t at_ms,
                       std::optional<std::string_view> export_event_id);

// reconcile_binding for many orders on one connection, with its statements prepared once. Whether
// a SKU exists is read once per SKU, so no SKU may be added or removed while it lives.
//
// With `StockFigures::Held`, each SKU's stock figure is read once and kept in memory: every change
// is checked against it and gets its ledger row at once, as with `Written`, but the figures reach
// warehouse_skus only at `write_stock_figures` (a single write for each SKU), which the caller
// must call before it commits. Nothing else may read or change those figures in between.
class BindingReconciler {
 public:
  enum class StockFigures { Written, Held };
  explicit BindingReconciler(storage::Connection& db, StockFigures figures = StockFigures::Written);
  ~BindingReconciler();
  BindingReconciler(const BindingReconciler&) = delete;
  BindingReconciler& operator=(const BindingReconciler&) = delete;

  void reconcile(std::string_view record_id, std::optional<std::string_view> sku_id, std::int64_t quantity,
                 std::string_view stage, std::int64_t at_ms, std::optional<std::string_view> export_event_id);

  // A binding as stored, with the row that holds it.
  struct StoredBinding {
    std::string sku_id;
    std::int64_t quantity = 0;
    std::int64_t rowid = 0;
  };
  // The same, for a caller that has read the order's binding (`current`, nothing when it has none)
  // in this transaction after the last change of it.
  void reconcile(std::string_view record_id, std::optional<std::string_view> sku_id, std::int64_t quantity,
                 std::string_view stage, std::int64_t at_ms, std::optional<std::string_view> export_event_id,
                 const std::optional<StoredBinding>& current);

  // Writes the stock figures held since the last call ("无法更新库存" when it cannot).
  void write_stock_figures();

  struct Statements;

 private:
  std::unique_ptr<Statements> statements_;
};

// Drops the binding of a formal order that is being deleted, inside the caller's transaction. With
// `give_back`, what it held returns to its SKU ("delete_release") when the SKU still exists.
// "读取库存占用失败" or "清理库存占用失败" when the binding cannot be read or dropped.
void release_deleted_order(storage::Connection& db, std::string_view record_id, bool give_back, std::int64_t at_ms);

// A manual change of one SKU's stock ("manual"), in a transaction of its own.
void adjust_stock(const storage::HistoryRepository& repository, std::string_view sku_id, std::int64_t delta,
                  std::int64_t at_ms);

// "increase", "decrease" or "set" for each listed SKU in order ("batch"), all or nothing.
void batch_adjust_stock(const storage::HistoryRepository& repository, const std::vector<std::string>& sku_ids,
                        std::string_view mode, std::int64_t amount, std::int64_t at_ms);

// Whether an export of these formal orders could bind all of them in the mode "export"; writes
// nothing. Succeeds without reading orders in any other mode.
void check_export_stock(const storage::HistoryRepository& repository, const std::vector<std::string>& record_ids);

// The stored deduction mode as it is written, on the caller's connection; nothing without a row.
// "无法读取仓库设置" when it cannot be read.
std::optional<std::string> read_mode(storage::Connection& db);

// The mode that decides when stock is bound, on the caller's connection: the stored mode, or
// "manual" when there is no row or it cannot be read. Never fails.
std::string deduction_mode(storage::Connection& db);

WarehouseSettings get_settings(const storage::HistoryRepository& repository);

// Stores a valid mode ("库存扣减时机无效" otherwise) at `now_ms`.
void set_settings(const storage::HistoryRepository& repository, const WarehouseSettings& settings, std::int64_t now_ms);

}  // namespace parcelory::warehouse

namespace parcelory::json {

// Requires `stockDeductionMode` as a text and ignores other keys.
template <>
struct Decoder<warehouse::WarehouseSettings> {
  static warehouse::WarehouseSettings decode(const Json& value);
};

}  // namespace parcelory::json
