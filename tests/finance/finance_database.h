/*
 * Fills the export and warehouse tables of a temporary history database, so a test decides each
 * stored value without running an export. BusinessLine and Sku carry workable defaults, and the
 * add_ methods bind them to numbered placeholders over a connection asked from the shared
 * repository. The event id ties the export rows together: lines point to their event, and an order
 * row shares its line's event and index. Prices and movements refer to a SKU by its id, not its
 * code. scalar reads one value back after a run.
 */
#pragma once

// A fresh database for finance tests, with the rows the catalogue reads put in with plain SQL the
// way the export trace and the warehouse leave them: exports with their business lines (and the
// frozen order of each line, unless a line says it has none), SKUs, customer prices and stock
// movements.

#include "fakes/fixed_clock.h"
#include "storage/db.h"
#include "support/temp_dir.h"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace parcelory::testing {

// The default prices give simple figures: agent 1000 and cost 600 make a margin of (1000-600)/1000
// = 0.4. Tests use designated initializers, which C++ accepts only in declaration order, so moving
// a field can break them.
struct BusinessLine {
  std::string event = "e1";
  std::int64_t index = 0;
  std::string customer_id = "c1";
  std::string customer_code = "A01";
  std::string customer_name = "代理一";
  std::string sender_name = "张三";
  std::string sku_code = "SKU-1";
  std::string product = "苹果";
  std::string spec = "5斤装";
  std::string match_status = "matched";
  std::int64_t quantity = 1;
  // nullopt is stored as NULL and means the price is unknown; 0 is a known price.
  std::optional<std::int64_t> agent_cents = 1000;
  std::optional<std::int64_t> retail_cents = 2000;
  std::optional<std::int64_t> cost_cents = 600;
  // Left empty, the line adds nothing to order_count, which counts distinct non-empty ids.
  std::string global_order_id;
  bool with_order = true;  // a frozen order row in export_items
  std::string province = "浙江省";
  std::string city = "杭州市";
};

// id and code have no useful default: prices and movements point to id, while queries grouped by
// SKU show code.
struct Sku {
  std::string id;
  std::string code;
  std::string product = "苹果";
  std::string spec = "5斤装";
  std::optional<std::int64_t> default_agent_cents = 1000;
  std::optional<std::int64_t> cost_cents = 600;
  std::optional<std::int64_t> retail_cents = 2000;
  std::int64_t stock = 10;
  std::int64_t low_stock_threshold = 0;
  bool enabled = true;
  std::string courier;
};

// Milliseconds of a wall-clock time in a zone `hours_behind_utc` hours behind UTC.
inline std::int64_t local_ms(int year, int month, int day, int hour, int minute, int hours_behind_utc) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  // timegm reads the fields as UTC whatever TZ says, so the offset is added by hand: 23:30 at 10
  // hours behind becomes 09:30 UTC on the next day.
  return (static_cast<std::int64_t>(timegm(&tm)) + hours_behind_utc * 3600) * 1000;
}

class FinanceDatabaseTest : public ::testing::Test {
 public:
  // Declared before the repository, which is built from its path and is destroyed before it.
  TempDir dir;
  FixedClock clock{1000};  // what the dashboards' writes stamp
  SequentialIds ids;
  storage::HistoryRepository repository{dir.path() / "parcelory" / "history.db", clock};

  storage::Connection db() { return repository.connection(); }

  // With saved false, ?3 stays unbound, which SQLite stores as NULL, and business queries then
  // skip the event. Without a file name the export batch is shown by its event id.
  void add_event(const std::string& id, std::int64_t requested_at_ms, const std::string& outcome = "success",
                 bool saved = true, const std::string& file_name = "") {
    auto connection = db();
    SQLite::Statement insert(connection,
                             "INSERT INTO export_events(event_id,requested_at_ms,saved_at_ms,units,file_name,outcome,"
                             "format,scope,created_at_ms) VALUES(?1,?2,?3,1,?4,?5,'xlsx','all',?2)");
    insert.bind(1, id);
    insert.bind(2, requested_at_ms);
    if (saved) insert.bind(3, requested_at_ms + 1);
    insert.bind(4, file_name);
    insert.bind(5, outcome);
    insert.exec();
  }

