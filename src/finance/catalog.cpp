/*
 * Holds the fixed vocabulary of finance queries: for each source its FROM and WHERE text and the
 * SQL expressions of its dimensions, filters and metrics, keyed by short ids. A caller finds a
 * source first and then its entries by id, so the SQL comes from these tables and not from the id
 * passed in. catalog() lists ids, labels and permitted aggregations as JSON and leaves the SQL
 * out. The expressions rely on the table aliases in their source's FROM text, so the two must
 * change together. Pointers and spans handed out refer to these static tables.
 */
#include "finance/catalog.h"

#include "finance/fill.h"

#include <array>

namespace parcelory::finance {
namespace {

using Dim = CatalogDimension;
using Metric = CatalogMetric;
constexpr auto kMoney = MetricKind::Money;
constexpr auto kCount = MetricKind::Count;
constexpr auto kRate = MetricKind::Rate;

// A metric with a per-row expression and its default aggregation.
constexpr Metric value(std::string_view id, std::string_view label, MetricKind kind, std::string_view aggregation,
                       std::string_view sql) {
  // The empty last SQL field is what lets allowed_aggregations offer a choice, so the default
  // given here should be in the list for its kind.
  return Metric{id, label, aggregation, sql, {}, kind};
}

// A metric whose expression is a complete aggregate.
constexpr Metric whole(std::string_view id, std::string_view label, MetricKind kind, std::string_view sql) {
  // No default aggregation and no per-row expression: SUM around a finished COUNT or ratio would
  // nest aggregates, which SQL refuses.
  return Metric{id, label, {}, {}, sql, kind};
}

// ---- business: every line of every saved export, with its frozen order when there is one ----

#define CUSTOMER_LABEL                                                                                    \
  "CASE WHEN b.customer_code<>'' THEN b.customer_code||' · '||b.customer_name WHEN b.customer_name<>'' " \
  "THEN b.customer_name ELSE '未指定客户' END"

// Export items are left-joined, so a line without one has NULL in the `i` columns; COALESCE turns
// that into empty text or 未知, the same value a blank field gets. The two customer entries use the
// id as expression and carry a separate text: code · name when there is a code, else the name,
// else 未指定客户. match_status gives labels, while status gives the raw code, or unmatched for NULL.
// Keep the array size equal to the entries: a larger one would add entries with an empty id.
constexpr std::array<Dim, 18> kBusinessDimensions = {{
    {"customer", "客户（兼容维度）", "b.customer_id", CUSTOMER_LABEL},
    {"customer_id", "客户", "b.customer_id", CUSTOMER_LABEL},
    {"sender", "寄件人", "b.sender_name", {}},
    {"sender_phone", "寄件电话", "COALESCE(i.sender_phone,'')", {}},
    {"sku", "SKU", "CASE WHEN b.sku_code<>'' THEN b.sku_code ELSE '未匹配 SKU' END", {}},
    {"product", "货品", "CASE WHEN b.product_short_name<>'' THEN b.product_short_name ELSE '未匹配货品' END", {}},
    {"spec", "规格", "CASE WHEN b.spec_name<>'' THEN b.spec_name ELSE '未指定规格' END", {}},
    {"province", "省", "CASE WHEN COALESCE(i.province,'')='' THEN '未知' ELSE i.province END", {}},
    {"city", "市", "CASE WHEN COALESCE(i.city,'')='' THEN '未知' ELSE i.city END", {}},
    {"district", "区/县", "CASE WHEN COALESCE(i.district,'')='' THEN '未知' ELSE i.district END", {}},
    {"export_batch", "导出批次", "CASE WHEN e.file_name<>'' THEN e.file_name ELSE e.event_id END", {}},
    {"match_status",
     "匹配状态",
     "CASE b.match_status WHEN 'matched' THEN '已匹配' WHEN 'disabled' THEN '已绑定停用规格' WHEN 'ambiguous' THEN "
     "'规格存在歧义' WHEN 'missing' THEN '原绑定规格已不存在' ELSE '未匹配货品' END",
     {}},
    {"status", "库存扣减阶段", "COALESCE(b.match_status,'unmatched')", {}},
    {"recipientName", "收件人", "COALESCE(i.recipient_name,'')", {}},
    {"phone", "手机号", "COALESCE(i.phone,'')", {}},
    {"detailAddress", "详细地址", "TRIM(COALESCE(i.township,'')||COALESCE(i.detail_address,''))", {}},
    {"remark", "备注", "COALESCE(i.remark,'')", {}},
    {"orderIndex", "行号", "CAST(b.order_index AS TEXT)", {}},
}};
#undef CUSTOMER_LABEL

// The same column as customer_id, but found only through find_filter_field: it is not offered as a
// dimension.
constexpr std::array<Dim, 1> kBusinessFilters = {{
    {"sender_id", "客户 ID（旧配置兼容）", "b.customer_id", {}},
}};

// Pasted between neighbouring string literals, so one condition serves the profit, margin and
// coverage expressions. A profit needs both prices; a line that lacks one is left out, not counted
// as zero profit.
#define AGENT_AND_COST "b.agent_price_cents IS NOT NULL AND b.cost_price_cents IS NOT NULL"
#define RETAIL_AND_COST "b.retail_price_cents IS NOT NULL AND b.cost_price_cents IS NOT NULL"
// The cast keeps SQLite from dividing integers: 3 of 4 lines gives 0.75, not 0. With no lines
// NULLIF makes the result NULL.
#define PROFIT_COVERAGE "CAST(SUM(CASE WHEN " AGENT_AND_COST " THEN 1 ELSE 0 END) AS REAL)/NULLIF(COUNT(*),0)"

// A CASE without ELSE yields NULL, which SUM skips. Take agent price 1000, cost 700 and quantity
// 3: revenue is 3000, cost 2100, gross profit 900 and margin 900/3000 = 0.3. Without the cost,
// revenue still counts 3000 but profit and margin leave the line out, so agent_revenue minus
// cost_amount need not equal agent_gross_profit. The margins divide by the revenue of the same
// lines that gave the profit; TOTAL returns floating point, so the fraction is kept, and NULLIF
// gives NULL for zero revenue.
constexpr std::array<Metric, 31> kBusinessMetrics = {{
    whole("row_count", "商业快照行数", kCount, "COUNT(*)"),
    whole("order_count", "真实订单数", kCount, "COUNT(DISTINCT NULLIF(b.global_order_id,''))"),
    value("quantity", "总箱数", kCount, "SUM", "b.quantity"),
    whole("batch_count", "导出批次数", kCount, "COUNT(DISTINCT b.export_event_id)"),
    whole("customer_count", "客户数", kCount, "COUNT(DISTINCT NULLIF(b.customer_id,''))"),
    whole("sku_count", "SKU 数", kCount, "COUNT(DISTINCT NULLIF(b.sku_code,''))"),
    value("agent_revenue", "可计算代理销售额", kMoney, "SUM",
          "CASE WHEN b.agent_price_cents IS NOT NULL THEN b.agent_price_cents*b.quantity END"),
    value("retail_revenue", "可计算零售额", kMoney, "SUM",
          "CASE WHEN b.retail_price_cents IS NOT NULL THEN b.retail_price_cents*b.quantity END"),
    value("cost_amount", "可计算成本", kMoney, "SUM",
          "CASE WHEN b.cost_price_cents IS NOT NULL THEN b.cost_price_cents*b.quantity END"),
    value("agent_gross_profit", "可计算代理毛利润", kMoney, "SUM",
          "CASE WHEN " AGENT_AND_COST " THEN (b.agent_price_cents-b.cost_price_cents)*b.quantity END"),
    value("retail_gross_profit", "可计算零售毛利润", kMoney, "SUM",
          "CASE WHEN " RETAIL_AND_COST " THEN (b.retail_price_cents-b.cost_price_cents)*b.quantity END"),
    whole("agent_margin", "代理毛利率", kRate,
          "TOTAL(CASE WHEN " AGENT_AND_COST " THEN (b.agent_price_cents-b.cost_price_cents)*b.quantity END) / "
          "NULLIF(TOTAL(CASE WHEN " AGENT_AND_COST " THEN b.agent_price_cents*b.quantity END),0)"),
    whole("retail_margin", "零售毛利率", kRate,
          "TOTAL(CASE WHEN " RETAIL_AND_COST " THEN (b.retail_price_cents-b.cost_price_cents)*b.quantity END) / "
          "NULLIF(TOTAL(CASE WHEN " RETAIL_AND_COST " THEN b.retail_price_cents*b.quantity END),0)"),
    value("missing_agent_price_rows", "缺代理价行数", kCount, "SUM",
          "CASE WHEN b.agent_price_cents IS NULL THEN 1 END"),
    value("missing_agent_price_quantity", "缺代理价箱数", kCount, "SUM",
          "CASE WHEN b.agent_price_cents IS NULL THEN b.quantity END"),
    value("missing_cost_rows", "缺成本价行数", kCount, "SUM", "CASE WHEN b.cost_price_cents IS NULL THEN 1 END"),
    value("missing_cost_quantity", "缺成本价箱数", kCount, "SUM",
          "CASE WHEN b.cost_price_cents IS NULL THEN b.quantity END"),
    value("missing_retail_price_rows", "缺零售价行数", kCount, "SUM",
          "CASE WHEN b.retail_price_cents IS NULL THEN 1 END"),
    value("missing_retail_price_quantity", "缺零售价箱数", kCount, "SUM",
          "CASE WHEN b.retail_price_cents IS NULL THEN b.quantity END"),
    value("missing_price_rows", "缺任一价格行数", kCount, "SUM",
          "CASE WHEN b.agent_price_cents IS NULL OR b.cost_price_cents IS NULL OR b.retail_price_cents IS NULL THEN 1 "
          "END"),
    value("matched_rows", "已匹配规格行数", kCount, "SUM", "CASE WHEN b.match_status='matched' THEN 1 END"),
    whole("match_rate", "规格匹配率", kRate,
          "CAST(SUM(CASE WHEN b.match_status='matched' THEN 1 ELSE 0 END) AS REAL)/NULLIF(COUNT(*),0)"),
    value("profit_computable_rows", "可计算利润行数", kCount, "SUM", "CASE WHEN " AGENT_AND_COST " THEN 1 END"),
    value("profit_computable_quantity", "可计算利润箱数", kCount, "SUM",
          "CASE WHEN " AGENT_AND_COST " THEN b.quantity END"),
    whole("profit_coverage_rate", "利润覆盖率", kRate, PROFIT_COVERAGE),
    value("agent_profit_computable_rows", "代理可计算利润行数", kCount, "SUM",
          "CASE WHEN " AGENT_AND_COST " THEN 1 END"),
    value("agent_profit_computable_quantity", "代理可计算利润箱数", kCount, "SUM",
          "CASE WHEN " AGENT_AND_COST " THEN b.quantity END"),
    whole("agent_profit_coverage_rate", "代理利润覆盖率", kRate, PROFIT_COVERAGE),
    value("retail_profit_computable_rows", "零售可计算利润行数", kCount, "SUM",
          "CASE WHEN " RETAIL_AND_COST " THEN 1 END"),
    value("retail_profit_computable_quantity", "零售可计算利润箱数", kCount, "SUM",
          "CASE WHEN " RETAIL_AND_COST " THEN b.quantity END"),
    whole("retail_profit_coverage_rate", "零售利润覆盖率", kRate,
          "CAST(SUM(CASE WHEN " RETAIL_AND_COST " THEN 1 ELSE 0 END) AS REAL)/NULLIF(COUNT(*),0)"),
}};
#undef PROFIT_COVERAGE
#undef RETAIL_AND_COST
#undef AGENT_AND_COST

// ---- customer_prices: every enabled SKU with one customer's own price (the `?`) ----

constexpr std::array<Dim, 3> kCustomerPriceDimensions = {{
    {"sku", "SKU", "s.sku_code", {}},
    {"product", "货品", "s.product_short_name", {}},
    {"spec", "规格", "s.spec_name", {}},
}};

// The query engine binds their value to the FROM clause's `?` instead of filtering by them.
constexpr std::array<Dim, 2> kCustomerPriceFilters = {{
    {"customer_id", "客户 ID", "p.sender_id", {}},
    {"sender_id", "客户 ID（旧配置兼容）", "p.sender_id", {}},
}};

// The `p` columns are NULL for a SKU without an own price. With a default of 1000 and an own price
// of 900 the effective price is 900, without the own one 1000; the aggregates over
// `p.agent_price_cents` skip such SKUs. Sums here add unit prices with no quantity, so
// agent_revenue, retail_revenue and cost_amount mean something else than in business under the
// same ids: look a metric up within its own source.
constexpr std::array<Metric, 13> kCustomerPriceMetrics = {{
    whole("sku_count", "SKU 数", kCount, "COUNT(DISTINCT s.id)"),
    whole("price_row_count", "已设专属价 SKU 数", kCount, "COUNT(DISTINCT p.sku_id)"),
    value("effective_agent_price", "当前生效价", kMoney, "AVG",
          "COALESCE(p.agent_price_cents, s.default_agent_price_cents)"),
    value("default_agent_price", "默认代理价", kMoney, "AVG", "s.default_agent_price_cents"),
    value("exclusive_agent_price", "客户专属价", kMoney, "AVG", "p.agent_price_cents"),
    value("cost_price", "成本价", kMoney, "AVG", "s.cost_price_cents"),
    value("retail_price", "零售价", kMoney, "AVG", "s.retail_price_cents"),
    value("agent_revenue", "专属代理价合计", kMoney, "SUM", "p.agent_price_cents"),
    value("avg_price", "平均专属代理价", kMoney, "AVG", "p.agent_price_cents"),
    whole("min_price", "最低专属代理价", kMoney, "MIN(p.agent_price_cents)"),
    whole("max_price", "最高专属代理价", kMoney, "MAX(p.agent_price_cents)"),
    value("retail_revenue", "零售价合计", kMoney, "SUM", "s.retail_price_cents"),
    value("cost_amount", "成本价合计", kMoney, "SUM", "s.cost_price_cents"),
}};

// ---- inventory: every SKU, enabled or not ----

constexpr std::array<Dim, 6> kInventoryDimensions = {{
    {"sku", "SKU", "s.sku_code", {}},
    {"product", "货品", "s.product_short_name", {}},
    {"spec", "规格", "s.spec_name", {}},
    {"stock_level",
     "库存状态",
     "CASE WHEN s.stock_quantity<=0 THEN '零库存' WHEN s.low_stock_threshold>0 AND "
     "s.stock_quantity<=s.low_stock_threshold THEN '低库存' ELSE '正常' END",
     {}},
    {"enabled_status", "启用状态", "CASE WHEN s.enabled=1 THEN '在售' ELSE '已停用' END", {}},
    {"courier", "默认快递", "CASE WHEN COALESCE(s.default_courier,'')='' THEN '未设置' ELSE s.default_courier END", {}},
}};

// low_stock_sku_count also takes in empty stock when a threshold is set: stock 0 with threshold 5
// counts there and in zero_stock_sku_count, while the stock_level dimension tests zero first and
// shows it as 零库存 only. A threshold of 0 means a SKU is not counted as low. Stock value is cents
// times pieces, 250 × 4 = 1000, without the SKUs that have no cost price. quantity and
// current_stock_quantity are one expression under two ids.
constexpr std::array<Metric, 8> kInventoryMetrics = {{
    whole("sku_count", "SKU 数", kCount, "COUNT(*)"),
    value("current_stock_quantity", "当前库存", kCount, "SUM", "s.stock_quantity"),
    value("inventory_cost_value", "可计算库存货值", kMoney, "SUM",
          "CASE WHEN s.cost_price_cents IS NOT NULL THEN s.cost_price_cents*s.stock_quantity END"),
    value("enabled_sku_count", "在售 SKU 数", kCount, "SUM", "CASE WHEN s.enabled=1 THEN 1 END"),
    value("low_stock_sku_count", "低库存 SKU 数", kCount, "SUM",
          "CASE WHEN s.low_stock_threshold>0 AND s.stock_quantity<=s.low_stock_threshold THEN 1 END"),
    value("zero_stock_sku_count", "零库存 SKU 数", kCount, "SUM", "CASE WHEN s.stock_quantity<=0 THEN 1 END"),
    value("missing_cost_sku_count", "缺成本价 SKU 数", kCount, "SUM",
          "CASE WHEN s.cost_price_cents IS NULL THEN 1 END"),
    value("quantity", "库存件数", kCount, "SUM", "s.stock_quantity"),
}};

// ---- stock_movements: the stock ledger with each movement's SKU ----

constexpr std::array<Dim, 4> kMovementDimensions = {{
    {"sku", "SKU", "s.sku_code", {}},
    {"product", "货品", "s.product_short_name", {}},
    {"spec", "规格", "s.spec_name", {}},
    {"reason",
     "变动原因",
     "CASE m.reason WHEN 'manual' THEN '手动调整' WHEN 'manual_edit' THEN '表格修改' WHEN 'batch' THEN '批量调整' "
     "WHEN 'reconcile_release' THEN '绑定释放' WHEN 'reconcile_allocate' THEN '绑定占用' WHEN 'delete_release' THEN "
     "'删除释放' WHEN 'data_center' THEN '订单中心保存' WHEN 'export' THEN '实际导出' ELSE m.reason END",
     {}},
}};

// The sign of delta gives the direction: movements of +10 and -4 give 10 in, 4 out (made positive)
// and 6 net. A movement of 0 adds to movement_count but to neither direction.
constexpr std::array<Metric, 5> kMovementMetrics = {{
    whole("movement_count", "流水条数", kCount, "COUNT(*)"),
    value("period_stock_in", "期内入库", kCount, "SUM", "CASE WHEN m.delta>0 THEN m.delta END"),
    value("period_stock_out", "期内出库", kCount, "SUM", "CASE WHEN m.delta<0 THEN -m.delta END"),
    value("period_stock_net", "期内净变动", kCount, "SUM", "m.delta"),
    whole("sku_count", "涉及 SKU 数", kCount, "COUNT(DISTINCT m.sku_id)"),
}};

// The texts after the label are FROM and WHERE; the last field is the time column, and when it is
// empty catalog() reports supportsTime as false. business takes saved events whose outcome is
// success or pending. In customer_prices the `?` stands in the join condition, because as a WHERE
// test it would drop SKUs without an own price. `1=1` holds for every row and keeps the condition
// text from being empty. The spans point at the arrays above, which must therefore stay static.
const std::array<CatalogSource, 4> kSources = {{
    {"business", "历史经营明细",
     "export_business_items b LEFT JOIN export_items i ON i.export_event_id=b.export_event_id AND "
     "i.order_index=b.order_index JOIN export_events e ON e.event_id=b.export_event_id",
     "e.saved_at_ms IS NOT NULL AND e.outcome IN ('success','pending')", kBusinessDimensions, kBusinessFilters,
     kBusinessMetrics, "e.requested_at_ms"},
    {"customer_prices",
     "当前客户价格",
     "warehouse_skus s LEFT JOIN warehouse_sender_prices p ON p.sku_id=s.id AND p.sender_id=?",
     "s.enabled=1",
     kCustomerPriceDimensions,
     kCustomerPriceFilters,
     kCustomerPriceMetrics,
     {}},
    {"inventory", "当前库存", "warehouse_skus s", "1=1", kInventoryDimensions, {}, kInventoryMetrics, {}},
    {"stock_movements",
     "库存流水",
     "warehouse_stock_movements m JOIN warehouse_skus s ON s.id=m.sku_id",
     "1=1",
     kMovementDimensions,
     {},
     kMovementMetrics,
     "m.created_at_ms"},
}};

// catalog() lists them in this order. A new id also needs a branch in time_grain_sql, or it would
// be offered but give no SQL.
constexpr std::array<CatalogTimeGrain, 6> kTimeGrains = {{
    {"hour", "小时"},
    {"day", "日"},
    {"week", "周"},
    {"month", "月"},
    {"quarter", "季度"},
    {"year", "年"},
}};

// Buckets by day like "day", but is no grain: it has no label and a spec may not name it as one.
constexpr std::string_view kExportDate = "export_date";

constexpr std::array<std::string_view, 0> kNoAggregations = {};
constexpr std::array<std::string_view, 3> kCountAggregations = {"SUM", "MIN", "MAX"};
constexpr std::array<std::string_view, 4> kMoneyAggregations = {"SUM", "AVG", "MIN", "MAX"};

template <class T>
const T* find_by_id(std::span<const T> entries, std::string_view id) {
  // The first match wins, so an id repeated within one table would hide the later entry.
  for (const auto& entry : entries)
    if (entry.id == id) return &entry;
  return nullptr;
}

json::Json id_and_label(std::string_view id, std::string_view label) { return {{"id", id}, {"label", label}}; }

}  // namespace

std::string_view metric_kind_name(MetricKind kind) {
  switch (kind) {
    case MetricKind::Money:
      return "money";
    case MetricKind::Count:
      return "count";
    case MetricKind::Rate:
      return "rate";
  }
  // Reached only for a value outside the enumerators; with no default in the switch, a compiler
  // can warn about a new kind left unhandled.
  return "count";
}

std::span<const CatalogSource> sources() { return kSources; }
std::span<const CatalogTimeGrain> time_grains() { return kTimeGrains; }

const CatalogSource* find_source(std::string_view id) { return find_by_id(sources(), id); }

const CatalogDimension* find_dimension(const CatalogSource& source, std::string_view id) {
  return find_by_id(source.dimensions, id);
}

const CatalogDimension* find_filter_field(const CatalogSource& source, std::string_view id) {
  return find_by_id(source.filters, id);
}

const CatalogMetric* find_metric(const CatalogSource& source, std::string_view id) {
  return find_by_id(source.metrics, id);
}

// export_date gets nullopt here although is_time_dimension accepts it, so ask that one whether an
// id buckets time.
std::optional<std::string_view> time_grain_label(std::string_view id) {
  if (const auto* grain = find_by_id(time_grains(), id)) return grain->label;
  return std::nullopt;
}

bool is_time_dimension(std::string_view id) { return id == kExportDate || time_grain_label(id).has_value(); }

// `time_column` goes into the SQL as text, not as a bound value, so pass a source's own
// time_column, and not an empty one. For e.requested_at_ms and day the result is
// strftime('%Y-%m-%d',e.requested_at_ms/1000,'unixepoch','localtime').
std::optional<std::string> time_grain_sql(std::string_view id, std::string_view time_column) {
  // Integer division gives Unix seconds; SQLite then reads them as local time.
  const auto modifier = std::string(time_column) + "/1000,'unixepoch','localtime'";
  if (id == "hour") return fill("strftime('%Y-%m-%d %H:00',{})", {modifier});
  if (id == "day" || id == kExportDate) return fill("strftime('%Y-%m-%d',{})", {modifier});
  // Weeks start on Monday and days before the year's first Monday fall in week 00, so one week can
  // split at New Year: 2024-12-31 is 2024-W53 and 2025-01-01 is 2025-W00.
  if (id == "week") return fill("strftime('%Y-W%W',{})", {modifier});
  if (id == "month") return fill("strftime('%Y-%m',{})", {modifier});
  // Integer division maps months to quarters: (1+2)/3 = 1, (5+2)/3 = 2, (12+2)/3 = 4. The column
  // stands twice in the text, hence two arguments.
  if (id == "quarter")
    return fill("strftime('%Y',{})||'-Q'||CAST((CAST(strftime('%m',{}) AS INTEGER)+2)/3 AS TEXT)",
                {modifier, modifier});
  if (id == "year") return fill("strftime('%Y',{})", {modifier});
  return std::nullopt;
}

std::string dimension_label(const CatalogSource& source, std::string_view id) {
  if (const auto grain = time_grain_label(id)) return std::string(*grain);
  if (const auto* dimension = find_dimension(source, id)) return std::string(dimension->label);
  // An unknown id serves as its own label; so does export_date, which is neither a grain nor a
  // dimension in these tables.
  return std::string(id);
}

std::span<const std::string_view> allowed_aggregations(const CatalogMetric& metric) {
  // Tested before the kind, since min_price is Money yet already an aggregate. The Rate metrics in
  // these tables are all whole and leave here too.
  if (!metric.whole_sql.empty()) return kNoAggregations;
  switch (metric.kind) {
    case MetricKind::Money:
      return kMoneyAggregations;
    case MetricKind::Count:
      return kCountAggregations;
    case MetricKind::Rate:
      return kNoAggregations;
  }
  return kNoAggregations;
}

json::Json catalog() {
  auto sources_json = json::Json::array();
  for (const auto& source : sources()) {
    auto dimensions = json::Json::array();
    for (const auto& dimension : source.dimensions) dimensions.push_back(id_and_label(dimension.id, dimension.label));
    auto filters = json::Json::array();
    for (const auto& filter : source.filters) filters.push_back(id_and_label(filter.id, filter.label));
    auto metrics = json::Json::array();
    for (const auto& metric : source.metrics) {
      auto entry = id_and_label(metric.id, metric.label);
      entry["kind"] = metric_kind_name(metric.kind);
      // Set even when no name follows, so a whole metric shows an empty list instead of lacking
      // the key.
      entry["aggregations"] = json::Json::array();
      for (const auto name : allowed_aggregations(metric)) entry["aggregations"].push_back(name);
      metrics.push_back(std::move(entry));
    }
    sources_json.push_back({{"id", source.id},
                            {"label", source.label},
                            {"supportsTime", !source.time_column.empty()},
                            {"dimensions", std::move(dimensions)},
                            {"filters", std::move(filters)},
                            {"metrics", std::move(metrics)}});
  }
  auto grains = json::Json::array();
  for (const auto& grain : time_grains()) grains.push_back(id_and_label(grain.id, grain.label));
  return {{"sources", std::move(sources_json)}, {"timeGrains", std::move(grains)}};
}

}  // namespace parcelory::finance
