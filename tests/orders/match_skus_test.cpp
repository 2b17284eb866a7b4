/*
 * Checks match_skus, which looks for the SKU that fits each filtered order's spec, by SKU name or
 * by rule, and rewrites the orders whose SKU changes. `run` returns the answer as JSON text or the
 * error message, and `sku_of` shows what became of an order. The answer counts the orders found,
 * those matched and those updated. With stock bound at saving a run also takes stock, and one
 * shortage undoes it whole. The last test commits from a second connection just before the run
 * takes its lock, and expects the run to reckon with that write.
 */
#include "orders/match_skus.h"

#include "fakes/fixed_clock.h"
#include "orders/order_center_database.h"
#include "support/errors.h"
#include "warehouse/sku_store.h"
#include "warehouse/stock.h"

#include <sqlite3.h>

#include <functional>
#include <string_view>
#include <utility>

namespace parcelory::data_center {
namespace {

using json::Json;
using testing::error_of;

class MatchSkusTest : public testing::OrderCenterDatabaseTest {
 protected:
  // Rewritten orders are stamped 9000 and untouched ones keep 20, so the time tells whether a run
  // wrote to an order.
  testing::FixedClock clock{9000};

  void SetUp() override {
    warehouse::save_sku(repository, sku("A", "A1", 10, "5斤装"));
    warehouse::save_sku(repository, sku("B", "B1", 1, "10斤装"));
    warehouse::save_sku(repository, sku("C", "C1", 10, "礼盒"));
  }

  // A saved order whose spec was recognised as `spec`, bound to `sku_id`.
  void saved(const std::string& id, const std::string& spec, const std::string& sku_id,
             std::map<std::string, std::string> columns = {}) {
    // The spec goes both into the record and, below, into original_spec, so a test can make the
    // two differ to see which one is matched.
    const Json record = {{"id", id},        {"specName", spec}, {"warehouseSkuId", sku_id},
                         {"quantity", "2"}, {"remark", "留言"}, {"qualityStatus", "normal"}};
    columns.emplace("record_json", "'" + record.dump() + "'");
    columns.emplace("original_spec", "'" + spec + "'");
    columns.emplace("warehouse_sku_id", "'" + sku_id + "'");
    columns.emplace("quantity", "'2'");
    order(id, columns);
  }

  static matching::MatchRule rule(const std::string& sku_id, const std::string& keywords) {
    return {"r-" + sku_id, "规则", sku_id, true, {keywords}};
  }

  std::string run(const Json& filter, const std::vector<matching::MatchRule>& rules = {}) {
    std::string answer;
    const auto error = error_of([&] {
      auto connection = db();
      answer = to_json(match_skus(connection, json::decode<Filter>(filter), rules, clock)).dump();
    });
    return error == testing::kNoError ? answer : error;
  }
  std::string sku_of(const std::string& id) {
    // For example "A|9000" for an order bound to A by a run, or "|20" for an unbound one that was
    // left alone.
    return scalar("SELECT warehouse_sku_id||'|'||updated_at_ms FROM data_center_records WHERE id=?1", id);
  }
};

TEST_F(MatchSkusTest, RebindsOnlyOrdersWhoseMatchChangedAndASecondRunUpdatesNothing) {
  saved("o1", "5斤装", "");
  saved("o2", "10斤装", "A");
  saved("o3", "5斤装", "A");
  saved("o4", "不认识的规格", "C");  // the rules no longer reach it: it keeps C
  saved("o5", "礼品盒子", "");
  const std::vector rules = {rule("C", "礼品")};
  // o1, o2 and o3 match by SKU name and o5 by the rule's keyword, which its spec contains. o3
  // already has the right SKU, so 4 are matched but 3 updated. o4 matches nothing and is not
  // unbound.
  EXPECT_EQ(run(Json::object(), rules), R"({"matched":4,"total":5,"updated":3})");
  EXPECT_EQ(sku_of("o1"), "A|9000");
  EXPECT_EQ(sku_of("o2"), "B|9000");
  EXPECT_EQ(sku_of("o3"), "A|20");
  EXPECT_EQ(sku_of("o4"), "C|20");
  EXPECT_EQ(sku_of("o5"), "C|9000");
  const auto o2 = json::parse(scalar("SELECT record_json FROM data_center_records WHERE id='o2'"));
  EXPECT_EQ(o2["remark"], "留言");
  EXPECT_EQ(o2["warehouseSpecSnapshot"]["specName"], "10斤装");

  EXPECT_EQ(run(Json::object(), rules), R"({"matched":4,"total":5,"updated":0})");
  EXPECT_EQ(sku_of("o2"), "B|9000");
}

TEST_F(MatchSkusTest, MatchesTheSpecAsSavedUnderTheWholeFilterWithoutItsPaging) {
  // The record says 10斤装 and the column 5斤装. The order ends up bound to A, so the column is what
  // is matched.
  saved("o1", "5斤装", "", {{"record_json", "'{\"id\":\"o1\",\"specName\":\"10斤装\"}'"}});
  saved("o2", "5斤装", "", {{"customer_id", "'c2'"}});
  saved("o3", "5斤装", "", {{"customer_id", "'c2'"}});
  // Page 2 with size 1 would leave one order, but both orders of c2 are counted and updated.
  EXPECT_EQ(run({{"customerId", "c2"}, {"page", 2}, {"pageSize", 1}}), R"({"matched":2,"total":2,"updated":2})");
  EXPECT_EQ(run({{"customerId", "nobody"}}), R"({"matched":0,"total":0,"updated":0})");
  EXPECT_EQ(run(Json::object()), R"({"matched":3,"total":3,"updated":1})");
  EXPECT_EQ(sku_of("o1"), "A|9000");
}

TEST_F(MatchSkusTest, AShortageInTheMiddleRollsTheWholeRunBack) {
  warehouse::set_settings(repository, {"data_center"}, 1);
  saved("o1", "5斤装", "");
  saved("o2", "10斤装", "");  // needs 2 of B, which has 1
  saved("o3", "5斤装", "");
  // o1 comes first and is within stock, so its binding has to be undone when o2 fails.
  EXPECT_EQ(run(Json::object()), "10斤装库存不足：当前 1，需要 2");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM data_center_records WHERE warehouse_sku_id<>''"), "0");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM warehouse_stock_bindings"), "0");
  EXPECT_EQ(stock("A"), 10);

