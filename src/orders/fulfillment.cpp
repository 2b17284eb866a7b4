/*
 * Counts orders per fulfilment view, exception kind and failed status in a single pass over the
 * filtered rows. The arrays below drive both the SELECT list and the reading of its result, so the
 * two stay aligned as long as they loop over the arrays in the same order.
 */
#include "orders/fulfillment.h"

#include "orders/formal_order.h"
#include "orders/read_query.h"

#include <array>

namespace parcelory::data_center {
namespace {

constexpr std::array<std::string_view, 7> kViews = {"",        "pending_waybill", "acquired_unprinted", "printing",
                                                    "printed", "exceptions",      "cancelled"};
constexpr std::array<std::string_view, 5> kKinds = {"missing_print_data", "print_failed", "printing_timeout",
                                                    "acquire_failed", "template_missing"};
constexpr std::array<std::string_view, 2> kFailedStatuses = {"print_failed", "acquire_failed"};

std::string counts_sql(const std::string& where) {
  std::string columns;
  const auto add = [&](const std::string& column) { columns += (columns.empty() ? "" : ",") + column; };
  for (const auto view : kViews) add(fulfillment_count_expr(view));
  // The comparison gives 1 or 0 per order, so the sum is a count. A SUM over no rows is NULL,
  // which COALESCE turns into 0.
  for (const auto kind : kKinds)
    add("COALESCE(SUM((" + std::string(SHIPPING_EXCEPTION_SQL) + ")='" + std::string(kind) + "'),0)");
  for (const auto status : kFailedStatuses) add("COALESCE(SUM(r.waybill_status='" + std::string(status) + "'),0)");
  return "SELECT " + columns + " FROM data_center_records r WHERE " + where;
}

}  // namespace

json::Json fulfillment_counts(storage::Connection& db, const Filter& filter) {
  auto without_view = filter;
  without_view.fulfillment_view.clear();
  const auto where = filter_where(without_view);
  ReadQuery query(db, counts_sql(where.text), "统计履约");
  query.bind(where.values);
  query.step();
  const auto row = query.row();
  json::Json out;
  // Runs on across all groups: views take columns 0 to 6, kinds 7 to 11, and the two failed
  // statuses 12 and 13.
  int column = 0;
  for (const auto view : kViews) out[view.empty() ? "all" : std::string(view)] = row.integer(column++);
  for (const auto kind : kKinds) out["kinds"][std::string(kind)] = row.integer(column++);
  out["printFailed"] = row.integer(column++);
  out["acquireFailed"] = row.integer(column++);
  return out;
}

}  // namespace parcelory::data_center
