/*
 * Checks the finance catalogue from two sides: the JSON that describes sources, dimensions,
 * filters and metrics, and the lookup functions that turn an id into a label or an SQL expression.
 * The JSON tests fetch the catalogue once and pick entries out of it with the two helpers below.
 * The lookup tests pin the generated SQL text itself and make sure that near misses and SQL
 * fragments find nothing.
 */
#include "finance/catalog.h"

#include <gtest/gtest.h>

#include <set>

namespace parcelory::finance {
namespace {

using json::Json;

// The result points into `catalogue`, so the caller has to keep that value alive. An unknown id
// throws, which fails the test with the id in the message.
const Json& source_of(const Json& catalogue, std::string_view id) {
  for (const auto& source : catalogue["sources"])
    if (source["id"] == id) return source;
  throw std::runtime_error("no source " + std::string(id));
}

// Works like source_of, one level down: the result lives as long as the source it was taken from.
const Json& metric_of(const Json& source, std::string_view id) {
  for (const auto& metric : source["metrics"])
    if (metric["id"] == id) return metric;
  throw std::runtime_error("no metric " + std::string(id));
}

TEST(FinanceCatalog, ListsFourSourcesWithTheirCountsAndSixGrains) {
  struct Case {
    const char* id;
    const char* label;
    bool supports_time;
    std::size_t dimensions, filters, metrics;
  };
  // The order counts as well as the numbers, because row i is compared with source i of the
  // catalogue.
  const Case cases[] = {
      {"business", "历史经营明细", true, 18, 1, 31},
      {"customer_prices", "当前客户价格", false, 3, 2, 13},
      {"inventory", "当前库存", false, 6, 0, 8},
      {"stock_movements", "库存流水", true, 4, 0, 5},
  };
  const auto catalogue = catalog();
  // An assertion rather than an expectation, since the loop indexes the sources up to this count.
  ASSERT_EQ(catalogue["sources"].size(), 4u);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.id);
    const auto& source = catalogue["sources"][i];
    EXPECT_EQ(source["id"], c.id);
    EXPECT_EQ(source["label"], c.label);
    EXPECT_EQ(source["supportsTime"], c.supports_time);
    EXPECT_EQ(source["dimensions"].size(), c.dimensions);
    EXPECT_EQ(source["filters"].size(), c.filters);
    EXPECT_EQ(source["metrics"].size(), c.metrics);
    // Ids are unique within each list, and no SQL reaches the interface.
    for (const char* list : {"dimensions", "filters", "metrics"}) {
      // A fresh set for each list: the same id may stand in two lists of a source, but not twice
      // in one.
      std::set<std::string> ids;
      for (const auto& entry : source[list]) EXPECT_TRUE(ids.insert(entry["id"]).second) << entry;
    }
    EXPECT_EQ(source.dump().find("SELECT"), std::string::npos);
    // "b." is the table alias used in the SQL of business fields, so finding it would mean that an
    // expression had leaked into the JSON.
    EXPECT_EQ(source.dump().find("b."), std::string::npos);
  }
  EXPECT_EQ(catalogue["timeGrains"], Json::parse(R"([{"id":"hour","label":"小时"},{"id":"day","label":"日"},
      {"id":"week","label":"周"},{"id":"month","label":"月"},{"id":"quarter","label":"季度"},{"id":"year","label":"年"}])"));
}

