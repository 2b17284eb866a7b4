/*
 * Inserts orders as raw rows into a test database and checks the JSON value, and the JSON text,
 * that reading such a row gives. A row goes in through `order`, which lays a test's SQL literals
 * over a few defaults, and comes back through `read` or `written_and_read`, which both select
 * formal_order_columns(). The result is the stored record with values from the row's columns laid
 * over it, some of them derived at reading time from SKUs, export lines or the clock. The last two
 * tests call sku_snapshot and db_error directly.
 */
#include "orders/formal_order.h"

#include "support/errors.h"
#include "warehouse/sku_store.h"
#include "warehouse/warehouse_database.h"

#include <algorithm>

namespace parcelory::data_center {
namespace {

using json::Json;
using testing::error_of;

class FormalOrderTest : public testing::WarehouseDatabaseTest {
 protected:
  // One formal order; `columns` sets further columns by name (values are SQL literals).
  void order(const std::string& id, const std::map<std::string, std::string>& columns = {}) {
    // The stored qualityStatus "x" is a value no test expects, so it would show at once if the
    // column failed to replace it.
    std::map<std::string, std::string> all = {
        {"id", "'" + id + "'"},
        {"data_center_batch_id", "'b1'"},
        {"saved_at_ms", "10"},
        {"updated_at_ms", "20"},
        {"record_json", "'{\"id\":\"" + id + "\",\"phone\":\"1\",\"qualityStatus\":\"x\"}'"},
    };
    // Assigning replaces a default of the same name, so a test can swap record_json; a new name is
    // simply added.
    for (const auto& [name, value] : columns) all[name] = value;
    std::string names, values;
    // Names and values are gathered in one walk over the same sorted map, so the nth name belongs
    // to the nth value. With the defaults alone the list starts data_center_batch_id, id,
    // record_json.
    for (const auto& [name, value] : all) {
      names += (names.empty() ? "" : ",") + name;
      values += (values.empty() ? "" : ",") + value;
    }
    auto db = this->db();
    // OR IGNORE lets a test call this once per order while batch b1 is inserted just the first
    // time.
    db.exec("INSERT OR IGNORE INTO data_center_batches(id,saved_at_ms) VALUES('b1',1)");
    db.exec("INSERT INTO data_center_records(" + names + ") VALUES(" + values + ")");
  }

  Json read(const std::string& id) {
    auto db = this->db();
    storage::sql::Query select(db, "SELECT " + formal_order_columns() + " FROM data_center_records r WHERE r.id=?1",
                               "读取失败");
    select.bind(1, id);
    // EXPECT_TRUE records a missing row as a failure but does not leave the function, so the line
    // after it still runs.
    EXPECT_TRUE(select.step());
    return row_value(select.row("行数据损坏"));
  }

  // The order as `write_order` writes it, beside `read`'s value of the same row.
  std::pair<std::string, Json> written_and_read(const std::string& id, OrderShape shape) {
    auto db = this->db();
    storage::sql::Query select(db, "SELECT " + formal_order_columns() + " FROM data_center_records r WHERE r.id=?1",
                               "读取失败");
    select.bind(1, id);
    EXPECT_TRUE(select.step());
    std::string text;
    // Text and value are taken from the same stepped row, without a second step or query, so a
    // difference between them can come only from the two ways of building them.
    write_order(text, select.row("行数据损坏"), shape);
    return {text, row_value(select.row("行数据损坏"), shape)};
  }

  // The id that appears after "legacy-db-" in a global order id when the origin names no
  // workstation.
  std::string database_uuid() { return scalar("SELECT value FROM history_meta WHERE key='database_uuid'"); }

