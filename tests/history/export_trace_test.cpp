/*
 * Follows an export through its two database steps: the freeze, which checks the given orders
 * against the stored ones and writes the event, its items and its priced business lines, and the
 * finish, which records the outcome and carries it over to the orders and, in one mode, to the
 * stock. Tests store formal orders, call freeze() and then finish(), and compare single columns or
 * whole table dumps. Both steps must be all or nothing, so failure tests take a dump before and
 * expect the same after. The later tests slip a write in from another connection at the last
 * moment before the freeze takes its lock.
 */
#include "history/export_trace.h"

#include "app/ports.h"
#include "history/history_database.h"
#include "support/errors.h"
#include "warehouse/sku_store.h"
#include "warehouse/stock.h"
#include "warehouse/warehouse_database.h"

#include <sqlite3.h>

#include <functional>
#include <string_view>
#include <utility>

namespace parcelory::history {
namespace {

using json::Json;
using storage::record::RecordSnapshot;
using testing::error_of;
using testing::kNoError;

constexpr const char* kModified = "正式订单已修改，请刷新后重新发起导出";

const Json kOrigin = {{"employeeNo", "E1"}, {"operatorId", "op-1"}, {"operatorName", "王"},     {"teamId", "T"},
                      {"teamName", "团队"}, {"workstationId", "W"}, {"workstationName", "前台"}};
// The exact text that kOrigin is stored as, compact and in this key order. The two must be changed
// together.
constexpr const char* kOriginText =
    R"({"employeeNo":"E1","operatorId":"op-1","operatorName":"王","teamId":"T","teamName":"团队","workstationId":"W","workstationName":"前台"})";

// Stored and exported orders both come from here, so two calls with equal arguments pass the
// freeze's check. Fields not set, such as the remark, stay empty and are encoded as "" and not as
// null.
RecordSnapshot order(const std::string& id, const std::string& quantity = "1",
                     std::optional<std::string> sku = std::nullopt, const std::string& customer = "") {
  RecordSnapshot r;
  r.id = id;
  r.recipient_name = "张三";
  r.phone = "13800000000";
  r.province = "浙江省";
  r.city = "杭州市";
  r.district = "西湖区";
  r.detail_address = "文三路1号";
  r.spec_name = "苹果 5斤";
  r.quantity = quantity;
  r.warehouse_sku_id = std::move(sku);
  r.customer_id = customer;
  r.customer_name = "客户甲";
  r.sender_id = "s1";
  r.sender_name = "发货人";
  return r;
}

class ExportTraceTest : public testing::WarehouseDatabaseTest {
 protected:
  // Handed to both the freeze and the finish. A test can copy it and break one link without
  // affecting the others.
  const ExportTraceLinks links = app::export_trace_links();

  // A formal order as the order center stores it; `stored` is its record_json.
  void add_formal(const RecordSnapshot& r, std::int64_t updated_at_ms = 1,
                  const std::string& origin = R"({"teamId":"T","workstationId":"W"})") {
    add_formal_text(r, storage::record::encode_record_text(r), updated_at_ms, origin);
  }
  // The columns and record_json are written separately and may disagree. The freeze compares the
  // JSON text, while stock binding at the finish reads the SKU and quantity columns, so tests can
  // change one without the other.
  void add_formal_text(const RecordSnapshot& r, const std::string& stored, std::int64_t updated_at_ms = 1,
                       const std::string& origin = R"({"teamId":"T","workstationId":"W"})") {
    auto connection = db();
    // All orders share one batch. Ignoring the duplicate lets this run once per order.
    connection.exec("INSERT OR IGNORE INTO data_center_batches(id,saved_at_ms) VALUES('b1',1)");
    SQLite::Statement insert(connection,
                             "INSERT INTO data_center_records(id,data_center_batch_id,saved_at_ms,updated_at_ms,"
                             "warehouse_sku_id,quantity,record_json,origin_json) VALUES(?1,'b1',1,?2,?3,?4,?5,?6)");
    insert.bind(1, r.id);
    insert.bind(2, static_cast<std::int64_t>(updated_at_ms));
    insert.bind(3, r.warehouse_sku_id.value_or(""));
    insert.bind(4, r.quantity);
    insert.bind(5, stored);
    insert.bind(6, origin);
    insert.exec();
  }

  // Units are the number of items, not the sum of their quantities, and the file name follows from
  // the event id.
  static ExportInput export_of(const std::string& event_id, std::int64_t requested_at_ms,
                               std::vector<RecordSnapshot> items) {
    ExportInput in;
    in.event_id = event_id;
    in.requested_at_ms = requested_at_ms;
    in.units = static_cast<std::int64_t>(items.size());
    in.file_name = event_id + ".xlsx";
    in.format = "xlsx";
    in.scope = "selected";
    in.export_profile_snapshot_json = R"({"columns":[]})";
    in.items = std::move(items);
    return in;
  }

  // Gives the error's text, or kNoError when the freeze went through, so success and failure
  // compare in the same way.
  std::string freeze(const ExportInput& in, const Json& origin = kOrigin) {
    return error_of([&] { create_export(repository, in, origin, links); });
  }

  std::string finish(const std::string& event_id, const std::string& outcome, std::optional<std::int64_t> saved_at,
                     const std::string& path = "", std::int64_t finished_at = 3000) {
    // Without a path the file name is empty too, as for an export that saved nothing. The finish
    // then keeps the name given at the freeze.
    ExportFinishInput in{event_id, outcome, path.empty() ? "" : "f.xlsx", path, saved_at, finished_at};
    return error_of([&] { finish_export(repository, in, links); });
  }

  void exec(const std::string& sql) {
    auto connection = db();
    connection.exec(sql);
  }

