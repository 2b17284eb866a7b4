#pragma once

// The order filter: the one structured question the order center page asks of the formal orders,
// sent whole with every list, count, statistics and distinct-value request.
//
// Translating it builds SQL text from fixed pieces only; every value of the filter is a bound
// parameter, and grid column ids reach SQL only through the whitelist of `column_expr`. So the
// statement text depends on which keys are set and how many column-filter values there are,
// never on the values themselves.
//
//   piece                     gives
//   filter_where              the WHERE text over "data_center_records r" and its values
//   column_expr               the SQL expression behind a grid column id, or none
//   fulfillment_predicate     the condition of a fulfilment view, none for the empty view
//   fulfillment_count_expr    an aggregate column counting one view's rows
//   page / page_size / ...    the effective paging and sort of the paged list

#include "common/json.h"

#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace parcelory::data_center {

struct Filter {
  std::string fulfillment_view;
  std::string exception_kind;
  std::string cp_code;
  std::string waybill_status;  // "not_acquired" stands for no waybill yet
  std::optional<std::int64_t> acquired_from_ms;
  std::optional<std::int64_t> acquired_to_ms;
  std::optional<std::int64_t> printed_from_ms;
  std::optional<std::int64_t> printed_to_ms;
  std::string query;  // trimmed before use
  std::optional<std::int64_t> date_from_ms;
  std::optional<std::int64_t> date_to_ms;
  std::string export_status;
  std::string quality_status;  // "problem_unknown" stands for either
  std::string recognition_source;
  std::optional<bool> ai_calibrated;
  std::string customer_id;
  std::string sender_id;
  std::string operator_id;
  std::string data_center_batch_id;
  std::string warehouse_sku_id;
  std::string sort_by;
  std::string sort_direction;
  std::map<std::string, std::vector<std::string>, std::less<>> column_filters;
  std::int64_t page = 0;
  std::int64_t page_size = 0;
};

using SqlValue = std::variant<std::int64_t, std::string>;

// A WHERE text (without the word) and the values of its "?" marks, in order.
struct Where {
  std::string text;
  std::vector<SqlValue> values;
};

// Most column-filter values one filter may carry: SQLite binds at most 32,766 parameters per
// statement, and the filter's other keys and the callers' own parameters need a few of them.
inline constexpr std::size_t kMaxColumnFilterValues = 30000;

// The filter as WHERE text and values; "1=1" and none for an empty filter. Throws the
// CommandError "列筛选的取值过多，最多 30000 个，请减少勾选的值" when the column filters hold more
// than kMaxColumnFilterValues values; nothing else fails.
Where filter_where(const Filter& filter);

// The SQL expression of one of the 32 grid column ids, exact and case-sensitive; none otherwise.
std::optional<std::string_view> column_expr(std::string_view column_id);

// The condition of a fulfilment view: none for the empty name, "0=1" for an unknown one.
std::optional<std::string> fulfillment_predicate(std::string_view view);

// "COALESCE(SUM(CASE WHEN <predicate> THEN 1 ELSE 0 END),0)"; the empty view counts every row.
std::string fulfillment_count_expr(std::string_view view);

// Effective paging of the paged list: page at least 1; size 100 when not positive, at most 1000.
std::int64_t page(const Filter& filter);
std::int64_t page_size(const Filter& filter);
// Saturating page arithmetic: rows skipped before `page`, and rows up to the end of `page`.
std::int64_t page_offset(std::int64_t page, std::int64_t page_size);
std::int64_t page_end(std::int64_t page, std::int64_t page_size);

// "ORDER BY" terms of the paged list: the sort column (saving time unless `sortBy` names a
// whitelisted column), "ASC" only for exactly "asc", then r.id ascending.
std::string order_by(const Filter& filter);

// Binds `values` to the statement's marks from position `first` on.
void bind_values(SQLite::Statement& statement, const std::vector<SqlValue>& values, int first = 1);

}  // namespace parcelory::data_center

namespace parcelory::json {

// The filter object: every key optional, other keys ignored. Text keys take strings only; the
// time bounds an integer or null; `aiCalibrated` a boolean or null; `page` and `pageSize` an
// integer; `columnFilters` an object of string arrays. A mismatch names its key.
template <>
struct Decoder<data_center::Filter> {
  static data_center::Filter decode(const Json& value);
};

}  // namespace parcelory::json