  void exec(const std::string& sql) { db().exec(sql); }
};

TEST_F(FormalOrderTest, OverlaysTheColumnsOnTheStoredRecord) {
  // The SKU has to exist before the read: the order is bound to s1, and without an enabled SKU its
  // 'normal' status would come back as "problem".
  warehouse::save_sku(repository, sku("s1", "A"));
  order("o1", {{"warehouse_sku_id", "'s1'"},
               {"quality_status", "'normal'"},
               {"origin_json", "'{\"teamId\":\"t\",\"workstationId\":\"w\"}'"},
               {"warehouse_spec_snapshot", "'{\"specName\":\"5斤\"}'"},
               {"original_saved_record_json", "'not json'"},
               {"quality_issues_json", "'[\"电话缺失\"]'"},
               {"modified_after_export", "7"},
               {"export_event_id", "'e1'"}});
  const auto o = read("o1");
  EXPECT_EQ(o["id"], "o1");
  EXPECT_EQ(o["phone"], "1");
  EXPECT_EQ(o["dataCenterBatchId"], "b1");
  EXPECT_EQ(o["savedAtMs"], 10);
  EXPECT_EQ(o["updatedAtMs"], 20);
  // This row sets neither the export time nor the export status. The time comes back as null,
  // while the status has a text of its own.
  EXPECT_EQ(o["exportedAtMs"], nullptr);
  EXPECT_EQ(o["exportStatus"], "not_exported");
  EXPECT_EQ(o["exportEventId"], "e1");
  EXPECT_EQ(o["exportFile"], nullptr);
  EXPECT_EQ(o["qualityStatus"], "normal");  // the stored record's own key is replaced
  EXPECT_EQ(o["origin"], Json::parse(R"({"teamId":"t","workstationId":"w"})"));
  EXPECT_EQ(o["warehouseSpecSnapshot"], Json::parse(R"({"specName":"5斤"})"));
  // Column text that does not parse gives null for its key and does not fail the row.
  EXPECT_EQ(o["originalSavedRecord"], nullptr);
  EXPECT_EQ(o["qualityIssues"], Json::parse(R"(["电话缺失"])"));
  // The column holds 7, so the flag is true for a nonzero value other than 1 as well.
  EXPECT_EQ(o["modifiedAfterExport"], true);
  // The id is a string holding a JSON array of team, workstation and order id, not an array
  // itself.
  EXPECT_EQ(o["globalOrderId"], R"(["t","w","o1"])");
  EXPECT_EQ(o["waybillStatus"], "");
  EXPECT_EQ(o["waybillPrintData"], "");
  EXPECT_EQ(o["waybillCreatedAtMs"], nullptr);
  EXPECT_EQ(o["printCount"], nullptr);  // never written: null, not 0
  EXPECT_EQ(o["shippingExceptionKind"], "");
  EXPECT_EQ(o.size(), 24u + 2u);  // the overlay keys and the record's own id and phone
}

TEST_F(FormalOrderTest, AnUnreadableStoredRecordGivesOnlyTheOverlayKeys) {
  // The four texts are broken JSON and valid JSON that is no object: null, an array and a number.
  // They are treated alike.
  for (const auto& [id, text] : {std::pair{"o1", "'{broken'"}, {"o2", "'null'"}, {"o3", "'[1,2]'"}, {"o4", "'42'"}}) {
    SCOPED_TRACE(id);
    order(id, {{"record_json", text}});
    const auto o = read(id);
    EXPECT_EQ(o.size(), 24u);
    // The overlay has no "id" key of its own, even though the row has an id column. The id seen in
    // other tests comes from the stored record, so it goes when that record cannot be used.
    EXPECT_FALSE(o.contains("id"));
  }
}

TEST_F(FormalOrderTest, WritesAsTextTheValueItReads) {
  warehouse::save_sku(repository, sku("s1", "A"));
  // 600 arrays nested in each other. It serves once as a whole column value and once inside a
  // stored record, to see that writer and reader agree on deep input too.
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  const std::map<std::string, std::map<std::string, std::string>> rows = {
      {"plain", {}},
      {"rich",
       {{"record_json",
         R"('{"recipientName":"张三📦","n":[1.5e3,-0,12345678901234567890],"phone":"1","phone":"2",)"
         R"("\u0069d":"escaped key","qualityStatus":"replaced","originalSavedRecord":{"kept":"when listed"},)"
         R"("zz":{"a":[{"b":"\"\\/"}]}}')"},
        {"warehouse_sku_id", "'s1'"},
        {"quality_status", "'normal'"},
        {"origin_json", R"('{"teamName":"我的团队"}')"},
        {"original_saved_record_json", R"('{"recipientName":"初存"}')"},
        {"quality_issues_json", R"('["电话缺失"]')"},
        {"warehouse_spec_snapshot", "'not json'"},
        {"export_file", "'/导出/订单.xlsx'"},
        {"exported_at_ms", "30"},
        {"waybill_print_data", "'tab	and ' || char(1) || ' and ' || CAST(X'E4B8' AS TEXT)"},
        {"modified_after_export", "1"},
        {"print_count", "2"}}},
      {"not-json", {{"record_json", "'{broken'"}, {"origin_json", "'" + deep + "'"}}},
      {"too-deep", {{"record_json", "'{\"a\":" + deep + "}'"}}},
      {"array", {{"record_json", "'[1,2]'"}}},
  };
  for (const auto& [id, columns] : rows) {
    order(id, columns);
    for (const auto shape : {OrderShape::Whole, OrderShape::Listed}) {
      SCOPED_TRACE(id + (shape == OrderShape::Whole ? " whole" : " listed"));
      const auto [text, value] = written_and_read(id, shape);
      // The text must be pure ASCII, with other characters escaped. The cast is needed because
      // char may be signed: a byte such as 0xE5 would then be negative and pass the comparison.
      EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
      // As the page received the value before: written out with broken UTF-8 replaced.
      EXPECT_EQ(Json::parse(text), Json::parse(value.dump(-1, ' ', true, Json::error_handler_t::replace)));
    }
  }
  // In the Listed shape the original_saved_record_json column is not laid over the record, so a
  // stored key of that name shows through, although the column holds another value.
  EXPECT_EQ(written_and_read("rich", OrderShape::Listed).second["originalSavedRecord"],
            Json::parse(R"({"kept":"when listed"})"));
}

