// The order-center reads, waybill events, print tasks and today's counts through the command
// handler: argument defaults and refusals, and the storage answers passed on unchanged.

#include "app/command_handler.h"
#include "storage/db.h"
#include "support/recording_reply.h"
#include "support/temp_dir.h"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

namespace parcelory::shipping {
namespace {

using nlohmann::json;
using testing::call;

class OrderCenterBridgeTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::unique_ptr<app::Application> app = testing::make_test_application(dir.path());
  app::CommandRegistry registry = app::build_command_registry();
  app::CommandHandler handler{*app, registry};

  testing::Answer run(const char* name, json args = json::object()) {
    return call(handler, name, std::move(args)).reply->wait();
  }
  json ok(const char* name, json args) {
    const auto answer = run(name, std::move(args));
    EXPECT_TRUE(answer.ok) << name << ": " << answer.value;
    return answer.value;
  }
  // A formal order saved at `saved_at` whose recipient is `recipient`.
  void order(const std::string& id, std::int64_t saved_at, const std::string& recipient) {
    auto db = app->database().connection();
    db.exec("INSERT OR IGNORE INTO data_center_batches(id,saved_at_ms) VALUES('b1',1)");
    SQLite::Statement insert(db,
                             "INSERT INTO data_center_records(id,data_center_batch_id,saved_at_ms,updated_at_ms,"
                             "recipient,quality_status,record_json) VALUES(?1,'b1',?2,?2,?3,'normal',"
                             "json_object('id',?1,'recipientName',?3))");
    insert.bind(1, id);
    insert.bind(2, saved_at);
    insert.bind(3, recipient);
    insert.exec();
  }
  static std::string ids(const json& orders) {
    std::string out;
    for (const auto& order : orders) out += (out.empty() ? "" : " ") + order["id"].get<std::string>();
    return out;
  }
  std::string scalar(const std::string& sql) {
    auto db = app->database().connection();
    SQLite::Statement query(db, sql);
    return query.executeStep() ? query.getColumn(0).getString() : "<none>";
  }
};

TEST_F(OrderCenterBridgeTest, SearchTakesThirtyByDefaultAndPassesAnyWholeLimitOn) {
  for (int i = 0; i < 60; ++i) order("n" + std::to_string(100 + i), 100 + i, "张三");
  order("wild", 1, "王_五%");
  struct Case {
    const char* name;
    json args;
    std::size_t size;
  };
  const Case cases[] = {
      {"no limit", {{"keyword", "张三"}}, 30},
      {"null limit", {{"keyword", "张三"}, {"limit", nullptr}}, 30},
      {"zero", {{"keyword", "张三"}, {"limit", 0}}, 1},
      {"negative", {{"keyword", "张三"}, {"limit", -5}}, 1},
      {"large", {{"keyword", "张三"}, {"limit", 500}}, 50},
      {"largest", {{"keyword", "张三"}, {"limit", INT64_MAX}}, 50},
      {"smallest", {{"keyword", "张三"}, {"limit", INT64_MIN}}, 1},
      {"blank keyword", {{"keyword", " \u3000 "}, {"limit", 50}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ok("data_center_search_orders", c.args).size(), c.size);
  }
  EXPECT_EQ(ok("data_center_search_orders", {{"keyword", "张三"}, {"limit", 2}})[0]["id"], "n159");
  // The keyword's "%" and "_" stay wildcards: any text, any one character.
  EXPECT_EQ(ids(ok("data_center_search_orders", {{"keyword", "王%五"}})), "wild");
  EXPECT_EQ(ids(ok("data_center_search_orders", {{"keyword", "王x五"}})), "");
  EXPECT_EQ(ids(ok("data_center_search_orders", {{"keyword", "王__%"}})), "wild");
  EXPECT_EQ(ok("data_center_search_orders", {{"keyword", "%"}}).size(), 30u);
}

TEST_F(OrderCenterBridgeTest, OrdersComeBackByIdInSavingOrder) {
  order("a", 20, "甲");
  order("b", 10, "乙");
  EXPECT_EQ(ids(ok("data_center_orders_by_ids", {{"ids", {" a ", "b", "b", "", "gone"}}})), "b a");
  const auto orders = ok("data_center_orders_by_ids", {{"ids", {"a"}}});
  EXPECT_EQ(orders[0]["recipientName"], "甲");
  EXPECT_EQ(orders[0]["savedAtMs"], 20);
  EXPECT_EQ(ok("data_center_orders_by_ids", {{"ids", json::array()}}), json::array());
  EXPECT_EQ(ok("data_center_orders_by_ids", {{"ids", {"  ", ""}}}), json::array());
}

TEST_F(OrderCenterBridgeTest, WaybillEventsAreAppendedAndReadBackOldestFirst) {
  const json event = {{"recordId", "o1"},        {"eventType", "print_submitted"},
                      {"printTaskId", "task-1"}, {"trackingNumber", "YT1"},
                      {"printerName", "打印机"}, {"metadata", nullptr},
                      {"cpCode", "YTO"},         {"operator", "小王"}};
  const auto id = ok("data_center_append_waybill_event", {{"event", event}}).get<std::string>();
  EXPECT_TRUE(id.starts_with("wbe-")) << id;
  EXPECT_EQ(id.size(), 40u);
  EXPECT_EQ(scalar("SELECT metadata_json FROM waybill_events"), "{}");
  auto second = event;
  second["eventType"] = "print_confirmed";
  second["metadata"] = {{"documentId", "YT1"}};
  ok("data_center_append_waybill_event", {{"event", second}});

  const auto events = ok("data_center_waybill_events", {{"recordId", "o1"}});
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["id"], id);
  EXPECT_EQ(events[0]["eventType"], "print_submitted");
  EXPECT_EQ(events[0]["metadata"], json::object());
  EXPECT_EQ(events[0]["operator"], "小王");
  EXPECT_EQ(events[1]["metadata"], (json{{"documentId", "YT1"}}));
  EXPECT_EQ(ok("data_center_waybill_events", {{"recordId", "nobody"}}), json::array());

  // The events just appended are a print task, and today's counts see them.
  const auto tasks = ok("shipping_print_tasks", json::object());
  EXPECT_EQ(tasks["total"], 1);
  EXPECT_EQ(tasks["tasks"][0]["status"], "success");
  EXPECT_EQ(tasks["tasks"][0]["printerName"], "打印机");
  EXPECT_EQ(ok("shipping_local_today_metrics", {{"dayStartMs", 0}})["printSucceeded"], 1);
}

TEST_F(OrderCenterBridgeTest, BadArgumentsAndRefusedEventsStoreNothing) {
  struct Case {
    const char* command;
    json args;
    const char* error;
  };
  const Case cases[] = {
      {"data_center_append_waybill_event",
       {{"event", {{"recordId", "  "}, {"eventType", "acquired"}}}},
       "履约事件缺少订单或事件类型"},
      {"data_center_append_waybill_event",
       {{"event", {{"recordId", "o1"}}}},
       "invalid args `event` for command `data_center_append_waybill_event`: missing field `eventType`"},
      {"data_center_append_waybill_event",
       {{"event", {{"recordId", "o1"}, {"eventType", "acquired"}, {"errorCode", 5}}}},
       "invalid args `event` for command `data_center_append_waybill_event`: invalid type: integer `5`, "
       "expected a string"},
      {"data_center_append_waybill_event", json::object(),
       "invalid args `event` for command `data_center_append_waybill_event`: command "
       "data_center_append_waybill_event missing required key event"},
      {"data_center_search_orders",
       {{"keyword", "张"}, {"limit", 2.5}},
       "invalid args `limit` for command `data_center_search_orders`: invalid type: floating point `2.5`, expected "
       "i64"},
      {"data_center_search_orders",
       {{"keyword", "张"}, {"limit", "5"}},
       "invalid args `limit` for command `data_center_search_orders`: invalid type: string \"5\", expected i64"},
      {"data_center_search_orders",
       {{"limit", 5}},
       "invalid args `keyword` for command `data_center_search_orders`: command data_center_search_orders missing "
       "required key keyword"},
      {"data_center_orders_by_ids",
       {{"ids", {"a", 1}}},
       "invalid args `ids` for command `data_center_orders_by_ids`: invalid type: integer `1`, expected a string"},
      {"data_center_waybill_events",
       {{"recordId", nullptr}},
       "invalid args `recordId` for command `data_center_waybill_events`: invalid type: null, expected a string"},
      {"shipping_print_tasks",
       {{"limit", 2.5}},
       "invalid args `limit` for command `shipping_print_tasks`: invalid type: floating point `2.5`, expected i64"},
      {"shipping_local_today_metrics", json::object(),
       "invalid args `dayStartMs` for command `shipping_local_today_metrics`: command shipping_local_today_metrics "
       "missing required key dayStartMs"},
      {"shipping_local_today_metrics",
       {{"dayStartMs", nullptr}},
       "invalid args `dayStartMs` for command `shipping_local_today_metrics`: invalid type: null, expected i64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    const auto answer = run(c.command, c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, c.error);
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM waybill_events"), "0");
}

TEST_F(OrderCenterBridgeTest, PrintTasksPageFiftyFromTheStartUnlessAsked) {
  {
    auto db = app->database().connection();
    SQLite::Statement insert(db,
                             "INSERT INTO waybill_events(id,record_id,event_type,print_task_id,created_at_ms) "
                             "VALUES(?1,'o1','print_submitted',?1,?2)");
    for (int k = 0; k < 60; ++k) {
      insert.bind(1, "t" + std::to_string(k));
      insert.bind(2, 1000 + k);
      insert.exec();
      insert.reset();
    }
  }
  struct Case {
    json args;
    std::size_t size;
    const char* first;
  };
  const Case cases[] = {
      {json::object(), 50, "t59"},   {{{"limit", nullptr}, {"offset", nullptr}}, 50, "t59"},
      {{{"offset", 50}}, 10, "t9"},  {{{"limit", 0}, {"offset", -5}}, 1, "t59"},
      {{{"limit", 500}}, 60, "t59"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    const auto page = ok("shipping_print_tasks", c.args);
    EXPECT_EQ(page["total"], 60);
    EXPECT_EQ(page["firstTaskAtMs"], 1000);
    ASSERT_EQ(page["tasks"].size(), c.size);
    EXPECT_EQ(page["tasks"][0]["taskId"], c.first);
  }
  EXPECT_EQ(ok("shipping_local_today_metrics", {{"dayStartMs", 5}}), (json{{"dayStartMs", 5},
                                                                           {"acquired", 0},
                                                                           {"discarded", 0},
                                                                           {"printSucceeded", 0},
                                                                           {"printFailed", 0},
                                                                           {"acquireFailed", 0}}));
}

}  // namespace
}  // namespace parcelory::shipping
