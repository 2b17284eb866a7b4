#pragma once

// Editing formal orders. Every change of a stored order's content goes through one merge: the
// edited record's editable keys are copied into the stored record (every other key keeps what was
// saved), the indexed columns are derived again from the merged record, an order edited after an
// export is marked, and in the deduction mode "data_center" the order's stock binding follows its
// SKU and quantity. A single edit names the update time it was based on (an optimistic lock); a
// bulk edit has no lock and is all or nothing.
//
// The update time grows by at least 1 with every stored edit, max(stored + 1, now), so a lock read
// before a later edit never matches again, even within one millisecond or with a clock that went back.

#include "common/clock.h"
#include "common/json.h"
#include "storage/db.h"
#include "storage/record.h"
#include "warehouse/stock.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace parcelory::data_center {

// The keys an edit copies into the stored record, in this order. Beside the order's content, the
// manual review mark, the AI calibration and the township fields are kept, so that what the order
// page marks survives a reload.
// clang-format off
inline constexpr std::array<std::string_view, 41> kEditableKeys = {
    "recipientName", "phone", "province", "city", "district", "provinceCode", "cityCode", "districtCode",
    "regionStatus", "regionCandidates", "inferredFields", "detailAddress", "warehouseSkuId", "specName", "quantity",
    "remark", "customerId", "customerCode", "customerName", "senderId", "senderName", "senderCustomerAlias",
    "senderPhone", "courierName", "trackingNumber", "printedAtMs", "senderProvince", "senderCity", "senderDistrict",
    "senderDetailAddress", "senderAddress", "confidence", "qualityIgnored", "qualityStatus", "qualityIssues",
    // kept beyond the order's content: the review mark, the AI calibration, the township fields
    "reviewSignature", "aiCalibration", "aiCalibratedAtMs", "township", "townshipCode", "senderTownship",
};
// clang-format on

// The key's value when it is a JSON string, else "" (numbers included).
std::string formal_text_of(const json::Json& record, std::string_view key);

// The record's `qualityIssues` as compact JSON when it is an array, else "[]".
std::string formal_quality_issues(const json::Json& record);

// A column value as the merge binds it: NULL, an integer or a text.
using FormalColumnValue = std::variant<std::monostate, std::int64_t, std::string>;

// What the merge needs of a stored order; read by the merge itself, or beforehand through `read`.
struct StoredOrder {
  std::string id;
  std::string record_json;
  std::int64_t updated_at_ms = 0;
  std::string warehouse_sku_id;
  std::string spec_snapshot;  // the warehouse_spec_snapshot column
  std::optional<json::Json> parsed_record;  // record_json as an object, when the caller has parsed it
  std::string quality_status;  // the quality_status column
  // The columns the merge derives, as stored, in its own order; a value of another kind is
  // nullopt. Only columns whose value changes are written; when this is empty, all of them are.
  std::vector<std::optional<FormalColumnValue>> derived_columns;
  std::int64_t rowid = 0;  // where the order was read, in the caller's transaction
  // The order's stock binding, read with it when stock is bound at saving.
  std::optional<warehouse::BindingReconciler::StoredBinding> binding;
};

// A merge worked out and not yet written: the row's new update time, its derived columns (only
// those in `changed` are written) and the stock binding it leads to.
struct PreparedUpdate {
  std::string id;
  std::int64_t rowid = 0;
  std::int64_t updated_at_ms = 0;
  std::vector<FormalColumnValue> values;  // in the merge's column order
  std::uint32_t changed = 0;
  std::optional<std::string> sku_id;
  std::int64_t quantity = 0;
  std::optional<warehouse::BindingReconciler::StoredBinding> binding;
};

// Merges edits inside the caller's transaction, with its statements, SKU snapshots and the
// deduction mode read once, so a run over many orders pays for them once. The SKUs' stock figures
// are written once per SKU by `finish`, which the caller must call before it commits.
class FormalUpdater {
 public:
  FormalUpdater(storage::Connection& db, std::int64_t now_ms);
  ~FormalUpdater();
  FormalUpdater(const FormalUpdater&) = delete;
  FormalUpdater& operator=(const FormalUpdater&) = delete;

  // Merges the edit into the order of the same id ("正式订单不存在" when there is none), refusing
  // it with "订单已更新，请刷新后重新编辑" when `expected_updated_at_ms` is given and differs.
  void apply(const storage::record::RecordSnapshot& edited, std::optional<std::int64_t> expected_updated_at_ms);

  // The same merge without the lock, for an order the caller has already read.
  void apply(const storage::record::RecordSnapshot& edited, StoredOrder stored);

  // The stored order of that id, read for a later apply; `missing` when there is none.
  StoredOrder read(const std::string& id, const char* missing);

  // The merge of `apply` in two steps, for a caller that works out its merges before it takes the
  // write lock: `prepare` reads (SKU snapshots) but writes nothing; `write` stores a prepared merge
  // and is valid only while nothing it was worked out from has changed.
  PreparedUpdate prepare(const storage::record::RecordSnapshot& edited, StoredOrder stored);
  void write(const PreparedUpdate& update);

  // Writes the stock figures the merges changed; the ledger rows are written as they go.
  void finish();

  struct Statements;

 private:
  std::unique_ptr<Statements> statements_;
};

// One merge inside the caller's transaction; `expected_updated_at_ms` is read only with the lock.
void apply_formal_update(storage::Connection& db, const storage::record::RecordSnapshot& edited, bool check_lock,
                         std::int64_t expected_updated_at_ms, std::int64_t now_ms);

// One edit under the lock, in a transaction of its own.
void update(storage::Connection& db, const storage::record::RecordSnapshot& edited, std::int64_t expected_updated_at_ms,
            const Clock& clock);

// Every edit merged in list order without a lock; the first failure changes nothing at all.
void update_many(storage::Connection& db, const std::vector<storage::record::RecordSnapshot>& edited,
                 const Clock& clock);

}  // namespace parcelory::data_center