  // Covers the three tables a freeze writes. It is "" while they hold no rows, which is how tests
  // state that nothing was written.
  std::string trace() { return dump({"export_events", "export_items", "export_business_items"}); }

  std::string dump(const std::vector<std::string>& tables) {
    auto connection = db();
    return testing::dump_tables(connection, tables);
  }

  // One business line's columns, "|"-joined.
  std::string line(const std::string& event_id, int index, const std::string& columns) {
    return scalar("SELECT " + columns + " FROM export_business_items WHERE export_event_id='" + event_id +
                  "' AND order_index=" + std::to_string(index));
  }

  std::string order_export(const std::string& id) {
    // Joining with NULL gives NULL in SQL, so columns that may be empty are shown as "-".
    return scalar(
        "SELECT export_status||'|'||COALESCE(exported_at_ms,'-')||'|'||COALESCE(export_event_id,'-')||'|'||"
        "COALESCE(export_file,'-')||'|'||modified_after_export FROM data_center_records WHERE id=?1",
        id);
  }

  // The customer goes into the sender_id column: agent prices are stored under that name but
  // looked up with the order's customer id.
  void add_price(const std::string& customer, const std::string& sku, std::int64_t cents) {
    auto connection = db();
    SQLite::Statement insert(connection,
                             "INSERT INTO warehouse_sender_prices(sender_id,sku_id,agent_price_cents,updated_at_ms) "
                             "VALUES(?1,?2,?3,1)");
    insert.bind(1, customer);
    insert.bind(2, sku);
    insert.bind(3, static_cast<std::int64_t>(cents));
    insert.exec();
  }

