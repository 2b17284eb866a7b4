/*
 * Reads stored orders for display in three ways: one page with totals, everything under a filter,
 * or a chosen set of ids. The page and its totals use the same WHERE text and values, so they
 * describe the same selection. `list` builds its answer as JSON text, adding the rows to the
 * serialised head, while `selected` returns JSON values.
 */
#include "orders/order_list.h"

#include "common/command_error.h"
#include "orders/formal_order.h"
#include "orders/read_query.h"

#include <algorithm>
#include <set>

namespace parcelory::data_center {
namespace {

std::string summary_sql(const std::string& where) {
  const std::string quality(EFFECTIVE_QUALITY_SQL);
  // The quantity is cast to REAL before summing, so text without a leading number adds 0. NULLIF
  // drops empty customers and operators from the distinct counts.
  return "SELECT COUNT(*),COALESCE(SUM(CAST(r.quantity AS REAL)),0),"
         "COALESCE(SUM(r.export_status='exported'),0),COALESCE(SUM(r.export_status='not_exported'),0),"
         "COALESCE(SUM(r.export_status='failed'),0),COALESCE(SUM((" +
         quality +
         ")<>'normal'),0),"
         "COUNT(DISTINCT NULLIF(r.customer_id,'')),COUNT(DISTINCT NULLIF(r.operator,'')) "
         "FROM data_center_records r WHERE " +
         where;
}

json::Json summary(storage::Connection& db, const Where& where) {
  ReadQuery query(db, summary_sql(where.text), "统计正式订单");
  query.bind(where.values);
  query.step();
  const auto row = query.row();
  return {{"total", row.integer(0)},         {"totalUnits", query.number(1)},
          {"exportedCount", row.integer(2)}, {"notExportedCount", row.integer(3)},
          {"failedCount", row.integer(4)},   {"problemCount", row.integer(5)},
          {"customerCount", row.integer(6)}, {"operatorCount", row.integer(7)}};
}

std::string select_orders(const std::string& rest) {
  return "SELECT " + formal_order_columns() + " FROM data_center_records r " + rest;
}

// The page's orders are picked on their sort keys alone and only then read. Orders saved together
// share a time, and the sort of such a tie by id read every column of every order in it: a page
// of 1,000 out of a batch of 10,000 read all 10,000.
std::string page_sql(const Filter& filter, const std::string& where) {
  const auto order = order_by(filter);
  // The outer ORDER BY is needed as well: the inner one only decides which rowids make the page,
  // and IN passes on no order.
  return select_orders("WHERE r.rowid IN (SELECT r.rowid FROM data_center_records r WHERE " + where + " ORDER BY " +
                       order + " LIMIT ? OFFSET ?) ORDER BY " + order);
}

json::Json head(storage::Connection& db, const Filter& filter, const Where& where) {
  const auto page_number = page(filter);
  const auto size = page_size(filter);
  auto result = summary(db, where);
  result["hasMore"] = page_end(page_number, size) < result["total"].get<std::int64_t>();
  result["page"] = page_number;
  result["pageSize"] = size;
  return result;
}

}  // namespace

json::Json list_head(storage::Connection& db, const Filter& filter) { return head(db, filter, filter_where(filter)); }

std::string list(storage::Connection& db, const Filter& filter) {
  const auto where = filter_where(filter);
  const auto size = page_size(filter);
  const auto offset = page_offset(page(filter), size);
  const auto head_value = head(db, filter, where);
  // The number of rows this page should hold. With 25 orders and a size of 10, offset 20 gives 5,
  // and offset 30 gives -5, which is clamped to 0.
  const auto shown = std::clamp<std::int64_t>(head_value["total"].get<std::int64_t>() - offset, 0, size);
  // Invalid UTF-8 in the head is replaced; with the default handler the dump would throw.
  auto text = head_value.dump(-1, ' ', true, json::Json::error_handler_t::replace);
  text.pop_back();  // the head's closing brace: the items follow inside
  text += R"(,"items":)";

  ReadQuery rows(db, page_sql(filter, where.text), "查询正式订单");
  rows.relabel("读取正式订单");
  // The limit and offset follow the filter's values: after three of those they are parameters 4
  // and 5.
  rows.bind(where.values).bind({size, offset}, static_cast<int>(where.values.size()) + 1);
  rows.append_formal_orders(text, OrderShape::Listed, static_cast<std::size_t>(shown));
  text += '}';
  return text;
}

std::string all(storage::Connection& db, const Filter& filter) {
  const auto where = filter_where(filter);
  // The id breaks ties between orders saved at the same time, which keeps the order repeatable.
  ReadQuery rows(db, select_orders("WHERE " + where.text + " ORDER BY r.saved_at_ms,r.id"), "查询正式订单");
  rows.relabel("读取正式订单");
  rows.bind(where.values);
  return rows.formal_orders_text(OrderShape::Whole);
}

json::Json selected(storage::Connection& db, const std::vector<std::string>& ids) {
  auto orders = json::Json::array();
  if (ids.empty()) return orders;
  ReadQuery lookup(db, select_orders("WHERE r.id=?"), "读取所选订单");
  std::set<std::string, std::less<>> seen;
  for (const auto& id : ids) {
    // A repeated id is skipped, so each order appears once, at the place of its first mention.
    if (!seen.insert(id).second) continue;
    lookup.reset();
    lookup.bind({id});
    // One missing id fails the whole call, so the caller never gets a shortened selection without
    // notice.
    if (!lookup.step()) throw CommandError("所选订单已不存在，请刷新");
    orders.push_back(row_value(lookup.row()));
  }
  return orders;
}

}  // namespace parcelory::data_center
