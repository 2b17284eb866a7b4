/*
 * Reads formal orders and batches for the order center without the order filter. Each function
 * builds its SQL, binds the caller's values to placeholders and steps a ReadQuery labelled with
 * the step it reports on failure. The order reads share one column list and let the query turn its
 * rows into a JSON array, while the batch list aggregates in SQL and maps the columns by position.
 * Nothing here writes or opens a transaction; the connection stays the caller's.
 */
#include "orders/batches.h"

#include "common/text.h"
#include "orders/filter.h"
#include "orders/formal_order.h"
#include "orders/read_query.h"
#include "storage/sql_sum.h"

#include <algorithm>
#include <set>

namespace parcelory::data_center {
namespace {

// `rest` is appended as it stands and must use the alias r. Values belong in placeholders, never
// in this text.
std::string select_orders(const std::string& rest) {
  return "SELECT " + formal_order_columns() + " FROM data_center_records r " + rest;
}

// One row per batch of the page: the page of batches is chosen first and only its orders are
// aggregated, so a page costs the same however many batches lie before it. A batch without orders
// joins one row of NULLs, which every count skips.
std::string batch_page_sql() {
  const std::string quality(EFFECTIVE_QUALITY_SQL);
  // json_extract raises an error on malformed JSON, which would fail the whole page. An invalid or
  // NULL origin therefore becomes '{}', has no operatorName, and the name falls back to b.operator
  // and then to the fixed text.
  const std::string origin = "CASE WHEN json_valid(b.origin_json) THEN b.origin_json ELSE '{}' END";
  // The column order is a contract with batch_summary, which reads positions 0 to 12. The inner
  // ORDER BY picks the page; the outer one repeats it because joining and grouping promise no
  // order. The r.id IS NOT NULL tests keep the NULL row of an empty batch out of the quality
  // counts, whatever the quality expression yields for it.
  return "SELECT b.id,b.saved_at_ms,"
         "CASE WHEN COALESCE(json_extract(" +
         origin + ",'$.operatorName'),'')<>'' THEN json_extract(" + origin +
         ",'$.operatorName') WHEN b.operator<>'' THEN b.operator ELSE '历史未记录' END,"
         "b.operator,b.customer_id,"
         "CASE WHEN COUNT(DISTINCT NULLIF(r.customer_id,''))>1 THEN '多个客户' ELSE COALESCE(MAX(CASE WHEN r.id IS "
         "NULL THEN NULL WHEN r.customer_code<>'' THEN r.customer_code||' · '||r.customer_name ELSE r.customer_name "
         "END),'') END,"
         "COUNT(r.id)," +
         storage::sql::saturating_sum("CAST(r.quantity AS INTEGER)") +
         ","
         "COALESCE(SUM(r.export_status='not_exported'),0),COALESCE(SUM(r.export_status='exported'),0),"
         "COALESCE(SUM(r.export_status='failed'),0),"
         "COALESCE(SUM(r.id IS NOT NULL AND (" +
         quality +
         ")='normal'),0),"
         "COALESCE(SUM(r.id IS NOT NULL AND (" +
         quality +
         ")<>'normal'),0) "
         "FROM (SELECT * FROM data_center_batches ORDER BY saved_at_ms DESC,id LIMIT ? OFFSET ?) b "
         "LEFT JOIN data_center_records r ON r.data_center_batch_id=b.id "
         "GROUP BY b.id ORDER BY b.saved_at_ms DESC,b.id";
}

// operatorName is the resolved name of column 2, while operatorId is the batch's raw operator
// column.
json::Json batch_summary(const storage::sql::Row& row) {
  return {{"id", row.text(0)},
          {"savedAtMs", row.integer(1)},
          {"operatorName", row.text(2)},
          {"operatorId", row.text(3)},
          {"customerId", row.text(4)},
          {"customerName", row.text(5)},
          {"recordCount", row.integer(6)},
          {"totalUnits", row.integer(7)},
          {"notExportedCount", row.integer(8)},
          {"exportedCount", row.integer(9)},
          {"failedCount", row.integer(10)},
          {"normalCount", row.integer(11)},
          {"problemCount", row.integer(12)}};
}

}  // namespace

json::Json list_batches(storage::Connection& db, std::int64_t page, std::int64_t page_size) {
  page = std::max<std::int64_t>(page, 1);
  // A size of 0 gives 20 and a size of 500 gives 100; the corrected values are the ones returned
  // to the caller.
  page_size = page_size <= 0 ? 20 : std::min<std::int64_t>(page_size, 100);

  ReadQuery count(db, "SELECT COUNT(*) FROM data_center_batches", "统计正式批次");
  count.step();
  const auto total = count.row().integer(0);

  ReadQuery rows(db, batch_page_sql(), "查询正式批次");
  rows.bind({page_size, page_offset(page, page_size)});
  auto items = json::Json::array();
  while (rows.step()) {
    // Converting a row fails under its own label. The query label is put back before the next
    // step, so a stepping error is not reported as a reading error.
    rows.relabel("读取正式批次");
    items.push_back(batch_summary(rows.row()));
    rows.relabel("查询正式批次");
  }
  return {{"items", std::move(items)},
          {"page", page},
          {"pageSize", page_size},
          {"total", total},
          {"hasMore", page_end(page, page_size) < total}};
}

json::Json batch(storage::Connection& db, const std::string& batch_id) {
  ReadQuery rows(db, select_orders("WHERE r.data_center_batch_id=? ORDER BY r.saved_at_ms,r.id"), "读取正式批次");
  rows.bind({batch_id});
  return rows.formal_orders();
}

json::Json by_ids(storage::Connection& db, const std::vector<std::string>& ids) {
  std::vector<SqlValue> taken;
  std::set<std::string, std::less<>> seen;
  for (const auto& id : ids) {
    // The cap counts kept ids, so blanks and repeats do not use it up.
    if (taken.size() == kMaxOrdersById) break;
    auto trimmed = text::trim(id);
    // insert copies the text into `seen`, which leaves `trimmed` free to be moved afterwards.
    if (trimmed.empty() || !seen.insert(trimmed).second) continue;
    taken.emplace_back(std::move(trimmed));
  }
  if (taken.empty()) return json::Json::array();
  // Starts with one placeholder, so `taken` must not be empty here. The ids " a", "a", "" and "b"
  // leave "a" and "b", giving "?,?" and two bound values.
  std::string marks = "?";
  for (std::size_t i = 1; i < taken.size(); ++i) marks += ",?";
  ReadQuery rows(db, select_orders("WHERE r.id IN (" + marks + ") ORDER BY r.saved_at_ms,r.id"), "按编号读取正式订单");
  rows.bind(taken);
  return rows.formal_orders();
}

json::Json search(storage::Connection& db, std::string_view keyword, std::int64_t limit) {
  const auto trimmed = text::trim(keyword);
  if (trimmed.empty()) return json::Json::array();
  limit = std::clamp<std::int64_t>(limit, 1, 50);
  ReadQuery rows(db,
                 select_orders("WHERE r.tracking_number LIKE ?1 OR r.recipient LIKE ?1 OR r.phone LIKE ?1 OR "
                               "r.detail_address LIKE ?1 OR r.original_spec LIKE ?1 OR r.customer_code LIKE ?1 OR "
                               "r.customer_name LIKE ?1 OR r.origin_json LIKE ?1 OR r.record_json LIKE ?1 "
                               "ORDER BY r.saved_at_ms DESC,r.id LIMIT ?2"),
                 "搜索正式订单");
  // ?1 is bound once and serves all nine columns: the keyword "138" is matched as "%138%".
  rows.bind({"%" + trimmed + "%", limit});
  return rows.formal_orders();
}

std::optional<json::Json> recent_for_template(storage::Connection& db, const std::string& template_url) {
  // Both <> tests also drop NULLs, since a comparison with NULL is not true in SQL.
  ReadQuery rows(db,
                 select_orders("WHERE r.waybill_template_url=? AND trim(r.tracking_number)<>'' AND "
                               "r.waybill_status<>'cancelled' ORDER BY r.updated_at_ms DESC,r.id LIMIT 1"),
                 "读取模板预览订单");
  rows.bind({template_url});
  auto orders = rows.formal_orders();
  if (orders.empty()) return std::nullopt;
  return std::move(orders[0]);
}

}  // namespace parcelory::data_center
