/*
 * Checks how edits are merged into saved orders, one at a time through update, which takes the
 * update time the caller last saw, or in bulk through update_many, which takes none. A test plants
 * rows with `saved` or `order`, builds edits with `edit`, runs them through `update_one` or
 * `update_all`, and then reads the record, the columns and the stock bindings back by SQL. SKUs A
 * and B and a clock fixed at 5000 are shared, so update times and stock carry on from one edit to
 * the next within a test.
 */
#include "orders/formal_update.h"

#include "fakes/fixed_clock.h"
#include "orders/order_center_database.h"
#include "support/errors.h"
#include "warehouse/sku_store.h"
#include "warehouse/stock.h"

namespace parcelory::data_center {
namespace {

using json::Json;
using storage::record::RecordSnapshot;
using testing::error_of;
using testing::kNoError;

class FormalUpdateTest : public testing::OrderCenterDatabaseTest {
 protected:
  // The clock moves only when a test sets it. A row starts with update time 20, so its first edit
  // is stamped 5000 and the next 5001.
  testing::FixedClock clock{5000};

  void SetUp() override {
    // A has 10 in stock and B just 1, so the usual quantity of 2 fits A and is a shortage for B.
    warehouse::save_sku(repository, sku("A", "A1", 10, "5斤装"));
    warehouse::save_sku(repository, sku("B", "B1", 1, "10斤装"));
  }

  // A saved order as the batch save leaves it: bound to A with its snapshot.
  void saved(const std::string& id, std::map<std::string, std::string> columns = {}) {
    // The record and the columns below it hold the same SKU and quantity, so a test that wants
    // them to disagree has to change one side itself.
    const Json stored = {{"id", id},
                         {"recipientName", "张三"},
                         {"remark", "旧留言"},
                         {"sourceText", "原文"},
                         {"township", "旧乡镇"},
                         {"recognitionSource", "local"},
                         {"warehouseSkuId", "A"},
                         {"quantity", "2"},
                         {"qualityStatus", "normal"}};
    // emplace leaves an entry that is already there alone, so columns passed by the caller win
    // over these.
    columns.emplace("record_json", "'" + stored.dump() + "'");
    columns.emplace("warehouse_sku_id", "'A'");
    columns.emplace("quantity", "'2'");
    columns.emplace("warehouse_spec_snapshot", "'{\"specName\":\"5斤装\"}'");
    order(id, columns);
  }

  static RecordSnapshot edit(const std::string& id, Json changes = Json::object()) {
    // The id is set last and so overrides one in `changes`. Keys not named are absent from the
    // JSON that is decoded, which is how the tests leave a field out of an edit.
    changes["id"] = id;
    return json::decode<RecordSnapshot>(changes);
  }

