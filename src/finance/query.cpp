/*
 * Checks a decoded widget spec, turns it into SQL text with a list of values, runs that SQL and
 * shapes the rows as JSON. plan_query does the checking and building without a database;
 * query_connection then hands the finished QueryPlan to run_totals and, when there are dimensions,
 * to run_grouped. Both statements bind the same positional parameters, so values must be pushed in
 * the order their ? appear in the text: the customer of customer_prices first, then the WHERE
 * values. Select, grouping and sort expressions are repeated or left out between the two
 * statements, so they can hold no ? of their own.
 */
#include "finance/query.h"

#include "common/command_error.h"
#include "common/json_fields.h"
#include "common/text.h"
#include "finance/fill.h"
#include "storage/sql_sum.h"

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace parcelory::finance {
namespace {

constexpr const char* kTotalsUnreadable = "无法读取驾驶舱汇总数据";
constexpr const char* kRowsUnreadable = "无法读取驾驶舱数据";
constexpr std::string_view kCustomerPrices = "customer_prices";

// Being noreturn lets value-returning functions such as filter_expression and key_or_label end in
// a call to it without a return.
[[noreturn]] void fail(const std::string& message) { throw CommandError(message); }

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

// Changes ASCII letters alone, whatever the locale; bytes of multi-byte UTF-8 characters lie
// outside a..z and pass through as they are.
std::string ascii_upper(std::string text) {
  for (auto& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The text is not trimmed: " asc" has four characters, so it counts as descending.
bool is_ascending(std::string_view direction) {
  if (direction.size() != 3) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(direction[0]) == 'a' && lower(direction[1]) == 's' && lower(direction[2]) == 'c';
}

// Step 6: one metric's SQL, from its whole expression or an aggregation of its value expression.
ResolvedMetric resolve_metric(const CatalogSource& source, std::string_view id,
                              const std::optional<std::string>& aggregation) {
  const auto* metric = find_metric(source, id);
  if (!metric) fail(fill("数据源「{}」不支持指标：{}", {source.label, id}));
  // The id and label are views of the catalogue entry, not of the spec's string, so the plan does
  // not depend on how long the spec lives.
  ResolvedMetric resolved{{}, metric->id, metric->label, metric->kind};
  // A whole expression is used as it stands; an aggregation asked for by the spec is ignored here
  // rather than refused.
  if (!metric->whole_sql.empty()) {
    resolved.sql = metric->whole_sql;
    return resolved;
  }
  if (metric->value_sql.empty()) fail(fill("指标「{}」定义不完整", {metric->label}));
  std::string name;
  // A blank aggregation counts as absent. " avg " becomes "AVG" and must then be in the metric's
  // allowed list; that check is what lets a name from the spec be written into the SQL text below.
  if (aggregation && !text::is_blank(*aggregation)) {
    name = ascii_upper(text::trim(*aggregation));
    const auto allowed = allowed_aggregations(*metric);
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end())
      fail(fill("指标「{}」不支持「{}」聚合", {metric->label, name}));
  } else {
    // The catalogue's own default is not checked against the allowed list. It is upper-cased
    // because the comparisons with "AVG" and "SUM" below are case-sensitive.
    name = ascii_upper(std::string(metric->aggregation));
  }
  // Money stays whole cents: an average is rounded back to an integer. A sum is held to the
  // 64-bit range: SQLite's SUM fails the whole statement past it, so one group of absurd
  // quantities would take every other group and the totals with it.
  if (name == "AVG" && metric->kind == MetricKind::Money)
    resolved.sql = fill("CAST(ROUND(AVG({})) AS INTEGER)", {metric->value_sql});
  else if (name == "SUM") resolved.sql = storage::sql::saturating_sum_or_null(metric->value_sql);
  else resolved.sql = fill("{}({})", {name, metric->value_sql});
  return resolved;
}

// Step 7: the one customer whose prices the customer_prices source reads, or none.
SqlValue chosen_customer(const FinanceQuerySpec& spec) {
  std::optional<std::string> customer;
  // Both ids mean the same customer here. Filters without values are passed over before the
  // exclude check, so an empty exclusion does not fail. Two filters may both name a customer if
  // they agree: "A" and "A" gives "A", while "A" and "B" is refused. Values are counted without
  // removing repeats, so one filter holding "A" twice is refused as well.
  for (const auto& filter : spec.filters) {
    if (filter.dimension != "customer_id" && filter.dimension != "sender_id") continue;
    if (filter.values.empty()) continue;
    if (filter.exclude) fail("当前客户价格不支持「排除客户」，请在「客户」选择器里选择或清空客户");
    if (filter.values.size() > 1) fail("当前客户价格一次只能选择一个客户");
    if (customer && *customer != filter.values.front())
      fail("全局客户与组件客户不一致，请统一选择或关闭该组件跟随全局筛选");
    customer = filter.values.front();
  }
  // No choice is still a value: it is bound as NULL and keeps its place, so the parameters that
  // follow do not shift.
  if (!customer) return std::monostate{};
  return *customer;
}

// Step 8.3: the expression a filter matches against.
std::string filter_expression(const CatalogSource& source, const FinanceFilter& filter) {
  // A time filter is matched against the bucket expression, not the raw column, so its values must
  // be written as the buckets are. The dereference relies on time_grain_sql having an answer for
  // each id that is_time_dimension accepts.
  if (is_time_dimension(filter.dimension)) {
    if (source.time_column.empty()) fail(fill("数据源「{}」不支持时间筛选", {source.label}));
    return *time_grain_sql(filter.dimension, source.time_column);
  }
  // Dimensions are searched before filter-only fields, so a shared id means the dimension.
  // Matching uses the key expression: filter values are keys, not the labels shown to the user.
  if (const auto* dimension = find_dimension(source, filter.dimension)) return std::string(dimension->key_sql);
  if (const auto* field = find_filter_field(source, filter.dimension)) return std::string(field->key_sql);
  fail(fill("数据源「{}」不支持筛选字段：{}", {source.label, filter.dimension}));
}

// Step 8: the WHERE clause; its values go to `parameters` in the order of their `?`.
std::string where_clause(const CatalogSource& source, const FinanceQuerySpec& spec, std::vector<SqlValue>& parameters) {
  // The base condition opens the list unconditionally, so each source must supply one; an empty
  // one would leave the clause blank or starting with AND.
  std::vector<std::string> terms{std::string(source.base_condition)};
  // A source without a time column ignores the date range silently, whereas a time filter or time
  // dimension on it is an error.
  if (!source.time_column.empty()) {
    const auto& column = source.time_column;
    // The range is half-open: 1000 to 2000 keeps 1000 through 1999, so adjoining ranges share no
    // row. The start must be pushed before the end to match the two marks.
    if (spec.date_from_ms && spec.date_to_ms) {
      terms.push_back(fill("({}>=? AND {}<?)", {column, column}));
      parameters.emplace_back(*spec.date_from_ms);
      parameters.emplace_back(*spec.date_to_ms);
    } else if (spec.date_from_ms) {
      terms.push_back(fill("{}>=?", {column}));
      parameters.emplace_back(*spec.date_from_ms);
    } else if (spec.date_to_ms) {
      terms.push_back(fill("{}<?", {column}));
      parameters.emplace_back(*spec.date_to_ms);
    }
  }
  const bool customer_prices = source.id == kCustomerPrices;
  for (const auto& filter : spec.filters) {
    // No values means no restriction. Without this skip the term would be IN (), which SQLite
    // takes as false for every row. It also comes before the field lookup, so an unknown field
    // without values is not reported.
    if (filter.values.empty()) continue;
    // chosen_customer has already turned these filters into the leading parameter; a term here
    // would apply the customer twice.
    if (customer_prices && (filter.dimension == "customer_id" || filter.dimension == "sender_id")) continue;
    if (filter.values.size() > kMaxFilterValues)
      fail(fill("单个筛选条件最多支持 {} 个取值", {std::to_string(kMaxFilterValues)}));
    const auto expression = filter_expression(source, filter);
    // Three values give "?,?,?", followed by three pushes in the same order. A row whose
    // expression is NULL passes neither IN nor NOT IN, as SQL comparison with NULL is not true.
    std::string marks;
    for (std::size_t i = 0; i < filter.values.size(); ++i) marks += i == 0 ? "?" : ",?";
    terms.push_back(fill("{} {} ({})", {expression, filter.exclude ? "NOT IN" : "IN", marks}));
    for (const auto& value : filter.values) parameters.emplace_back(value);
  }
  return join(terms, " AND ");
}

// Step 9: ORDER BY of the grouped statement; NULLs last in both directions.
std::string order_clause(const FinanceQuerySpec& spec, const std::vector<ResolvedDimension>& dimensions,
                         const std::vector<ResolvedMetric>& metrics) {
  // An empty field falls through to the default order. Dimensions are looked up before metrics,
  // and a dimension sorts by its label rather than its key.
  if (spec.sort && !spec.sort->field.empty()) {
    const auto& field = spec.sort->field;
    const std::string* expression = nullptr;
    for (const auto& dimension : dimensions)
      if (dimension.id == field) expression = &dimension.label_sql;
    if (!expression)
      for (const auto& metric : metrics)
        if (metric.id == field) expression = &metric.sql;
    if (!expression) fail(fill("无法按「{}」排序：不是本次查询的维度或指标", {field}));
    const auto direction = is_ascending(spec.sort->direction) ? "ASC" : "DESC";
    // SQLite ranks NULL below other values, so a plain ascending sort would put it first. The
    // leading IS NULL term is 0 for values and 1 for NULL, which moves NULLs to the end.
    return fill("ORDER BY ({}) IS NULL ASC, {} {}", {*expression, *expression, direction});
  }
  // Only the first dimension counts here. plan_query resolves the time grain before the listed
  // dimensions, so a query with a grain runs in time order unless it asks for another sort.
  if (!dimensions.empty() && is_time_dimension(dimensions.front().id))
    return fill("ORDER BY {} ASC", {dimensions.front().key_sql});
  // The largest values of the first metric come first, so they are what the limit keeps. front()
  // needs at least one metric, which plan_query checks before calling.
  return fill("ORDER BY ({}) IS NULL ASC, {} DESC", {metrics.front().sql, metrics.front().sql});
}

// Out-of-range limits are moved, not refused: 0 or -5 becomes 1 and 5000 becomes 2000.
std::int64_t effective_limit(const std::optional<std::int64_t>& limit) {
  if (!limit) return kDefaultLimit;
  return std::clamp<std::int64_t>(*limit, 1, kMaxLimit);
}

// A key or label: text, NULL as "". Anything else fails the query.
std::string key_or_label(const SQLite::Statement& row, int column) {
  // The byte count sets the length, so a text with an embedded zero byte is not cut short. An
  // integer key is refused, so key and label expressions must yield text.
  const auto value = row.getColumn(column);
  switch (value.getType()) {
    case SQLITE_NULL:
      return {};
    case SQLITE_TEXT:
      return std::string(value.getText(), static_cast<std::size_t>(value.getBytes()));
    default:
      fail(kRowsUnreadable);
  }
}

// The limit reported is the one applied, not the one requested.
json::Json result_head(const QueryPlan& plan) {
  auto dimensions = json::Json::array();
  for (const auto& dimension : plan.dimensions)
    dimensions.push_back({{"id", dimension.id}, {"label", dimension_label(*plan.source, dimension.id)}});
  auto metrics = json::Json::array();
  for (const auto& metric : plan.metrics)
    metrics.push_back({{"id", metric.id}, {"label", metric.label}, {"kind", metric_kind_name(metric.kind)}});
  return {{"source", plan.source->id},
          {"sourceLabel", plan.source->label},
          {"dimensions", std::move(dimensions)},
          {"metrics", std::move(metrics)},
          {"limit", plan.limit}};
}

// Step 11: one row of totals over everything the WHERE clause keeps.
json::Json run_totals(storage::Connection& db, const QueryPlan& plan) {
  // Aggregates without GROUP BY give one row even when WHERE keeps nothing, so a missing row is a
  // failure and not an empty result. Preparing the statement sits inside the try too, so its
  // errors get the same message.
  try {
    SQLite::Statement totals(db, plan.totals_sql);
    bind_parameters(totals, plan.parameters);
    if (!totals.executeStep()) fail(kTotalsUnreadable);
    auto values = read_value(totals, plan.metrics, 0);
    if (!values) fail(kTotalsUnreadable);
    return std::move(*values);
  } catch (const SQLite::Exception&) {
    fail(kTotalsUnreadable);
  }
}

// Step 13: the grouped rows, and whether more came than the limit keeps.
std::pair<json::Json, bool> run_grouped(storage::Connection& db, const QueryPlan& plan) {
  const int dimension_count = static_cast<int>(plan.dimensions.size());
  auto rows = json::Json::array();
  try {
    SQLite::Statement grouped(db, plan.grouped_sql);
    bind_parameters(grouped, plan.parameters);
    while (grouped.executeStep()) {
      // Reaching this line with a full array means the extra row exists; it is dropped. With a
      // limit of 200, a 201st row returns true, while exactly 200 rows end the loop and return
      // false.
      if (static_cast<std::int64_t>(rows.size()) == plan.limit) return {std::move(rows), true};
      auto keys = json::Json::array();
      auto labels = json::Json::array();
      // Keys come first, then labels, then metrics: with two dimensions, keys are columns 0 and 1,
      // labels 2 and 3, and metrics start at 4. The select list in plan_query must keep this
      // layout.
      for (int i = 0; i < dimension_count; ++i) {
        keys.push_back(key_or_label(grouped, i));
        labels.push_back(key_or_label(grouped, dimension_count + i));
      }
      auto values = read_value(grouped, plan.metrics, 2 * dimension_count);
      rows.push_back({{"keys", std::move(keys)},
                      {"labels", std::move(labels)},
                      {"values", values ? std::move(*values) : json::Json::object()}});
    }
  } catch (const SQLite::Exception&) {
    fail(kRowsUnreadable);
  }
  return {std::move(rows), false};
}

}  // namespace

void resolve_spec(const CatalogSource& source, std::string_view id, std::vector<ResolvedDimension>& resolved) {
  // The first occurrence keeps its position. Without this, a grain repeated among the dimensions
  // would be grouped twice and count twice towards kMaxDimensions.
  for (const auto& dimension : resolved)
    if (dimension.id == id) return;
  if (is_time_dimension(id)) {
    if (source.time_column.empty()) fail(fill("数据源「{}」不支持时间维度", {source.label}));
    auto bucket = *time_grain_sql(id, source.time_column);
    resolved.push_back({std::string(id), bucket, bucket});
    return;
  }
  const auto* dimension = find_dimension(source, id);
  if (!dimension) fail(fill("数据源「{}」不支持维度：{}", {source.label, id}));
  const auto label = dimension->label_sql.empty() ? dimension->key_sql : dimension->label_sql;
  resolved.push_back({std::string(id), std::string(dimension->key_sql), std::string(label)});
}

QueryPlan plan_query(const FinanceQuerySpec& spec) {
  QueryPlan plan;
  plan.source = find_source(spec.source);
  if (!plan.source) fail(fill("未知的数据源：{}", {spec.source}));
  const auto& source = *plan.source;

  if (!spec.time_grain.empty() && spec.time_grain != "none") {
    // resolve_spec also accepts ordinary dimension ids, so this check is what keeps one from being
    // taken as a time grain.
    if (!time_grain_label(spec.time_grain)) fail(fill("未知的时间粒度：{}", {spec.time_grain}));
    resolve_spec(source, spec.time_grain, plan.dimensions);
  }
  for (const auto& id : spec.dimensions) resolve_spec(source, id, plan.dimensions);
  // Counted after repeats are merged: seven ids with one repeated make six and pass. The metric
  // limit below counts the list as sent, so seven metrics with one repeated are refused.
  if (plan.dimensions.size() > kMaxDimensions) fail(fill("一张图最多支持 {} 个维度", {std::to_string(kMaxDimensions)}));

  if (spec.metrics.empty()) fail("请至少选择一个指标");
  if (spec.metrics.size() > kMaxMetrics) fail(fill("一张图最多支持 {} 个指标", {std::to_string(kMaxMetrics)}));
  for (const auto& id : spec.metrics) {
    const bool seen = std::any_of(plan.metrics.begin(), plan.metrics.end(), [&](const auto& m) { return m.id == id; });
    if (!seen) plan.metrics.push_back(resolve_metric(source, id, spec.aggregation));
  }

  // Must run before where_clause, which appends its values to the same list.
  if (source.id == kCustomerPrices) plan.parameters.push_back(chosen_customer(spec));
  const auto where = where_clause(source, spec, plan.parameters);
  const auto order = order_clause(spec, plan.dimensions, plan.metrics);
  plan.limit = effective_limit(spec.limit);

  std::vector<std::string> metric_sql;
  for (const auto& metric : plan.metrics) metric_sql.push_back(metric.sql);
  const auto metrics = join(metric_sql, ",");
  plan.totals_sql = fill("SELECT {} FROM {} WHERE {}", {metrics, source.from_sql, where});
  if (plan.dimensions.empty()) {
    // The order clause is left out of this statement, but order_clause has already run, so an
    // unknown sort field fails here as well.
    plan.grouped_sql = plan.totals_sql;
  } else {
    std::vector<std::string> keys;
    std::vector<std::string> labels;
    for (const auto& dimension : plan.dimensions) {
      keys.push_back(dimension.key_sql);
      // Rows are grouped by key alone, so one key may carry several labels, and MAX settles on one
      // of them: "New" and "Old" give "Old" in SQLite's default byte order. A label equal to its
      // key needs no such choice.
      labels.push_back(dimension.label_sql == dimension.key_sql ? dimension.key_sql
                                                                : fill("MAX({})", {dimension.label_sql}));
    }
    const auto key_list = join(keys, ",");
    plan.grouped_sql = fill("SELECT {},{},{} FROM {} WHERE {} GROUP BY {} {}",
                            {key_list, join(labels, ","), metrics, source.from_sql, where, key_list, order});
  }
  // Appended to grouped_sql alone; without dimensions that string is a copy, so totals_sql keeps
  // no limit.
  plan.grouped_sql += fill(" LIMIT {}", {std::to_string(plan.limit + 1)});
  return plan;
}

// Texts are bound without copying, so SQLite reads them from `parameters` while the statement
// runs. The vector must outlive that use and stay unchanged. Positions start at 1, hence the added
// one.
void bind_parameters(SQLite::Statement& statement, const std::vector<SqlValue>& parameters) {
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const int index = static_cast<int>(i) + 1;
    std::visit(
        [&](const auto& value) {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, std::monostate>) statement.bind(index);
          else if constexpr (std::is_same_v<T, std::int64_t>) statement.bind(index, value);
          else statement.bindNoCopy(index, value);
        },
        parameters[i]);
  }
}

