/*
 * Tests the team summary, which merges this workstation's own export lines with the items received
 * from others into one list, and adds the origin, the team and the transfer logs. Rows are planted
 * with SQL and read back through the item list or the full state. The tests fix which own lines
 * count, which side wins when both hold an id, and the order of the list. A damaged row fails the
 * whole read, with a message that depends on the table it came from.
 */
#include "team/team_summary.h"

#include "support/errors.h"
#include "team/team_database.h"

namespace parcelory::team_exchange {
namespace {

using testing::error_of;

class TeamSummaryTest : public testing::TeamDatabaseTest {
 protected:
  // Keeps the order of the list, so a comparison checks sorting as well as content.
  std::vector<std::string> item_ids() {
    std::vector<std::string> ids;
    for (const auto& item : items(app->database())) ids.push_back(item.global_item_id);
    return ids;
  }
};

TEST_F(TeamSummaryTest, ReadsEveryFieldOfAReceivedItem) {
  run("INSERT INTO team_business_items(global_item_id,team_id,origin_workstation_id,origin_workstation_name,"
      "origin_operator_id,origin_operator_employee_no,origin_operator_name,origin_export_event_id,origin_order_index,"
      "origin_created_at_ms,sender_id,sender_customer_alias,sender_name,sku_id,sku_code,product_short_name,spec_name,"
      "quantity,cost_price_cents,agent_price_cents,retail_price_cents,match_status,first_seen_at_ms,"
      "first_seen_package_id,first_imported_by_workstation_id,customer_id,customer_code,customer_name,"
      "global_order_id) VALUES('g1','t2','w2','后台','op2','E2','李四','e2',4,1700,'s2','乙','寄件乙','sku2','SKU2',"
      "'梨','3斤',5,100,NULL,300,'manual',1,'p','w','c2','C002','客户乙','go2')");
  const auto all = items(app->database());
  ASSERT_EQ(all.size(), 1u);
  // The fields are filled by position and the stored values all differ, so two swapped columns
  // would show. The NULL agent price becomes an empty optional.
  const BusinessItem want{"g1",   "t2", "go2", "w2",   "后台",   "op2",        "E2", "李四",   "e2",
                          4,      1700, "c2",  "C002", "客户乙", "s2",         "乙", "寄件乙", "sku2",
                          "SKU2", "梨", "3斤", 5,      100,      std::nullopt, 300,  "manual"};
  EXPECT_EQ(all[0], want);
}

TEST_F(TeamSummaryTest, ReadsEveryFieldOfAnOwnLineWithItsOriginFromTheFrozenJson) {
  add_event("e1");
  run("INSERT INTO export_business_items(export_event_id,order_index,record_id,sender_id,sender_customer_alias,"
      "sender_name,sku_id,sku_code,product_short_name,spec_name,quantity,cost_price_cents,agent_price_cents,"
      "retail_price_cents,match_status,created_at_ms,global_item_id,origin_json,global_order_id,customer_id,"
      "customer_code,customer_name) VALUES('e1',6,'r','s1','甲','寄件甲',NULL,'SKU1','苹果','5斤',2,NULL,200,0,"
      "'matched',1800,'g1',?1,'go1','c1','C001','客户甲')",
      std::string(R"({"teamId":"t1","teamName":"不带","workstationId":"w1","workstationName":"前台",)"
                  R"("operatorId":"op1","operatorName":"张三","employeeNo":"E1"})"));
  const auto all = items(app->database());
  ASSERT_EQ(all.size(), 1u);
  // Team, workstation and operator come from the frozen JSON, the rest from the columns. A NULL
  // sku id reads as empty text and a NULL cost as no value, while a retail price of 0 stays 0. The
  // team name in the JSON has no field in the item.
  const BusinessItem want{"g1",   "t1",   "go1", "w1",   "前台",       "op1", "E1", "张三",   "e1",
                          6,      1800,   "c1",  "C001", "客户甲",     "s1",  "甲", "寄件甲", "",
                          "SKU1", "苹果", "5斤", 2,      std::nullopt, 200,   0,    "matched"};
  EXPECT_EQ(all[0], want);
}

TEST_F(TeamSummaryTest, ListsEachIdOnceInByteOrderWithTheOwnLineWinning) {
  add_event("e1");
  add_line("e1", 0, "b-shared", R"({"teamId":"own"})");
  add_line("e1", 1, "a-own", "{}");
  add_received("b-shared", "received");
  add_received("é-received");  // bytes 0xC3 0xA9: after every ASCII id
  add_received("Z-received");

  // Comparison is by byte, so the capital Z (0x5A) comes before a (0x61). Four ids remain from
  // five rows because b-shared exists on both sides.
  EXPECT_EQ(item_ids(), (std::vector<std::string>{"Z-received", "a-own", "b-shared", "é-received"}));
  const auto all = items(app->database());
  EXPECT_EQ(all[2].origin_team_id, "own");
  EXPECT_EQ(all[2].spec_name, "own spec");
}

TEST_F(TeamSummaryTest, TakesOwnLinesOnlyFromSavedSuccessfulOrPendingExports) {
  const struct {
    const char* event;
    std::optional<std::int64_t> saved_at_ms;
    const char* outcome;
  } events[] = {
      {"saved-success", 10, "success"}, {"saved-pending", 10, "pending"}, {"unsaved-success", std::nullopt, "success"},
      {"saved-failed", 10, "failed"},   {"saved-upper", 10, "SUCCESS"},
  };
  for (const auto& e : events) {
    add_event(e.event, e.saved_at_ms, e.outcome);
    // The event name doubles as the global id, so the resulting list tells which events passed. A
    // line needs both a saved time and an outcome of success or pending in lower case.
    add_line(e.event, 0, e.event, "{}");
  }
  EXPECT_EQ(item_ids(), (std::vector<std::string>{"saved-pending", "saved-success"}));
}

// Valid JSON of the wrong shape is not an error: a number, a null, a missing key or a value that
// is not an object reads as empty text. JSON that cannot be parsed fails instead, as the damaged
// row test shows.
TEST_F(TeamSummaryTest, ReadsOriginTextsOnlyFromStringMembersOfAnObject) {
  const struct {
    const char* origin_json;
    const char* team_id;
    const char* operator_name;
  } cases[] = {
      {R"({"teamId":"t1","operatorName":"张三"})", "t1", "张三"},
      {R"({"teamId":5,"operatorName":null})", "", ""},
      {"{}", "", ""},
      {R"(["t1","张三"])", "", ""},
      {R"("t1")", "", ""},
      {"null", "", ""},
  };
  add_event("e1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin_json);
    // Removing the previous line allows the same id and order index to be used again and keeps the
    // list at one item.
    exec("DELETE FROM export_business_items");
    add_line("e1", 0, "g", c.origin_json);
    const auto all = items(app->database());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].origin_team_id, c.team_id);
    EXPECT_EQ(all[0].origin_operator_name, c.operator_name);
  }
}

