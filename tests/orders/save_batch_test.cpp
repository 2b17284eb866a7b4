/*
 * Saves workbench records as a formal batch and checks what reaches the database. input() builds
 * the request, save() passes it to save_batch with the fixture's id source, and the results are
 * read back with SQL as joined text. Around that the tests vary the session, the workspace draft
 * and the stock deduction mode, because one save can write the batch, its orders and stock
 * bindings and also clear the draft. The failure tests compare the state before and after, since a
 * failed save must leave none of those changes behind.
 */
#include "orders/save_batch.h"

#include "fakes/fixed_clock.h"
#include "orders/formal_order.h"
#include "support/errors.h"
#include "workbench/workspace.h"
#include "warehouse/sku_store.h"
#include "warehouse/stock.h"
#include "warehouse/warehouse_database.h"

namespace parcelory::data_center {
namespace {

using json::Json;
using storage::record::RecordSnapshot;
using testing::error_of;

// The two times differ, 77 for parsing and 88 for printing, so a mix-up between their columns
// would show. Without a sku argument the order is bound to no SKU.
RecordSnapshot order(const std::string& id, const std::string& customer = "", const std::string& quantity = "1",
                     std::optional<std::string> sku = std::nullopt) {
  RecordSnapshot r;
  r.id = id;
  r.recipient_name = "张三";
  r.phone = "13800000000";
  r.customer_id = customer;
  r.quantity = quantity;
  r.warehouse_sku_id = std::move(sku);
  r.quality_status = "normal";
  r.quality_issues = {"地址过短"};
  r.parsed_at_ms = 77;
  r.printed_at_ms = 88;
  return r;
}

class SaveBatchTest : public testing::WarehouseDatabaseTest {
 protected:
  // One sequence serves all saves of a test. In a save the batch takes the first id and the orders
  // take the following ones, so tests can state exact ids.
  testing::SequentialIds ids;

  DataCenterSaveInput input(std::vector<RecordSnapshot> records, const std::string& session = "") {
    DataCenterSaveInput in;
    in.records = std::move(records);
    in.sender_id = "sender-1";
    in.operator_id = "op-1";
    in.session_id = session;
    in.origin = {{"teamId", "T"}, {"workstationId", "W"}, {"operatorId", "op-1"}};
    // The time is fixed, so 5000 can be expected wherever the save stamps it: on the batch, in the
    // stock ledger and on the cleared workspace.
    in.saved_at_ms = 5000;
    return in;
  }

  std::string save(const DataCenterSaveInput& in) { return save_batch(repository, in, ids); }

  // Fills in both the draft content and the settings that outlive a save, so that workspace_row
  // shows which of them a clearing touched.
  void save_workspace(const std::string& session) {
    workbench::WorkspaceInput w;
    w.source_text = "张三 13800000000";
    w.records = {order("w1")};
    w.mode = "ai";
    w.accumulate = true;
    w.one_box_per_row = false;
    w.default_sender_id = "sender-9";
    w.current_batch_ids = {"import-1"};
    w.imported_at_ms = 10;
    w.input_method = "paste";
    w.session_id = session;
    w.updated_at_ms = 11;
    workbench::save_workspace(repository, w);
  }

  // Joining with || gives NULL as soon as one part is NULL, so the two columns that a clearing
  // empties are wrapped in COALESCE and appear as '-'.
  std::string workspace_row() {
    return scalar(
        "SELECT source_text||'|'||records_json||'|'||mode||'|'||accumulate||'|'||one_box_per_row||'|'||"
        "default_sender_id||'|'||current_batch_ids_json||'|'||COALESCE(imported_at_ms,'-')||'|'||"
        "COALESCE(input_method,'-')||'|'||session_id||'|'||updated_at_ms FROM workspace_state");
  }

  std::string count(const char* table) { return scalar(std::string("SELECT COUNT(*) FROM ") + table); }

