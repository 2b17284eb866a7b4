/*
 * Runs the customer migration on a history database and compares the stored text before and after.
 * The fixture puts in the parent rows, seed_legacy_database adds rows that refer to customers by
 * id, name or alias, and migrate is then given a customer list. Results are read back column by
 * column, or as a dump of whole tables where nothing may change. Seeding has to come before
 * migrate, because a flag in history_meta turns later calls into no-ops. The last test uses no
 * database and checks how a single JSON record is filled from the list.
 */
#include "history/customer_migration.h"

#include "history/history_database.h"
#include "support/errors.h"

namespace parcelory::history::customer_migration {
namespace {

using json::Json;
using testing::error_of;

// Dumped before and after a call that must change nothing. history_meta is in the list so that a
// flag left by a failed run shows up as a difference too.
const std::vector<std::string> kTouched = {"finance_dashboard_widgets", "batch_records",        "export_items",
                                           "export_business_items",     "team_business_items",  "data_center_records",
                                           "workspace_state",           "history_meta"};

// c2 has no name, so a row for it receives the code K002 and keeps its stored name. For c1 and c3
// the list's name replaces the stored one, unless the row has an alias.
const std::vector<Customer> kCustomers = {{"c1", "K001", "王记"}, {"c2", "K002", ""}, {"c3", "K003", "李家"}};

// The helpers are public because the failure cases call them from lambdas through a
// CustomerMigration&; protected members could not be reached that way from the classes TEST_F
// derives.
class CustomerMigration : public testing::HistoryDatabaseTest {
 public:
  // Inserts the parents that the helpers below name by fixed id: d1 for widgets, ev1 for export
  // rows, b1 for batch records and db1 for orders. The failure test calls this again for each
  // fresh database, so it has to work more than once in a test.
  void SetUp() override {
    exec("INSERT INTO finance_dashboards(id,created_at_ms,updated_at_ms) VALUES('d1',1,1)");
    exec("INSERT INTO export_events(event_id,requested_at_ms,units,outcome,format,scope,created_at_ms) "
         "VALUES('ev1',1,4,'success','xlsx','selected',1)");
    exec("INSERT INTO import_batches(id,imported_at_ms,timezone_offset_minutes,input_method,parse_mode,source_text,"
         "parse_started_at_ms,parsed_at_ms,finished_at_ms,created_at_ms,updated_at_ms) "
         "VALUES('b1',1,480,'paste','rule','',1,1,1,1,1)");
    exec("INSERT INTO data_center_batches(id,saved_at_ms) VALUES('db1',1)");
  }

  void widget(const std::string& id, const std::string& config) {
    exec("INSERT INTO finance_dashboard_widgets(id,dashboard_id,config_json,created_at_ms,updated_at_ms) "
         "VALUES(?1,'d1',?2,1,1)",
         {id, config});
  }
  // The parameters are not in column order: ?2 is the customer id and ?3 the alias, though the
  // alias comes first in the SQL. The index also builds the record id, so "0" gives r0.
  void business_line(const std::string& index, const std::string& customer, const std::string& alias,
                     const std::string& sender, const std::string& name = "") {
    exec("INSERT INTO export_business_items(export_event_id,order_index,record_id,sender_customer_alias,sender_name,"
         "match_status,created_at_ms,customer_id,customer_name) VALUES('ev1',?1,'r'||?1,?3,?4,'matched',1,?2,?5)",
         {index, customer, alias, sender, name});
  }
  // Without an original, both snapshots get the same text. To damage just one of them, pass valid
  // JSON for the other: with "{" and "{}" only the current record can cause the error.
  void order(const std::string& id, const std::string& record, const std::string& original = "") {
    exec("INSERT INTO data_center_records(id,data_center_batch_id,saved_at_ms,updated_at_ms,record_json,"
         "original_saved_record_json) VALUES(?1,'db1',1,1,?2,?3)",
         {id, record, original.empty() ? record : original});
  }
  // The state is one row with id 1, so a test that wants other content after seeding updates that
  // row instead of calling this again.
  void workspace(const std::string& records) {
    exec("INSERT INTO workspace_state(singleton_id,records_json,updated_at_ms) VALUES(1,?1,1)", {records});
  }
  // Returns the stored text rather than parsed JSON, so the comparisons also cover key order and
  // spacing.
  std::string config(const std::string& id) {
    return scalar("SELECT config_json FROM finance_dashboard_widgets WHERE id=?1", id);
  }
  std::string flag() { return scalar("SELECT value FROM history_meta WHERE key=?1", kFlag); }