TEST_F(TeamSummaryTest, FailsWholeOnADamagedRow) {
  const struct {
    const char* label;
    // Each function gets the running test and plants its damage through the public helpers of the
    // base fixture. SQLite can store a value of another type in a column, which is what makes text
    // in a quantity or 1.5 in a price possible.
    std::function<void(TeamSummaryTest&)> insert;
    const char* error;
  } cases[] = {
      {"received quantity that is not an integer",
       [](auto& t) {
         t.add_received("g");
         t.exec("UPDATE team_business_items SET quantity='many'");
       },
       "团队业务数据损坏"},
      {"received text stored as a blob",
       [](auto& t) {
         t.add_received("g");
         t.exec("UPDATE team_business_items SET sender_name=x'41'");
       },
       "团队业务数据损坏"},
      {"received price that is not an integer",
       [](auto& t) {
         t.add_received("g");
         t.exec("UPDATE team_business_items SET agent_price_cents=1.5");
       },
       "团队业务数据损坏"},
      {"own origin that is not JSON", [](auto& t) { t.add_line("e1", 0, "g", "{\"teamId\":"); }, "本机业务来源损坏"},
      {"own origin missing", [](auto& t) { t.add_line("e1", 0, "g", std::nullopt); }, "本机业务来源损坏"},
      {"own created time that is not an integer",
       [](auto& t) {
         t.add_line("e1", 0, "g", "{}");
         t.exec("UPDATE export_business_items SET created_at_ms='soon'");
       },
       "本机业务来源损坏"},
      {"the origin migration failing",
       [](auto& t) {
         t.add_line("e1", 0, std::nullopt, std::nullopt);
         t.exec("UPDATE export_business_items SET order_index='x'");
       },
       "历史业务损坏"},
  };
  add_event("e1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    exec("DELETE FROM export_business_items; DELETE FROM team_business_items");
    // An intact item sits beside the damaged one, so skipping bad rows and returning the rest
    // would be noticed.
    add_received("fine");
    c.insert(*this);
    EXPECT_EQ(error_of([&] { items(app->database()); }), c.error);
    // The full state must report the same error as the list alone and not return a partial
    // summary.
    EXPECT_EQ(error_of([&] { state(app::team_workstation(*app)); }), c.error);
  }
}

