/*
 * Runs the stock functions against a test database and checks the resulting levels, ledger rows,
 * bindings and exact error texts. A test saves SKUs with `add`, changes stock through one of the
 * fixture's helpers or a direct call, then reads the tables back with `stock`, `ledger`, `binding`
 * or `scalar`. Refusals are caught by `error_of`, and many are followed by a check that the tables
 * did not move. The threaded tests give each writer a connection of its own. The last test needs
 * no database and covers only how the settings are decoded from JSON.
 */
#include "warehouse/stock.h"

#include "support/errors.h"
#include "warehouse/sku_store.h"
#include "warehouse/warehouse_database.h"

#include <limits>
#include <thread>

namespace parcelory::warehouse {
namespace {

using testing::error_of;
using testing::kNoError;

using testing::WarehouseDatabaseTest;
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();

class StockTest : public WarehouseDatabaseTest {
 protected:
  // With no spec given, error texts name the SKU as "规格code-<id>"; tests that want another label
  // pass a spec.
  void add(const std::string& id, std::int64_t stock, const std::string& spec = "") {
    save_sku(repository, sku(id, "code-" + id, stock, spec));
  }

  // Runs without an explicit transaction. The time 7 is what shows up as "@7" in the ledger text.
  void delta(const std::string& id, std::int64_t change) {
    auto connection = db();
    apply_stock_delta(connection, id, change, "manual", std::nullopt, std::nullopt, 7);
  }

  // One reconcile in a write transaction of its own, the way the order center and the export call it.
  void reconcile(const std::string& record, std::optional<std::string> sku_id, std::int64_t quantity,
                 const std::string& stage = "data_center", std::optional<std::string> event = std::nullopt) {
    auto connection = db();
    // The release and the allocation belong to one transaction, so an exception before the commit
    // takes back both.
    storage::Transaction tx(connection, storage::Transaction::Immediate);
    reconcile_binding(connection, record, sku_id, quantity, stage, 50,
                      event ? std::optional<std::string_view>(*event) : std::nullopt);
    tx.commit();
  }

  std::string binding(const std::string& record) {
    return scalar("SELECT sku_id||':'||quantity||':'||stage FROM warehouse_stock_bindings WHERE record_id=?1", record);
  }