TEST_F(FormalOrderTest, AColumnOfTheWrongKindFailsTheRow) {
  order("o1", {{"modified_after_export", "'yes'"}});
  EXPECT_EQ(error_of([&] { read("o1"); }), "行数据损坏");
  // Setting the first column back to 0 leaves waybill_created_at_ms as the sole cause of the
  // second failure.
  exec("UPDATE data_center_records SET modified_after_export=0, waybill_created_at_ms='soon'");
  EXPECT_EQ(error_of([&] { read("o1"); }), "行数据损坏");
}

TEST_F(FormalOrderTest, EffectiveQualityIsAProblemWithoutAnEnabledSku) {
  warehouse::save_sku(repository, sku("s1", "A"));
  order("bound", {{"warehouse_sku_id", "'s1'"}, {"quality_status", "'normal'"}});
  order("unbound", {{"quality_status", "'normal'"}});
  // This order names a SKU id that has no row, which counts the same as having no SKU.
  order("gone", {{"warehouse_sku_id", "'nothing'"}, {"quality_status", "'unknown'"}});
  EXPECT_EQ(read("bound")["qualityStatus"], "normal");
  EXPECT_EQ(read("unbound")["qualityStatus"], "problem");
  EXPECT_EQ(read("gone")["qualityStatus"], "problem");
  // Just the SKU changes here, yet the order reads differently: the quality is worked out at each
  // read and the order's own quality_status stays 'normal'.
  exec("UPDATE warehouse_skus SET enabled=0");
  EXPECT_EQ(read("bound")["qualityStatus"], "problem");
  exec("UPDATE warehouse_skus SET enabled=1");
  EXPECT_EQ(read("bound")["qualityStatus"], "normal");
}