// Each stage breaks the table that the summary reads first, so its own text is the one reported.
TEST_F(TeamSummaryTest, NamesTheTableThatCannotBeRead) {
  add_event("e1");
  add_line("e1", 0, "g-own", "{}");
  add_received("g-received");
  const struct {
    const char* damage;
    const char* error;
  } stages[] = {
      {"ALTER TABLE export_business_items DROP COLUMN match_status", "无法读取本机汇总"},
      {"ALTER TABLE team_business_items DROP COLUMN match_status", "无法读取团队汇总"},
      {"ALTER TABLE team_transfer_logs DROP COLUMN file_name", "无法读取流转日志"},
  };
  // The damage adds up, since no stage is undone. In the second stage both item tables are broken
  // and the received one is reported. In the third the logs are reported, so the reading order is
  // logs, received items, own lines.
  for (const auto& stage : stages) {
    SCOPED_TRACE(stage.damage);
    exec(stage.damage);
    EXPECT_EQ(error_of([&] { state(app::team_workstation(*app)); }), stage.error);
  }
}

TEST_F(TeamSummaryTest, GivesLegacyLinesTheirOriginBeforeListingThem) {
  set_team("t1");
  set_database_uuid("u1");
  add_event("e1");
  add_line("e1", 3, std::nullopt, std::nullopt);
  // Nothing here calls the migration directly. The list runs it first, and without it this line
  // would have no id to be listed under.
  const auto all = items(app->database());
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].global_item_id, R"(["t1","legacy-db-u1","e1",3])");
  EXPECT_EQ(all[0].origin_workstation_id, "legacy-db-u1");
  EXPECT_EQ(all[0].origin_operator_name, "历史未记录");
}

TEST_F(TeamSummaryTest, OnAnEmptyDatabaseHoldsTheOriginTheDefaultTeamAndNothingElse) {
  // The call itself creates the default team, so the origin and the team must carry the same id
  // even on the first read.
  const auto summary = state(app::team_workstation(*app));
  EXPECT_EQ(summary["origin"]["workstationName"], "电脑-0a1b2c3d");
  EXPECT_EQ(summary["origin"]["operatorName"], "未指定员工");
  EXPECT_EQ(summary["team"]["teamName"], "我的团队");
  EXPECT_EQ(summary["team"]["teamId"], summary["origin"]["teamId"]);
  EXPECT_EQ(summary["items"], json::Json::array());
  EXPECT_EQ(summary["logs"], json::Json::array());
  EXPECT_EQ(summary.size(), 4u);
}

TEST_F(TeamSummaryTest, ReturnsItemsInTheirJsonForm) {
  add_received("g1");
  const auto summary = state(app::team_workstation(*app));
  ASSERT_EQ(summary["items"].size(), 1u);
  const auto& item = summary["items"][0];
  EXPECT_EQ(item.size(), 26u);
  EXPECT_EQ(item["globalItemId"], "g1");
  EXPECT_EQ(item["originOrderIndex"], 0);
  EXPECT_EQ(item["costPriceCents"], nullptr);
  // Decoding the JSON must give back the very item that the list returns, so no field may be lost
  // or renamed on the way. Prices without a value travel as null.
  EXPECT_EQ(json::decode<BusinessItem>(item), items(app->database())[0]);
}

}  // namespace
}  // namespace parcelory::team_exchange