  void set_mode(const std::string& mode) { warehouse::set_settings(repository, {mode}, 1); }
};

TEST_F(SaveBatchTest, WritesOneBatchOfOrdersWithNewIdsAndClearsTheWorkspace) {
  save_workspace("session-1");
  // The quantities 1 and 2 make 3 units. Both orders name customer A, so the batch does too.
  const auto batch = save(input({order("w1", "A"), order("w2", "A", "2")}, "session-1"));
  EXPECT_EQ(batch, "dc-00000000-0000-4000-8000-000000000001");
  // The origin keys come back in alphabetical order, although input() lists teamId first.
  EXPECT_EQ(scalar("SELECT saved_at_ms||'|'||operator||'|'||sender_id||'|'||record_count||'|'||total_units||'|'||"
                   "source_workspace_session_id||'|'||customer_id||'|'||origin_json FROM data_center_batches"),
            R"(5000|op-1|sender-1|2|3|session-1|A|{"operatorId":"op-1","teamId":"T","workstationId":"W"})");

  auto db = this->db();
  storage::sql::Query select(
      db, "SELECT " + formal_order_columns() + ",r.id FROM data_center_records r ORDER BY r.rowid", "读取失败");
  std::vector<std::string> order_ids;
  while (select.step()) {
    const auto row = select.row();
    const auto formal = row_value(row);
    // r.id was appended to the select list after the 25 formal order columns, which take indexes 0
    // to 24.
    order_ids.push_back(row.text(25));
    EXPECT_EQ(formal["id"], order_ids.back());  // record_json carries the order's own new id
    EXPECT_EQ(formal["dataCenterBatchId"], batch);
    // These orders have no SKU, so the snapshot is an empty object and not null.
    EXPECT_EQ(formal["warehouseSpecSnapshot"], Json::object());
    EXPECT_EQ(formal["origin"]["workstationId"], "W");
    // The first saved copy carries the new id as well, not the workbench id such as w1.
    EXPECT_EQ(formal["originalSavedRecord"]["id"], order_ids.back());
  }
  EXPECT_EQ(order_ids,
            (std::vector<std::string>{"00000000-0000-4000-8000-000000000002", "00000000-0000-4000-8000-000000000003"}));
  // Descending rowid puts the second order first, so the row read here is w2 with quantity 2. The
  // 1 near the end says that both JSON copies are identical at saving time.
  EXPECT_EQ(
      scalar("SELECT recognition_time_ms||'|'||operator||'|'||recipient||'|'||quantity||'|'||quality_status||'|'||"
             "quality_issues_json||'|'||printed_at_ms||'|'||COALESCE(ai_calibrated_at_ms,'null')||'|'||"
             "(record_json=original_saved_record_json)||'|'||export_status FROM data_center_records "
             "ORDER BY rowid DESC"),
      "77|op-1|张三|2|normal|[\"地址过短\"]|88|null|1|not_exported");
  // Mode, accumulation, one box per row and the default sender stay.
  EXPECT_EQ(workspace_row(), "|[]|ai|1|0|sender-9|[]|-|-||5000");
}

TEST_F(SaveBatchTest, TheBatchCustomerIsTheOneEveryOrderNames) {
  struct Case {
    std::vector<std::string> customers;
    const char* want;
  };
  // The differing customer B stands last in one case and first in another, so taking the first,
  // the last or the most frequent name would fail.
  const Case cases[] = {{{"A", "A", "B"}, ""}, {{"A", "A", "A"}, "A"}, {{"", ""}, ""}, {{"B", "A", "A"}, ""}};
  for (const auto& c : cases) {
    std::vector<RecordSnapshot> records;
    for (const auto& customer : c.customers) records.push_back(order("w", customer));
    const auto batch = save(input(records));
    EXPECT_EQ(scalar("SELECT customer_id FROM data_center_batches WHERE id=?1", batch), c.want);
  }
}

TEST_F(SaveBatchTest, ASessionIsSavedOnceAndAnEmptySessionEveryTime) {
  const auto first = save(input({order("w1")}, "session-1"));
  // The draft is stored again after the first save, so that the repeated call has something it
  // could wrongly clear.
  save_workspace("session-1");
  const auto before = workspace_row();
  // The repeat offers two orders, yet returns the first batch id and leaves the record count at 1:
  // the session decides, not the content.
  EXPECT_EQ(save(input({order("w1"), order("w2")}, "session-1")), first);
  EXPECT_EQ(count("data_center_batches"), "1");
  EXPECT_EQ(count("data_center_records"), "1");
  EXPECT_EQ(workspace_row(), before);  // the second call wrote nothing, not even the clearing

  // The records are identical but the session is empty, so each call makes its own batch, which
  // brings the count from 1 to 3.
  EXPECT_NE(save(input({order("w1")})), save(input({order("w1")})));
  EXPECT_EQ(count("data_center_batches"), "3");
}

TEST_F(SaveBatchTest, QuantitiesCountUnitsAndBindStockOnlyWhenTheyAreWholeAndPositive) {
  warehouse::save_sku(repository, sku("s1", "A", 100));
  set_mode("data_center");
  struct Case {
    const char* quantity;
    std::int64_t units;
    const char* binding;
  };
  const Case cases[] = {
      {"3", 3, "3"},        {"+4", 4, "4"},
      {"0", 1, "<none>"},   {"-2", 1, "<none>"},
      {"", 1, "<none>"},    {"abc", 1, "<none>"},
      {" 5", 1, "<none>"},  {"5 ", 1, "<none>"},
      {"+-5", 1, "<none>"}, {"99999999999999999999", 1, "<none>"},
      {"３", 1, "<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quantity);
    EXPECT_EQ(order_units(c.quantity), c.units);
    const auto batch = save(input({order("w", "", c.quantity, "s1")}));
    EXPECT_EQ(scalar("SELECT total_units FROM data_center_batches WHERE id=?1", batch), std::to_string(c.units));
    EXPECT_EQ(scalar("SELECT b.quantity FROM warehouse_stock_bindings b JOIN data_center_records r ON "
                     "r.id=b.record_id WHERE r.data_center_batch_id=?1",
                     batch),
              c.binding);
  }
  // Just the first two cases take stock: 100 - 3 - 4 = 93. The one-unit fallback must not reach
  // the ledger.
  EXPECT_EQ(stock("s1"), 93);
  EXPECT_EQ(ledger("s1"), "reconcile_allocate:-3@5000 reconcile_allocate:-4@5000");
}

TEST_F(SaveBatchTest, AMissingSkuIsSavedWithAnEmptySnapshotAndBindsNothing) {
  warehouse::save_sku(repository, sku("s1", "A-1", 5, "5斤装"));
  set_mode("data_center");
  // An SKU id that does not exist does not stop the save. The first order binds 2 of 5 and leaves
  // 3; the second is stored without a binding.
  save(input({order("w1", "", "2", "s1"), order("w2", "", "2", "gone")}));
  EXPECT_EQ(scalar("SELECT group_concat(warehouse_spec_snapshot,' ') FROM (SELECT * FROM data_center_records "
                   "ORDER BY rowid)"),
            R"({"productShortName":"苹果","skuCode":"A-1","specName":"5斤装"} {})");
  EXPECT_EQ(count("warehouse_stock_bindings"), "1");
  EXPECT_EQ(stock("s1"), 3);
}

TEST_F(SaveBatchTest, OneShortageStoresNothing) {
  warehouse::save_sku(repository, sku("s1", "A", 3, "5斤装"));
  set_mode("data_center");
  save_workspace("session-1");
  const auto before = workspace_row();
  // Stock is checked order by order: the first takes 2 of 3, so the second finds 1 when it needs
  // 2. The failure must also undo the first order's allocation, which is why the stock is back at
  // 3 below.
  EXPECT_EQ(error_of([&] {
              save(input({order("w1", "", "2", "s1"), order("w2", "", "2", "s1")}, "session-1"));
            }),
            "5斤装库存不足：当前 1，需要 2");
  EXPECT_EQ(count("data_center_batches"), "0");
  EXPECT_EQ(count("data_center_records"), "0");
  EXPECT_EQ(count("warehouse_stock_bindings"), "0");
  EXPECT_EQ(stock("s1"), 3);
  EXPECT_EQ(ledger("s1"), "");
  EXPECT_EQ(workspace_row(), before);
}

TEST_F(SaveBatchTest, OtherModesAndAnUnreadableModeBindNothing) {
  warehouse::save_sku(repository, sku("s1", "A", 10));
  for (const auto* mode : {"manual", "export"}) {
    set_mode(mode);
    save(input({order("w", "", "2", "s1")}));
  }
  // Written by plain SQL instead of set_mode. The value differs from data_center in its capital
  // letters alone, and that is enough for it not to count as that mode.
  db().exec("UPDATE warehouse_settings SET stock_deduction_mode='Data_Center'");
  save(input({order("w", "", "2", "s1")}));
  // With the table gone the mode cannot be read at all; the save must still succeed, just without
  // binding stock.
  db().exec("DROP TABLE warehouse_settings");
  save(input({order("w", "", "2", "s1")}));
  EXPECT_EQ(count("data_center_records"), "4");
  EXPECT_EQ(count("warehouse_stock_bindings"), "0");
  EXPECT_EQ(stock("s1"), 10);
}

TEST_F(SaveBatchTest, SavesWithoutAWorkspaceAndRefusesAnEmptyWorkbenchBeforeOpeningTheDatabase) {
  save(input({order("w1")}));
  EXPECT_EQ(count("workspace_state"), "0");
  EXPECT_EQ(count("data_center_records"), "1");
  // /dev/null is not a directory, so no database can be opened under this path. Getting the
  // message about the empty workbench shows that this check comes first.
  const storage::HistoryRepository unusable{"/dev/null/history.db"};
  EXPECT_EQ(error_of([&] { save_batch(unusable, input({}), ids); }), "当前工作台没有可保存的地址");
}

TEST_F(SaveBatchTest, AFailedStepNamesItselfAndRollsBack) {
  save_workspace("s");
  const auto before = workspace_row();
  // Each trigger makes one step of the save fail and is dropped before the next, so every error
  // belongs to a single step. The message names that step and leaves out the trigger's own 'no'.
  db().exec("CREATE TRIGGER refuse_orders BEFORE INSERT ON data_center_records BEGIN SELECT RAISE(ABORT,'no'); END");
  EXPECT_EQ(error_of([&] { save(input({order("w1")})); }), "无法保存订单中心正式记录");
  db().exec("DROP TRIGGER refuse_orders");
  // Clearing the draft is an update of the existing row, so this trigger needs the workspace
  // stored above. The save has an empty session and still reaches the clearing.
  db().exec("CREATE TRIGGER refuse_clear BEFORE UPDATE ON workspace_state BEGIN SELECT RAISE(ABORT,'no'); END");
  EXPECT_EQ(error_of([&] { save(input({order("w1")})); }), "无法清空已保存的工作台草稿");
  db().exec("DROP TRIGGER refuse_clear");
  // The employee details are written by updating the batch row after its insertion, so blocking
  // updates hits that step and not the insert.
  db().exec("CREATE TRIGGER refuse_freeze BEFORE UPDATE ON data_center_batches BEGIN SELECT RAISE(ABORT,'no'); END");
  EXPECT_EQ(error_of([&] { save(input({order("w1")})); }), "无法冻结员工信息");
  // Checked after all three failures: one incomplete rollback would leave a batch, an order or a
  // changed draft behind.
  EXPECT_EQ(count("data_center_batches"), "0");
  EXPECT_EQ(count("data_center_records"), "0");
  EXPECT_EQ(workspace_row(), before);
}

}  // namespace
}  // namespace parcelory::data_center