TEST(FinanceCatalog, OffersAggregationsByKindAndNoneForWholeExpressions) {
  struct Case {
    const char* source;
    const char* metric;
    const char* kind;
    const char* aggregations;
  };
  // Counts offer no AVG while money does. An empty list marks a metric that takes no further
  // aggregation, whatever its kind: row_count is a count, agent_margin a rate and min_price money.
  const Case cases[] = {
      {"business", "quantity", "count", R"(["SUM","MIN","MAX"])"},
      {"business", "agent_revenue", "money", R"(["SUM","AVG","MIN","MAX"])"},
      {"business", "row_count", "count", "[]"},
      {"business", "agent_margin", "rate", "[]"},
      {"customer_prices", "min_price", "money", "[]"},
      {"customer_prices", "effective_agent_price", "money", R"(["SUM","AVG","MIN","MAX"])"},
      {"stock_movements", "period_stock_out", "count", R"(["SUM","MIN","MAX"])"},
  };
  const auto catalogue = catalog();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.metric);
    const auto& metric = metric_of(source_of(catalogue, c.source), c.metric);
    EXPECT_EQ(metric["kind"], c.kind);
    EXPECT_EQ(metric["aggregations"], Json::parse(c.aggregations));
  }
}

TEST(FinanceCatalog, NamesTimeDimensionsAndLabelsExactly) {
  const auto& business = *find_source("business");
  const auto& inventory = *find_source("inventory");
  struct Case {
    const CatalogSource* source;
    const char* id;
    const char* label;
    bool is_time;
    bool is_grain;
  };
  // An id without a label of its own comes back unchanged as its label. export_date is the odd
  // one: it counts as a time dimension and has bucket SQL, yet it is no selectable grain.
  const Case cases[] = {
      {&business, "month", "月", true, true},
      {&business, "hour", "小时", true, true},
      {&business, "customer_id", "客户", false, false},
      {&business, "sender_id", "sender_id", false, false},  // a filter field, not a dimension
      {&inventory, "export_date", "export_date", true, false},
      {&business, "Month", "Month", false, false},
      {&business, "none", "none", false, false},
      {&business, "", "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(dimension_label(*c.source, c.id), c.label);
    EXPECT_EQ(is_time_dimension(c.id), c.is_time);
    EXPECT_EQ(time_grain_label(c.id).has_value(), c.is_grain);
    EXPECT_EQ(time_grain_sql(c.id, "t").has_value(), c.is_time);
  }
}

TEST(FinanceCatalog, BucketsTheTimeColumnInLocalTime) {
  // The column holds milliseconds and SQLite's 'unixepoch' expects seconds, hence the division by
  // 1000.
  EXPECT_EQ(*time_grain_sql("hour", "e.requested_at_ms"),
            "strftime('%Y-%m-%d %H:00',e.requested_at_ms/1000,'unixepoch','localtime')");
  EXPECT_EQ(*time_grain_sql("export_date", "m.created_at_ms"),
            "strftime('%Y-%m-%d',m.created_at_ms/1000,'unixepoch','localtime')");
  // The quarter is (month + 2) / 3 in integer division: May gives 7 / 3 = 2 and December 14 / 3 =
  // 4.
  EXPECT_EQ(*time_grain_sql("quarter", "C"),
            "strftime('%Y',C/1000,'unixepoch','localtime')||'-Q'||CAST((CAST(strftime('%m',C/1000,'unixepoch',"
            "'localtime') AS INTEGER)+2)/3 AS TEXT)");
}

TEST(FinanceCatalog, FindsEntriesOnlyByTheirExactIds) {
  const auto& business = *find_source("business");
  for (const char* id : {"Business", "business ", "business;", "export_business_items b", "1=1"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(find_source(id), nullptr);
  }
  // Qualified names, lists, comments and other letter case must all miss, as lookups compare whole
  // ids and do not interpret them.
  for (const char* id : {"b.customer_id", "customer_id,b.phone", "customer_id --", "CUSTOMER_ID", "orderindex"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(find_dimension(business, id), nullptr);
    EXPECT_EQ(find_metric(business, id), nullptr);
  }
  ASSERT_NE(find_filter_field(business, "sender_id"), nullptr);
  // A filter field's id can differ from the column behind it: sender_id filters on b.customer_id.
  EXPECT_EQ(find_filter_field(business, "sender_id")->key_sql, "b.customer_id");
  EXPECT_EQ(find_dimension(business, "sender_id"), nullptr);
}

}  // namespace
}  // namespace parcelory::finance