  // With 2 of B the same run succeeds: o1 and o3 take 2 each from A, 10 to 6, and o2 empties B.
  db().exec("UPDATE warehouse_skus SET stock_quantity=2 WHERE id='B'");
  EXPECT_EQ(run(Json::object()), R"({"matched":3,"total":3,"updated":3})");
  EXPECT_EQ(stock("A"), 6);
  EXPECT_EQ(stock("B"), 0);
}

TEST_F(MatchSkusTest, ARewriteMarksExportedOrdersAndKeepsAnUnknownQualityStatus) {
  saved("exported", "5斤装", "", {{"exported_at_ms", "5"}, {"export_status", "'exported'"}});
  saved("old", "5斤装", "",
        {{"record_json", "'{\"id\":\"old\",\"quantity\":\"1\"}'"},
         {"quality_status", "'unknown'"},
         {"customer_id", "'c-old'"}});
  // The remark is a number where text is needed, so this record cannot be rewritten. The filters
  // of the first two runs leave this order out.
  saved("damaged", "礼盒", "", {{"record_json", "'{\"id\":\"damaged\",\"remark\":5}'"}});
  EXPECT_EQ(run({{"exportStatus", "exported"}}), R"({"matched":1,"total":1,"updated":1})");
  EXPECT_EQ(scalar("SELECT modified_after_export FROM data_center_records WHERE id='exported'"), "1");
  EXPECT_EQ(run({{"customerId", "c-old"}}), R"({"matched":1,"total":1,"updated":1})");
  // The record had no qualityStatus of its own. The rewrite puts the column's 'unknown' there and
  // does not judge the order anew.
  EXPECT_EQ(scalar("SELECT quality_status||json_extract(record_json,'$.qualityStatus') FROM data_center_records "
                   "WHERE id='old'"),
            "unknownunknown");
  // Without a filter the damaged order is included, and it fails the run rather than being
  // skipped.
  EXPECT_EQ(run(Json::object()), "正式订单内容损坏");
  EXPECT_EQ(sku_of("damaged"), "|20");
}

TEST_F(MatchSkusTest, ARewriteKeepsTheStoredRecordsOwnIdOrItsAbsence) {
  saved("no-id", "5斤装", "", {{"record_json", "'{\"specName\":\"5斤装\",\"quantity\":\"2\"}'"}});
  saved("other-id", "5斤装", "", {{"record_json", "'{\"id\":\"elsewhere\",\"specName\":\"5斤装\"}'"}});
  EXPECT_EQ(run(Json::object()), R"({"matched":2,"total":2,"updated":2})");
  EXPECT_EQ(sku_of("no-id"), "A|9000");
  EXPECT_EQ(sku_of("other-id"), "A|9000");
  // COALESCE shows a missing id as "-". The inner query sorts by the row's id, so "no-id" comes
  // before "other-id" in the joined text.
  EXPECT_EQ(scalar("SELECT group_concat(COALESCE(json_extract(record_json,'$.id'),'-')||json_extract(record_json,"
                   "'$.warehouseSkuId'),',') FROM (SELECT record_json FROM data_center_records ORDER BY id)"),
            "-A,elsewhereA");
}