std::optional<json::Json> read_value(const SQLite::Statement& row, const std::vector<ResolvedMetric>& metrics,
                                     int first_column) {
  auto values = json::Json::object();
  int column = first_column;
  for (const auto& metric : metrics) {
    const auto cell = row.getColumn(column++);
    const int type = cell.getType();
    // Starts as JSON null, which is what a NULL money or rate cell leaves in place.
    json::Json value;
    switch (metric.kind) {
      case MetricKind::Money:
      case MetricKind::Count:
        if (type == SQLITE_INTEGER) value = static_cast<std::int64_t>(cell.getInt64());
        else if (type != SQLITE_NULL) return std::nullopt;
        else if (metric.kind == MetricKind::Count) value = 0;
        break;
      case MetricKind::Rate:
        if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
          const double number = cell.getDouble();
          // JSON has no form for infinity or NaN, so such a rate stays null instead of failing the
          // row.
          if (std::isfinite(number)) value = number;
        } else if (type != SQLITE_NULL) {
          return std::nullopt;
        }
        break;
    }
    values[std::string(metric.id)] = std::move(value);
  }
  return values;
}

json::Json query_connection(storage::Connection& db, const FinanceQuerySpec& spec) {
  const auto plan = plan_query(spec);
  auto result = result_head(plan);
  result["totals"] = run_totals(db, plan);
  if (plan.dimensions.empty()) {
    // Without dimensions the grouped statement is the totals statement again, and its one row
    // the totals: a stat card scans its lines once, not twice.
    result["rows"] = json::Json::array(
        {{{"keys", json::Json::array()}, {"labels", json::Json::array()}, {"values", result["totals"]}}});
    result["rowCount"] = 1;
    result["hasMore"] = false;
    return result;
  }
  auto [rows, has_more] = run_grouped(db, plan);
  // The count must be taken before the array is moved out on the next line.
  result["rowCount"] = rows.size();
  result["rows"] = std::move(rows);
  result["hasMore"] = has_more;
  return result;
}

}  // namespace parcelory::finance

