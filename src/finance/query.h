#pragma once

// The widget query engine: one widget's spec (a source, up to six dimensions, one to six
// metrics, an optional time grain, a date range, value filters, a sort and a row limit) turned into
// two read-only statements over one catalogue source, and their answer as JSON.
//
// A spec carries no SQL. Every fragment of a statement is a catalogue constant or one of the fixed
// templates here; an id of the spec only picks a catalogue entry by exact comparison, an
// aggregation and a sort direction only pick from a fixed list, and every value of the spec
// (dates, filter values, the customer) is a bound parameter. The limit is the one number written
// into the text, as an integer the engine computed.
//
// Steps, in this order; the first that fails ends the query with its message, and a spec that
// fails before the statements are built runs nothing:
//
//   1  source          6  metrics (aggregation checked)   11  totals statement, over every row
//   2  time grain      7  customer of customer_prices     12  grouped statement, LIMIT limit + 1
//   3  dimensions      8  WHERE terms and parameters      13  rows
//   4  dimension count 9  ORDER BY                        14  result (hasMore from the extra row)
//   5  metric count   10  limit (1..2000, 200 absent)
//
// Without dimensions the grouped statement is the totals statement with a LIMIT: its one row is
// the totals, so it is not run a second time.
//
// Sums stay whole numbers: SQLite fails a SUM that would pass the 64-bit range, and a line whose
// price times quantity passes it becomes a real number, which the money and count reads refuse.
// Either way the widget gets the read failure, never a wrapped or rounded sum.

#include "common/json.h"
#include "finance/catalog.h"
#include "storage/sql.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace parcelory::finance {

// Six, not four: the detail tables of the built-in dashboards group by up to six dimensions and
// show up to six metrics, and one statement of that width stays small.
inline constexpr std::size_t kMaxDimensions = 6;
inline constexpr std::size_t kMaxMetrics = 6;
inline constexpr std::size_t kMaxFilterValues = 200;
inline constexpr std::int64_t kDefaultLimit = 200;
inline constexpr std::int64_t kMaxLimit = 2000;

struct FinanceFilter {
  std::string dimension;
  std::vector<std::string> values;
  bool exclude = false;  // keep the rows whose value is not among `values`
};

struct FinanceSort {
  std::string field;      // a dimension or metric id of the same query
  std::string direction;  // "asc" in any letter case ascends; anything else descends
};

struct FinanceQuerySpec {
  std::string source;
  std::vector<std::string> dimensions;
  std::vector<std::string> metrics;
  std::string time_grain;                    // "" and "none" mean no grain
  std::optional<std::int64_t> date_from_ms;  // inclusive
  std::optional<std::int64_t> date_to_ms;    // exclusive
  std::vector<FinanceFilter> filters;
  std::optional<FinanceSort> sort;
  std::optional<std::int64_t> limit;
  std::optional<std::string> aggregation;  // replaces every value metric's default
};

struct ResolvedDimension {
  std::string id;
  std::string key_sql;
  std::string label_sql;  // a copy of the key when the catalogue has no label expression
};

struct ResolvedMetric {
  std::string sql;
  std::string_view id;
  std::string_view label;
  MetricKind kind;
};

// A bound value: NULL, an integer or a text.
using SqlValue = std::variant<std::monostate, std::int64_t, std::string>;

// Everything steps 1 to 10 decide, and the two statements built from it.
struct QueryPlan {
  const CatalogSource* source = nullptr;
  std::vector<ResolvedDimension> dimensions;
  std::vector<ResolvedMetric> metrics;
  std::vector<SqlValue> parameters;  // in the order of the `?` of either statement
  std::int64_t limit = kDefaultLimit;
  std::string totals_sql;
  std::string grouped_sql;
};

// Steps 1 to 10 and the text of both statements; touches no database. Throws CommandError.
QueryPlan plan_query(const FinanceQuerySpec& spec);

// Runs the spec on the caller's connection: {source, sourceLabel, dimensions, metrics, rows,
// totals, rowCount, limit, hasMore}. Writes nothing and opens no transaction. Throws CommandError.
json::Json query_connection(storage::Connection& db, const FinanceQuerySpec& spec);

// Appends the dimension `id` of `source` to `resolved`, unless an entry with that id is there
// already. Throws CommandError for an id the source does not offer.
void resolve_spec(const CatalogSource& source, std::string_view id, std::vector<ResolvedDimension>& resolved);

// The metrics' values of the current row, one column each from `first_column`: money an integer or
// null, count an integer (NULL is 0), rate a finite real or null. None when a column holds a value
// its metric cannot be read as.
std::optional<json::Json> read_value(const SQLite::Statement& row, const std::vector<ResolvedMetric>& metrics,
                                     int first_column);

// Binds the plan's parameters to a statement built from it; for callers that run its text
// themselves.
void bind_parameters(SQLite::Statement& statement, const std::vector<SqlValue>& parameters);

}  // namespace parcelory::finance

namespace parcelory::json {

// Objects with every member optional and unknown members ignored (or their values in field order).
// A member of the wrong type names the record ("struct FinanceQuerySpec"…); null stands for absent
// only where the member itself is optional (dates, sort, limit, aggregation).
template <>
struct Decoder<finance::FinanceQuerySpec> {
  static finance::FinanceQuerySpec decode(const Json& value);
};

template <>
struct Decoder<finance::FinanceFilter> {
  static finance::FinanceFilter decode(const Json& value);
};

template <>
struct Decoder<finance::FinanceSort> {
  static finance::FinanceSort decode(const Json& value);
};

}  // namespace parcelory::json
