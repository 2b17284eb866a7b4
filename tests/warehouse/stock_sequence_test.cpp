// A seeded random run of every kind of stock write, checking the ledger's promises after each
// step: stock never below 0, stock = stock at insert + the ledger, each order's binding = what its
// reconcile rows took, no zero movements, and a failed step leaves every table as it was.

#include "warehouse/sku_store.h"
#include "warehouse/stock.h"
#include "warehouse/warehouse_database.h"

#include <map>
#include <random>

namespace parcelory::warehouse {
namespace {

// Three helpers work together on each step. `one_step` makes one random write, `state` turns the
// tables into text that can be compared, and `check_invariants` works the promises out again from
// the rows. `stock_at_insert` links the first and the last, so a new kind of step that inserts or
// deletes a SKU must update it too.
class StockSequenceTest : public testing::WarehouseDatabaseTest {
 protected:
  // The fixed seed repeats the same run with a given standard library.
  // `std::uniform_int_distribution` may map the same numbers differently in another one.
  std::mt19937 random{20261216};
  std::map<std::string, std::int64_t> stock_at_insert;
  storage::Connection reader = db();  // for the checks; the steps open their own

  std::string read(const std::string& sql, const std::string& parameter = "") {
    SQLite::Statement query(reader, sql);
    if (query.getBindParameterCount() > 0) query.bind(1, parameter);
    if (!query.executeStep()) return "<none>";
    return query.getColumn(0).isNull() ? "<null>" : query.getColumn(0).getString();
  }

  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
  std::string any_sku() { return "k" + std::to_string(pick(0, 4)); }  // k4 is never saved
  std::string any_order() { return "o" + std::to_string(pick(0, 5)); }

  // Everything the warehouse writes, as text.
  std::string state() {
    std::string out;
    // Each query fixes its row order, as SQLite promises none by itself and unchanged tables could
    // otherwise give different text.
    for (const char* sql : {"SELECT id,stock_quantity,updated_at_ms FROM warehouse_skus ORDER BY id",
                            "SELECT record_id,sku_id,quantity,stage FROM warehouse_stock_bindings ORDER BY record_id",
                            "SELECT sku_id,delta,reason,record_id FROM warehouse_stock_movements ORDER BY rowid"}) {
      SQLite::Statement query(reader, sql);
      while (query.executeStep()) {
        for (int i = 0; i < query.getColumnCount(); ++i) out += query.getColumn(i).getString() + ",";
        out += ";";
      }
      out += "\n";
    }
    return out;
  }

  std::string one_step(int step) {
    switch (pick(0, 4)) {
      case 0: {
        const auto id = any_sku();
        // This must be read before the save, since afterwards the row exists either way.
        const bool is_new = read("SELECT 1 FROM warehouse_skus WHERE id=?1", id) == "<none>";
        auto input = sku(id, "C-" + id, pick(-1, 20));
        input.updated_at_ms = step;
        save_sku(repository, input);
        // Set only on an insert. If saving an existing SKU changes its level, the ledger has to
        // account for the difference. A save that throws skips this line.
        if (is_new) stock_at_insert[id] = input.stock_quantity;
        return "save " + id;
      }
      case 1: {
        const auto id = any_sku();
        // The range includes 0, which `adjust_stock` refuses, so this is one source of failed
        // steps.
        adjust_stock(repository, id, pick(-8, 8), step);
        return "adjust " + id;
      }
      case 2: {
        static const char* modes[] = {"increase", "decrease", "set", "other"};
        std::vector<std::string> ids;
        // The list can be empty or name a SKU twice, and together with the mode "other" and the
        // amount -1 it reaches the refusals as well.
        for (int i = pick(0, 3); i > 0; --i) ids.push_back(any_sku());
        batch_adjust_stock(repository, ids, modes[pick(0, 3)], pick(-1, 9), step);
        return "batch";
      }
      case 3: {
        const auto order = any_order();
        static const char* skus[] = {"k0", "k1", " k2 ", "", "k4"};
        auto connection = db();
        // `reconcile_binding` works inside the caller's transaction. When it throws, the commit is
        // skipped and a release already made is undone.
        storage::Transaction tx(connection, storage::Transaction::Immediate);
        reconcile_binding(connection, order, skus[pick(0, 4)], pick(-1, 6), pick(0, 1) ? "export" : "data_center", step,
                          std::nullopt);
        tx.commit();
        return "reconcile " + order;
      }
      default: {
        const auto id = any_sku();
        delete_sku(repository, id);
        // Comes after the delete, so a refused delete keeps the entry that `check_invariants`
        // still needs.
        stock_at_insert.erase(id);
        return "delete " + id;
      }
    }
  }

  void check_invariants() {
    SQLite::Statement skus(reader, "SELECT id,stock_quantity FROM warehouse_skus");
    while (skus.executeStep()) {
      const auto id = skus.getColumn(0).getString();
      const auto level = skus.getColumn(1).getInt64();
      EXPECT_GE(level, 0) << id;
      // The sum covers all rows under this id. If the SKU was deleted and saved again, what its
      // earlier life left behind must therefore add up to 0.
      const auto booked =
          std::stoll(read("SELECT COALESCE(SUM(delta),0) FROM warehouse_stock_movements "
                          "WHERE sku_id=?1",
                          id));
      EXPECT_EQ(level, stock_at_insert.at(id) + booked) << id;
    }
    EXPECT_EQ(read("SELECT COUNT(*) FROM warehouse_stock_movements WHERE delta=0"), "0");
    for (int i = 0; i < 6; ++i) {
      const auto order = "o" + std::to_string(i);
      // Allocations are booked as negative deltas, hence the minus sign: -3, +3 and -1 add up to
      // -1, so 1 is taken. An order without rows gives 0, matching the 0 read below for an order
      // without a binding.
      const auto taken = read(
          "SELECT -COALESCE(SUM(delta),0) FROM warehouse_stock_movements WHERE record_id=?1 "
          "AND reason IN ('reconcile_allocate','reconcile_release','delete_release')",
          order);
      const auto held =
          read("SELECT COALESCE((SELECT quantity FROM warehouse_stock_bindings WHERE record_id=?1),0)", order);
      EXPECT_EQ(taken, held) << order;
    }
  }
};

TEST_F(StockSequenceTest, EveryStepKeepsTheLedgerTrue) {
  int failed = 0;
  for (int step = 1; step <= 400; ++step) {
    const auto before = state();
    std::string what;
    try {
      what = one_step(step);
    } catch (const CommandError& e) {
      ++failed;
      EXPECT_EQ(state(), before) << "step " << step << " failed with " << e.what() << " and changed something";
    }
    check_invariants();
    // Stops at the first broken step, because later ones would only inherit the damage. `what` is
    // empty here if the step threw.
    if (HasFailure()) FAIL() << "after step " << step << " " << what;
  }
  // The run exercises both outcomes.
  EXPECT_GT(failed, 40);
  EXPECT_LT(failed, 360);
  // Without any binding at the end, the comparison of taken and held could be comparing 0 with 0.
  EXPECT_NE(read("SELECT COUNT(*) FROM warehouse_stock_bindings"), "0");
}

}  // namespace
}  // namespace parcelory::warehouse
