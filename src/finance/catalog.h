#pragma once

// The finance catalogue: the fixed vocabulary of the dashboards' widgets, compiled in.
//
// Four sources, each with the SQL it reads (FROM clause with its joins and aliases), the condition
// every query of it carries, its optional time column, and the dimensions, filter fields and
// metrics a widget may name; beside them the six time grains. The query engine builds every
// statement from these constants and its own fixed templates, so a widget's spec only ever picks
// entries of these lists by exact id, and never carries SQL of its own.
//
//   source            aliases   dimensions  filter fields  metrics  time column
//   business          b, i, e   18          1              31       e.requested_at_ms
//   customer_prices   s, p      3           2              13       none (one `?`: the customer)
//   inventory         s         6           0              8        none
//   stock_movements   m, s      4           0              5        m.created_at_ms
//
// The time dimensions ("hour" … "year" and "export_date") are never looked up in a source's lists:
// they are buckets of the source's time column in the machine's local time.

#include "common/json.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace parcelory::finance {

enum class MetricKind {
  Money,  // integer cents
  Count,  // integer
  Rate,   // fraction: 0.5 is 50 %
};

// "money", "count" or "rate".
std::string_view metric_kind_name(MetricKind kind);

struct CatalogDimension {
  std::string_view id;
  std::string_view label;
  std::string_view key_sql;    // groups rows and is matched by filters
  std::string_view label_sql;  // shown for a group; empty when the key is also the label
};

// Exactly one of `value_sql` and `whole_sql` is set.
struct CatalogMetric {
  std::string_view id;
  std::string_view label;
  std::string_view aggregation;  // default aggregation of a value expression: SUM, AVG, MIN, MAX or COUNT
  std::string_view value_sql;    // per-row expression an aggregation is applied to
  std::string_view whole_sql;    // complete aggregate expression, used unchanged
  MetricKind kind;
};

struct CatalogSource {
  std::string_view id;
  std::string_view label;
  std::string_view from_sql;        // after FROM; only customer_prices carries a `?`
  std::string_view base_condition;  // first term of every WHERE clause
  std::span<const CatalogDimension> dimensions;
  std::span<const CatalogDimension> filters;  // filter-only fields; never grouped by
  std::span<const CatalogMetric> metrics;
  std::string_view time_column;  // milliseconds since the epoch; empty: the source has no time
};

struct CatalogTimeGrain {
  std::string_view id;
  std::string_view label;
};

std::span<const CatalogSource> sources();
std::span<const CatalogTimeGrain> time_grains();

// Exact, case-sensitive look-ups; nullptr when the id names nothing.
const CatalogSource* find_source(std::string_view id);
const CatalogDimension* find_dimension(const CatalogSource& source, std::string_view id);
const CatalogDimension* find_filter_field(const CatalogSource& source, std::string_view id);
const CatalogMetric* find_metric(const CatalogSource& source, std::string_view id);

// The label of one of the six grains; none for any other id ("export_date" and "none" included).
std::optional<std::string_view> time_grain_label(std::string_view id);

// The six grain ids and "export_date".
bool is_time_dimension(std::string_view id);

// The bucket expression of a time dimension over `time_column`, as text that sorts chronologically
// (for example strftime('%Y-%m',C/1000,'unixepoch','localtime') for "month"); none for other ids.
std::optional<std::string> time_grain_sql(std::string_view id, std::string_view time_column);

// The grain's label, else the source dimension's label, else the id itself.
std::string dimension_label(const CatalogSource& source, std::string_view id);

// The aggregations a spec may ask of a metric: none for whole expressions and rates; SUM, MIN, MAX
// for counts; SUM, AVG, MIN, MAX for money.
std::span<const std::string_view> allowed_aggregations(const CatalogMetric& metric);

// The catalogue as the interface reads it: {sources: [{id, label, supportsTime, dimensions,
// filters, metrics: [{id, label, kind, aggregations}]}], timeGrains: [{id, label}]}. No SQL.
json::Json catalog();

}  // namespace parcelory::finance