  // Cost 300, agent 500 and retail 900 differ, so a price in the wrong column is noticed. Passing
  // no agent price leaves the SKU without a default.
  void add_sku(const std::string& id, std::int64_t stock, std::optional<std::int64_t> agent = 500,
               bool enabled = true) {
    auto s = sku(id, "K-" + id, stock);
    s.cost_price_cents = 300;
    s.default_agent_price_cents = agent;
    s.retail_price_cents = 900;
    s.enabled = enabled;
    warehouse::save_sku(repository, s);
  }
};

TEST(ExportTraceKeys, DifferOnKindAndValueButNotOnAMissingKeyAgainstNullNorOnAnEmptyBinding) {
  struct Case {
    const char* stored;
    const char* exported;
    std::optional<std::string_view> want;
  };
  // Values are compared by kind as well as content: 2 and 2.0 differ, as do "2" and 2. A missing
  // key counts as null, so it matches null but would not match "". The SKU binding is the
  // exception, where missing, null and "" are all the same. When several keys differ, the first in
  // a fixed order is named, here phone before city. Keys outside the comparison, such as
  // customerName, are ignored.
  const Case cases[] = {
      {R"({"remark":""})", R"({"remark":null})", "remark"},
      {R"({})", R"({"remark":null})", std::nullopt},
      {R"({"quantity":2})", R"({"quantity":2.0})", "quantity"},
      {R"({"quantity":2})", R"({"quantity":2})", std::nullopt},
      {R"({"quantity":-2})", R"({"quantity":-2})", std::nullopt},
      {R"({"quantity":"2"})", R"({"quantity":2})", "quantity"},
      {R"({"phone":"138 0000"})", R"({"phone":"1380000"})", "phone"},
      {R"({"city":"Hangzhou"})", R"({"city":"hangzhou"})", "city"},
      {R"({"province":"浙江省 "})", R"({"province":"浙江省"})", "province"},
      {R"({"warehouseSkuId":[1,2.0]})", R"({"warehouseSkuId":[1,2]})", "warehouseSkuId"},
      // No binding is no binding, however it was written down.
      {R"({"warehouseSkuId":null})", R"({"warehouseSkuId":""})", std::nullopt},
      {R"({})", R"({"warehouseSkuId":""})", std::nullopt},
      {R"({"warehouseSkuId":""})", R"({"warehouseSkuId":"sku-1"})", "warehouseSkuId"},
      {R"({"customerName":"甲","trackingNumber":"Y1"})", R"({"customerName":"乙"})", std::nullopt},
      {R"({"phone":"1","city":"x"})", R"({"phone":"2","city":"y"})", "phone"},
      {R"([1,2])", R"({})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " / " + c.exported);
    EXPECT_EQ(changed_export_key(Json::parse(c.stored), Json::parse(c.exported)), c.want);
  }
}

TEST(ExportTraceQuantity, RoundsHalvesAwayFromZeroAndCountsEverythingElseAsOne) {
  // The whole text must be one finite number: blanks around it, a second sign or full-width digits
  // make it count as 1. Rounding comes next, so 2.5 gives 3 and 3.49 gives 3, and a result below 1
  // is raised to 1, as with 0.4. A finite number too large for 64 bits is capped, while 1e400 is
  // beyond a double and falls back to 1.
  const std::pair<std::string_view, std::int64_t> cases[] = {
      {"2.5", 3},
      {"3.49", 3},
      {"0.4", 1},
      {"0", 1},
      {"-2", 1},
      {"abc", 1},
      {" 2", 1},
      {"2 ", 1},
      {"1e3", 1000},
      {"+4", 4},
      {"+-4", 1},
      {"1.5", 2},
      {"", 1},
      {"inf", 1},
      {"NaN", 1},
      {"1e400", 1},
      {"1e-400", 1},
      {"9e18", 9000000000000000000},
      {"1e19", INT64_MAX},
      {"７", 1},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(line_quantity(text), want);
  }
}

TEST_F(ExportTraceTest, EachOfTheFourteenKeysChangedFailsTheFreezeAndWritesNothing) {
  using Change = std::function<void(RecordSnapshot&)>;
  // Each change touches a single key, so a key dropped from the comparison makes exactly its own
  // case fail.
  const std::pair<const char*, Change> changes[] = {
      {"recipientName", [](RecordSnapshot& r) { r.recipient_name = "李四"; }},
      {"phone", [](RecordSnapshot& r) { r.phone = "13900000000"; }},
      {"province", [](RecordSnapshot& r) { r.province = "江苏省"; }},
      {"city", [](RecordSnapshot& r) { r.city = "苏州市"; }},
      {"district", [](RecordSnapshot& r) { r.district = "姑苏区"; }},
      {"detailAddress", [](RecordSnapshot& r) { r.detail_address = "文三路2号"; }},
      {"specName", [](RecordSnapshot& r) { r.spec_name = "苹果 10斤"; }},
      {"quantity", [](RecordSnapshot& r) { r.quantity = "2"; }},
      {"remark", [](RecordSnapshot& r) { r.remark = "加急"; }},
      {"senderId", [](RecordSnapshot& r) { r.sender_id = "s2"; }},
      {"senderName", [](RecordSnapshot& r) { r.sender_name = "另一位"; }},
      {"senderPhone", [](RecordSnapshot& r) { r.sender_phone = "13700000000"; }},
      {"senderAddress", [](RecordSnapshot& r) { r.sender_address = "仓库"; }},
      {"warehouseSkuId", [](RecordSnapshot& r) { r.warehouse_sku_id = "sku-9"; }},
  };
  add_formal(order("o1"));
  for (const auto& [key, change] : changes) {
    SCOPED_TRACE(key);
    auto item = order("o1");
    change(item);
    // The unchanged order goes first, so the failure comes after an item that would pass. The
    // empty trace shows that this item was not written either. As nothing is stored, the event id
    // can be used again in the next round.
    EXPECT_EQ(freeze(export_of("e1", 100, {order("o1"), item})), kModified);
    EXPECT_EQ(trace(), "");
  }
  // Keys the file does not compare may differ.
  auto item = order("o1");
  item.customer_name = "客户乙";
  item.tracking_number = "YT1";
  item.quality_status = "problem";
  EXPECT_EQ(freeze(export_of("e1", 100, {item})), kNoError);
}

TEST_F(ExportTraceTest, AStoredEmptyRemarkAgainstANullOneIsAChange) {
  auto stored = storage::record::encode_record(order("o1"));
  // The exported remark is "", so a stored null differs in kind although both look empty in a
  // file.
  stored["remark"] = nullptr;
  add_formal_text(order("o1"), stored.dump());
  EXPECT_EQ(freeze(export_of("e1", 100, {order("o1")})), kModified);
  stored.erase("remark");
  stored["id"] = "o2";
  add_formal_text(order("o2"), stored.dump());
  EXPECT_EQ(freeze(export_of("e2", 100, {order("o2")})), kModified);  // "" against a missing key, which is null
  EXPECT_EQ(trace(), "");
}

TEST_F(ExportTraceTest, OnlyStoredReadableFormalOrdersCanBeFrozen) {
  // The row exists but its text is no JSON, which gets another message than an order that was
  // never stored.
  add_formal_text(order("broken"), "{not json");
  EXPECT_EQ(freeze(export_of("e1", 100, {order("never-saved")})), "正式导出只能使用订单中心订单，请先保存");
  EXPECT_EQ(freeze(export_of("e1", 100, {order("broken")})), "正式订单内容损坏");
  EXPECT_EQ(trace(), "");
}

TEST_F(ExportTraceTest, TheStoredOrderIsReadAsAWholeParseWouldReadIt) {
  const auto text = storage::record::encode_record_text(order("o1"));
  // Lets a case add keys before or after the record's own, which is how repeated keys are built.
  const auto body = text.substr(1, text.size() - 2);  // the members without the braces
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  // With the record's own braces exactly as deep as a parse reads.
  const std::string deepest = std::string(json::kMaxDepth - 1, '[') + std::string(json::kMaxDepth - 1, ']');
  // Has an empty SKU where the exported item has none, so the cases below can test that the forms
  // of "no binding" agree.
  auto unbound = order("o1");
  unbound.warehouse_sku_id = "";
  const auto unbound_text = storage::record::encode_record_text(unbound);
  const auto unbound_body = unbound_text.substr(1, unbound_text.size() - 2);
  struct Case {
    const char* name;
    std::string stored;
    std::string want;
  };
  const Case cases[] = {
      {"as saved", text, kNoError},
      {"a repeated key: the last wins", R"({"phone":"13900000000",)" + body + "}", kNoError},
      {"a repeated key: the last differs", "{" + body + R"(,"phone":"13900000000"})", kModified},
      {"a compared key only inside a nested object", "{" + body + R"(,"more":{"remark":"加急"}})", kNoError},
      {"a compared key holding an object", "{" + body + R"(,"remark":{}})", kModified},
      {"a compared key holding an array", "{" + body + R"(,"remark":[""]})", kModified},
      {"a compared key holding a number", "{" + body + R"(,"quantity":1})", kModified},
      {"an array of the record", "[" + text + "]", kModified},
      {"nested deeper than any stored record", "{" + body + R"(,"more":)" + deep + "}", "正式订单内容损坏"},
      {"nested as deep as a parse reads", "{" + body + R"(,"more":)" + deepest + "}", kNoError},
      {"nested as deep, and changed", "{" + body + R"(,"phone":"1","more":)" + deepest + "}", kModified},
      {"text after the record", text + " {}", "正式订单内容损坏"},
      {"a second record after a comma", text + "," + text, "正式订单内容损坏"},
      {"no text", "", "正式订单内容损坏"},
      {"only spaces", "  ", "正式订单内容损坏"},
      {"a byte order mark before the record", "\xEF\xBB\xBF" + text, kNoError},
      {"a byte order mark after the first space", " \xEF\xBB\xBF" + text, "正式订单内容损坏"},
      {"a compared value written with escapes", "{" + body + R"(,"recipientName":"\u5f20\u4e09"})", kNoError},
      {"a compared key written with escapes", "{" + body + R"(,"\u0070hone":"1"})", kModified},
      {"a binding stored as null against none", "{" + unbound_body + R"(,"warehouseSkuId":null})", kNoError},
      {"no binding stored against none", "{" + unbound_body + R"(,"warehouseSkuId":""})", kNoError},
      {"a binding stored as a number", "{" + unbound_body + R"(,"warehouseSkuId":0})", kModified},
      {"a compared key holding true", "{" + body + R"(,"remark":true})", kModified},
      {"a broken character in a key no file shows", "{" + body + ",\"more\":\"\xff\"}", "正式订单内容损坏"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto id = "o" + std::to_string(++n);
    auto item = order("o1");
    // The stored text still says "o1", while the row and the item carry the new id. Orders are
    // found by row id, and the id inside the text is not compared. A new id per case also keeps
    // earlier successes out of the way.
    item.id = id;
    add_formal_text(item, c.stored);
    EXPECT_EQ(freeze(export_of("e" + id, 100, {item})), c.want);
  }
}

TEST_F(ExportTraceTest, FreezesTheEventPendingWithItsOriginSnapshotsAndPricedLines) {
  add_sku("sku-1", 10, 500);
  add_price("c1", "sku-1", 450);
  // The blanks around the SKU are on both the stored and the exported order, so the check passes.
  // They are cut when the SKU is looked up.
  add_formal(order("o1", "2.5", " sku-1 ", "c1"));
  add_formal(order("o2", "3", "sku-1"));
  ASSERT_EQ(freeze(export_of("e1", 100, {order("o1", "2.5", " sku-1 ", "c1"), order("o2", "3", "sku-1")})), kNoError);

  // The creation time is the request time of 100. Saved and finished times are still missing,
  // which gives the "--" at the end.
  EXPECT_EQ(scalar("SELECT event_id||'|'||requested_at_ms||'|'||units||'|'||file_name||'|'||outcome||'|'||format||'|'||"
                   "scope||'|'||export_profile_snapshot_json||'|'||legacy_summary_only||'|'||created_at_ms||'|'||"
                   "COALESCE(saved_at_ms,'-')||COALESCE(finished_at_ms,'-') FROM export_events"),
            R"(e1|100|2|e1.xlsx|pending|xlsx|selected|{"columns":[]}|0|100|--)");
  EXPECT_EQ(scalar("SELECT origin_json FROM export_events"), kOriginText);
  EXPECT_EQ(scalar("SELECT group_concat(record_id||'@'||order_index||':'||recipient_name,',') FROM export_items"),
            "o1@0:张三,o2@1:张三");
  // A global item id is made of team, workstation, event id and position, and a global order id of
  // team, workstation and record id. The first line shows quantity 2.5 rounded to 3 and the
  // customer price of 450. The second order has no customer and gets the default of 500.
  const std::string columns =
      "record_id||'|'||sku_id||'|'||sku_code||'|'||product_short_name||'|'||spec_name||'|'||quantity||'|'||"
      "cost_price_cents||'|'||agent_price_cents||'|'||retail_price_cents||'|'||match_status||'|'||created_at_ms||'|'||"
      "customer_id||'|'||customer_name||'|'||sender_id||'|'||sender_name||'|'||global_item_id||'|'||global_order_id";
  // The customer's own price wins over the SKU's default agent price.
  EXPECT_EQ(
      line("e1", 0, columns),
      R"(o1|sku-1|K-sku-1|苹果|苹果 5斤|3|300|450|900|matched|100|c1|客户甲|s1|发货人|["T","W","e1",0]|["T","W","o1"])");
  EXPECT_EQ(
      line("e1", 1, columns),
      R"(o2|sku-1|K-sku-1|苹果|苹果 5斤|3|300|500|900|matched|100||客户甲|s1|发货人|["T","W","e1",1]|["T","W","o2"])");
  EXPECT_EQ(line("e1", 1, "origin_json"), kOriginText);
}

TEST_F(ExportTraceTest, ResolvesEachLinesSkuAndPriceByTheRecordsSkuAndCustomer) {
  add_sku("on", 0, 500);
  add_sku("off", 0, 700, false);
  add_sku("no-default", 0, std::nullopt);
  add_price("c1", "off", 650);
  add_price("c1", "no-default", 1200);
  struct Case {
    std::optional<std::string> sku;
    std::string customer;
    std::string want;  // sku_id|sku_code|cost|agent|retail|status
  };
  // Blanks are cut from the SKU, the ideographic space U+3000 included, and nothing left means
  // unmatched. A customer without a price of their own gets the default. A disabled SKU is still
  // priced and only marked as such, and a customer price may exceed the retail price of 900. An
  // unknown SKU keeps its trimmed id but gets no code and no prices.
  const Case cases[] = {
      {std::nullopt, "c1", "<null>||<null>|<null>|<null>|unmatched"},
      {" \t\u3000", "c1", "<null>||<null>|<null>|<null>|unmatched"},
      {"\u3000on ", "", "on|K-on|300|500|900|matched"},
      {"on", "c2", "on|K-on|300|500|900|matched"},
      {"off", "c1", "off|K-off|300|650|900|disabled"},
      {"no-default", "c1", "no-default|K-no-default|300|1200|900|matched"},
      {"no-default", "", "no-default|K-no-default|300|<null>|900|matched"},
      {" gone ", "c1", "gone||<null>|<null>|<null>|missing"},
  };
  std::vector<RecordSnapshot> items;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    items.push_back(order("o" + std::to_string(i), "1", cases[i].sku, cases[i].customer));
    // Stored exactly as exported, blanks and all, so that the check for changes passes and the
    // lines alone are tested.
    add_formal(items.back());
  }
  ASSERT_EQ(freeze(export_of("e1", 100, items)), kNoError);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(
        line("e1", static_cast<int>(i),
             "COALESCE(sku_id,'<null>')||'|'||sku_code||'|'||COALESCE(cost_price_cents,'<null>')||'|'||"
             "COALESCE(agent_price_cents,'<null>')||'|'||COALESCE(retail_price_cents,'<null>')||'|'||match_status"),
        cases[i].want);
  }
}

TEST_F(ExportTraceTest, FreezingAnEventAgainChangesNothing) {
  add_formal(order("o1"));
  ASSERT_EQ(freeze(export_of("e1", 100, {order("o1")})), kNoError);
  const auto before = trace();
  // Another time, item count, file name and team: none of it may reach the event already frozen as
  // e1. The call still reports success, so repeating a freeze is harmless.
  auto again = export_of("e1", 999, {order("o1"), order("o1")});
  again.file_name = "other.xls";
  Json other_origin = kOrigin;
  other_origin["teamId"] = "T2";
  EXPECT_EQ(freeze(again, other_origin), kNoError);
  EXPECT_EQ(trace(), before);
  // The check still runs on a repeated freeze.
  EXPECT_EQ(freeze(export_of("e1", 100, {order("o1", "9")})), kModified);
}

TEST_F(ExportTraceTest, AnEmptyExportIsAnEventWithItsOriginAndNothingElse) {
  ASSERT_EQ(freeze(export_of("e1", 100, {})), kNoError);
  EXPECT_EQ(scalar("SELECT outcome||'|'||origin_json FROM export_events"), std::string("pending|") + kOriginText);
  // Both counts are texts, so "00" means that neither table has a row.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM export_items") + scalar("SELECT COUNT(*) FROM export_business_items"), "00");
}

TEST_F(ExportTraceTest, AnOrderKeepsTheGlobalOrderIdOfItsFirstExport) {
  // The workstation is empty, so the id falls back to "legacy-db-" followed by the database's own
  // uuid.
  add_formal(order("o1"), 1, R"({"teamId":"T0","workstationId":""})");
  auto meta = scalar("SELECT value FROM history_meta WHERE key='database_uuid'");
  // The same order twice in one export gives two lines that share one global order id.
  ASSERT_EQ(freeze(export_of("e1", 100, {order("o1"), order("o1")})), kNoError);
  const std::string first = R"(["T0","legacy-db-)" + meta + R"(","o1"])";
  EXPECT_EQ(line("e1", 0, "global_order_id"), first);
  EXPECT_EQ(line("e1", 1, "global_order_id"), first);

  Json moved = kOrigin;
  moved["teamId"] = "T9";
  moved["workstationId"] = "W9";
  ASSERT_EQ(freeze(export_of("e2", 200, {order("o1")}), moved), kNoError);
  // The item id follows the origin of the new export, while the order id is taken over from the
  // first one although team and workstation have changed.
  EXPECT_EQ(line("e2", 0, "global_item_id||'|'||global_order_id"), R"(["T9","W9","e2",0]|)" + first);
}

TEST_F(ExportTraceTest, AGlobalItemIdThatAlreadyExistsFailsTheFreezeWithoutATrace) {
  add_formal(order("o1"));
  ASSERT_EQ(freeze(export_of("e1", 100, {order("o1")})), kNoError);
  // Gives the line of e1 the very id that the first line of e2 will need, so the second freeze
  // runs into a duplicate after its checks have passed.
  exec("UPDATE export_business_items SET global_item_id='[\"T\",\"W\",\"e2\",0]'");
  const auto before = trace();
  EXPECT_EQ(freeze(export_of("e2", 200, {order("o1")})), "无法冻结业务来源");
  EXPECT_EQ(trace(), before);
}

// Each late step of the freeze fails in its own words and leaves no trace of the export.
TEST_F(ExportTraceTest, ALateStepThatFailsNamesItselfAndWritesNothing) {
  struct Case {
    const char* name;
    std::function<void(ExportTraceLinks&, RecordSnapshot&)> inject;
    const char* error;
  };
  // The faults hit ever later steps: encoding the items, reading the order's identity, and
  // stamping it on the lines. Each needs the checks before it to pass, which is why the first one
  // breaks the customer name, a key that is not compared.
  const std::vector<Case> cases = {
      // A text outside the compared keys that JSON cannot carry unchanged.
      {"item not UTF-8", [](ExportTraceLinks&, RecordSnapshot& item) { item.customer_name = "客户\xff"; },
       "无法检查导出内容"},
      {"order identity unreadable",
       [](ExportTraceLinks& broken, RecordSnapshot&) { broken.global_order_id_sql = "r.no_such_column"; },
       "无法读取正式订单身份"},
      {"order identity refused",
       [this](ExportTraceLinks&, RecordSnapshot&) {
         // Fires on an update of this one column and not on inserts, so the lines are written
         // first and the stamping is what fails.
         exec(
             "CREATE TRIGGER refuse_order_id BEFORE UPDATE OF global_order_id ON export_business_items "
             "BEGIN SELECT RAISE(ABORT,'refused'); END");
       },
       "无法冻结稳定订单 ID"},
  };
  add_formal(order("o1"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy per case, so a broken link does not carry over to the next one.
    ExportTraceLinks injected = links;
    auto item = order("o1");
    c.inject(injected, item);
    const auto before = trace();
    EXPECT_EQ(error_of([&] { create_export(repository, export_of("e1", 100, {item}), kOrigin, injected); }), c.error);
    EXPECT_EQ(trace(), before);
    // The trigger would otherwise stay in the database and make the final, undisturbed freeze
    // fail.
    exec("DROP TRIGGER IF EXISTS refuse_order_id");
  }
  // With nothing injected the same export goes through.
  EXPECT_EQ(freeze(export_of("e1", 100, {order("o1")})), kNoError);
}

TEST_F(ExportTraceTest, FinishingMapsTheOutcomeToTheOrdersExportStatus) {
  struct Case {
    const char* outcome;
    std::optional<std::int64_t> saved_at;
    const char* path;
    const char* event;  // outcome|file_name|file_path|saved|finished
    const char* order;  // status|exported_at|event|file|modified
  };
  // The outcome is matched exactly: "Success" is stored on the event with its time, but the order
  // ends as not_exported without one. A success without a save time marks the order as exported
  // and leaves its time open. The order names the event in all five cases, even when nothing was
  // saved.
  const Case cases[] = {
      {"success", 1000, "/x/e.xlsx", "success|f.xlsx|/x/e.xlsx|1000|3000", "exported|1000|e1|/x/e.xlsx|0"},
      {"cancelled", std::nullopt, "", "cancelled|e1.xlsx||-|3000", "not_exported|-|e1|-|0"},
      {"failed", std::nullopt, "", "failed|e1.xlsx||-|3000", "failed|-|e1|-|0"},
      {"Success", 1000, "", "Success|e1.xlsx||1000|3000", "not_exported|-|e1|-|0"},
      {"success", std::nullopt, "", "success|e1.xlsx||-|3000", "exported|-|e1|-|0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outcome);
    // The event has to go between rounds, because a freeze of an existing e1 would change nothing
    // and the next case would see the old outcome.
    exec("DELETE FROM export_events");
    exec("DELETE FROM data_center_records");
    add_formal(order("o1"), 900);
    ASSERT_EQ(freeze(export_of("e1", 100, {order("o1")})), kNoError);
    ASSERT_EQ(finish("e1", c.outcome, c.saved_at, c.path), kNoError);
    EXPECT_EQ(scalar("SELECT outcome||'|'||file_name||'|'||file_path||'|'||COALESCE(saved_at_ms,'-')||'|'||"
                     "finished_at_ms FROM export_events"),
              c.event);
    EXPECT_EQ(order_export("o1"), c.order);
  }
}

TEST_F(ExportTraceTest, ASavedSuccessMarksOrdersChangedAfterTheSaveAndLaterAttemptsKeepTheExportTime) {
  add_formal(order("old"), 900);
  // Updated at 1500, after the save at 1000, so the saved file no longer shows the current order.
  // The other order was updated at 900 and stays unmarked.
  add_formal(order("new"), 1500);
  ASSERT_EQ(freeze(export_of("e1", 100, {order("old"), order("new")})), kNoError);
  ASSERT_EQ(finish("e1", "success", 1000, "/x/a.xlsx"), kNoError);
  EXPECT_EQ(order_export("old"), "exported|1000|e1|/x/a.xlsx|0");
  EXPECT_EQ(order_export("new"), "exported|1000|e1|/x/a.xlsx|1");

  ASSERT_EQ(freeze(export_of("e2", 200, {order("old")})), kNoError);
  ASSERT_EQ(finish("e2", "cancelled", std::nullopt), kNoError);
  // The later attempt replaces the status and the event, while the time and file of the last saved
  // export remain.
  EXPECT_EQ(order_export("old"), "not_exported|1000|e2|/x/a.xlsx|0");
}

TEST_F(ExportTraceTest, TheLaterRequestedExportWinsOnAnOrderWhicheverFinishesLast) {
  for (const bool later_first : {true, false}) {
    SCOPED_TRACE(later_first);
    exec("DELETE FROM export_events");
    exec("DELETE FROM data_center_records");
    add_formal(order("o1"));
    // Both exports are frozen before either finishes. B was requested at 200, after A at 100, and
    // that decides, not the order in which they finish.
    ASSERT_EQ(freeze(export_of("A", 100, {order("o1")})), kNoError);
    ASSERT_EQ(freeze(export_of("B", 200, {order("o1")})), kNoError);
    if (later_first) {
      ASSERT_EQ(finish("B", "failed", std::nullopt), kNoError);
      ASSERT_EQ(finish("A", "success", 1000, "/x/a.xlsx"), kNoError);
    } else {
      ASSERT_EQ(finish("A", "success", 1000, "/x/a.xlsx"), kNoError);
      ASSERT_EQ(finish("B", "failed", std::nullopt), kNoError);
    }
    // With B finished first, A no longer touches the order, so its time and file never appear.
    // With A first, they are already there when B takes over the status.
    EXPECT_EQ(order_export("o1"), later_first ? "failed|-|B|-|0" : "failed|1000|B|/x/a.xlsx|0");
    // The event itself is finished in both orders, even when it has no say over the order any
    // more.
    EXPECT_EQ(scalar("SELECT outcome FROM export_events WHERE event_id='A'"), "success");
  }
}

TEST_F(ExportTraceTest, FinishingAnUnknownEventChangesNothing) {
  add_formal(order("o1"));
  ASSERT_EQ(freeze(export_of("e1", 100, {order("o1")})), kNoError);
  const auto before = trace() + order_export("o1");
  // An unknown event is no error. The path and time given here must not reach the order that
  // another event holds.
  EXPECT_EQ(finish("nope", "success", 1000, "/x/a.xlsx"), kNoError);
  EXPECT_EQ(trace() + order_export("o1"), before);
}

TEST_F(ExportTraceTest, ASavedSuccessInTheModeExportBindsEachOrdersCurrentSkuAndQuantity) {
  add_sku("sku-1", 10);
  add_sku("sku-2", 10);
  add_formal(order("o1", "2", "sku-1"));
  add_formal(order("o2", "1", "sku-2"));
  // The stock is first bound under one mode, so that the finish finds older bindings it has to
  // release and renew.
  warehouse::set_settings(repository, {"data_center"}, 1);
  {
    auto connection = db();
    storage::Transaction tx(connection);
    // Takes 2 units at time 50, so sku-1 goes from 10 to 8 and, with the next call, sku-2 from 10
    // to 9.
    warehouse::reconcile_binding(connection, "o1", "sku-1", 2, "data_center", 50, std::nullopt);
    warehouse::reconcile_binding(connection, "o2", "sku-2", 1, "data_center", 50, std::nullopt);
    tx.commit();
  }
  ASSERT_EQ(freeze(export_of("e1", 100, {order("o1", "2", "sku-1"), order("o2", "1", "sku-2")})), kNoError);
  // Edited after the freeze: the finish binds the order as it is now.
  exec("UPDATE data_center_records SET quantity='3.9' WHERE id='o1'");
  // Without a SKU the order has nothing to bind, so the finish should only release its old unit.
  exec("UPDATE data_center_records SET warehouse_sku_id='' WHERE id='o2'");
  warehouse::set_settings(repository, {"export"}, 1);

  ASSERT_EQ(finish("e1", "failed", std::nullopt), kNoError);
  ASSERT_EQ(finish("e1", "success", std::nullopt), kNoError);
  EXPECT_EQ(stock("sku-1"), 8);  // no file saved: no stock moves

  ASSERT_EQ(finish("e1", "success", 1000, "/x/a.xlsx", 3000), kNoError);
  // The old 2 units come back and 3 are taken: 8 + 2 - 3 = 7. The quantity 3.9 is cut to 3 here,
  // whereas the frozen lines round.
  EXPECT_EQ(stock("sku-1"), 7);
  EXPECT_EQ(stock("sku-2"), 10);
  EXPECT_EQ(ledger("sku-1"), "reconcile_allocate:-2@50 reconcile_release:2@3000 reconcile_allocate:-3@3000");
  EXPECT_EQ(scalar("SELECT sku_id||'|'||quantity||'|'||stage FROM warehouse_stock_bindings WHERE record_id='o1'"),
            "sku-1|3|export");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM warehouse_stock_bindings WHERE record_id='o2'"), "0");
  // Release and allocation for sku-1 and the release for sku-2. The movements from time 50 carry
  // no event.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM warehouse_stock_movements WHERE export_event_id='e1'"), "3");

  // Finishing again with nothing changed moves nothing.
  ASSERT_EQ(finish("e1", "success", 1000, "/x/a.xlsx", 4000), kNoError);
  // The binding already matches the order, so neither a release nor an allocation is needed.
  EXPECT_EQ(stock("sku-1"), 7);
}

TEST_F(ExportTraceTest, AShortageInTheModeExportFailsTheWholeFinish) {
  add_sku("sku-1", 5, 500);
  add_sku("sku-2", 1, 500);
  // The first order fits with 2 of 5 and the second does not with 3 of 1, so the finish fails when
  // part of the stock may already be taken.
  add_formal(order("o1", "2", "sku-1"));
  add_formal(order("o2", "3", "sku-2"));
  ASSERT_EQ(freeze(export_of("e1", 100, {order("o1", "2", "sku-1"), order("o2", "3", "sku-2")})), kNoError);
  warehouse::set_settings(repository, {"export"}, 1);
  // Takes in the event, both orders and the warehouse tables, so a status, binding or movement
  // left over from the failed finish would show.
  const auto before = trace() + order_export("o1") + order_export("o2") +
                      dump({"warehouse_skus", "warehouse_stock_bindings", "warehouse_stock_movements"});
  EXPECT_EQ(finish("e1", "success", 1000, "/x/a.xlsx"), "规格K-sku-2库存不足：当前 1，需要 3");
  EXPECT_EQ(trace() + order_export("o1") + order_export("o2") +
                dump({"warehouse_skus", "warehouse_stock_bindings", "warehouse_stock_movements"}),
            before);
}

TEST_F(ExportTraceTest, AStatusWriteThatFailsPartWayChangesNoOrder) {
  add_formal(order("o1"));
  add_formal(order("o2"));
  ASSERT_EQ(freeze(export_of("e1", 100, {order("o1"), order("o2")})), kNoError);
  // The second order's write fails once the first carries the new status.
  exec(
      "CREATE TRIGGER fail_second BEFORE UPDATE ON data_center_records WHEN (SELECT COUNT(*) FROM "
      "data_center_records WHERE export_event_id='e1')>0 BEGIN SELECT RAISE(FAIL,'boom'); END");
  // RAISE(FAIL) keeps what the same statement changed before the error, unlike ABORT. The first
  // order's new status therefore goes away only if the whole finish is rolled back.
  const auto before = trace() + order_export("o1") + order_export("o2");
  EXPECT_EQ(finish("e1", "success", 1000, "/x/a.xlsx"), "无法更新正式订单导出状态");
  EXPECT_EQ(trace() + order_export("o1") + order_export("o2"), before);
}

// Runs `write` on another connection just before the freeze's event insert on a connection opened
// while it lives: after the orders were first read, before the write lock is taken.
class WriteBeforeTheLock {
 public:
  // The write is stored before the hook is registered, so a connection opened right after finds
  // it. The hook is process-wide and acts on connections opened from now on.
  explicit WriteBeforeTheLock(std::function<void()> write) {
    pending() = std::move(write);
    sqlite3_auto_extension(entry_point());
  }
  // Stops new connections from being hooked. Clearing the write also silences those still open,
  // which keep their trace callback.
  ~WriteBeforeTheLock() {
    sqlite3_cancel_auto_extension(entry_point());
    pending() = nullptr;
  }
  // A copy's destructor would remove the hook while the first object still needs it.
  WriteBeforeTheLock(const WriteBeforeTheLock&) = delete;
  WriteBeforeTheLock& operator=(const WriteBeforeTheLock&) = delete;

 private:
  // SQLite calls the hooks without an object to work on, so the write is held in a static. Two of
  // these objects at once would therefore overwrite each other.
  static std::function<void()>& pending() {
    static std::function<void()> write;
    return write;
  }
  static int on_open(sqlite3* db, const char**, const void*) {
    // SQLite calls this while a connection opens. The trace then reports each statement as it
    // starts to run, which is early enough to act before an insert takes the write lock.
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &WriteBeforeTheLock::on_statement, nullptr);
    return SQLITE_OK;
  }
  static int on_statement(unsigned, void*, void* statement, void*) {
    const std::string_view text = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    // The write is taken out before it runs. It opens a traced connection of its own, and one case
    // inserts into export_events itself, so without the exchange it would start itself again.
    if (pending() && text.starts_with("INSERT INTO export_events")) std::exchange(pending(), nullptr)();
    return 0;
  }
  // Registering and cancelling must pass the same pointer, as SQLite finds the entry by its
  // address.
  static void (*entry_point())() {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): SQLite's entry points are untyped
    return reinterpret_cast<void (*)()>(&WriteBeforeTheLock::on_open);
  }
};

// What another connection commits after the freeze first read the orders and before it holds the
// write lock counts: the check and the global order ids are those of the orders as they stand
// once it holds the lock.
TEST_F(ExportTraceTest, AWriteBeforeTheLockIsSeenByTheFreeze) {
  struct Case {
    const char* name;
    std::string write;
    std::string error;
    std::string ids;  // the lines' global order ids in order, "|"-joined
  };
  const std::string o1 = R"(["T","W","o1"])";
  const std::string o2 = R"(["T","W","o2"])";
  // The freeze has read both orders by the time these run, so a result built on that first reading
  // would miss them. The edit and the deletion must fail it, with no lines left. A changed origin
  // gives o1 an id from T2 and W2, and an export committed meanwhile passes its "earlier" id on.
  const Case cases[] = {
      {"an unrelated table", "INSERT INTO history_meta(key,value) VALUES('unrelated','1')", kNoError, o1 + "|" + o2},
      {"an order edited",
       "UPDATE data_center_records SET record_json=json_set(record_json,'$.phone','139') WHERE id='o2'", kModified, ""},
      {"an order deleted", "DELETE FROM data_center_records WHERE id='o2'", "正式导出只能使用订单中心订单，请先保存",
       ""},
      {"an order's origin changed",
       R"(UPDATE data_center_records SET origin_json='{"teamId":"T2","workstationId":"W2"}' WHERE id='o1')", kNoError,
       R"(["T2","W2","o1"]|)" + o2},
      {"an order exported meanwhile",
       "INSERT INTO export_events(event_id,requested_at_ms,units,file_name,outcome,format,scope,created_at_ms) "
       "VALUES('e0',50,1,'e0.xlsx','success','xlsx','selected',50);"
       "INSERT INTO export_business_items(export_event_id,order_index,record_id,match_status,created_at_ms,"
       "global_item_id,global_order_id) VALUES('e0',0,'o1','unmatched',50,'item-0','earlier')",
       kNoError, "earlier|" + o2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM export_events; DELETE FROM data_center_records; DELETE FROM history_meta WHERE key='unrelated'");
    add_formal(order("o1"));
    add_formal(order("o2"));
    // Declared outside the block so that the hook is gone before the checks below open
    // connections.
    std::string error;
    {
      const WriteBeforeTheLock between([&] { exec(c.write); });
      error = freeze(export_of("e1", 100, {order("o1"), order("o2")}));
    }
    EXPECT_EQ(error, c.error);
    // The inner query puts the lines in order before they are joined, and a failed freeze without
    // lines gives "" instead of NULL.
    EXPECT_EQ(scalar("SELECT COALESCE(group_concat(global_order_id,'|'),'') FROM (SELECT global_order_id FROM "
                     "export_business_items WHERE export_event_id='e1' ORDER BY order_index)"),
              c.ids);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM export_events WHERE event_id='e1'"), c.error == kNoError ? "1" : "0");
  }
}

// An id is stamped byte for byte, also one an earlier line holds that is no valid UTF-8.
TEST_F(ExportTraceTest, AnEarlierGlobalOrderIdThatIsNoUtf8IsKeptByteForByte) {
  add_formal(order("o1"));
  add_formal(order("o2"));
  // The cast puts the bytes 69 64 FF, "id" and one that is never valid in UTF-8, into a text
  // column.
  exec(
      "INSERT INTO export_events(event_id,requested_at_ms,units,file_name,outcome,format,scope,created_at_ms) "
      "VALUES('e0',50,1,'e0.xlsx','success','xlsx','selected',50);"
      "INSERT INTO export_business_items(export_event_id,order_index,record_id,match_status,created_at_ms,"
      "global_item_id,global_order_id) VALUES('e0',0,'o2','unmatched',50,'item-0',CAST(X'6964FF' AS TEXT))");
  ASSERT_EQ(freeze(export_of("e1", 100, {order("o1"), order("o2"), order("o2")})), kNoError);
  // Read as hex, since the bytes are no valid text to compare. The first value is ["T","W","o1"]
  // as built for an order without an earlier line. The two lines of o2 both carry the old bytes.
  EXPECT_EQ(scalar("SELECT group_concat(hex(global_order_id),'|') FROM (SELECT global_order_id FROM "
                   "export_business_items WHERE export_event_id='e1' ORDER BY order_index)"),
            "5B2254222C2257222C226F31225D|6964FF|6964FF");
}

}  // namespace
}  // namespace parcelory::history