// Runs `write` on another connection just before the run takes its write lock, once its changes
// are worked out.
class WriteBeforeTheLock {
 public:
  WriteBeforeTheLock(storage::Connection& db, std::function<void()> write) : write_(std::move(write)) {
    // SQLite calls the hook as a statement starts and hands back `this` as context, so the object
    // must stay at its address while statements run on that connection.
    sqlite3_trace_v2(db.getHandle(), SQLITE_TRACE_STMT, &WriteBeforeTheLock::on_statement, this);
  }

 private:
  static int on_statement(unsigned, void* context, void* statement, void*) {
    auto& self = *static_cast<WriteBeforeTheLock*>(context);
    // The hook runs before BEGIN IMMEDIATE has taken the lock, so the other connection can still
    // commit. std::exchange empties write_ before the call, so the write happens once even if the
    // run begins a second transaction.
    if (self.write_ && std::string_view(sqlite3_sql(static_cast<sqlite3_stmt*>(statement))) == "BEGIN IMMEDIATE")
      std::exchange(self.write_, nullptr)();
    return 0;
  }

  std::function<void()> write_;
};

// What another connection commits between the run's reading and its writing counts: the run is
// the one over the orders, SKUs and stock as they stand once it holds the lock.
TEST_F(MatchSkusTest, AWriteBetweenReadingAndTheLockIsSeenByTheRun) {
  struct Case {
    const char* name;
    std::string write;
    std::string answer;
    std::string o1, o2, o3;  // sku_of each after the run
  };
  // Each write changes what the run has already read. An order bound to A meanwhile needs no
  // update and keeps its time 30, so 2 are updated. With B disabled, o2 finds no match and stays
  // unbound. With a single A left, o1 needs 2 and the run fails, leaving the three orders at
  // "|20".
  const Case cases[] = {
      {"an unrelated table", "UPDATE workspace_state SET updated_at_ms=updated_at_ms+1",
       R"({"matched":3,"total":3,"updated":3})", "A|9000", "B|9000", "A|9000"},
      {"an order's spec", "UPDATE data_center_records SET original_spec='10斤装' WHERE id='o3'",
       R"({"matched":3,"total":3,"updated":3})", "A|9000", "B|9000", "B|9000"},
      {"an order bound meanwhile", "UPDATE data_center_records SET warehouse_sku_id='A',updated_at_ms=30 WHERE id='o1'",
       R"({"matched":3,"total":3,"updated":2})", "A|30", "B|9000", "A|9000"},
      {"an order deleted", "DELETE FROM data_center_records WHERE id='o2'", R"({"matched":2,"total":2,"updated":2})",
       "A|9000", "<none>", "A|9000"},
      {"a new order",
       "INSERT INTO data_center_records(id,data_center_batch_id,saved_at_ms,updated_at_ms,"
       "quality_status,record_json,original_spec,warehouse_sku_id,quantity) "
       "VALUES('o4','b1',10,20,'normal','{\"id\":\"o4\"}','礼盒','','2')",
       R"({"matched":4,"total":4,"updated":4})", "A|9000", "B|9000", "A|9000"},
      {"a SKU disabled", "UPDATE warehouse_skus SET enabled=0 WHERE id='B'", R"({"matched":2,"total":3,"updated":2})",
       "A|9000", "|20", "A|9000"},
      {"stock taken", "UPDATE warehouse_skus SET stock_quantity=1 WHERE id='A'", "5斤装库存不足：当前 1，需要 2", "|20",
       "|20", "|20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db().exec("DELETE FROM data_center_records; DELETE FROM warehouse_stock_bindings; DELETE FROM workspace_state");
    // The cases change SKUs as well as orders, so stock and enabled are reset before each one.
    db().exec("UPDATE warehouse_skus SET enabled=1, stock_quantity=10");
    warehouse::set_settings(repository, {"data_center"}, 1);
    saved("o1", "5斤装", "");
    saved("o2", "10斤装", "");
    saved("o3", "5斤装", "");
    // The first case updates this table, and without a row its UPDATE would change nothing.
    db().exec(
        "INSERT INTO workspace_state(singleton_id,records_json,mode,accumulate,updated_at_ms) "
        "VALUES(1,'[]','rule',0,1)");
    // Two connections are needed: the run uses the first, and the write must be committed from
    // outside it.
    auto connection = db();
    auto other = db();
    const WriteBeforeTheLock between(connection, [&] { other.exec(c.write); });
    std::string answer;
    const auto error =
        error_of([&] { answer = to_json(match_skus(connection, Filter{}, {rule("C", "礼盒")}, clock)).dump(); });
    EXPECT_EQ(error == testing::kNoError ? answer : error, c.answer);
    EXPECT_EQ(sku_of("o1"), c.o1);
    EXPECT_EQ(sku_of("o2"), c.o2);
    EXPECT_EQ(sku_of("o3"), c.o3);
    // Stock follows the bindings written, and nothing of a run that failed.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM warehouse_stock_bindings"),
              c.answer.starts_with("{") ? c.answer.substr(c.answer.rfind(':') + 1, 1) : "0");
  }
}

}  // namespace
}  // namespace parcelory::data_center
