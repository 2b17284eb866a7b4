/*
 * Checks how a finance query spec turns into SQL and what that SQL returns. The plan tests decode
 * a JSON spec, call plan_query and compare the refusal text, the statements or the bound values,
 * with no database involved. The FinanceQueryTest cases seed rows through the shared fixture, run
 * the spec with query_connection and compare totals, keys, labels and values. The last two tests
 * take metric reading and spec decoding on their own. Expected SQL is put together from the
 * constants and sum_of below, so a change to those catalogue texts has to be repeated here.
 */
#include "finance/query.h"

#include "finance_database.h"
#include "support/errors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace parcelory::finance {
namespace {

using json::Json;
using testing::BusinessLine;
using testing::error_of;
using testing::kNoError;
using testing::Sku;

// Goes through the JSON decoder instead of filling the struct, so keys a test leaves out take the
// decoder's defaults.
FinanceQuerySpec spec_of(const Json& value) { return json::decode<FinanceQuerySpec>(value); }

// Decoding happens inside the callback too, so error_of covers it as well as the planning.
std::string plan_error(const Json& spec) {
  return error_of([&] { plan_query(spec_of(spec)); });
}

// The spec's values as strings, so a table can show them in order.
std::vector<std::string> shown(const std::vector<SqlValue>& parameters) {
  std::vector<std::string> out;
  for (const auto& value : parameters) {
    // NULL gets a visible name so that an unset customer still takes its place in the list. The
    // integer 5 and the text "5" look alike here: the tables check values and order, not types.
    if (std::holds_alternative<std::monostate>(value)) out.push_back("NULL");
    else if (const auto* number = std::get_if<std::int64_t>(&value)) out.push_back(std::to_string(*number));
    else out.push_back(std::get<std::string>(value));
  }
  return out;
}

// The catalogue's texts as the golden statements spell them out.
constexpr const char* kBusinessFrom =
    "export_business_items b LEFT JOIN export_items i ON i.export_event_id=b.export_event_id AND "
    "i.order_index=b.order_index JOIN export_events e ON e.event_id=b.export_event_id";
// Pending exports count like successful ones; failed exports and those never saved are left out of
// totals and groups alike.
constexpr const char* kBusinessBase = "e.saved_at_ms IS NOT NULL AND e.outcome IN ('success','pending')";
// The column holds milliseconds while 'unixepoch' expects seconds, hence the division. 'localtime'
// makes the bucket depend on the time zone of the process, which the time zone tests set for
// themselves.
constexpr const char* kMonthBucket = "strftime('%Y-%m',e.requested_at_ms/1000,'unixepoch','localtime')";
// There is no ELSE, so a line without an agent price gives NULL and the sum passes over it instead
// of adding 0.
constexpr const char* kAgentRevenue =
    "CASE WHEN b.agent_price_cents IS NOT NULL THEN b.agent_price_cents*b.quantity END";
// Lines without a product name share one named bucket. Filters compare against this same
// expression, so the bucket's text can be used as a filter value.
constexpr const char* kProductKey =
    "CASE WHEN b.product_short_name<>'' THEN b.product_short_name ELSE '未匹配货品' END";
// Code and name when there is a code, the name alone when there is not, and a fixed text when both
// are empty: "A01 · 代理一", "散客", "未指定客户".
constexpr const char* kCustomerLabel =
    "CASE WHEN b.customer_code<>'' THEN b.customer_code||' · '||b.customer_name WHEN b.customer_name<>'' THEN "
    "b.customer_name ELSE '未指定客户' END";

// A sum as the engine writes it: SUM held to the 64-bit range, NULL when there is nothing to add.
std::string sum_of(const std::string& value) {
  // SQLite's SUM over integers raises an error on overflow, so the values are added as REAL, held
  // to the range and cast back. Two-argument MIN and MAX return NULL when either side is NULL,
  // which keeps an empty sum NULL. The price of REAL is that sums beyond 2^53 may lose their last
  // units.
  return "CAST(MAX(MIN(SUM(CAST((" + value + ") AS REAL)),9223372036854775807.0),-9223372036854775808.0) AS INTEGER)";
}

// Two statements come from one spec: the totals over all matching rows, and the groups with their
// keys first, then their labels, then the metrics. They share one WHERE text and therefore one
// parameter list.
TEST(FinanceQueryPlan, TheExampleSpecGivesTheTwoGoldenStatements) {
  const auto plan =
      plan_query(spec_of({{"source", "business"},
                          {"timeGrain", "month"},
                          {"dimensions", {"customer_id"}},
                          {"metrics", {"agent_revenue", "quantity"}},
                          {"dateFromMs", 1735660800000},
                          {"dateToMs", 1738339200000},
                          {"filters", {{{"dimension", "product"}, {"values", {"苹果", "梨"}}, {"exclude", true}}}},
                          {"limit", 10}}));
  // The date range includes its start and leaves out its end, so adjoining periods do not count a
  // row twice. An excluding filter becomes NOT IN with one placeholder for each value.
  const std::string where = std::string(kBusinessBase) + " AND (e.requested_at_ms>=? AND e.requested_at_ms<?) AND " +
                            kProductKey + " NOT IN (?,?)";
  EXPECT_EQ(plan.totals_sql, "SELECT " + sum_of(kAgentRevenue) + "," + sum_of("b.quantity") + " FROM " + kBusinessFrom +
                                 " WHERE " + where);
  // The customer's label is not part of GROUP BY, so MAX picks one text for each customer id; the
  // month serves as its own label. LIMIT 11 is the requested 10 plus one row that reveals whether
  // more groups exist.
  EXPECT_EQ(plan.grouped_sql, std::string("SELECT ") + kMonthBucket + ",b.customer_id," + kMonthBucket + ",MAX(" +
                                  kCustomerLabel + ")," + sum_of(kAgentRevenue) + "," + sum_of("b.quantity") +
                                  " FROM " + kBusinessFrom + " WHERE " + where + " GROUP BY " + kMonthBucket +
                                  ",b.customer_id ORDER BY " + kMonthBucket + " ASC LIMIT 11");
  // The values must come in the order of the question marks: the two dates, then the filter's
  // values as sent.
  EXPECT_EQ(shown(plan.parameters), (std::vector<std::string>{"1735660800000", "1738339200000", "苹果", "梨"}));
  EXPECT_EQ(plan.limit, 10);
}

// The first cases break one rule each, while the last two break two at once and so fix which check
// speaks first. The messages are compared in full, so a reworded message or a reordered check
// fails here.
TEST(FinanceQueryPlan, RefusesSpecsInTheOrderOfItsSteps) {
  // sender_id is another name for the customer filter. Two filters that name c1 and c2 therefore
  // contradict each other, although each holds only one value.
  const Json two_customers = {{{"dimension", "customer_id"}, {"values", {"c1"}}},
                              {{"dimension", "sender_id"}, {"values", {"c2"}}}};
  // One value more than a filter may hold; the binding test below shows that 200 are accepted.
  Json values_201 = Json::array();
  for (int i = 0; i < 201; ++i) values_201.push_back("v" + std::to_string(i));
  struct Case {
    const char* name;
    Json spec;
    std::string want;
  };
  // The grain counts as a dimension, so month plus six others makes seven and is refused. Seven
  // copies of one metric are refused as well, although a repeated metric is planned only once: the
  // metric limit looks at the list as sent. A missing source decodes to an empty text, which is
  // why the first message ends at its colon. Ids are case-sensitive, unlike aggregations and sort
  // directions.
  const Case cases[] = {
      {"empty spec", Json::object(), "未知的数据源："},
      {"source in another case", {{"source", "Business"}, {"metrics", {"row_count"}}}, "未知的数据源：Business"},
      {"export_date as a grain",
       {{"source", "business"}, {"timeGrain", "export_date"}, {"metrics", {"row_count"}}},
       "未知的时间粒度：export_date"},
      {"grain in another case",
       {{"source", "business"}, {"timeGrain", "Month"}, {"metrics", {"row_count"}}},
       "未知的时间粒度：Month"},
      {"grain on a source without time",
       {{"source", "inventory"}, {"timeGrain", "day"}, {"metrics", {"sku_count"}}},
       "数据源「当前库存」不支持时间维度"},
      {"time dimension on a source without time",
       {{"source", "customer_prices"}, {"dimensions", {"export_date"}}, {"metrics", {"sku_count"}}},
       "数据源「当前客户价格」不支持时间维度"},
      {"filter field as a dimension",
       {{"source", "business"}, {"dimensions", {"sender_id"}}, {"metrics", {"row_count"}}},
       "数据源「历史经营明细」不支持维度：sender_id"},
      {"grain and six more dimensions",
       {{"source", "business"},
        {"timeGrain", "month"},
        {"dimensions", {"customer_id", "product", "spec", "province", "city", "export_batch"}},
        {"metrics", {"row_count"}}},
       "一张图最多支持 6 个维度"},
      {"no metric", {{"source", "business"}}, "请至少选择一个指标"},
      {"seven copies of one metric",
       {{"source", "business"},
        {"metrics", {"quantity", "quantity", "quantity", "quantity", "quantity", "quantity", "quantity"}}},
       "一张图最多支持 6 个指标"},
      {"metric of another source",
       {{"source", "business"}, {"metrics", {"row_count", "current_stock_quantity"}}},
       "数据源「历史经营明细」不支持指标：current_stock_quantity"},
      {"average of a count",
       {{"source", "business"}, {"metrics", {"quantity"}}, {"aggregation", "avg"}},
       "指标「总箱数」不支持「AVG」聚合"},
      {"an aggregation outside the list",
       {{"source", "business"}, {"metrics", {"agent_revenue"}}, {"aggregation", "count"}},
       "指标「可计算代理销售额」不支持「COUNT」聚合"},
      {"excluded customer on customer prices",
       {{"source", "customer_prices"},
        {"metrics", {"sku_count"}},
        {"filters", {{{"dimension", "customer_id"}, {"values", {"c1"}}, {"exclude", true}}}}},
       "当前客户价格不支持「排除客户」，请在「客户」选择器里选择或清空客户"},
      {"two customers in one filter",
       {{"source", "customer_prices"},
        {"metrics", {"sku_count"}},
        {"filters", {{{"dimension", "sender_id"}, {"values", {"c1", "c2"}}}}}},
       "当前客户价格一次只能选择一个客户"},
      {"two filters naming different customers",
       {{"source", "customer_prices"}, {"metrics", {"sku_count"}}, {"filters", two_customers}},
       "全局客户与组件客户不一致，请统一选择或关闭该组件跟随全局筛选"},
      {"201 values",
       {{"source", "business"},
        {"metrics", {"row_count"}},
        {"filters", {{{"dimension", "sku"}, {"values", values_201}}}}},
       "单个筛选条件最多支持 200 个取值"},
      {"time filter on a source without time",
       {{"source", "inventory"},
        {"metrics", {"sku_count"}},
        {"filters", {{{"dimension", "month"}, {"values", {"2025-03"}}}}}},
       "数据源「当前库存」不支持时间筛选"},
      {"unknown filter field",
       {{"source", "inventory"},
        {"metrics", {"sku_count"}},
        {"filters", {{{"dimension", "customer_id"}, {"values", {"c1"}}}}}},
       "数据源「当前库存」不支持筛选字段：customer_id"},
      {"sort on a dimension the query does not group by",
       {{"source", "business"},
        {"dimensions", {"product"}},
        {"metrics", {"row_count"}},
        {"sort", {{"field", "customer_id"}, {"direction", "asc"}}}},
       "无法按「customer_id」排序：不是本次查询的维度或指标"},
      // Earlier steps win: an unknown dimension before a missing metric, metrics before filters.
      {"unknown dimension and no metric",
       {{"source", "business"}, {"dimensions", {"nope"}}},
       "数据源「历史经营明细」不支持维度：nope"},
      {"unknown metric and too many values",
       {{"source", "business"}, {"metrics", {"nope"}}, {"filters", {{{"dimension", "sku"}, {"values", values_201}}}}},
       "数据源「历史经营明细」不支持指标：nope"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plan_error(c.spec), c.want);
  }
}

// Ids select SQL from the catalogue and cannot be bound as parameters the way filter values are,
// so only an exact catalogue id may pass. Each attempt is placed where a spec names a source,
// dimension, metric, filter field, sort field or grain, and each place must refuse it with its own
// message.
TEST(FinanceQueryPlan, RefusesIdsThatLookLikeSqlBeforeAnyStatementIsBuilt) {
  const char* attempts[] = {"b.customer_id", "customer_id) OR 1=1 --", "1;DROP TABLE export_events", "*",
                            "COUNT(*)",      "customer_id,b.phone"};
  for (const char* attempt : attempts) {
    SCOPED_TRACE(attempt);
    EXPECT_EQ(plan_error({{"source", attempt}, {"metrics", {"row_count"}}}), std::string("未知的数据源：") + attempt);
    EXPECT_EQ(plan_error({{"source", "business"}, {"dimensions", {attempt}}, {"metrics", {"row_count"}}}),
              std::string("数据源「历史经营明细」不支持维度：") + attempt);
    EXPECT_EQ(plan_error({{"source", "business"}, {"metrics", {attempt}}}),
              std::string("数据源「历史经营明细」不支持指标：") + attempt);
    EXPECT_EQ(plan_error({{"source", "business"},
                          {"metrics", {"row_count"}},
                          {"filters", {{{"dimension", attempt}, {"values", {"x"}}}}}}),
              std::string("数据源「历史经营明细」不支持筛选字段：") + attempt);
    EXPECT_EQ(plan_error({{"source", "business"}, {"metrics", {"row_count"}}, {"sort", {{"field", attempt}}}}),
              std::string("无法按「") + attempt + "」排序：不是本次查询的维度或指标");
    EXPECT_EQ(plan_error({{"source", "business"}, {"timeGrain", attempt}, {"metrics", {"row_count"}}}),
              std::string("未知的时间粒度：") + attempt);
  }
  // The message shows the aggregation in upper case, so the comparison expects SUM where the spec
  // says sum.
  EXPECT_EQ(plan_error({{"source", "business"}, {"metrics", {"agent_revenue"}}, {"aggregation", "sum(1));--"}}),
            "指标「可计算代理销售额」不支持「SUM(1));--」聚合");
  // A direction is never written as sent: anything but asc descends.
  const auto plan = plan_query(spec_of({{"source", "business"},
                                        {"dimensions", {"sku"}},
                                        {"metrics", {"row_count"}},
                                        {"sort", {{"field", "row_count"}, {"direction", "ASC; DROP TABLE e"}}}}));
  // The sort itself is valid, so the spec is planned; only its direction is replaced, and none of
  // the text sent for it may reach the statement.
  EXPECT_EQ(plan.grouped_sql.find("DROP"), std::string::npos);
  EXPECT_NE(plan.grouped_sql.find("COUNT(*) DESC"), std::string::npos);
}

// Each case compares the number of dimensions left after repeats are dropped, the SQL of each
// metric and the limit in force.
TEST(FinanceQueryPlan, ResolvesDimensionsMetricsAggregationsAndLimits) {
  struct Case {
    const char* name;
    Json spec;
    std::size_t dimensions;
    std::vector<std::string> metric_sql;
    std::int64_t limit;
  };
  // Money is read back as whole cents only, so the average has to be rounded and cast to an
  // integer inside the statement.
  const std::string agent_average = std::string("CAST(ROUND(AVG(") + kAgentRevenue + ")) AS INTEGER)";
  // A grain of month with the dimensions month, product, month leaves two. Limits are held between
  // 1 and 2000, and an absent or null one becomes 200. Aggregation names are trimmed, the wide
  // space U+3000 included, and matched without regard to case. "max" changes quantity to
  // MAX(b.quantity) but leaves agent_margin and row_count alone, since their SQL is already a
  // complete aggregate.
  const Case cases[] = {
      {"grain repeated as a dimension",
       {{"source", "business"},
        {"timeGrain", "month"},
        {"dimensions", {"month", "product", "month"}},
        {"metrics", {"row_count"}}},
       2,
       {"COUNT(*)"},
       200},
      {"grain none", {{"source", "business"}, {"timeGrain", "none"}, {"metrics", {"row_count"}}}, 0, {"COUNT(*)"}, 200},
      {"export_date as a dimension",
       {{"source", "business"}, {"dimensions", {"export_date"}}, {"metrics", {"row_count"}}},
       1,
       {"COUNT(*)"},
       200},
      {"a metric twice",
       {{"source", "business"}, {"metrics", {"quantity", "quantity"}}},
       0,
       {sum_of("b.quantity")},
       200},
      {"grain and five dimensions, six metrics",
       {{"source", "business"},
        {"timeGrain", "day"},
        {"dimensions", {"export_batch", "customer_id", "product", "spec", "match_status"}},
        {"metrics", {"row_count", "quantity", "order_count", "batch_count", "customer_count", "sku_count"}}},
       6,
       {"COUNT(*)", sum_of("b.quantity"), "COUNT(DISTINCT NULLIF(b.global_order_id,''))",
        "COUNT(DISTINCT b.export_event_id)", "COUNT(DISTINCT NULLIF(b.customer_id,''))",
        "COUNT(DISTINCT NULLIF(b.sku_code,''))"},
       200},
      {"avg with blanks on money",
       {{"source", "business"}, {"metrics", {"agent_revenue"}}, {"aggregation", "  avg\u3000"}},
       0,
       {agent_average},
       200},
      {"aggregation ignored by whole expressions",
       {{"source", "business"}, {"metrics", {"agent_margin", "row_count", "quantity"}}, {"aggregation", "max"}},
       0,
       {std::string(find_metric(*find_source("business"), "agent_margin")->whole_sql), "COUNT(*)", "MAX(b.quantity)"},
       200},
      {"blank aggregation keeps defaults",
       {{"source", "business"}, {"metrics", {"quantity"}}, {"aggregation", " "}},
       0,
       {sum_of("b.quantity")},
       200},
      {"null aggregation keeps defaults",
       {{"source", "business"}, {"metrics", {"quantity"}}, {"aggregation", nullptr}},
       0,
       {sum_of("b.quantity")},
       200},
      {"limit 0", {{"source", "business"}, {"metrics", {"row_count"}}, {"limit", 0}}, 0, {"COUNT(*)"}, 1},
      {"limit -1", {{"source", "business"}, {"metrics", {"row_count"}}, {"limit", -1}}, 0, {"COUNT(*)"}, 1},
      {"limit 5000", {{"source", "business"}, {"metrics", {"row_count"}}, {"limit", 5000}}, 0, {"COUNT(*)"}, 2000},
      {"lowest limit",
       {{"source", "business"}, {"metrics", {"row_count"}}, {"limit", std::numeric_limits<std::int64_t>::min()}},
       0,
       {"COUNT(*)"},
       1},
      {"null limit", {{"source", "business"}, {"metrics", {"row_count"}}, {"limit", nullptr}}, 0, {"COUNT(*)"}, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plan = plan_query(spec_of(c.spec));
    EXPECT_EQ(plan.dimensions.size(), c.dimensions);
    std::vector<std::string> metric_sql;
    for (const auto& metric : plan.metrics) metric_sql.push_back(metric.sql);
    EXPECT_EQ(metric_sql, c.metric_sql);
    EXPECT_EQ(plan.limit, c.limit);
    // The statement asks for one row beyond the limit, so a limit raised from 0 to 1 reads LIMIT 2
    // and one cut from 5000 to 2000 reads LIMIT 2001.
    const auto tail = " LIMIT " + std::to_string(c.limit + 1);
    EXPECT_EQ(plan.grouped_sql.substr(plan.grouped_sql.size() - tail.size()), tail);
  }
}

// A named sort field wins; without one, a time dimension sorts ascending; without that, the first
// metric sorts descending. Only the end of the statement is compared, so these cases do not depend
// on the columns selected.
TEST(FinanceQueryPlan, OrdersBySortFieldElseTimeElseFirstMetric) {
  struct Case {
    const char* name;
    Json spec;
    std::string order;
  };
  // update replaces whole top-level keys, so a case adds its sort or grain and keeps the product
  // dimension and the two metrics.
  const auto base = [](Json extra) {
    Json spec = {{"source", "business"}, {"dimensions", {"product"}}, {"metrics", {"quantity", "row_count"}}};
    spec.update(extra);
    return spec;
  };
  // "(x) IS NULL ASC" sorts 0 before 1 and so puts NULL groups last in both directions; the time
  // order carries no such term. "aSc" counts as ascending, while "ascending" is not recognised and
  // descends. Sorting by customer_id uses the label the reader sees, not the id.
  const Case cases[] = {
      {"metric ascending", base({{"sort", {{"field", "row_count"}, {"direction", "aSc"}}}}),
       "ORDER BY (COUNT(*)) IS NULL ASC, COUNT(*) ASC LIMIT 201"},
      {"dimension, any other direction descends", base({{"sort", {{"field", "product"}, {"direction", "ascending"}}}}),
       std::string("ORDER BY (") + kProductKey + ") IS NULL ASC, " + kProductKey + " DESC LIMIT 201"},
      {"empty field falls back", base({{"sort", {{"field", ""}, {"direction", "asc"}}}}),
       "ORDER BY (" + sum_of("b.quantity") + ") IS NULL ASC, " + sum_of("b.quantity") + " DESC LIMIT 201"},
      {"time first", base({{"timeGrain", "month"}}), std::string("ORDER BY ") + kMonthBucket + " ASC LIMIT 201"},
      {"label expression of the customer",
       {{"source", "business"},
        {"dimensions", {"customer_id"}},
        {"metrics", {"row_count"}},
        {"sort", {{"field", "customer_id"}}}},
       std::string("ORDER BY (") + kCustomerLabel + ") IS NULL ASC, " + kCustomerLabel + " DESC LIMIT 201"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto sql = plan_query(spec_of(c.spec)).grouped_sql;
    // The sizes are unsigned: with a statement shorter than the expected end the subtraction would
    // wrap and substr would throw, hence the ASSERT before it.
    ASSERT_GE(sql.size(), c.order.size());
    EXPECT_EQ(sql.substr(sql.size() - c.order.size()), c.order);
  }
}

// Placeholders are filled by position, so a value added to the list in the wrong place would
// silently filter on the wrong column.
TEST(FinanceQueryPlan, BindsDatesFiltersAndTheCustomerInStatementOrder) {
  struct Case {
    const char* name;
    Json spec;
    std::vector<std::string> parameters;
    const char* where_part;
  };
  // Customer prices have their customer placeholder in the FROM clause, ahead of the WHERE, so
  // that value comes first and is bound as NULL when no customer is chosen. In the last case c1 is
  // named twice and bound once, giving "c1", "A". Filters with no values add neither SQL nor
  // parameters, and date bounds are dropped for a source that has no time column.
  const Case cases[] = {
      {"lower bound only",
       {{"source", "business"}, {"metrics", {"row_count"}}, {"dateFromMs", 5}},
       {"5"},
       "AND e.requested_at_ms>=?"},
      {"upper bound only",
       {{"source", "stock_movements"}, {"metrics", {"movement_count"}}, {"dateToMs", 9}},
       {"9"},
       "WHERE 1=1 AND m.created_at_ms<?"},
      {"bounds ignored without a time column",
       {{"source", "inventory"}, {"metrics", {"sku_count"}}, {"dateFromMs", 5}, {"dateToMs", 9}},
       {},
       "WHERE 1=1"},
      {"empty filter skipped, sender_id filters the customer",
       {{"source", "business"},
        {"metrics", {"row_count"}},
        {"filters",
         {{{"dimension", "sku"}, {"values", Json::array()}}, {{"dimension", "sender_id"}, {"values", {"c9"}}}}}},
       {"c9"},
       "AND b.customer_id IN (?)"},
      {"no customer binds NULL",
       {{"source", "customer_prices"}, {"metrics", {"sku_count"}}},
       {"NULL"},
       "WHERE s.enabled=1"},
      {"the customer goes to the FROM clause, other filters after it",
       {{"source", "customer_prices"},
        {"metrics", {"sku_count"}},
        {"filters",
         {{{"dimension", "customer_id"}, {"values", {"c1"}}},
          {{"dimension", "sku"}, {"values", {"A"}}},
          {{"dimension", "sender_id"}, {"values", {"c1"}}},
          {{"dimension", "customer_id"}, {"values", Json::array()}}}}},
       {"c1", "A"},
       "WHERE s.enabled=1 AND s.sku_code IN (?)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plan = plan_query(spec_of(c.spec));
    EXPECT_EQ(shown(plan.parameters), c.parameters);
    // The WHERE part is looked for in the totals statement, and the statement is printed on
    // failure because find alone would only report a position.
    EXPECT_NE(plan.totals_sql.find(c.where_part), std::string::npos) << plan.totals_sql;
  }
  // Exactly the allowed number of values, each of which gets its own parameter.
  Json values_200 = Json::array();
  for (int i = 0; i < 200; ++i) values_200.push_back("v" + std::to_string(i));
  const auto plan = plan_query(spec_of({{"source", "business"},
                                        {"metrics", {"row_count"}},
                                        {"filters", {{{"dimension", "sku"}, {"values", values_200}}}}}));
  EXPECT_EQ(plan.parameters.size(), 200u);
}

// ---- running queries on seeded rows ----

class FinanceQueryTest : public testing::FinanceDatabaseTest {
 public:
  // Plans and executes in one call, as opposed to plan_query alone: an error here may come from
  // the plan or from SQLite.
  Json run(const Json& spec) {
    auto connection = db();
    return query_connection(connection, spec_of(spec));
  }
  std::string error(const Json& spec) {
    return error_of([&] { run(spec); });
  }
  // keys → the row's values, for rows whose order does not matter to a test.
  static Json by_key(const Json& result) {
    Json out = Json::object();
    // The key array's JSON text becomes the member name, for example ["A"]. Labels are left out,
    // and rows with equal keys would overwrite one another, so a test that counts rows has to look
    // at the result itself.
    for (const auto& row : result["rows"]) out[row["keys"].dump()] = row["values"];
    return out;
  }
};

// The catalogue's SQL is plain text that the C++ compiler cannot check. Running each entry makes
// SQLite resolve the tables and columns it names, and the seeded rows give the expressions
// something to work on. A new catalogue entry is covered without a change here.
TEST_F(FinanceQueryTest, EveryCatalogueEntryRunsOnTheSchema) {
  add_event("e1", 1000);
  add_line({.index = 0});
  add_sku({.id = "s1", .code = "A"});
  add_movement("m1", "s1", 1, "manual", 1000);
  for (const auto& source : sources()) {
    SCOPED_TRACE(source.id);
    // Dimensions, filters and grains are tried with the source's first metric, because a spec
    // without a metric is refused before any SQL runs.
    const Json first_metric = {source.metrics.front().id};
    for (const auto& dimension : source.dimensions) {
      SCOPED_TRACE(dimension.id);
      EXPECT_EQ(error({{"source", source.id}, {"dimensions", {dimension.id}}, {"metrics", first_metric}}), kNoError);
    }
    // "c1" need not match anything, not even in a month filter; the point is that the condition
    // can be prepared and run.
    for (const auto& field : source.filters) {
      SCOPED_TRACE(field.id);
      EXPECT_EQ(error({{"source", source.id},
                       {"metrics", first_metric},
                       {"filters", {{{"dimension", field.id}, {"values", {"c1"}}}}}}),
                kNoError);
    }
    for (const auto& metric : source.metrics) {
      SCOPED_TRACE(metric.id);
      EXPECT_EQ(error({{"source", source.id}, {"metrics", {metric.id}}}), kNoError);
      // Only the aggregations a metric allows are tried; the refusal of others is covered by the
      // plan tests.
      for (const auto aggregation : allowed_aggregations(metric))
        EXPECT_EQ(error({{"source", source.id}, {"metrics", {metric.id}}, {"aggregation", aggregation}}), kNoError);
    }
    // Sources without a time column refuse a grain, so trying one there would fail for the wrong
    // reason.
    if (source.time_column.empty()) continue;
    for (const auto& grain : time_grains()) {
      SCOPED_TRACE(grain.id);
      EXPECT_EQ(error({{"source", source.id}, {"timeGrain", grain.id}, {"metrics", first_metric}}), kNoError);
    }
  }
}

// Without dimensions there is nothing to group by, so the grouped statement is a single aggregate
// row with empty keys and labels and the same values as the totals. The two lines give a row_count
// of 2.
TEST_F(FinanceQueryTest, NoGrainAndRowCountGiveOneRowEqualToTheTotals) {
  add_event("e1", 1000);
  add_line({.index = 0});
  add_line({.index = 1});
  const auto result = run({{"source", "business"}, {"timeGrain", "none"}, {"metrics", {"row_count"}}});
  EXPECT_EQ(result["rowCount"], 1);
  EXPECT_EQ(result["hasMore"], false);
  EXPECT_EQ(result["rows"][0]["keys"], Json::array());
  EXPECT_EQ(result["rows"][0]["labels"], Json::array());
  EXPECT_EQ(result["rows"][0]["values"], result["totals"]);
  EXPECT_EQ(result["totals"], Json({{"row_count", 2}}));
  EXPECT_EQ(result["source"], "business");
  EXPECT_EQ(result["sourceLabel"], "历史经营明细");
  EXPECT_EQ(result["limit"], 200);
  EXPECT_EQ(result["dimensions"], Json::array());
  EXPECT_EQ(result["metrics"], Json::parse(R"([{"id":"row_count","kind":"count","label":"商业快照行数"}])"));
}

// Three lines that count and two that must not. The second line has no agent price, and the third
// has no cost, customer, product or order, so each missing value can be followed into the totals
// and into its own group.
TEST_F(FinanceQueryTest, GroupsBusinessLinesWithLabelsTotalsAndOnlySavedExports) {
  add_event("e1", 1000, "success", true, "一月.xlsx");
  add_event("e2", 2000, "pending");
  add_event("failed", 3000, "failed");
  add_event("unsaved", 4000, "success", false);
  add_line({.event = "e1", .index = 0, .quantity = 2, .global_order_id = "o1"});
  add_line({.event = "e1",
            .index = 1,
            .customer_id = "c2",
            .customer_code = "",
            .customer_name = "散客",
            .quantity = 3,
            .agent_cents = std::nullopt,
            .global_order_id = "o1"});
  add_line({.event = "e2",
            .index = 0,
            .customer_id = "",
            .customer_code = "",
            .customer_name = "",
            .product = "",
            .match_status = "weird",
            .quantity = 5,
            .cost_cents = std::nullopt,
            .with_order = false});
  // The quantity of 100 on these two lines would stand out in a total of 10 if a failed or an
  // unsaved export were read.
  add_line({.event = "failed", .index = 0, .quantity = 100});
  add_line({.event = "unsaved", .index = 0, .quantity = 100});

  const auto result = run({{"source", "business"},
                           {"dimensions", {"customer_id"}},
                           {"metrics", {"quantity", "agent_revenue", "agent_margin", "order_count"}},
                           {"sort", {{"field", "quantity"}, {"direction", "asc"}}}});
  // Quantity is 2+3+5 = 10. Revenue is 2*1000 + 5*1000 = 7000, as the second line has no price.
  // The margin uses only lines with both price and cost, which leaves the first: (2000-1200)/2000
  // = 0.4. Two lines share order o1 and the third has no order id, so order_count is 1.
  EXPECT_EQ(result["totals"],
            Json::parse(R"({"quantity":10,"agent_revenue":7000,"agent_margin":0.4,"order_count":1})"));
  EXPECT_EQ(result["dimensions"], Json::parse(R"([{"id":"customer_id","label":"客户"}])"));
  // Sorting by quantity ascending puts the groups at 2, 3 and 5, so the row numbers below can be
  // relied on.
  ASSERT_EQ(result["rowCount"], 3);
  const auto& rows = result["rows"];
  EXPECT_EQ(rows[0]["keys"], Json({"c1"}));
  EXPECT_EQ(rows[0]["labels"], Json({"A01 · 代理一"}));
  EXPECT_EQ(rows[0]["values"],
            Json::parse(R"({"quantity":2,"agent_revenue":2000,"agent_margin":0.4,"order_count":1})"));
  EXPECT_EQ(rows[1]["labels"], Json({"散客"}));
  // A group in which no line has a price has unknown revenue, not revenue of 0, and no margin can
  // be formed from it.
  EXPECT_EQ(rows[1]["values"]["agent_revenue"], nullptr);
  EXPECT_EQ(rows[1]["values"]["agent_margin"], nullptr);
  // The empty customer id stays an empty key while the label explains it, so key and label must
  // not be mixed up.
  EXPECT_EQ(rows[2]["keys"], Json({""}));
  EXPECT_EQ(rows[2]["labels"], Json({"未指定客户"}));

  // A line without its frozen order, an unknown product and an unknown status fall into their buckets.
  const auto other = by_key(run(
      {{"source", "business"}, {"dimensions", {"province", "product", "match_status"}}, {"metrics", {"quantity"}}}));
  EXPECT_EQ(other[R"(["未知","未匹配货品","未匹配货品"])"], Json({{"quantity", 5}}));
  // This 5 is the two lines of e1, 2+3; the 5 above it is the single line of e2. The two groups
  // match in amount by chance of the seed only.
  EXPECT_EQ(other[R"(["浙江省","苹果","已匹配"])"], Json({{"quantity", 5}}));
  // A batch goes by its file name, and by its event id when the name is empty, as with e2.
  const auto batches =
      by_key(run({{"source", "business"}, {"dimensions", {"export_batch"}}, {"metrics", {"row_count"}}}));
  EXPECT_EQ(batches, Json::parse(R"({"[\"一月.xlsx\"]":{"row_count":2},"[\"e2\"]":{"row_count":1}})"));
}

// The widest spec the engine takes: six dimensions (a grain and five more) and six metrics, as
// the detail tables of the built-in dashboards ask.
TEST_F(FinanceQueryTest, GroupsSixDimensionsWithSixMetrics) {
  // The explicit sort below overrides the time order that the year grain would otherwise bring.
  add_event("e1", 1750000000000, "success", true, "一月.xlsx");  // mid-June 2025 in every zone
  add_line({.index = 0, .quantity = 2});
  add_line({.index = 1, .quantity = 3, .agent_cents = std::nullopt});
  add_line({.index = 2, .spec = "10斤装", .quantity = 1, .cost_cents = std::nullopt});
  const auto result =
      run({{"source", "business"},
           {"timeGrain", "year"},
           {"dimensions", {"export_batch", "customer_id", "product", "spec", "match_status"}},
           {"metrics",
            {"row_count", "quantity", "agent_revenue", "cost_amount", "missing_agent_price_rows", "missing_cost_rows"}},
           {"sort", {{"field", "row_count"}, {"direction", "desc"}}}});
  // The first two lines agree in all six dimensions and fall together; the third differs in its
  // spec. The joined group has quantity 2+3 = 5, revenue 2*1000 = 2000 because the second line is
  // unpriced, and cost 5*600 = 3000.
  ASSERT_EQ(result["rowCount"], 2);
  EXPECT_EQ(result["rows"][0]["labels"], Json({"2025", "一月.xlsx", "A01 · 代理一", "苹果", "5斤装", "已匹配"}));
  EXPECT_EQ(result["rows"][0]["values"],
            Json::parse(R"({"row_count":2,"quantity":5,"agent_revenue":2000,"cost_amount":3000,)"
                        R"("missing_agent_price_rows":1,"missing_cost_rows":0})"));
  // The line without a cost belongs to the other group, so only the totals show it next to the
  // first group's 0.
  EXPECT_EQ(result["totals"]["missing_cost_rows"], 1);
}

// Values are bound and compared with IN, so quotes, semicolons and the LIKE wildcards % and _
// stand for themselves.
TEST_F(FinanceQueryTest, MatchesFilterValuesLiterallyHoweverTheyAreWritten) {
  add_event("e1", 1000);
  const char* products[] = {"O'Brien", "100%", "%", "a;DROP TABLE export_events;--", "_", "苹果"};
  // Quantity is the position plus one, so the total alone tells which products matched: "%" must
  // give 3 and not 21, the sum of all six.
  for (int i = 0; i < 6; ++i) add_line({.index = i, .product = products[i], .quantity = i + 1});
  struct Case {
    std::vector<std::string> values;
    bool exclude;
    std::int64_t want_quantity;
  };
  // Excluding "%" and "100%" removes 3 and 2 and leaves 1+4+5+6 = 16. The text that matches no
  // product gives 0 and not null, because quantity is a count.
  const Case cases[] = {
      {{"O'Brien"}, false, 1},     {{"%"}, false, 3},
      {{"_"}, false, 5},           {{"a;DROP TABLE export_events;--"}, false, 4},
      {{"' OR '1'='1"}, false, 0}, {{"%", "100%"}, true, 1 + 4 + 5 + 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.values.front());
    const auto result = run({{"source", "business"},
                             {"metrics", {"quantity"}},
                             {"filters", {{{"dimension", "product"}, {"values", c.values}, {"exclude", c.exclude}}}}});
    EXPECT_EQ(result["totals"]["quantity"], c.want_quantity);
  }
  // The event row is still there after a value containing a DROP statement went through the
  // filter.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM export_events"), "1");
}

// Three groups with quantities 1, 2 and 3. At limit 2 the statement fetches three rows, the third
// only proves that there are more and is not returned; at limit 3 a fourth is asked for and does
// not come.
TEST_F(FinanceQueryTest, ReportsMoreGroupsOnlyBeyondTheLimit) {
  add_event("e1", 1000);
  for (int i = 0; i < 3; ++i) add_line({.index = i, .sku_code = "SKU-" + std::to_string(i), .quantity = i + 1});
  struct Case {
    int limit;
    std::int64_t row_count;
    bool has_more;
  };
  // Limit 0 is raised to 1 and therefore behaves like the case before it.
  for (const auto& c : {Case{3, 3, false}, Case{2, 2, true}, Case{1, 1, true}, Case{0, 1, true}, Case{4, 3, false}}) {
    SCOPED_TRACE(c.limit);
    const auto result =
        run({{"source", "business"}, {"dimensions", {"sku"}}, {"metrics", {"quantity"}}, {"limit", c.limit}});
    EXPECT_EQ(result["rowCount"], c.row_count);
    EXPECT_EQ(result["rows"].size(), static_cast<std::size_t>(c.row_count));
    EXPECT_EQ(result["hasMore"], c.has_more);
    EXPECT_EQ(result["totals"]["quantity"], 6);  // over every group, not the ones returned
    // With no sort given, the first metric sorts descending, so the group with quantity 3 leads at
    // each limit.
    EXPECT_EQ(result["rows"][0]["keys"], Json({"SKU-2"}));
  }
}

// Count metrics turn a NULL sum into 0, while money and rates stay null because no amount or share
// is known. The two runs differ in shape: without dimensions an aggregate still yields one row,
// with dimensions there is no group and so no row.
TEST_F(FinanceQueryTest, WithoutMatchingRowsCountsAreZeroAndTheRestNull) {
  add_event("e1", 1000);
  add_line({.index = 0});
  const Json metrics = {"row_count", "agent_revenue", "match_rate", "quantity"};
  const Json empty = {{"row_count", 0}, {"agent_revenue", nullptr}, {"match_rate", nullptr}, {"quantity", 0}};
  const auto without = run({{"source", "business"}, {"metrics", metrics}, {"dateFromMs", 5000}});
  EXPECT_EQ(without["rowCount"], 1);
  EXPECT_EQ(without["rows"][0]["values"], empty);
  EXPECT_EQ(without["totals"], empty);
  // The upper bound is exclusive, so an event at exactly 1000 is outside a range that ends at
  // 1000.
  const auto with = run({{"source", "business"}, {"dimensions", {"sku"}}, {"metrics", metrics}, {"dateToMs", 1000}});
  EXPECT_EQ(with["rowCount"], 0);
  EXPECT_EQ(with["rows"], Json::array());
  EXPECT_EQ(with["hasMore"], false);
  EXPECT_EQ(with["totals"], empty);
}

// Quantities are 1, so each line's revenue equals its price. The unpriced line of c2 is left out
// of the average; counting it as 0 would give 2011/4 instead of 2011/3.
TEST_F(FinanceQueryTest, AveragesMoneyToWholeCentsAndSortsNullGroupsLast) {
  add_event("e1", 1000);
  add_line({.index = 0, .customer_id = "c1", .agent_cents = 1000});
  add_line({.index = 1, .customer_id = "c1", .agent_cents = 1001});
  add_line({.index = 2, .customer_id = "c2", .agent_cents = std::nullopt});
  add_line({.index = 3, .customer_id = "c3", .agent_cents = 10});
  for (const char* direction : {"asc", "desc"}) {
    SCOPED_TRACE(direction);
    const auto result = run({{"source", "business"},
                             {"dimensions", {"customer_id"}},
                             {"metrics", {"agent_revenue"}},
                             {"aggregation", "avg"},
                             {"sort", {{"field", "agent_revenue"}, {"direction", direction}}}});
    EXPECT_EQ(result["totals"]["agent_revenue"], 670);  // (1000 + 1001 + 10) / 3, rounded
    EXPECT_TRUE(result["totals"]["agent_revenue"].is_number_integer());
    ASSERT_EQ(result["rowCount"], 3);
    // c2 has no average at all and has to come last in both directions, although SQLite by itself
    // puts NULL first when ascending.
    EXPECT_EQ(result["rows"][2]["keys"], Json({"c2"}));
    EXPECT_EQ(result["rows"][2]["values"]["agent_revenue"], nullptr);
    // The averages are 1001 for c1 and 10 for c3, so ascending starts with c3 and descending with
    // c1.
    const auto first = std::string(direction) == "asc" ? "c3" : "c1";
    EXPECT_EQ(result["rows"][0]["keys"], Json({first}));
  }
  const auto c1 = run({{"source", "business"},
                       {"metrics", {"agent_revenue"}},
                       {"aggregation", "AVG"},
                       {"filters", {{{"dimension", "customer_id"}, {"values", {"c1"}}}}}});
  EXPECT_EQ(c1["totals"]["agent_revenue"], 1001);  // 1000.5 rounds half away from zero
}

TEST_F(FinanceQueryTest, GivesNullKeysAsEmptyTexts) {
  // Beyond the year 9999 SQLite's date functions give NULL, so the bucket is a NULL key and label.
  add_event("far", 300'000'000'000'000);
  // An ordinary event beside the far one, so that the order of a NULL bucket against a real day
  // can be seen.
  add_event("e1", 1000);
  add_line({.event = "far", .index = 0, .quantity = 7});
  add_line({.event = "e1", .index = 0, .quantity = 1});
  const auto result = run({{"source", "business"}, {"dimensions", {"day"}}, {"metrics", {"quantity"}}});
  ASSERT_EQ(result["rowCount"], 2);
  // Without a sort the time dimension orders ascending. That order has no "IS NULL" term and
  // SQLite sorts NULL lowest, so the far event comes first.
  EXPECT_EQ(result["rows"][0]["keys"], Json({""}));
  EXPECT_EQ(result["rows"][0]["labels"], Json({""}));
  EXPECT_EQ(result["rows"][0]["values"], Json({{"quantity", 7}}));
}

// A sum past 64 bits stops at the limit: one customer's absurd quantities must not fail the
// totals or the other customers' rows.
TEST_F(FinanceQueryTest, SumsBeyondSixtyFourBitsStopAtTheLimitAndFailNoOtherGroup) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // 2^62: one such quantity fits into 64 bits, two of them make 2^63, which is one more than kMax.
  constexpr std::int64_t kHuge = std::int64_t{1} << 62;
  add_event("e1", 1000);
  // Each line's price times quantity fits; their sum does not.
  add_line({.index = 0, .quantity = kHuge, .agent_cents = 1, .cost_cents = 0});
  // Both lines belong to the default customer c1, so that group's quantity and revenue pass the
  // limit together.
  add_line({.index = 1, .quantity = kHuge, .agent_cents = 1, .cost_cents = 0});
  // One line's product already passes the range, which SQLite makes a real number.
  add_line({.index = 2, .customer_id = "c2", .quantity = kHuge, .agent_cents = 4});
  // An ordinary customer whose figures must come out exactly despite the groups around it.
  add_line({.index = 3, .customer_id = "c3", .quantity = 3, .agent_cents = 1000});

  const auto result = run({{"source", "business"},
                           {"dimensions", {"customer_id"}},
                           {"metrics", {"quantity", "agent_revenue", "agent_margin", "missing_cost_quantity"}},
                           {"sort", {{"field", "customer_id"}, {"direction", "asc"}}}});
  EXPECT_EQ(result["totals"]["quantity"], kMax);
  EXPECT_EQ(result["totals"]["agent_revenue"], kMax);
  // A cost of 0 is known, so the huge quantities with cost 0 are not reported as missing one.
  EXPECT_EQ(result["totals"]["missing_cost_quantity"], 0);
  // Only the type is checked here, since the total margin is worked out from values too large for
  // an exact expectation.
  EXPECT_TRUE(result["totals"]["agent_margin"].is_number_float());
  ASSERT_EQ(result["rowCount"], 3);
  const auto& rows = result["rows"];
  // With a cost of 0 the whole revenue is margin, hence 1.0.
  EXPECT_EQ(rows[0]["values"], Json::parse(R"({"quantity":9223372036854775807,"agent_revenue":9223372036854775807,)"
                                           R"("agent_margin":1.0,"missing_cost_quantity":0})"));
  // For c2 the quantity 2^62 still fits and is returned exactly, while its revenue, 4 * 2^62 =
  // 2^64, stops at the limit.
  EXPECT_EQ(rows[1]["values"]["quantity"], kHuge);
  EXPECT_EQ(rows[1]["values"]["agent_revenue"], kMax);
  // Revenue is 3*1000 = 3000 and cost 3*600 = 1800, so the margin is 1200/3000 = 0.4.
  EXPECT_EQ(rows[2]["values"], Json::parse(R"({"quantity":3,"agent_revenue":3000,"agent_margin":0.4,)"
                                           R"("missing_cost_quantity":0})"));
  // Nothing to add up stays null money, not 0.
  EXPECT_EQ(run({{"source", "business"}, {"metrics", {"agent_revenue"}}, {"dateFromMs", 5000}})["totals"],
            Json::parse(R"({"agent_revenue":null})"));
}

// The chosen customer's own price replaces the SKU's default, and the effective price is averaged
// over the enabled SKUs. s3 is disabled: neither its default of 9999 nor c1's price of 1 for it
// may show in a result.
TEST_F(FinanceQueryTest, CustomerPricesReadOneChosenCustomerOverEveryEnabledSku) {
  add_sku({.id = "s1", .code = "A", .default_agent_cents = 1000});
  add_sku({.id = "s2", .code = "B", .default_agent_cents = 3000});
  add_sku({.id = "s3", .code = "C", .default_agent_cents = 9999, .enabled = false});
  add_customer_price("c1", "s1", 800);
  add_customer_price("c2", "s2", 2000);
  add_customer_price("c1", "s3", 1);
  const Json metrics = {"sku_count", "price_row_count", "effective_agent_price", "exclusive_agent_price"};
  struct Case {
    const char* name;
    Json filters;
    const char* totals;
  };
  // Without a customer the effective price is (1000+3000)/2 = 2000. For c1 it is (800+3000)/2 =
  // 1900, for c2 (1000+2000)/2 = 1500; the exclusive price averages only the customer's own rows.
  // The empty filter says exclude, which customer prices refuse, yet it passes because a filter
  // without values is skipped first.
  const Case cases[] = {
      {"no customer", Json::array(),
       R"({"sku_count":2,"price_row_count":0,"effective_agent_price":2000,"exclusive_agent_price":null})"},
      {"an empty customer filter",
       {{{"dimension", "customer_id"}, {"values", Json::array()}, {"exclude", true}}},
       R"({"sku_count":2,"price_row_count":0,"effective_agent_price":2000,"exclusive_agent_price":null})"},
      {"customer c1",
       {{{"dimension", "customer_id"}, {"values", {"c1"}}}},
       R"({"sku_count":2,"price_row_count":1,"effective_agent_price":1900,"exclusive_agent_price":800})"},
      {"the same customer twice, by its old name too",
       {{{"dimension", "customer_id"}, {"values", {"c2"}}}, {{"dimension", "sender_id"}, {"values", {"c2"}}}},
       R"({"sku_count":2,"price_row_count":1,"effective_agent_price":1500,"exclusive_agent_price":2000})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = run({{"source", "customer_prices"}, {"metrics", metrics}, {"filters", c.filters}});
    EXPECT_EQ(result["totals"], Json::parse(c.totals));
  }
  // With no customer chosen, SKU A shows its default of 1000 and no price row, although c1 and its
  // 800 exist in the table.
  const auto rows = by_key(run({{"source", "customer_prices"}, {"dimensions", {"sku"}}, {"metrics", metrics}}));
  EXPECT_EQ(rows[R"(["A"])"]["effective_agent_price"], 1000);
  EXPECT_EQ(rows[R"(["A"])"]["price_row_count"], 0);
}

// The three SKUs give one of each stock level: 0 is empty, 3 against a threshold of 5 is low, and
// 8 against 5 is normal. A disabled SKU still belongs to the inventory and only drops out of
// enabled_sku_count.
TEST_F(FinanceQueryTest, InventoryAndStockMovementsGroupTheWarehouse) {
  add_sku({.id = "s1", .code = "A", .cost_cents = 100, .stock = 0});
  add_sku(
      {.id = "s2", .code = "B", .cost_cents = std::nullopt, .stock = 3, .low_stock_threshold = 5, .courier = "顺丰"});
  add_sku({.id = "s3", .code = "C", .cost_cents = 50, .stock = 8, .low_stock_threshold = 5, .enabled = false});
  const auto levels = by_key(run({{"source", "inventory"},
                                  {"dimensions", {"stock_level"}},
                                  {"metrics", {"sku_count", "inventory_cost_value", "enabled_sku_count"}},
                                  {"dateFromMs", 1}}));
  // Stock value is cost times quantity: 100*0 = 0 and 50*8 = 400, and null where the cost is
  // unknown. The dateFromMs in the spec changes nothing, as inventory has no time column.
  EXPECT_EQ(levels, Json::parse(R"({"[\"低库存\"]":{"sku_count":1,"inventory_cost_value":null,"enabled_sku_count":1},
      "[\"零库存\"]":{"sku_count":1,"inventory_cost_value":0,"enabled_sku_count":1},
      "[\"正常\"]":{"sku_count":1,"inventory_cost_value":400,"enabled_sku_count":0}})"));

  add_movement("m1", "s1", 5, "manual", 1000);
  add_movement("m2", "s1", -2, "export", 2000);
  add_movement("m3", "s2", -1, "legacy_code", 3000);
  // The range starts at 1500 and drops m1, so its +5 appears nowhere. Outgoing stock is given as a
  // positive amount while the net keeps its sign: the export's -2 reads as 2 out and -2 net. A
  // reason code the catalogue has no text for is shown as it is.
  const auto reasons = by_key(run({{"source", "stock_movements"},
                                   {"dimensions", {"reason"}},
                                   {"metrics", {"period_stock_in", "period_stock_out", "period_stock_net"}},
                                   {"dateFromMs", 1500}}));
  EXPECT_EQ(reasons, Json::parse(R"({"[\"实际导出\"]":{"period_stock_in":0,"period_stock_out":2,"period_stock_net":-2},
      "[\"legacy_code\"]":{"period_stock_in":0,"period_stock_out":1,"period_stock_net":-1}})"));
}

// Sets the process's time zone for one test, and puts the previous one back.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // The text is copied before setenv runs, because the pointer from getenv may no longer be
    // valid after the variable changes.
    if (const char* previous = std::getenv("TZ")) previous_ = previous;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // Runs on each way out of the test, a failed ASSERT included, so later tests find the zone they
  // expect. tzset makes the C library take up the restored value.
  ~ScopedTimeZone() {
    if (previous_) ::setenv("TZ", previous_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }
  // A copy would put the old zone back a second time, possibly while another test zone is in
  // force.
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  // Empty when TZ was not set at all; the destructor then removes the variable, since an empty TZ
  // does not mean the same as none.
  std::optional<std::string> previous_;
};

// TZ belongs to the whole process, and SQLite's 'localtime' follows it through the C library, so
// setting it here decides which bucket a stored time falls into.
TEST_F(FinanceQueryTest, BucketsExportTimesInTheMachinesTimeZone) {
  // Ten hours behind UTC: each late-evening time below is already the next day (or month) in UTC.
  const ScopedTimeZone zone("XST+10");
  // The 10 must match the zone above. POSIX counts offsets west of UTC as positive, so XST+10 is
  // ten hours behind, and it has no daylight saving.
  const auto at = [](int y, int mo, int d, int h, int mi) { return testing::local_ms(y, mo, d, h, mi, 10); };
  struct Case {
    const char* grain;
    std::int64_t at;
    const char* bucket;
  };
  // 30 September 23:30 is already October in UTC, so Q3 appears only if local time is used. Weeks
  // start on Monday and count from the year's first one: 6 January 2025 opens W01, 3 March opens
  // W09 and 10 March opens W10. The days before 6 January are W00.
  const Case cases[] = {
      {"quarter", at(2025, 11, 30, 23, 30), "2025-Q4"},
      {"quarter", at(2025, 9, 30, 23, 30), "2025-Q3"},
      {"week", at(2025, 3, 9, 23, 30), "2025-W09"},  // a Sunday: the week of the Monday before
      {"week", at(2025, 3, 10, 0, 30), "2025-W10"},
      {"week", at(2025, 1, 5, 12, 0), "2025-W00"},  // before the year's first Monday
      {"month", at(2025, 3, 31, 23, 30), "2025-03"},
      {"day", at(2025, 11, 30, 23, 30), "2025-11-30"},
      {"export_date", at(2025, 11, 30, 23, 30), "2025-11-30"},
      {"hour", at(2025, 11, 30, 23, 30), "2025-11-30 23:00"},
      {"year", at(2025, 12, 31, 23, 59), "2025"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(std::string(c.grain) + " " + c.bucket);
    const auto event = "e" + std::to_string(i);
    add_event(event, c.at);
    add_line({.event = event, .index = 0});
    // The window is one millisecond wide and picks the events of that instant. Four cases share 30
    // November 23:30, so later ones also find the earlier events, but these fall into the same
    // bucket and there is still one row.
    const auto result = run({{"source", "business"},
                             {"dimensions", {c.grain}},
                             {"metrics", {"row_count"}},
                             {"dateFromMs", c.at},
                             {"dateToMs", c.at + 1}});
    ASSERT_EQ(result["rowCount"], 1);
    EXPECT_EQ(result["rows"][0]["keys"], Json({c.bucket}));
  }
}

// A month filter compares the local month, so the events at both edges are placed where UTC would
// decide differently.
TEST_F(FinanceQueryTest, FiltersByALocalMonth) {
  const ScopedTimeZone zone("XST+10");
  const auto at = [](int y, int mo, int d, int h, int mi) { return testing::local_ms(y, mo, d, h, mi, 10); };
  // In UTC the first time is already 1 March and the third already 1 April, so filtering by UTC
  // months would choose the first two events instead of the middle two.
  const std::int64_t times[] = {at(2025, 2, 28, 23, 30), at(2025, 3, 1, 0, 0), at(2025, 3, 31, 23, 30),
                                at(2025, 4, 1, 0, 30)};
  for (int i = 0; i < 4; ++i) {
    const auto event = "e" + std::to_string(i);
    add_event(event, times[i]);
    // Quantities 1, 2, 4 and 8 give each selection its own sum: 6 can only be the second and third
    // event, while UTC months would give 1+2 = 3.
    add_line({.event = event, .index = 0, .quantity = std::int64_t{1} << i});
  }
  const auto march = run({{"source", "business"},
                          {"timeGrain", "day"},
                          {"metrics", {"quantity"}},
                          {"filters", {{{"dimension", "month"}, {"values", {"2025-03"}}}}}});
  EXPECT_EQ(march["totals"]["quantity"], 2 + 4);
  ASSERT_EQ(march["rowCount"], 2);
  EXPECT_EQ(march["rows"][0]["keys"], Json({"2025-03-01"}));  // chronological without a sort
  EXPECT_EQ(march["rows"][1]["keys"], Json({"2025-03-31"}));
  EXPECT_EQ(march["dimensions"], Json::parse(R"([{"id":"day","label":"日"}])"));
}

// ---- reading metric values ----

TEST(FinanceReadValue, ReadsEachKindStrictly) {
  // The statements select constants, so an empty in-memory database is enough and the fixture is
  // not needed.
  SQLite::Database db(":memory:");
  const ResolvedMetric money{"", "m", "", MetricKind::Money};
  const ResolvedMetric count{"", "c", "", MetricKind::Count};
  const ResolvedMetric rate{"", "r", "", MetricKind::Rate};
  struct Case {
    const char* select;
    ResolvedMetric metric;
    const char* want;  // nullptr: the read fails
  };
  // Money takes integers or NULL and refuses 12.5 and '12'. A count turns NULL into 0 but refuses
  // even 1.0. A rate accepts an integer and gives it as 1.0; 1e999 is infinity in SQLite, which
  // JSON cannot hold, so it becomes null. A blob is refused.
  const Case cases[] = {
      {"SELECT 1250", money, R"({"m":1250})"}, {"SELECT NULL", money, R"({"m":null})"},
      {"SELECT 12.5", money, nullptr},         {"SELECT '12'", money, nullptr},
      {"SELECT NULL", count, R"({"c":0})"},    {"SELECT 9223372036854775807", count, R"({"c":9223372036854775807})"},
      {"SELECT 1.0", count, nullptr},          {"SELECT 0.25", rate, R"({"r":0.25})"},
      {"SELECT 1", rate, R"({"r":1.0})"},      {"SELECT NULL", rate, R"({"r":null})"},
      {"SELECT 1e999", rate, R"({"r":null})"}, {"SELECT x'00'", rate, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.select);
    SQLite::Statement row(db, c.select);
    ASSERT_TRUE(row.executeStep());
    const auto values = read_value(row, {c.metric}, 0);
    if (!c.want) {
      EXPECT_FALSE(values.has_value());
      continue;
    }
    ASSERT_TRUE(values.has_value());
    // Compared as text because 1 and 1.0 are equal as JSON numbers; only the printed form shows
    // that a rate came out as a float.
    EXPECT_EQ(values->dump(), Json::parse(c.want).dump());
  }
  // The last argument is the column of the first metric. Starting at 1 steps over the key, the way
  // grouped rows hold keys and labels ahead of their metrics.
  SQLite::Statement two(db, "SELECT 'key', 5, NULL");
  ASSERT_TRUE(two.executeStep());
  EXPECT_EQ(*read_value(two, {count, money}, 1), Json::parse(R"({"c":5,"m":null})"));
}

// ---- decoding specs ----

TEST(FinanceSpecDecoding, TakesDefaultsAndRefusesWrongTypesNamingTheRecord) {
  // Unknown keys are passed over at both levels, null for sort or limit counts as not given, and
  // an absent exclude means false.
  const auto spec = spec_of(Json::parse(R"({"source":"business","unknown":[1],"sort":null,"limit":null,
      "filters":[{"dimension":"sku","values":["a"],"other":1}]})"));
  EXPECT_EQ(spec.source, "business");
  EXPECT_TRUE(spec.metrics.empty());
  EXPECT_FALSE(spec.sort.has_value());
  EXPECT_FALSE(spec.limit.has_value());
  ASSERT_EQ(spec.filters.size(), 1u);
  EXPECT_FALSE(spec.filters[0].exclude);

  struct Case {
    const char* text;
    const char* want;
  };
  // Unlike sort and limit, the source and the lists do not accept null. 9223372036854775808 is one
  // above the largest 64-bit value and must be refused, not wrapped. The wording names the
  // expected type or record, and duplicate keys are refused inside a filter as well as at the top.
  const Case cases[] = {
      {R"("business")", R"(invalid type: string "business", expected struct FinanceQuerySpec)"},
      {R"({"source":null})", "invalid type: null, expected a string"},
      {R"({"dimensions":null})", "invalid type: null, expected a sequence"},
      {R"({"metrics":"row_count"})", R"(invalid type: string "row_count", expected a sequence)"},
      {R"({"limit":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"dateFromMs":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"filters":[5]})", "invalid type: integer `5`, expected struct FinanceFilter"},
      {R"({"filters":[{"exclude":"yes"}]})", R"(invalid type: string "yes", expected a boolean)"},
      {R"({"sort":true})", "invalid type: boolean `true`, expected struct FinanceSort"},
      {R"({"aggregation":1})", "invalid type: integer `1`, expected a string"},
      {R"({"source":"business","source":"inventory"})", "duplicate field `source`"},
      {R"({"filters":[{"values":[],"values":["a"]}]})", "duplicate field `values`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The texts are parsed with duplicate keys rejected, since a plain JSON object could no longer
    // show that a key came twice.
    try {
      json::decode<FinanceQuerySpec>(json::parse(c.text, json::DuplicateKeys::Reject));
      // Without this line a spec that decodes without an error would let its case pass unnoticed.
      ADD_FAILURE() << "accepted";
    } catch (const json::DecodeError& e) {
      EXPECT_STREQ(e.what(), c.want);
    }
  }
}

}  // namespace
}  // namespace parcelory::finance