  // One row of each kind, in the shapes versions before customer codes left them.
  void seed_legacy_database() {
    business_line("0", "c2", "", "老王", "老王");
    business_line("1", "c1", "老王", "x");
    business_line("2", "c1", "阿福", "y");
    business_line("3", "c3", "", "s", "旧名");
    // The exclude mark and the second filter, on sku, must survive the remap of the first filter.
    widget("w-names", R"({"title":"按客户","filters":[{"dimension":"customer","values":["老王"],"exclude":true},)"
                      R"({"dimension":"sku","values":["a"]}]})");
    widget("w-inventory", R"({"dataSource":"inventory","filters":[{"dimension":"customer","values":["老王"]}]})");
    widget("w-nobody", R"({"dataSource":"business","filters":[{"dimension":"customer","values":["无此人"]}]})");
    // The dataSource is a number here, and the widget is still remapped. Of the values, c3 is
    // already an id and stays, while the number 5 is dropped.
    widget("w-id", R"({"dataSource":7,"filters":[{"dimension":"customer","values":["c3",5]}]})");
    widget("w-empty", R"({"filters":[{"dimension":"customer","values":[]},{"dimension":"customer"}]})");
    widget("w-array", "[1,2]");
    // The odd spacing would be lost if this row were parsed and written again, so a needless
    // rewrite shows.
    widget("w-untouched", R"({ "b": 1, "filters": [] })");
    exec("INSERT INTO batch_records(id,batch_id,order_index,created_at_ms,updated_at_ms,customer_id,customer_name) "
         "VALUES('br1','b1',0,1,1,'c1','旧')");
    exec("INSERT INTO export_items(export_event_id,record_id,order_index,customer_id,customer_name) "
         "VALUES('ev1','r0',0,'c2','老王')");
    exec("INSERT INTO team_business_items(global_item_id,team_id,origin_workstation_id,origin_export_event_id,"
         "origin_order_index,origin_created_at_ms,first_seen_at_ms,first_seen_package_id,"
         "first_imported_by_workstation_id,customer_id) VALUES('g1','t','w','e',0,1,1,'p','w','c3')");
    // The three orders cover the three sources of a name: o1 has an empty alias and takes the
    // list's name, o2 has an id outside the list and keeps its own name and code, and o3 has an
    // alias that wins over the list.
    order("o1", R"({"z":1,"customerId":"c1","senderCustomerAlias":"","customerName":"旧","a":"x"})",
          R"({"customerId":"c1","customerName":"原"})");
    order("o2", R"({"customerId":"nobody","customerName":"某人","customerCode":"X9"})");
    order("o3", R"({"customerId":"c1","senderCustomerAlias":"阿福","customerName":"阿福"})");
    // The bare 7 checks that an element that is no object stays in its place unchanged.
    workspace(R"([{"customerId":"c1","senderCustomerAlias":"店长","customerName":"店长"},{"customerId":"c3"},7])");
  }
};

TEST_F(CustomerMigration, RemapsBusinessWidgetFiltersToSortedCustomerIds) {
  seed_legacy_database();
  migrate(repository, kCustomers);
  // One name becomes two ids. They come out sorted, although the seed inserts the line for c2
  // before the one for c1.
  EXPECT_EQ(config("w-names"),
            R"({"filters":[{"dimension":"customer_id","exclude":true,"values":["c1","c2"]},)"
            R"({"dimension":"sku","values":["a"]}],"title":"按客户"})");
  EXPECT_EQ(config("w-inventory"), R"({"dataSource":"inventory","filters":[{"dimension":"customer","values":["老王"]}]})");
  // A name that no row uses is replaced by a placeholder id, so the filter stays in the widget
  // instead of vanishing.
  EXPECT_EQ(config("w-nobody"),
            R"({"dataSource":"business","filters":[{"dimension":"customer_id","values":["legacy-unresolved-customer"]}]})");
  EXPECT_EQ(config("w-id"), R"({"dataSource":7,"filters":[{"dimension":"customer_id","values":["c3"]}]})");
  EXPECT_EQ(config("w-empty"),
            R"({"filters":[{"dimension":"customer_id","values":["legacy-unresolved-customer"]},)"
            R"({"dimension":"customer_id","values":["legacy-unresolved-customer"]}]})");
  // Nothing to remap: written as stored.
  EXPECT_EQ(config("w-array"), "[1,2]");
  EXPECT_EQ(config("w-untouched"), R"({ "b": 1, "filters": [] })");
}

TEST_F(CustomerMigration, WritesEachCustomersCodeAndNameIntoTheHistoryRows) {
  seed_legacy_database();
  migrate(repository, kCustomers);
  EXPECT_EQ(scalar("SELECT group_concat(order_index||':'||customer_code||':'||customer_name,' ') FROM "
                   "export_business_items"),
            "0:K002:老王 1:K001:老王 2:K001:阿福 3:K003:李家");
  EXPECT_EQ(scalar("SELECT customer_code||':'||customer_name FROM batch_records"), "K001:王记");
  EXPECT_EQ(scalar("SELECT customer_code||':'||customer_name FROM export_items"), "K002:老王");
  // The seed stores no name for this row, so both parts come from the list's entry for c3.
  EXPECT_EQ(scalar("SELECT customer_code||':'||customer_name FROM team_business_items"), "K003:李家");
  EXPECT_EQ(flag(), "1");
}

TEST_F(CustomerMigration, RewritesFormalOrdersAndTheWorkspaceAsCompactSortedJson) {
  seed_legacy_database();
  migrate(repository, kCustomers);
  // Joins the two columns and the two snapshots, so one comparison also shows that the columns
  // agree with the JSON beside them.
  const auto row = [&](const std::string& id) {
    return scalar("SELECT customer_code||'|'||customer_name||'|'||record_json||'|'||original_saved_record_json FROM "
                  "data_center_records WHERE id=?1",
                  id);
  };
  EXPECT_EQ(row("o1"),
            R"(K001|王记|{"a":"x","customerCode":"K001","customerId":"c1","customerName":"王记",)"
            R"("senderCustomerAlias":"","z":1}|{"customerCode":"K001","customerId":"c1","customerName":"王记"})");
  // The id is not in the list, so X9 and the name come from the record itself and reach the
  // columns; in the JSON only the key order changes.
  EXPECT_EQ(row("o2"), R"(X9|某人|{"customerCode":"X9","customerId":"nobody","customerName":"某人"}|)"
                       R"({"customerCode":"X9","customerId":"nobody","customerName":"某人"})");
  EXPECT_EQ(row("o3"), R"(K001|阿福|{"customerCode":"K001","customerId":"c1","customerName":"阿福",)"
                       R"("senderCustomerAlias":"阿福"}|{"customerCode":"K001","customerId":"c1",)"
                       R"("customerName":"阿福","senderCustomerAlias":"阿福"})");
  EXPECT_EQ(scalar("SELECT records_json FROM workspace_state"),
            R"([{"customerCode":"K001","customerId":"c1","customerName":"店长","senderCustomerAlias":"店长"},)"
            R"({"customerCode":"K003","customerId":"c3","customerName":"李家"},7])");
}

TEST_F(CustomerMigration, ASecondCallChangesNothingEvenWithAnotherList) {
  seed_legacy_database();
  migrate(repository, kCustomers);
  const auto after_first = dump(kTouched);
  // This list repeats c1, which a first run refuses with an error. That the call passes shows that
  // the flag is checked before the list.
  migrate(repository, {{"c1", "NEW", "新名"}, {"c1", "dup", ""}});
  EXPECT_EQ(dump(kTouched), after_first);
}

TEST_F(CustomerMigration, AnEmptyListStillRemapsWidgetsRewritesOrdersAndSetsTheFlag) {
  seed_legacy_database();
  migrate(repository, {});
  EXPECT_EQ(config("w-nobody"),
            R"({"dataSource":"business","filters":[{"dimension":"customer_id","values":["legacy-unresolved-customer"]}]})");
  // With no customer to look up, o1 keeps its own name, its code column is empty, and its JSON
  // gains no customerCode key.
  EXPECT_EQ(scalar("SELECT customer_code||'|'||customer_name||'|'||record_json FROM data_center_records WHERE id='o1'"),
            R"(|旧|{"a":"x","customerId":"c1","customerName":"旧","senderCustomerAlias":"","z":1})");
  EXPECT_EQ(scalar("SELECT customer_code||':'||customer_name FROM batch_records"), ":旧");
  EXPECT_EQ(flag(), "1");
}

TEST_F(CustomerMigration, AnyFailureLeavesEveryTableAsItWas) {
  struct Case {
    const char* name;
    std::vector<Customer> customers;
    // May be empty, in which case the customer list alone causes the failure.
    std::function<void(CustomerMigration&)> damage;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"duplicate id", {{"c1", "A", "a"}, {"c2", "B", "b"}, {"c1", "C", "c"}}, nullptr,
       "客户 ID 缺失或重复，不能迁移历史"},
      {"empty id", {{"c1", "A", "a"}, {"", "B", "b"}}, nullptr, "客户 ID 缺失或重复，不能迁移历史"},
      {"widget not JSON", kCustomers, [](CustomerMigration& t) { t.widget("w-bad", "{oops"); }, "旧驾驶舱配置损坏"},
      {"order not JSON", kCustomers, [](CustomerMigration& t) { t.order("o-bad", "{", "{}"); }, "旧正式订单快照损坏"},
      {"original not JSON", kCustomers, [](CustomerMigration& t) { t.order("o-bad", "{}", "[1,"); },
       "旧原始订单快照损坏"},
      {"workspace not a list", kCustomers,
       [](CustomerMigration& t) { t.exec(R"(UPDATE workspace_state SET records_json='{"a":1}')"); },
       "旧工作台快照损坏"},
      {"workspace not JSON", kCustomers,
       [](CustomerMigration& t) { t.exec("UPDATE workspace_state SET records_json='[{'"); }, "旧工作台快照损坏"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir fresh;
    // Points the helpers and migrate at a new database for each case, so damage from one case
    // cannot cause the error of the next.
    repository = storage::HistoryRepository(fresh.path() / "history.db");
    // Held open so that the fixture's many short connections do not each checkpoint the file and
    // wait for the disk when they close; on a busy disk those waits added up to minutes.
    auto held_open = db();
    SetUp();
    seed_legacy_database();
    if (c.damage) c.damage(*this);
    // Taken after the damage, so the broken row is part of what must stay as it was.
    const auto before = dump(kTouched);
    EXPECT_EQ(error_of([&] { migrate(repository, c.customers); }), c.error);
    EXPECT_EQ(dump(kTouched), before);
    // A flag left behind by a failed run would make the next attempt skip the work.
    EXPECT_EQ(flag(), "<none>");
  }
}

// Thousands of orders are rewritten page by page on several threads, and thousands of customers
// are joined to the history rows in groups; the outcome is the one of going through them one by one.
TEST_F(CustomerMigration, ManyOrdersAndCustomersGiveTheSameResultAsOneByOne) {
  std::vector<Customer> customers;
  // The ids run from c0 to c4499, without names except for the last, which gets one below.
  for (int i = 0; i < 4500; ++i) customers.push_back({"c" + std::to_string(i), "K" + std::to_string(i), ""});
  customers.back().customer_name = "最后";
  // c7, c2100 and c4499 lie far apart in the list, so a group left out of the join would show as a
  // missing code. c9999 is not in the list and must end with an empty code.
  exec("INSERT INTO batch_records(id,batch_id,order_index,created_at_ms,updated_at_ms,customer_id,customer_name) "
       "VALUES('br1','b1',0,1,1,'c7','甲'),('br2','b1',1,1,1,'c2100','乙'),('br3','b1',2,1,1,'c4499','丙'),"
       "('br4','b1',3,1,1,'c9999','丁')");
  // Orders o1 to o5000 point to c1 to c5000, so the last 501, from c4500 on, have no customer in
  // the list.
  exec(R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<5000)
          INSERT INTO data_center_records(id,data_center_batch_id,saved_at_ms,updated_at_ms,record_json,
                                          original_saved_record_json)
          SELECT 'o'||i,'db1',1,1,json_object('z',i,'customerId','c'||i,'customerName','旧'),'{}' FROM n)");
  migrate(repository, customers);
  EXPECT_EQ(scalar("SELECT group_concat(customer_code||':'||customer_name,' ') FROM batch_records"),
            "K7:甲 K2100:乙 K4499:最后 :丁");
  // substr(id,2) cuts off the leading o, so each row is compared with text built from its own
  // number: o12 must hold K12, c12 and z 12. Of the 4499 orders with a listed customer, o4499
  // takes the list's name and drops out of the comparison, which leaves 4498.
  EXPECT_EQ(scalar(R"(SELECT count(*) FROM data_center_records WHERE customer_code='K'||substr(id,2) AND
                     record_json='{"customerCode":"K'||substr(id,2)||'","customerId":"c'||substr(id,2)||
                                 '","customerName":"旧","z":'||substr(id,2)||'}')"),
            "4498");
  EXPECT_EQ(scalar("SELECT customer_code||'|'||customer_name||'|'||record_json FROM data_center_records "
                   "WHERE id='o4499'"),
            R"(K4499|最后|{"customerCode":"K4499","customerId":"c4499","customerName":"最后","z":4499})");
  EXPECT_EQ(scalar("SELECT customer_code||'|'||record_json FROM data_center_records WHERE id='o5000'"),
            R"(|{"customerId":"c5000","customerName":"旧","z":5000})");
}

TEST_F(CustomerMigration, AmongManyOrdersTheFirstDamagedOneNamesTheFailureAndNothingChanges) {
  // Row 4100 has a broken original and row 5900 a broken record. The two messages differ, so the
  // text shows which row was reported, and it must be 4100 even if a thread reaches 5900 first.
  exec(R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<6000)
          INSERT INTO data_center_records(id,data_center_batch_id,saved_at_ms,updated_at_ms,record_json,
                                          original_saved_record_json)
          SELECT 'o'||i,'db1',1,1,CASE WHEN i=5900 THEN '{' ELSE json_object('customerId','c1') END,
                 CASE WHEN i=4100 THEN '[1,' ELSE '{}' END FROM n)");
  const auto before = dump(kTouched);
  EXPECT_EQ(error_of([&] { migrate(repository, kCustomers); }), "旧原始订单快照损坏");
  EXPECT_EQ(dump(kTouched), before);
  EXPECT_EQ(flag(), "<none>");
}