  std::string update_one(const RecordSnapshot& record, std::int64_t expected) {
    // An exception becomes its message and success becomes kNoError, so each outcome is compared
    // as one string. The connection ends with the lambda, before the test looks at the database.
    return error_of([&] {
      auto connection = db();
      update(connection, record, expected, clock);
    });
  }
  std::string update_all(const std::vector<RecordSnapshot>& records) {
    return error_of([&] {
      auto connection = db();
      update_many(connection, records, clock);
    });
  }
  Json stored(const std::string& id) {
    return json::parse(scalar("SELECT record_json FROM data_center_records WHERE id=?1", id));
  }
  std::string column(const std::string& expression, const std::string& id) {
    return scalar("SELECT " + expression + " FROM data_center_records WHERE id=?1", id);
  }
  std::string binding(const std::string& id) {
    return scalar("SELECT sku_id||':'||quantity FROM warehouse_stock_bindings WHERE record_id=?1", id);
  }
  void bind(const std::string& id, const std::string& sku_id, std::int64_t quantity) {
    // Plants a binding directly, so a test can start from one that no edit has made.
    auto connection = db();
    warehouse::reconcile_binding(connection, id, sku_id, quantity, "data_center", 1, std::nullopt);
  }
  void set_mode(const std::string& mode) { warehouse::set_settings(repository, {mode}, 1); }
};

TEST_F(FormalUpdateTest, AnEditReplacesTheEditableKeysAndKeepsEveryOtherStoredKey) {
  saved("o1");
  // The edit also tries to change sourceText and recognitionSource, which are not editable and
  // must keep their stored values.
  const auto record = edit("o1", {{"recipientName", "李四"},
                                  {"phone", "13900000000"},
                                  {"sourceText", "改过的原文"},
                                  {"recognitionSource", "ai"},
                                  {"township", "新乡镇"},
                                  {"reviewSignature", "sig-1"},
                                  {"aiCalibration", {{"status", "ok"}}},
                                  {"aiCalibratedAtMs", 4000},
                                  {"senderName", "王五"},
                                  {"customerId", "c1"},
                                  {"printedAtMs", 77},
                                  {"qualityStatus", "problem"},
                                  {"qualityIssues", {"phone_invalid"}},
                                  {"warehouseSkuId", "A"},
                                  {"quantity", "2"}});
  EXPECT_EQ(update_one(record, 20), kNoError);
  const auto order = stored("o1");
  EXPECT_EQ(order["recipientName"], "李四");
  EXPECT_EQ(order["remark"], "");  // left out of the edit: not the stored remark
  EXPECT_EQ(order["sourceText"], "原文");
  EXPECT_EQ(order["recognitionSource"], "local");
  EXPECT_EQ(order["township"], "新乡镇");
  EXPECT_EQ(order["reviewSignature"], "sig-1");
  EXPECT_EQ(order["aiCalibration"], (Json{{"status", "ok"}}));
  // The stored record had no snapshot. It is filled in from the column, since the SKU is
  // unchanged.
  EXPECT_EQ(order["warehouseSpecSnapshot"], (Json{{"specName", "5斤装"}}));
  // In SQL a single NULL operand makes the whole || chain NULL, so this also shows that none of
  // these columns is NULL. The empty place before the final 0 is source_text, which the edit
  // leaves empty.
  EXPECT_EQ(column("recipient||'|'||phone||'|'||sender_customer||'|'||customer_id||'|'||printed_at_ms||'|'||"
                   "ai_calibrated_at_ms||'|'||quality_status||'|'||quality_issues_json||'|'||updated_at_ms||'|'||"
                   "source_text||'|'||modified_after_export",
                   "o1"),
            "李四|13900000000|王五|c1|77|4000|problem|[\"phone_invalid\"]|5000||0");
}

TEST_F(FormalUpdateTest, EditsWithinOneMillisecondGetSuccessiveTimesAndAStaleLockIsRefused) {
  saved("o1");
  clock.set(100);
  // The new time is the clock's or one more than the stored time, whichever is later: 100 after
  // 20, then 101 while the clock still says 100, then 102 although it went back to 50. Two edits
  // therefore never share a lock value.
  EXPECT_EQ(update_one(edit("o1", {{"remark", "一"}}), 20), kNoError);
  EXPECT_EQ(column("updated_at_ms", "o1"), "100");
  EXPECT_EQ(update_one(edit("o1", {{"remark", "二"}}), 100), kNoError);
  EXPECT_EQ(column("updated_at_ms", "o1"), "101");
  clock.set(50);  // the clock went back
  EXPECT_EQ(update_one(edit("o1", {{"remark", "三"}}), 101), kNoError);
  EXPECT_EQ(column("updated_at_ms", "o1"), "102");

  // The expected time must equal the stored 102. The list has two earlier times and a later one,
  // 103, which is refused too.
  for (const std::int64_t stale : {101, 100, 103}) {
    SCOPED_TRACE(stale);
    EXPECT_EQ(update_one(edit("o1", {{"remark", "过期"}}), stale), "订单已更新，请刷新后重新编辑");
  }
  EXPECT_EQ(stored("o1")["remark"], "三");
  EXPECT_EQ(column("updated_at_ms", "o1"), "102");
  // An order that does not exist gets its own message, not the one for a stale lock.
  EXPECT_EQ(update_one(edit("nobody"), 0), "正式订单不存在");
}

TEST_F(FormalUpdateTest, TheSnapshotStaysWithAnUnchangedSkuAndIsTakenAfreshOnAChange) {
  saved("o1");
  // Renames the SKU behind the order's back, so an old snapshot and a fresh one can be told apart.
  db().exec("UPDATE warehouse_skus SET spec_name='五斤新装' WHERE id='A'");
  EXPECT_EQ(update_one(edit("o1", {{"warehouseSkuId", "A"}}), 20), kNoError);
  EXPECT_EQ(column("warehouse_spec_snapshot", "o1"), "{\"specName\":\"5斤装\"}");
  // The order goes from A to B and back to A in one call. It ends with the SKU it started with,
  // yet the snapshot is new, because each record is compared with what the one before it left.
  EXPECT_EQ(update_all({edit("o1", {{"warehouseSkuId", "B"}}), edit("o1", {{"warehouseSkuId", "A"}})}), kNoError);
  EXPECT_EQ(stored("o1")["warehouseSpecSnapshot"],
            (Json{{"specName", "五斤新装"}, {"productShortName", "苹果"}, {"skuCode", "A1"}}));
  // An unknown SKU id is not an error: it is stored as given, with an empty snapshot.
  EXPECT_EQ(update_all({edit("o1", {{"warehouseSkuId", "gone"}})}), kNoError);
  EXPECT_EQ(column("warehouse_sku_id||warehouse_spec_snapshot", "o1"), "gone{}");
}

// Only columns whose value changes are written; one that disagrees with the record, in value or
// in kind, is derived again like any other.
TEST_F(FormalUpdateTest, EveryColumnThatDiffersFromTheMergedRecordIsWrittenAgain) {
  struct Case {
    const char* column;
    const char* stored;    // SQL value put in the column behind the record's back
    const char* expected;  // typeof and value after an edit that keeps the record
  };
  // Expected values join typeof and content, so "text:2" and "integer:2" differ and "null:" stands
  // for NULL. x'41' is a blob, which SQLite does not turn into text on storing, so a leftover
  // would show in its type.
  const Case cases[] = {
      {"recipient", "'别人'", "text:张三"},
      {"quantity", "2", "text:2"},
      {"printed_at_ms", "'77'", "integer:77"},
      {"printed_at_ms", "NULL", "integer:77"},
      {"ai_calibrated_at_ms", "4000", "null:"},
      {"sender_id", "'s9'", "text:"},
      {"quality_issues_json", "'[\"x\"]'", "text:[\"phone_invalid\"]"},
      {"tracking_number", "'SF1'", "text:"},
      {"customer_code", "x'41'", "text:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.column) + "=" + c.stored);
    db().exec("DELETE FROM data_center_records");
    saved("o1");
    // This first edit brings the record into the form an edit writes and stamps it 5000. The
    // record is then compared byte for byte, so it must have settled before the column is tampered
    // with.
    EXPECT_EQ(update_all({edit("o1", {{"recipientName", "张三"},
                                      {"printedAtMs", 77},
                                      {"warehouseSkuId", "A"},
                                      {"quantity", "2"},
                                      {"qualityIssues", {"phone_invalid"}}})}),
              kNoError);
    const auto record = stored("o1").dump();
    db().exec(std::string("UPDATE data_center_records SET ") + c.column + "=" + c.stored);
    // The edit is the stored record itself, so a change in the row can come only from the column
    // that disagrees.
    EXPECT_EQ(update_all({json::decode<RecordSnapshot>(stored("o1"))}), kNoError);
    const std::string column = c.column;
    // this-> is needed because the local `column` hides the method of that name. COALESCE turns
    // NULL into an empty string, without which the whole text would be NULL.
    EXPECT_EQ(this->column("typeof(" + column + ")||':'||COALESCE(CAST(" + column + " AS TEXT),'')", "o1"), c.expected);
    EXPECT_EQ(stored("o1").dump(), record);
    EXPECT_EQ(this->column("recipient||'|'||phone||'|'||quantity||'|'||warehouse_sku_id||'|'||updated_at_ms", "o1"),
              "张三||2|A|5001");
  }
}

TEST_F(FormalUpdateTest, AnExportedOrderEditedWithoutAChangeIsMarkedModified) {
  saved("o1", {{"exported_at_ms", "30"}, {"export_status", "'exported'"}});
  saved("o2");
  const auto same = json::decode<RecordSnapshot>(stored("o1"));
  // The edit for o1 repeats its stored record, but it still counts as an edit after export: the
  // time moves and the flag is set. o2 was never exported, so its flag stays 0.
  EXPECT_EQ(update_all({same, edit("o2", {{"warehouseSkuId", "A"}})}), kNoError);
  EXPECT_EQ(column("modified_after_export||'|'||updated_at_ms", "o1"), "1|5000");
  EXPECT_EQ(column("modified_after_export", "o2"), "0");
}

TEST_F(FormalUpdateTest, BindingsFollowTheEditOnlyWhenStockIsBoundAtSaving) {
  saved("o1");
  bind("o1", "A", 2);
  set_mode("export");
  // In "export" mode the order moves to B, while its binding stays on A and B's stock is
  // untouched.
  EXPECT_EQ(update_one(edit("o1", {{"warehouseSkuId", "B"}, {"quantity", "1"}}), 20), kNoError);
  EXPECT_EQ(binding("o1"), "A:2");
  EXPECT_EQ(stock("B"), 1);

  set_mode("data_center");
  // "2件" is no whole number, so no binding can be made from it. The text is kept in the order, the
  // old binding is dropped and A is back at 10.
  EXPECT_EQ(update_one(edit("o1", {{"warehouseSkuId", "A"}, {"quantity", "2件"}}), 5000), kNoError);
  EXPECT_EQ(column("quantity", "o1"), "2件");
  EXPECT_EQ(binding("o1"), "<none>");
  EXPECT_EQ(stock("A"), 10);

  // For the binding " A " is read as A and "+3" as 3, so the stock of A falls from 10 to 7. The
  // column keeps the text with its blanks.
  EXPECT_EQ(update_one(edit("o1", {{"warehouseSkuId", " A "}, {"quantity", "+3"}}), 5001), kNoError);
  EXPECT_EQ(binding("o1"), "A:3");
  EXPECT_EQ(stock("A"), 7);

  // A shortage refuses the edit whole: the row, its record and the binding stay.
  EXPECT_EQ(update_one(edit("o1", {{"warehouseSkuId", "B"}, {"quantity", "2"}, {"remark", "换货"}}), 5002),
            "10斤装库存不足：当前 1，需要 2");
  EXPECT_EQ(column("warehouse_sku_id||'|'||updated_at_ms", "o1"), " A |5002");
  // The remark is empty because the two edits before left it out, and not "换货", which the refused
  // edit carried.
  EXPECT_EQ(stored("o1")["remark"], "");
  EXPECT_EQ(binding("o1"), "A:3");
  EXPECT_EQ(stock("B"), 1);
}

TEST_F(FormalUpdateTest, ABulkEditIsAllOrNothingAndLaterRecordsSeeEarlierOnes) {
  for (const char* id : {"o1", "o2", "o3"}) saved(id);
  // o1 comes before the unknown order, so its change has been made when the call fails and must be
  // undone with the rest.
  EXPECT_EQ(update_all({edit("o1", {{"remark", "x"}}), edit("unknown"), edit("o3", {{"remark", "x"}})}),
            "正式订单不存在");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM data_center_records WHERE updated_at_ms<>20"), "0");
  EXPECT_EQ(update_all({}), kNoError);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM data_center_records WHERE updated_at_ms<>20"), "0");

  set_mode("data_center");
  // o1 takes the one B and then gives it back on moving to A, so B ends at 1 and A at 8, with one
  // each for o1 and o2. The two edits of o1 are stamped 5000 and 5001.
  EXPECT_EQ(update_all({edit("o1", {{"warehouseSkuId", "B"}, {"quantity", "1"}}),
                        edit("o2", {{"warehouseSkuId", "A"}, {"quantity", "1"}}),
                        edit("o1", {{"warehouseSkuId", "A"}, {"quantity", "1"}, {"remark", "后来的"}})}),
            kNoError);
  EXPECT_EQ(column("updated_at_ms", "o1"), "5001");
  EXPECT_EQ(stored("o1")["remark"], "后来的");
  EXPECT_EQ(binding("o1"), "A:1");
  EXPECT_EQ(stock("B"), 1);
  EXPECT_EQ(stock("A"), 8);
}

TEST_F(FormalUpdateTest, ADamagedStoredRecordRefusesTheEdit) {
  // One record is cut short and the other is valid JSON but an array. An edit needs an object to
  // merge into, so both are refused with the same message.
  order("bad", {{"record_json", "'{\"id\":'"}});
  order("array", {{"record_json", "'[]'"}});
  EXPECT_EQ(update_one(edit("bad"), 20), "正式订单内容损坏");
  EXPECT_EQ(update_one(edit("array"), 20), "正式订单内容损坏");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM data_center_records WHERE updated_at_ms<>20"), "0");
}

TEST(FormalText, ReadsStringsOnlyAndIssuesOnlyAsAnArray) {
  const Json record = {{"a", "文本"}, {"n", 5}, {"qualityIssues", {"x"}}};
  EXPECT_EQ(formal_text_of(record, "a"), "文本");
  // A number is not turned into text: 5 gives an empty string, just like a missing key.
  EXPECT_EQ(formal_text_of(record, "n"), "");
  EXPECT_EQ(formal_text_of(record, "missing"), "");
  EXPECT_EQ(formal_quality_issues(record), "[\"x\"]");
  // Issues that are not an array become the text of an empty array, so the result is an array's
  // text in either case.
  EXPECT_EQ(formal_quality_issues(Json{{"qualityIssues", "x"}}), "[]");
}

}  // namespace
}  // namespace parcelory::data_center