  // Needs an event of the same id, since business queries inner-join it. Indexes must differ
  // within an event: the order row is joined by event and index, so a repeated one would multiply
  // lines.
  void add_line(const BusinessLine& line) {
    auto connection = db();
    SQLite::Statement insert(connection,
                             "INSERT INTO export_business_items(export_event_id,order_index,record_id,sender_name,"
                             "sku_code,product_short_name,spec_name,quantity,cost_price_cents,agent_price_cents,"
                             "retail_price_cents,match_status,created_at_ms,customer_id,customer_code,customer_name,"
                             "global_order_id) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,1,?13,?14,?15,?16)");
    insert.bind(1, line.event);
    insert.bind(2, line.index);
    insert.bind(3, line.event + "-" + std::to_string(line.index));
    insert.bind(4, line.sender_name);
    insert.bind(5, line.sku_code);
    insert.bind(6, line.product);
    insert.bind(7, line.spec);
    insert.bind(8, line.quantity);
    bind_optional(insert, 9, line.cost_cents);
    bind_optional(insert, 10, line.agent_cents);
    bind_optional(insert, 11, line.retail_cents);
    insert.bind(12, line.match_status);
    insert.bind(13, line.customer_id);
    insert.bind(14, line.customer_code);
    insert.bind(15, line.customer_name);
    insert.bind(16, line.global_order_id);
    insert.exec();
    // The line still counts without an order, because that join is a LEFT JOIN; its province
    // becomes unknown.
    if (!line.with_order) return;
    SQLite::Statement order(connection,
                            "INSERT INTO export_items(export_event_id,record_id,order_index,province,city) "
                            "VALUES(?1,?2,?3,?4,?5)");
    order.bind(1, line.event);
    order.bind(2, line.event + "-" + std::to_string(line.index));
    order.bind(3, line.index);
    order.bind(4, line.province);
    order.bind(5, line.city);
    order.exec();
  }

  void add_sku(const Sku& sku) {
    auto connection = db();
    SQLite::Statement insert(connection,
                             "INSERT INTO warehouse_skus(id,sku_code,product_short_name,spec_name,"
                             "default_agent_price_cents,cost_price_cents,retail_price_cents,stock_quantity,"
                             "low_stock_threshold,enabled,default_courier,created_at_ms,updated_at_ms) "
                             "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,1,1)");
    insert.bind(1, sku.id);
    insert.bind(2, sku.code);
    insert.bind(3, sku.product);
    insert.bind(4, sku.spec);
    bind_optional(insert, 5, sku.default_agent_cents);
    bind_optional(insert, 6, sku.cost_cents);
    bind_optional(insert, 7, sku.retail_cents);
    insert.bind(8, sku.stock);
    insert.bind(9, sku.low_stock_threshold);
    insert.bind(10, sku.enabled ? 1 : 0);
    insert.bind(11, sku.courier);
    insert.exec();
  }

  // The sender_id column takes the customer's id; the price overrides the SKU's default for that
  // customer alone.
  void add_customer_price(const std::string& customer_id, const std::string& sku_id, std::int64_t cents) {
    auto connection = db();
    SQLite::Statement insert(connection,
                             "INSERT INTO warehouse_sender_prices(sender_id,sku_id,agent_price_cents,updated_at_ms) "
                             "VALUES(?1,?2,?3,1)");
    insert.bind(1, customer_id);
    insert.bind(2, sku_id);
    insert.bind(3, cents);
    insert.exec();
  }

  // A positive delta is stock coming in, a negative one stock going out.
  void add_movement(const std::string& id, const std::string& sku_id, std::int64_t delta, const std::string& reason,
                    std::int64_t at_ms) {
    auto connection = db();
    SQLite::Statement insert(connection,
                             "INSERT INTO warehouse_stock_movements(id,sku_id,delta,reason,created_at_ms) "
                             "VALUES(?1,?2,?3,?4,?5)");
    insert.bind(1, id);
    insert.bind(2, sku_id);
    insert.bind(3, delta);
    insert.bind(4, reason);
    insert.bind(5, at_ms);
    insert.exec();
  }

  // The first column of the first row as text ("<null>" for NULL, "<none>" without a row).
  std::string scalar(const std::string& sql) {
    auto connection = db();
    SQLite::Statement query(connection, sql);
    if (!query.executeStep()) return "<none>";
    // NULL is checked first so that a test can tell it from an empty text.
    return query.getColumn(0).isNull() ? "<null>" : query.getColumn(0).getString();
  }

 private:
  static void bind_optional(SQLite::Statement& statement, int index, const std::optional<std::int64_t>& value) {
    // The overload without a value binds NULL.
    if (value) statement.bind(index, *value);
    else statement.bind(index);
  }
};

}  // namespace parcelory::testing
