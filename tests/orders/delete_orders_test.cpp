/*
 * Deletes orders from a real database and checks what happens to stock, bindings, the movement
 * ledger, batches and waybill events. Each test inserts orders, usually binds them to SKU A so
 * that stock goes down, calls delete_orders and then reads the tables with SQL. Bindings are made
 * at time 1 and deletions at 7000, so the ledger shows which step wrote a movement.
 */
#include "orders/delete_orders.h"

#include "fakes/fixed_clock.h"
#include "orders/order_center_database.h"
#include "support/errors.h"
#include "warehouse/sku_store.h"
#include "warehouse/stock.h"

namespace parcelory::data_center {
namespace {

using testing::error_of;
using testing::kNoError;

class DeleteOrdersTest : public testing::OrderCenterDatabaseTest {
 protected:
  testing::FixedClock clock{7000};

  // Stock starts at 100, so an order holding 3 leaves 97. The name 5斤装 reappears in the overflow
  // message.
  void SetUp() override { warehouse::save_sku(repository, sku("A", "A1", 100, "5斤装")); }

  // An order of batch b1 holding `held` units of A.
  void bound(const std::string& id, std::int64_t held, std::map<std::string, std::string> columns = {}) {
    // The order row goes in before the binding that refers to it. With held at 0 the order stays
    // unbound.
    order(id, columns);
    if (held == 0) return;
    auto connection = db();
    warehouse::reconcile_binding(connection, id, "A", held, "data_center", 1, std::nullopt);
  }
  // Returns the error text of a failed deletion, or kNoError, so both outcomes can be compared as
  // strings.
  std::string remove(const std::vector<std::string>& ids) {
    return error_of([&] {
      auto connection = db();
      delete_orders(connection, ids, clock);
    });
  }
  // The inner query sorts the rows before they are joined, so the expected string does not depend
  // on storage order.
  std::string orders() {
    return scalar("SELECT group_concat(id,',') FROM (SELECT id FROM data_center_records ORDER BY id)");
  }
  // One entry per batch as id:record_count:total_units, so "b1:2:6" means two orders with six
  // units.
  std::string batches() {
    return scalar(
        "SELECT group_concat(id||':'||record_count||':'||total_units,',') FROM (SELECT * FROM data_center_batches "
        "ORDER BY id)");
  }
};

TEST_F(DeleteOrdersTest, StockReturnsOnlyForOrdersThatWereNeverExported) {
  struct Case {
    const char* id;
    const char* status;
    const char* exported_at;
    bool gives_back;
  };
  // An export time stays after a later failed or cancelled export reset the status.
  const Case cases[] = {
      {"not-exported", "not_exported", "NULL", true},
      {"failed", "failed", "NULL", true},
      {"exported", "exported", "30", false},
      {"exported-without-time", "exported", "NULL", false},
      {"reset-after-export", "not_exported", "30", false},
      {"failed-after-export", "failed", "30", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // Column values are pasted in as SQL expressions, so the status needs its own quotes while
    // NULL and 30 stay bare.
    bound(c.id, 3, {{"export_status", std::string("'") + c.status + "'"}, {"exported_at_ms", c.exported_at}});
    // Read anew for each case because exported orders keep their units: the first two cases go
    // from 97 back to 100, the third stays at 97 and the fourth starts at 94.
    const auto before = stock("A");
    EXPECT_EQ(remove({c.id}), kNoError);
    EXPECT_EQ(stock("A"), before + (c.gives_back ? 3 : 0));
    // The binding and the order go in either case; the export state decides just about the stock
    // and its ledger entry.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM warehouse_stock_bindings WHERE record_id=?1", c.id), "0");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM data_center_records WHERE id=?1", c.id), "0");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM warehouse_stock_movements WHERE reason='delete_release' AND record_id=?1 "
                     "AND delta=3 AND created_at_ms=7000",
                     c.id),
              c.gives_back ? "1" : "0");
  }
}

TEST_F(DeleteOrdersTest, RepeatedAndUnknownIdsChangeNothingMoreAndEventsStay) {
  bound("o1", 3);
  order("o2");
  db().exec("INSERT INTO waybill_events(id,record_id,event_type,created_at_ms) VALUES('wbe-1','o1','acquired',1)");
  EXPECT_EQ(stock("A"), 97);
  // Releasing o1 for each mention would give 103. The unknown id is skipped without an error.
  EXPECT_EQ(remove({"o1", "nobody", "o1"}), kNoError);
  EXPECT_EQ(stock("A"), 100);
  EXPECT_EQ(ledger("A"), "reconcile_allocate:-3@1 delete_release:3@7000");
  EXPECT_EQ(orders(), "o2");
  // The event outlives its order and still carries the order's id.
  EXPECT_EQ(scalar("SELECT record_id FROM waybill_events"), "o1");
}

TEST_F(DeleteOrdersTest, BatchesAreRecountedAndEmptyOnesRemoved) {
  db().exec("INSERT INTO data_center_batches(id,saved_at_ms) VALUES('b2',1),('empty',1)");
  order("a1", {{"quantity", "'1'"}});
  order("a2", {{"quantity", "'2'"}});
  order("a3", {{"quantity", "'5箱'"}});
  order("b1", {{"data_center_batch_id", "'b2'"}});
  // Wrong counts on purpose, so a recount can be seen. After a2 is deleted, b1 becomes 2 orders
  // and 1 + 5 = 6 units, with '5箱' read as 5, while b2 keeps 9:9 because none of its orders was
  // touched.
  db().exec("UPDATE data_center_batches SET record_count=9,total_units=9");
  EXPECT_EQ(remove({"a2"}), kNoError);
  EXPECT_EQ(batches(), "b1:2:6,b2:9:9");  // an empty batch goes even when no order of it was deleted
  EXPECT_EQ(remove({}), kNoError);
  // This was the last order of b2, so the batch itself goes.
  EXPECT_EQ(remove({"b1"}), kNoError);
  EXPECT_EQ(batches(), "b1:2:6");
}

TEST_F(DeleteOrdersTest, ABindingWhoseSkuIsGoneIsDroppedWithoutAStockChange) {
  bound("o1", 2);
  // Foreign keys are switched off so that the SKU row can go while the binding stays behind.
  db().exec("PRAGMA foreign_keys=OFF; DELETE FROM warehouse_skus WHERE id='A'");
  EXPECT_EQ(remove({"o1"}), kNoError);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM warehouse_stock_bindings"), "0");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM warehouse_stock_movements WHERE reason='delete_release'"), "0");
}

TEST_F(DeleteOrdersTest, AFailingStockReturnLeavesEveryOrderAndBindingInPlace) {
  bound("o1", 3);
  bound("o2", 4);
  // Leaves room for 6 more units. Returning 3 for o1 reaches 9223372036854775804, then 4 for o2
  // would pass the maximum of 9223372036854775807.
  db().exec("UPDATE warehouse_skus SET stock_quantity=9223372036854775801 WHERE id='A'");
  EXPECT_EQ(remove({"o1", "o2"}), "5斤装库存超出上限：当前 9223372036854775804，增加 4");
  // The return for o1 had already succeeded, so these checks show that the deletion is undone as a
  // whole, stock included.
  EXPECT_EQ(orders(), "o1,o2");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM warehouse_stock_bindings"), "2");
  EXPECT_EQ(scalar("SELECT stock_quantity FROM warehouse_skus"), "9223372036854775801");
}

}  // namespace
}  // namespace parcelory::data_center