  void set_mode(const std::string& mode) { set_settings(repository, {mode}, 1); }
};

TEST_F(StockTest, DeltaNeverTakesStockBelowZeroOrPastTheLargestInteger) {
  add("a", 3, "5斤装");
  // The text gives the amount needed as a positive number, although the change passed in is -5.
  EXPECT_EQ(error_of([&] { delta("a", -5); }), "5斤装库存不足：当前 3，需要 5");
  EXPECT_EQ(stock("a"), 3);
  EXPECT_EQ(ledger("a"), "");
  delta("a", -3);
  EXPECT_EQ(stock("a"), 0);
  EXPECT_EQ(ledger("a"), "manual:-3@7");
  EXPECT_EQ(scalar("SELECT updated_at_ms FROM warehouse_skus"), "7");

  // The smallest 64-bit integer has no positive counterpart in the same type: the amount needed is
  // 9223372036854775808, one more than `kMax`. Simply negating the change would overflow.
  EXPECT_EQ(error_of([&] { delta("a", std::numeric_limits<std::int64_t>::min()); }),
            "5斤装库存不足：当前 0，需要 9223372036854775808");
  delta("a", kMax - 1);
  // Stock stands at `kMax` - 1, so adding 2 would pass the limit by one, while adding 1 below
  // lands exactly on it.
  EXPECT_EQ(error_of([&] { delta("a", 2); }), "5斤装库存超出上限：当前 9223372036854775806，增加 2");
  delta("a", 1);
  EXPECT_EQ(stock("a"), kMax);
  // Still a whole number, so the SKU stays in the list.
  EXPECT_EQ(scalar("SELECT typeof(stock_quantity) FROM warehouse_skus"), "integer");
  EXPECT_EQ(list_skus(repository).size(), 1u);

  EXPECT_EQ(error_of([&] { delta("missing", -1); }), "仓库规格不存在");
  delta("missing", 0);  // nothing to do, nothing checked
  auto connection = db();
  // Blanks the name behind the store's back, to show that the message then starts directly with
  // the shortage.
  connection.exec("UPDATE warehouse_skus SET spec_name='', stock_quantity=0");
  EXPECT_EQ(error_of([&] { delta("a", -1); }), "库存不足：当前 0，需要 1");
}

TEST_F(StockTest, ManualAdjustmentRefusesZeroBeforeOpeningTheDatabase) {
  // /dev/null is not a directory, so no database can be opened under it. Getting the text about
  // the quantity shows that the argument is checked first.
  const storage::HistoryRepository unusable{"/dev/null/history.db"};
  EXPECT_EQ(error_of([&] { adjust_stock(unusable, "a", 0, 1); }), "库存增减数量不能为 0");
  add("a", 3);
  EXPECT_EQ(error_of([&] { adjust_stock(repository, "a", -5, 9); }), "规格code-a库存不足：当前 3，需要 5");
  adjust_stock(repository, "a", 2, 9);
  EXPECT_EQ(ledger("a"), "manual:2@9");
}

TEST_F(StockTest, BatchAdjustmentIsAllOrNothing) {
  add("a", 4);
  add("b", 0);
  add("c", 7);
  // "set" books the difference to the old level: 4 to 0 gives -4 and 7 to 0 gives -7. "b" is at 0
  // already and gets no row.
  batch_adjust_stock(repository, {"a", "b", "c"}, "set", 0, 20);
  EXPECT_EQ(ledger("a") + "|" + ledger("b") + "|" + ledger("c"), "batch:-4@20||batch:-7@20");

  // An id listed twice is adjusted twice, so "a" goes from 0 to 6 and gets two rows, while "b"
  // goes to 3 with one.
  batch_adjust_stock(repository, {"a", "b", "a"}, "increase", 3, 21);
  EXPECT_EQ(stock("a"), 6);
  // "a" could give 4 of its 6, but "b" has only 3. The whole batch is refused, and "a" is still at
  // 6 below.
  EXPECT_EQ(error_of([&] {
              batch_adjust_stock(repository, {"a", "b", "c"}, "decrease", 4, 22);
            }),
            "规格code-b库存不足：当前 3，需要 4");
  EXPECT_EQ(error_of([&] { batch_adjust_stock(repository, {"a", "gone"}, "decrease", 1, 22); }), "仓库规格不存在");
  EXPECT_EQ(error_of([&] { batch_adjust_stock(repository, {"a"}, "increase", kMax, 22); }),
            "规格code-a库存超出上限：当前 6，增加 9223372036854775807");
  EXPECT_EQ(stock("a"), 6);
  EXPECT_EQ(stock("b"), 3);
  // Two rows from the "set" and three from the increase; the three refused batches added none.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM warehouse_stock_movements"), "5");

  const storage::HistoryRepository unusable{"/dev/null/history.db"};
  struct Case {
    std::vector<std::string> ids;
    const char* mode;
    std::int64_t amount;
    const char* want;
  };
  // Modes are matched with their exact case. "set" takes 0 but no negative amount, while the other
  // two need more than 0 and have a text of their own for 0. The unusable repository shows that
  // these checks come before the database is opened.
  const Case cases[] = {
      {{}, "set", 1, "批量库存参数无效"},
      {{"a"}, "Set", 1, "批量库存参数无效"},
      {{"a"}, "set", -1, "批量库存参数无效"},
      {{"a"}, "increase", 0, "增加或减少的数量必须是大于 0 的整数；设置为 0 请改用「设置为」。"},
      {{"a"}, "decrease", 0, "增加或减少的数量必须是大于 0 的整数；设置为 0 请改用「设置为」。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(error_of([&] { batch_adjust_stock(unusable, c.ids, c.mode, c.amount, 1); }), c.want);
  }
}

TEST_F(StockTest, ReconcileReleasesBeforeItAllocates) {
  add("A", 10);
  add("B", 3);
  reconcile("o1", "A", 2);
  EXPECT_EQ(binding("o1"), "A:2:data_center");

  // Moving the order gives A its 2 back and takes all 3 of B, leaving B at 0 for the steps below.
  reconcile("o1", "B", 3);
  EXPECT_EQ(ledger("A"), "reconcile_allocate:-2@50 reconcile_release:2@50");
  EXPECT_EQ(ledger("B"), "reconcile_allocate:-3@50");
  EXPECT_EQ(binding("o1"), "B:3:data_center");

  // The same SKU and quantity from another stage changes nothing, not even the stage.
  reconcile("o1", "B", 3, "export", "e1");
  EXPECT_EQ(binding("o1"), "B:3:data_center");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM warehouse_stock_movements"), "3");

  // Only the quantity changes: the old quantity back, the new one out.
  reconcile("o1", "\u3000B ", 1, "export", "e1");
  // B had 0 left, so taking 1 works only because the old 3 come back first. The id arrived with an
  // ideographic space in front and a plain one behind, and both were trimmed.
  EXPECT_EQ(ledger("B"), "reconcile_allocate:-3@50 reconcile_release:3@50 reconcile_allocate:-1@50");
  // Both rows of the change carry the event, the release as well as the allocation. B's first row
  // was booked without one.
  EXPECT_EQ(scalar("SELECT group_concat(export_event_id||record_id) FROM warehouse_stock_movements WHERE sku_id='B' "
                   "AND export_event_id IS NOT NULL"),
            "e1o1,e1o1");
  EXPECT_EQ(binding("o1"), "B:1:export");
}

TEST_F(StockTest, AFailedAllocationRollsTheReleaseBackWithTheCaller) {
  add("A", 10);
  add("B", 2);
  reconcile("o1", "A", 2);
  // A's 2 are released before B turns out to hold only 2 of the 3 wanted. `reconcile` then leaves
  // without committing, which restores A's level and binding and drops the release row.
  EXPECT_EQ(error_of([&] { reconcile("o1", "B", 3); }), "规格code-B库存不足：当前 2，需要 3");
  EXPECT_EQ(binding("o1"), "A:2:data_center");
  EXPECT_EQ(stock("A"), 8);
  EXPECT_EQ(ledger("A"), "reconcile_allocate:-2@50");
}

TEST_F(StockTest, AnOrderThatWantsNothingGivesItsStockBack) {
  add("A", 10);
  struct Case {
    const char* name;
    std::optional<std::string> sku;
    std::int64_t quantity;
  };
  const Case cases[] = {
      {"quantity 0", "A", 0}, {"negative quantity", "A", -2}, {"no SKU", std::nullopt, 3},
      {"blank SKU", " ", 3},  {"unknown SKU", "Z", 3},
  };
  // Each round leaves A at 10 with no binding, so the next one starts from the same place. Binding
  // 4 leaves 6, and any of these inputs brings it back to 10.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reconcile("o1", "A", 4);
    EXPECT_EQ(stock("A"), 6);
    reconcile("o1", c.sku, c.quantity);
    EXPECT_EQ(binding("o1"), "<none>");
    EXPECT_EQ(stock("A"), 10);
  }
  const auto movements = scalar("SELECT COUNT(*) FROM warehouse_stock_movements");
  reconcile("o2", std::nullopt, 3);  // no binding, nothing wanted: no change at all
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM warehouse_stock_movements"), movements);
}

// A run that holds the stock figures writes the same figures, ledger rows and bindings, and refuses
// with the same words, as one that writes each change at once.
TEST_F(StockTest, HeldStockFiguresEndAsFiguresWrittenAtEachChange) {
  struct Step {
    std::string record;
    std::optional<std::string> sku_id;
    std::int64_t quantity;
    std::int64_t at_ms;
  };
  // `stage` and `event` come last with defaults, so only the export cases need to spell them out.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::int64_t>> skus;
    const char* before;  // SQL run after the SKUs are saved
    std::vector<Step> steps;
    const char* error;
    const char* stage = "data_center";
    std::optional<std::string> event = std::nullopt;
  };
  // An export's finish: orders bound in the order center among them, one time and one event for all.
  const char* bound_in_order_center =
      "UPDATE warehouse_skus SET stock_quantity=stock_quantity-2 WHERE id='A';"
      "UPDATE warehouse_skus SET stock_quantity=stock_quantity-1 WHERE id='B';"
      "INSERT INTO warehouse_stock_bindings(record_id,sku_id,quantity,stage,updated_at_ms) "
      "VALUES('o1','A',2,'data_center',1),('o2','B',1,'data_center',1)";
  // In the first case A goes 10, 8, 5, 7, 10, 9 and B goes 5, 3, 0, 2, 5, which leaves only o1
  // bound, with 1 of A. The export cases start from A 8 and B 4, because the SQL has already taken
  // what o1 and o2 hold. In the last one o2's move to A returns 1 to B, o3 takes 4 of those 5, and
  // o5 finds 1 where it needs 2.
  const Case cases[] = {
      {"orders move back and forth",
       {{"A", 10}, {"B", 5}},
       "",
       {{"o1", "A", 2, 1},
        {"o2", "A", 3, 2},
        {"o1", "B", 2, 3},
        {"o2", "B", 3, 4},
        {"o1", "A", 1, 5},
        {"o2", "", 1, 6}},
       kNoError},
      {"a shortage counts the changes made earlier in the run",
       {{"A", 10}, {"B", 4}},
       "",
       {{"o1", "B", 2, 1}, {"o2", "B", 2, 2}, {"o3", "B", 1, 3}},
       "规格code-B库存不足：当前 0，需要 1"},
      {"giving back past the largest stock",
       {{"A", 0}},
       "UPDATE warehouse_skus SET stock_quantity=9223372036854775806;"
       "INSERT INTO warehouse_stock_bindings(record_id,sku_id,quantity,stage,updated_at_ms) "
       "VALUES('o1','A',2,'data_center',1)",
       {{"o1", std::nullopt, 0, 1}},
       "规格code-A库存超出上限：当前 9223372036854775806，增加 2"},
      {"a figure stored as a real number",
       {{"A", 0}, {"B", 9}},
       "UPDATE warehouse_skus SET stock_quantity=10.5 WHERE id='A'",
       {{"o1", "A", 2, 1}, {"o2", "B", 2, 2}, {"o1", "B", 1, 3}},
       kNoError},
      {"an export's finish",
       {{"A", 10}, {"B", 5}},
       bound_in_order_center,
       {{"o1", "A", 2, 9}, {"o2", "A", 3, 9}, {"o3", "B", 4, 9}, {"o4", "", 1, 9}, {"o5", "A", 1, 9}},
       kNoError,
       "export",
       "ev-1"},
      {"an export's finish short of stock at its last order",
       {{"A", 10}, {"B", 5}},
       bound_in_order_center,
       {{"o1", "A", 2, 9}, {"o2", "A", 3, 9}, {"o3", "B", 4, 9}, {"o4", "A", 3, 9}, {"o5", "B", 2, 9}},
       "规格code-B库存不足：当前 1，需要 2",
       "export",
       "ev-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string outcome[2];
    for (const auto figures : {BindingReconciler::StockFigures::Written, BindingReconciler::StockFigures::Held}) {
      // Both ways of running must start from the same rows, or the comparison at the end would
      // mean nothing.
      db().exec(
          "DELETE FROM warehouse_stock_bindings; DELETE FROM warehouse_stock_movements; DELETE FROM warehouse_skus");
      for (const auto& [id, stock] : c.skus) add(id, stock);
      if (*c.before) db().exec(c.before);
      const auto error = error_of([&] {
        auto connection = db();
        storage::Transaction tx(connection, storage::Transaction::Immediate);
        BindingReconciler reconciler(connection, figures);
        for (const auto& step : c.steps) {
          const auto sku_id = step.sku_id ? std::optional<std::string_view>(*step.sku_id) : std::nullopt;
          reconciler.reconcile(step.record, sku_id, step.quantity, c.stage, step.at_ms,
                               c.event ? std::optional<std::string_view>(*c.event) : std::nullopt);
        }
        // Held figures have to be written before the commit, so that they land together with their
        // ledger rows and bindings. After a refusal this call and the commit are both skipped.
        reconciler.write_stock_figures();
        tx.commit();
      });
      EXPECT_EQ(error, c.error);
      // Index 0 is the written run and index 1 the held one. The text includes `typeof`, so a
      // level stored as a real number in one run and as an integer in the other counts as a
      // difference. Ledger rows are listed by rowid, which compares their order too.
      outcome[figures == BindingReconciler::StockFigures::Held] =
          error + "\n" +
          scalar(
              "SELECT group_concat(id||'='||typeof(stock_quantity)||':'||stock_quantity||'@'||updated_at_ms,' ') "
              "FROM (SELECT * FROM warehouse_skus ORDER BY id)") +
          "\n" +
          scalar(
              "SELECT group_concat(sku_id||':'||reason||':'||delta||':'||record_id||':'||"
              "COALESCE(export_event_id,'-')||'@'||created_at_ms,' ') "
              "FROM (SELECT * FROM warehouse_stock_movements ORDER BY rowid)") +
          "\n" +
          scalar(
              "SELECT group_concat(record_id||':'||sku_id||':'||quantity||':'||stage||'@'||updated_at_ms,' ') "
              "FROM (SELECT * FROM warehouse_stock_bindings ORDER BY record_id)");
    }
    EXPECT_EQ(outcome[1], outcome[0]);
  }
}

TEST_F(StockTest, TwoWritersReconcilingOneSkuNeverOversell) {
  add("A", 10);
  constexpr int kOrdersPerWriter = 15;
  std::atomic<int> bound{0};
  std::atomic<int> short_of_stock{0};
  auto writer = [&](char name) {
    // Each thread opens its own connection, because a transaction in SQLite belongs to a
    // connection and the two writers must be able to compete.
    auto connection = db();
    for (int i = 0; i < kOrdersPerWriter; ++i) {
      const std::string record = std::string(1, name) + std::to_string(i);
      try {
        // An immediate transaction takes the write lock at its start, so no other writer can
        // change the level between this one's look at it and its commit.
        storage::Transaction tx(connection, storage::Transaction::Immediate);
        reconcile_binding(connection, record, "A", 1, "data_center", 1, std::nullopt);
        tx.commit();
        ++bound;
      } catch (const CommandError& e) {
        // Other refusals are not counted, so one of them would show up as a wrong total below.
        if (std::string(e.what()).find("库存不足") != std::string::npos) ++short_of_stock;
      }
    }
  };
  std::thread first(writer, 'x');
  std::thread second(writer, 'y');
  first.join();
  second.join();
  EXPECT_EQ(bound, 10);
  // Thirty attempts at one unit each compete for 10 units, which leaves 20 refusals.
  EXPECT_EQ(short_of_stock, 2 * kOrdersPerWriter - 10);
  EXPECT_EQ(stock("A"), 0);
  EXPECT_EQ(scalar("SELECT SUM(quantity) FROM warehouse_stock_bindings"), "10");
  EXPECT_EQ(scalar("SELECT SUM(delta) FROM warehouse_stock_movements"), "-10");
}

TEST_F(StockTest, TheConditionalUpdateAloneHoldsBetweenConnectionsWithoutATransaction) {
  add("A", 30);
  std::atomic<int> taken{0};
  auto writer = [&] {
    auto connection = db();
    for (int i = 0; i < 40; ++i) {
      try {
        // With no transaction around it, the test for enough stock and the subtraction must be one
        // step in the database. If they were apart, both threads could see the last unit and take
        // it.
        apply_stock_delta(connection, "A", -1, "manual", std::nullopt, std::nullopt, 1);
        ++taken;
      } catch (const CommandError&) {
      }
    }
  };
  std::thread first(writer);
  std::thread second(writer);
  first.join();
  second.join();
  // Eighty attempts compete for 30 units. More than 30 successes would mean overselling.
  EXPECT_EQ(taken, 30);
  EXPECT_EQ(stock("A"), 0);
}

TEST_F(StockTest, ExportCheckCountsWhatTheExportWouldBind) {
  add("A", 5, "5斤装");
  add("B", 1);
  save_sku(repository, sku("C", "C-CODE", 0, "x"));
  {
    // Blanks the spec name directly in the table, so that the message for C has to fall back to
    // its code.
    auto connection = db();
    connection.exec("UPDATE warehouse_skus SET spec_name='' WHERE id='C'");
  }
  add_order("o1", "A", "3");
  // The padded id still means A and "3件" counts as 3, so o1 and o2 together need 6 of the 5 in
  // stock.
  add_order("o2", " A ", "3件");
  add_order("o3", "C", "1");

  set_mode("manual");
  EXPECT_EQ(error_of([&] { check_export_stock(repository, {"o1", "o2"}); }), kNoError);
  set_mode("export");
  // The unknown order adds nothing to the need and causes no error of its own.
  EXPECT_EQ(error_of([&] {
              check_export_stock(repository, {"o1", "o2", "no-such-order"});
            }),
            "5斤装库存不足：当前 5，本次还需 6。请先在仓库补货，或改用其他库存扣减方式。");
  EXPECT_EQ(error_of([&] {
              check_export_stock(repository, {"o3", "o1", "o2"});
            }),
            "5斤装库存不足：当前 5，本次还需 6。请先在仓库补货，或改用其他库存扣减方式。");  // A before C
  EXPECT_EQ(error_of([&] { check_export_stock(repository, {"o3"}); }),
            "C-CODE库存不足：当前 0，本次还需 1。请先在仓库补货，或改用其他库存扣减方式。");
  EXPECT_EQ(error_of([&] { check_export_stock(repository, {}); }), kNoError);

  // Orders already bound at 3 each change nothing.
  batch_adjust_stock(repository, {"A"}, "set", 6, 1);
  // These two bindings use up all 6, yet the check below passes at stock 0, because it counts what
  // an order already holds.
  reconcile("o1", "A", 3);
  reconcile("o2", "A", 3);
  EXPECT_EQ(stock("A"), 0);
  EXPECT_EQ(error_of([&] { check_export_stock(repository, {"o1", "o2"}); }), kNoError);
  // Moving o1 to B gives A's three back and needs one of B, which B has.
  auto connection = db();
  // Only the order's record changes here. The binding still holds 3 of A, so the check has to
  // compare the two.
  connection.exec("UPDATE data_center_records SET warehouse_sku_id='B', quantity='1' WHERE id='o1'");
  EXPECT_EQ(error_of([&] { check_export_stock(repository, {"o1", "o2"}); }), kNoError);
}

TEST_F(StockTest, ExportCheckSumsQuantitiesPastThe64BitRange) {
  add("A", kMax);
  add_order("o1", "A", std::to_string(kMax));
  add_order("o2", "A", std::to_string(kMax));
  add_order("o3", "A", std::to_string(kMax));
  set_mode("export");
  // Needing exactly what is in stock is enough to pass.
  EXPECT_EQ(error_of([&] { check_export_stock(repository, {"o1"}); }), kNoError);
  // Three times `kMax` is 27670116110564327421, which is too large even for an unsigned 64-bit
  // integer, so the sum and its text need a wider form.
  EXPECT_EQ(error_of([&] {
              check_export_stock(repository, {"o1", "o2", "o3"});
            }),
            "规格code-A库存不足：当前 9223372036854775807，本次还需 27670116110564327421。"
            "请先在仓库补货，或改用其他库存扣减方式。");
}

TEST_F(StockTest, ExportCheckPassesOutsideExportModeAndFailsOnAnUnreadableMode) {
  add("A", 0);
  add_order("o1", "A", "1");
  // The order is short in both modes, needing 1 with 0 in stock; only the mode decides whether
  // that matters.
  set_mode("data_center");
  EXPECT_EQ(error_of([&] { check_export_stock(repository, {"o1"}); }), kNoError);
  set_mode("export");
  EXPECT_NE(error_of([&] { check_export_stock(repository, {"o1"}); }), kNoError);

  auto connection = db();
  // With the table gone the mode can't be known. The check must then fail, as passing would let an
  // export through without its stock test.
  connection.exec("ALTER TABLE warehouse_settings RENAME TO warehouse_settings_away");
  EXPECT_EQ(error_of([&] { check_export_stock(repository, {"o1"}); }), "无法读取仓库设置");
}

TEST_F(StockTest, SettingsKeepOneOfThreeModesAndSurviveAMissingRow) {
  // A new database already has a settings row, with the mode "manual".
  EXPECT_EQ(get_settings(repository), WarehouseSettings{"manual"});
  const storage::HistoryRepository unusable{"/dev/null/history.db"};
  // The mode must match exactly: neither case nor surrounding spaces are forgiven, unlike the
  // spaces around SKU ids. The unusable path shows that the refusal comes before any database
  // work.
  EXPECT_EQ(error_of([&] { set_settings(unusable, {"Export"}, 1); }), "库存扣减时机无效");
  EXPECT_EQ(error_of([&] { set_settings(unusable, {" export"}, 1); }), "库存扣减时机无效");

  set_settings(repository, {"export"}, 1234);
  EXPECT_EQ(scalar("SELECT stock_deduction_mode||'@'||updated_at_ms FROM warehouse_settings"), "export@1234");
  {
    auto connection = db();
    connection.exec("DELETE FROM warehouse_settings");
  }
  // Reading does not fall back to a default when the row is gone. Saving puts the row back, as the
  // next lines show.
  EXPECT_EQ(error_of([&] { get_settings(repository); }), "无法读取仓库设置");
  set_settings(repository, {"data_center"}, -5);
  EXPECT_EQ(get_settings(repository), WarehouseSettings{"data_center"});
  // The negative time -5 is stored as 0.
  EXPECT_EQ(scalar("SELECT updated_at_ms FROM warehouse_settings"), "0");
}

TEST(WarehouseSettingsReader, RequiresTheModeAndIgnoresOtherKeys) {
  EXPECT_EQ(json::decode<WarehouseSettings>(json::Json{{"stockDeductionMode", "x"}, {"other", 1}}).stock_deduction_mode,
            "x");
  // Returns the decoder's message, or "<accepted>" when nothing is thrown, so input taken by
  // mistake fails the comparison visibly.
  auto error = [](const json::Json& value) -> std::string {
    try {
      json::decode<WarehouseSettings>(value);
    } catch (const json::DecodeError& e) {
      return e.what();
    }
    return "<accepted>";
  };
  EXPECT_EQ(error(json::Json::object()), "missing field `stockDeductionMode`");
  EXPECT_EQ(error(json::Json{{"stockDeductionMode", 1}}), "invalid type: integer `1`, expected a string");
  EXPECT_EQ(error(json::Json::array()), "invalid type: sequence, expected struct WarehouseSettings");
}

}  // namespace
}  // namespace parcelory::warehouse
