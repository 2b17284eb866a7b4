/*
 * Gathers what the team screens show and turns it into one JSON answer. Rows of two item tables
 * pass through one row loop into a map keyed by global item id, and the table read second
 * overwrites what the first put there, so the order of the two reads decides which copy is kept.
 * Own export lines carry their origin as JSON text, which is why origins are migrated before those
 * lines are read and parsed. An exception from a row is not caught here, so one damaged row ends
 * the whole call instead of shortening the list.
 */
#include "team/team_summary.h"

#include "common/command_error.h"
#include "storage/db.h"
#include "storage/sql.h"
#include "team/identity.h"
#include "team/origin_migration.h"
#include "team/transfer_log.h"

#include <map>

namespace parcelory::team_exchange {
namespace {

using ItemsById = std::map<std::string, BusinessItem>;  // std::string orders bytes as unsigned

using storage::sql::Row;

// Runs `select` and hands each row, read with `damaged` as its text, to `add`; a failing step is `failure`.
template <class Add>
void each_row(storage::Connection& db, const char* sql, const char* failure, const char* damaged, Add add) {
  // An exception from `add` leaves the loop at once. Rows handed over earlier stay in the caller's
  // container, which in `items` is a local map that is dropped with the exception.
  storage::sql::Query select(db, sql, failure);
  while (select.step()) add(select.row(damaged));
}

void add_received_items(storage::Connection& db, ItemsById& items) {
  each_row(db,
           "SELECT global_item_id,team_id,global_order_id,origin_workstation_id,origin_workstation_name,"
           "origin_operator_id,origin_operator_employee_no,origin_operator_name,origin_export_event_id,"
           "origin_order_index,origin_created_at_ms,customer_id,customer_code,customer_name,sender_id,"
           "sender_customer_alias,sender_name,sku_id,sku_code,product_short_name,spec_name,quantity,"
           "cost_price_cents,agent_price_cents,retail_price_cents,match_status FROM team_business_items",
           "无法读取团队汇总", "团队业务数据损坏", [&](const Row& read) {
             // The 26 values are matched by position: each index is a place in the SELECT list
             // above, and the order of the braces is the order of the BusinessItem fields. A
             // column added in the middle shifts every index after it.
             BusinessItem item{read.text(0),
                               read.text(1),
                               read.text(2),
                               read.text(3),
                               read.text(4),
                               read.text(5),
                               read.text(6),
                               read.text(7),
                               read.text(8),
                               read.integer(9),
                               read.integer(10),
                               read.text(11),
                               read.text(12),
                               read.text(13),
                               read.text(14),
                               read.text(15),
                               read.text(16),
                               read.text(17),
                               read.text(18),
                               read.text(19),
                               read.text(20),
                               read.integer(21),
                               read.optional_integer(22),
                               read.optional_integer(23),
                               read.optional_integer(24),
                               read.text(25)};
             // The id is copied out because the item is moved from in the next call, and the key
             // must not depend on when that happens.
             const auto id = item.global_item_id;
             items.insert_or_assign(id, std::move(item));
           });
}

// The six origin texts of an own line; a key that is missing or not a string reads as "".
struct OwnOrigin {
  std::string team_id, workstation_id, workstation_name, operator_id, employee_no, operator_name;
};

// Only text that does not parse is an error. Valid JSON with gaps still gives an origin:
// {"teamId":"t1","operatorId":7} yields team_id "t1" and five empty texts.
OwnOrigin parse_own_origin(const std::string& origin_json) {
  json::Json origin;
  try {
    origin = json::parse(origin_json);
  } catch (const json::DecodeError&) {
    // Same text that `add_own_items` passes for a damaged row, so the user sees one message
    // whether the JSON or a column is bad.
    throw CommandError("本机业务来源损坏");
  }
  const auto text = [&](const char* key) -> std::string {
    // Valid JSON may still be an array, a number or null; all six texts are then empty.
    if (!origin.is_object()) return "";
    const auto it = origin.find(key);
    return it != origin.end() && it->is_string() ? it->get<std::string>() : "";
  };
  // Filled by position in the order of OwnOrigin's members. All six are strings, so a swapped pair
  // would still compile.
  return {text("teamId"),     text("workstationId"), text("workstationName"),
          text("operatorId"), text("employeeNo"),    text("operatorName")};
}

void add_own_items(storage::Connection& db, ItemsById& items) {
  // The join leaves out lines whose event was never saved or ended with another outcome, so an
  // abandoned export does not show up as team items.
  each_row(db,
           "SELECT b.global_item_id,b.origin_json,b.global_order_id,b.export_event_id,b.order_index,"
           "b.created_at_ms,b.customer_id,b.customer_code,b.customer_name,b.sender_id,b.sender_customer_alias,"
           "b.sender_name,b.sku_id,b.sku_code,b.product_short_name,b.spec_name,b.quantity,b.cost_price_cents,"
           "b.agent_price_cents,b.retail_price_cents,b.match_status "
           "FROM export_business_items AS b JOIN export_events AS e ON e.event_id=b.export_event_id "
           "WHERE e.saved_at_ms IS NOT NULL AND e.outcome IN ('success','pending')",
           "无法读取本机汇总", "本机业务来源损坏", [&](const Row& read) {
             const OwnOrigin origin = parse_own_origin(read.text(1));
             // The statement has 21 columns, but the origin JSON in column 1 stands for six
             // fields, which makes the 26 values of an item. Indexes therefore differ from those
             // of the received rows: the export event id is column 3 here and 8 there. The sku id
             // is read with `text_or_empty`, unlike in the received rows.
             BusinessItem item{read.text(0),
                               origin.team_id,
                               read.text(2),
                               origin.workstation_id,
                               origin.workstation_name,
                               origin.operator_id,
                               origin.employee_no,
                               origin.operator_name,
                               read.text(3),
                               read.integer(4),
                               read.integer(5),
                               read.text(6),
                               read.text(7),
                               read.text(8),
                               read.text(9),
                               read.text(10),
                               read.text(11),
                               read.text_or_empty(12),
                               read.text(13),
                               read.text(14),
                               read.text(15),
                               read.integer(16),
                               read.optional_integer(17),
                               read.optional_integer(18),
                               read.optional_integer(19),
                               read.text(20)};
             const auto id = item.global_item_id;
             items.insert_or_assign(id, std::move(item));
           });
}

}  // namespace

// With received ids a and b and own ids b and c, the result is a, the own b, then c.
std::vector<BusinessItem> items(const storage::HistoryRepository& database) {
  auto db = database.connection();
  // Must come before `add_own_items`, which parses the origin text that legacy lines are given
  // here.
  migrate_origins(db);
  ItemsById by_id;
  add_received_items(db, by_id);
  add_own_items(db, by_id);  // after the received ones, so an own line replaces a received twin
  std::vector<BusinessItem> out;
  out.reserve(by_id.size());
  // Walking the map gives the order of the ids without a sort. The items can be moved out because
  // the map is not used again.
  for (auto& [id, item] : by_id) out.push_back(std::move(item));
  return out;
}

// Not a pure read: it can create the team record, and through `items` it runs the origin
// migration.
json::Json state(const Workstation& here) {
  const Origin origin = current_origin(here);
  auto db = here.database.connection();
  json::Json logs = latest_log_entries(db);
  const Team current_team = team(db);
  // Made an array explicitly so that a workstation without items answers [] and not null.
  json::Json item_list = json::Json::array();
  // `items` takes its own connection from the repository while `db` is still open. The array keeps
  // the order it returns.
  for (const auto& item : items(here.database)) item_list.push_back(json::Json(to_json(item)));
  return {{"origin", to_json(origin)},
          {"team", to_json(current_team)},
          {"items", std::move(item_list)},
          {"logs", std::move(logs)}};
}

}  // namespace parcelory::team_exchange