namespace parcelory::json {

finance::FinanceQuerySpec Decoder<finance::FinanceQuerySpec>::decode(const Json& value) {
  // The order of these names is part of the format: a spec sent as a plain sequence is matched to
  // them by position, so reordering them would change its meaning.
  const FieldsOrSequence fields(value, "FinanceQuerySpec",
                                {"source", "dimensions", "metrics", "timeGrain", "dateFromMs", "dateToMs", "filters",
                                 "sort", "limit", "aggregation"});
  finance::FinanceQuerySpec spec;
  spec.source = fields.or_default<std::string>("source", {});
  spec.dimensions = fields.or_default<std::vector<std::string>>("dimensions", {});
  // A missing list decodes as empty without complaint; plan_query is what refuses a spec without
  // metrics.
  spec.metrics = fields.or_default<std::vector<std::string>>("metrics", {});
  spec.time_grain = fields.or_default<std::string>("timeGrain", {});
  spec.date_from_ms = fields.or_default<std::optional<std::int64_t>>("dateFromMs", {});
  spec.date_to_ms = fields.or_default<std::optional<std::int64_t>>("dateToMs", {});
  spec.filters = fields.or_default<std::vector<finance::FinanceFilter>>("filters", {});
  spec.sort = fields.or_default<std::optional<finance::FinanceSort>>("sort", {});
  spec.limit = fields.or_default<std::optional<std::int64_t>>("limit", {});
  spec.aggregation = fields.or_default<std::optional<std::string>>("aggregation", {});
  return spec;
}

finance::FinanceFilter Decoder<finance::FinanceFilter>::decode(const Json& value) {
  const FieldsOrSequence fields(value, "FinanceFilter", {"dimension", "values", "exclude"});
  // The values fill the struct by position, so they must follow the order in which FinanceFilter
  // declares its members.
  return {fields.or_default<std::string>("dimension", {}), fields.or_default<std::vector<std::string>>("values", {}),
          fields.or_default<bool>("exclude", false)};
}

finance::FinanceSort Decoder<finance::FinanceSort>::decode(const Json& value) {
  const FieldsOrSequence fields(value, "FinanceSort", {"field", "direction"});
  // A missing direction becomes "", which sorts descending; a missing field becomes "", which
  // order_clause treats as no sort at all.
  return {fields.or_default<std::string>("field", {}), fields.or_default<std::string>("direction", {})};
}

}  // namespace parcelory::json