TEST_F(FormalOrderTest, ShippingExceptionsFollowTheirRulesInOrder) {
  // Updated long ago, in the database clock's terms.
  const std::string old = "1000";
  // One minute before now, as an SQL expression that the database evaluates when the row is
  // inserted.
  const std::string recent = "CAST(strftime('%s','now') AS INTEGER)*1000-60000";
  struct Case {
    const char* id;
    std::map<std::string, std::string> columns;
    const char* kind;
  };
  // The first rule that applies decides. An order stuck in printing without print data is
  // "missing_print_data", not "printing_timeout"; with printData in its record the timeout
  // applies, ahead of the template it also lacks. A tracking number of blanks counts as none, so
  // "blank-tracking" gets past the print data rule and is "print_failed". An update time of 0 is
  // not taken as long ago.
  const Case cases[] = {
      {"plain", {}, ""},
      {"no-print-data-while-printing",
       {{"tracking_number", "'SF1'"}, {"waybill_status", "'printing'"}, {"updated_at_ms", old}},
       "missing_print_data"},
      {"print-data-in-record",
       {{"tracking_number", "'SF1'"},
        {"record_json", "'{\"printData\":\"x\"}'"},
        {"waybill_status", "'printing'"},
        {"updated_at_ms", old}},
       "printing_timeout"},
      {"blank-tracking", {{"tracking_number", "'  '"}, {"waybill_status", "'print_failed'"}}, "print_failed"},
      {"printing-recently", {{"waybill_status", "'printing'"}, {"updated_at_ms", recent}}, ""},
      {"printing-at-zero", {{"waybill_status", "'printing'"}, {"updated_at_ms", "0"}}, ""},
      {"acquire-failed", {{"waybill_status", "'acquire_failed'"}}, "acquire_failed"},
      {"no-template",
       {{"tracking_number", "'SF1'"}, {"waybill_print_data", "'data'"}, {"waybill_status", "'printed'"}},
       "template_missing"},
      {"complete",
       {{"tracking_number", "'SF1'"}, {"waybill_print_data", "'data'"}, {"waybill_template_url", "'https://t'"}},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    order(c.id, c.columns);
    EXPECT_EQ(read(c.id)["shippingExceptionKind"], c.kind);
  }
}

TEST_F(FormalOrderTest, GlobalOrderIdComesFromTheEarliestBusinessLineOrTheOrigin) {
  const auto legacy = "legacy-db-" + database_uuid();
  struct Case {
    const char* id;
    const char* origin;
    std::string want;
  };
  // A missing team becomes an empty string, while a missing or empty workstation becomes the
  // legacy name. The origin of o4 lacks its closing brace, so neither of its values is used and
  // both fallbacks apply.
  const Case cases[] = {
      {"o1", R"({"workstationId":"W"})", R"(["","W","o1"])"},
      {"o2", R"({"teamId":"T","workstationId":""})", R"(["T",")" + legacy + R"(","o2"])"},
      {"o3", R"({"teamId":"T"})", R"(["T",")" + legacy + R"(","o3"])"},
      {"o4", R"({"teamId":"T","workstationId":"W")", R"(["",")" + legacy + R"(","o4"])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    order(c.id, {{"origin_json", "'" + std::string(c.origin) + "'"}});
    EXPECT_EQ(read(c.id)["globalOrderId"], c.want);
  }

  exec(
      "INSERT INTO export_events(event_id,requested_at_ms,units,outcome,format,scope,created_at_ms) "
      "VALUES('e1',1,1,'success','xlsx','all',1),('e2',2,1,'success','xlsx','all',2)");
  // Adds an export line for o1; `at` is its creation time, which decides between several lines.
  const auto line = [&](const char* event, int index, int at, const char* global) {
    exec(std::string("INSERT INTO export_business_items(export_event_id,order_index,record_id,match_status,"
                     "created_at_ms,global_order_id) VALUES('") +
         event + "'," + std::to_string(index) + ",'o1','matched'," + std::to_string(at) + ",'" + global + "')");
  };
  // The lines are inserted out of time order, so insertion order cannot give the right answer.
  // Times are 200, 100 and 150; the one at 100 has no id, which leaves 150.
  line("e2", 0, 200, "second");
  line("e1", 0, 100, "");  // earliest, but empty: skipped
  line("e1", 1, 150, "first");
  // The line's id also takes the place of the one from the origin, which read ["","W","o1"] before
  // the lines existed.
  EXPECT_EQ(read("o1")["globalOrderId"], "first");
}

TEST_F(FormalOrderTest, SkuSnapshotCopiesAnySkuAndIsEmptyWithoutOne) {
  warehouse::save_sku(repository, sku("s1", "A-1", 0, "5斤装"));
  // A disabled SKU still gives a full snapshot, unlike effective quality, which needs an enabled
  // one.
  exec("UPDATE warehouse_skus SET enabled=0");
  auto db = this->db();
  EXPECT_EQ(sku_snapshot(db, "s1"), Json::parse(R"({"specName":"5斤装","productShortName":"苹果","skuCode":"A-1"})"));
  EXPECT_EQ(sku_snapshot(db, "missing"), Json::object());
  EXPECT_EQ(sku_snapshot(db, ""), Json::object());
  // With the table renamed, a real lookup must fail, which shows that the empty id returns its
  // empty object without a query.
  db.exec("ALTER TABLE warehouse_skus RENAME TO old_skus");
  EXPECT_EQ(error_of([&] { sku_snapshot(db, "s1"); }),
            "数据库结构不完整（读取规格快照）：no such table: warehouse_skus");
  EXPECT_EQ(sku_snapshot(db, ""), Json::object());  // no database touched
}

TEST(DataCenterDbError, NamesAMissingTableOrColumnAnywhereInTheMessage) {
  struct Case {
    const char* message;
    const char* want;
  };
  // The match is on a piece of the message, so the "prepare: " prefix does no harm, but it is
  // case-sensitive: "No such column" with a capital N gets the general wording.
  const Case cases[] = {
      {"no such table: x", "数据库结构不完整（读取）：no such table: x"},
      {"prepare: no such column: y", "数据库结构不完整（读取）：prepare: no such column: y"},
      {"No such column: y", "数据库读取失败：No such column: y"},
      {"database is locked", "数据库读取失败：database is locked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(db_error("读取", c.message), c.want);
  }
}

}  // namespace
}  // namespace parcelory::data_center
