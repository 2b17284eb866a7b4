/*
 * Answers the order center's aggregate questions with SQL that groups or deduplicates stored
 * orders, and shapes the rows as JSON arrays. The statistics reuse the list's summary and add
 * groups per SKU and name; the column choices reuse the same filter text. Wherever a filter is
 * used, its WHERE text and its bound values travel together and must keep the same order.
 */
#include "orders/statistics.h"

#include "common/command_error.h"
#include "common/text.h"
#include "orders/order_list.h"
#include "orders/read_query.h"

namespace parcelory::data_center {
namespace {

// The spec name of the SKU snapshot taken at binding, else the spec as recognised.
constexpr std::string_view kGroupName =
    "COALESCE(NULLIF(json_extract(CASE WHEN json_valid(r.warehouse_spec_snapshot) THEN r.warehouse_spec_snapshot "
    "ELSE '{}' END,'$.specName'),''),r.original_spec)";

}  // namespace

// Orders are first grouped by the stored columns the name comes from, in the order of the read
// index that holds them, so the snapshot is parsed once per distinct snapshot, not once per order.
std::string groups_sql(const std::string& where) {
  // The outer grouping joins snapshots that differ but give the same name: 3 orders under one and
  // 2 under another come out as one group of 5. The filter text names its columns through the
  // alias r, so the inner query must keep it. A quantity that is no number casts to 0.
  return "SELECT sku,name,SUM(orders),SUM(units) FROM (SELECT r.warehouse_sku_id AS sku," + std::string(kGroupName) +
         " AS name,COUNT(*) AS orders,COALESCE(SUM(CAST(r.quantity AS REAL)),0) AS units FROM data_center_records r "
         "WHERE " +
         where +
         " GROUP BY r.warehouse_sku_id,r.warehouse_spec_snapshot,r.original_spec) GROUP BY sku,name ORDER BY "
         "SUM(orders) DESC";
}

namespace {

json::Json groups(storage::Connection& db, const Where& where) {
  ReadQuery rows(db, groups_sql(where.text), "读取规格统计");
  rows.bind(where.values);
  auto out = json::Json::array();
  while (rows.step()) {
    const auto row = rows.row();
    // Units are a sum of REAL values, so they are read as a double, held to a finite number.
    out.push_back({{"id", row.text(0)}, {"name", row.text(1)}, {"count", row.integer(2)}, {"units", rows.number(3)}});
  }
  return out;
}

// The statement must select two text columns, id first; the rows keep its order.
json::Json id_name_rows(storage::Connection& db, const char* sql) {
  ReadQuery rows(db, sql, "读取筛选选项");
  auto out = json::Json::array();
  while (rows.step()) {
    const auto row = rows.row();
    out.push_back({{"id", row.text(0)}, {"name", row.text(1)}});
  }
  return out;
}

}  // namespace

json::Json stats(storage::Connection& db, const Filter& filter) {
  const auto where = filter_where(filter);
  // The summary values cover every matching order whatever the page, so the smallest page will do.
  auto one = filter;
  one.page = 1;
  one.page_size = 1;
  auto result = list_head(db, one);
  result["items"] = json::Json::array();
  result["groups"] = groups(db, where);
  return result;
}

json::Json options(storage::Connection& db) {
  json::Json out;
  // Distinct applies to the pair, so an operator saved under two names is listed once for each.
  out["operators"] =
      id_name_rows(db,
                   "SELECT DISTINCT operator,COALESCE(json_extract(origin_json,'$.operatorName'),'历史未记录') FROM "
                   "data_center_records");
  out["senders"] = id_name_rows(
      db, "SELECT DISTINCT sender_id,COALESCE(json_extract(record_json,'$.senderName'),'') FROM data_center_records");
  // Grouping leaves one entry per customer; of several labels, the one that sorts last as text is
  // kept.
  out["customers"] =
      id_name_rows(db,
                   "SELECT customer_id,MAX(CASE WHEN customer_code<>'' THEN customer_code||' · '||customer_name ELSE "
                   "customer_name END) FROM data_center_records WHERE customer_id<>'' GROUP BY customer_id");
  out["batches"] = id_name_rows(
      db, "SELECT id,CAST(saved_at_ms AS TEXT) FROM data_center_batches ORDER BY saved_at_ms DESC LIMIT 1000");
  return out;
}

json::Json distinct_values(storage::Connection& db, const Filter& filter, std::string_view column,
                           std::string_view search) {
  // A column cannot be a bound value, so only an expression from the whitelist enters the SQL
  // text.
  const auto found = column_expr(column);
  if (!found) throw CommandError("不支持的筛选字段");
  const std::string expr(*found);
  auto where = filter_where(filter);
  std::string condition = " AND (" + expr + ") IS NOT NULL";
  if (const auto trimmed = text::trim(search); !trimmed.empty()) {
    // This placeholder stands after all those of the filter, so its value is added last. A search
    // of blanks adds neither.
    condition += " AND CAST(" + expr + " AS TEXT) LIKE ?";
    where.values.emplace_back("%" + trimmed + "%");
  }
  ReadQuery rows(db,
                 "SELECT CAST(" + expr + " AS TEXT),COUNT(*) FROM data_center_records r WHERE " + where.text +
                     condition + " GROUP BY " + expr + " ORDER BY CAST(" + expr + " AS TEXT) COLLATE NOCASE LIMIT 500",
                 "读取字段选项");
  rows.bind(where.values);
  auto out = json::Json::array();
  while (rows.step()) {
    const auto row = rows.row();
    out.push_back({{"value", row.text(0)}, {"count", row.integer(1)}});
  }
  return out;
}

}  // namespace parcelory::data_center