TEST(CustomerSnapshot, FillsOneRecordFromTheFirstCustomerWithItsId) {
  struct Case {
    const char* record;
    std::vector<Customer> customers;
    const char* want;
  };
  // Unlike migrate, enrich_json accepts a list with a repeated id, and the first match wins: K1,
  // not K2. An empty code in the list is still written, but an empty name leaves the old one. An
  // alias of 7 is no text and is passed over for the list's name.
  const std::vector<Case> cases = {
      {R"({"customerId":"c1"})", {{"c1", "K1", "甲"}, {"c1", "K2", "乙"}},
       R"({"customerCode":"K1","customerId":"c1","customerName":"甲"})"},
      {R"({"customerId":"c1","customerName":"旧"})", {{"c1", "", ""}},
       R"({"customerCode":"","customerId":"c1","customerName":"旧"})"},
      {R"({"customerId":"c1","senderCustomerAlias":"别名","customerName":"别名"})", {{"c1", "K1", "甲"}},
       R"({"customerCode":"K1","customerId":"c1","customerName":"别名","senderCustomerAlias":"别名"})"},
      {R"({"customerId":"c1","senderCustomerAlias":7})", {{"c1", "K1", "甲"}},
       R"({"customerCode":"K1","customerId":"c1","customerName":"甲","senderCustomerAlias":7})"},
      {R"({"customerId":"c9","customerCode":"old"})", {{"c1", "K1", "甲"}}, R"({"customerCode":"old","customerId":"c9"})"},
      {R"({"customerId":""})", {{"", "K1", "甲"}}, R"({"customerId":""})"},
      {R"({"customerId":5})", {{"5", "K1", "甲"}}, R"({"customerId":5})"},
      {R"({"customerId":"c1"})", {}, R"({"customerId":"c1"})"},
      {R"(["c1"])", {{"c1", "K1", "甲"}}, R"(["c1"])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    auto record = Json::parse(c.record);
    // An id must be non-empty text to match: "" does not find the customer with an empty id, and
    // the number 5 does not find "5". Those records and the array come back unchanged.
    enrich_json(record, c.customers);
    EXPECT_EQ(record.dump(), c.want);
  }
}

}  // namespace
}  // namespace parcelory::history::customer_migration
