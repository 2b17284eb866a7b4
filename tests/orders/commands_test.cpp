/*
 * Runs order commands by name with JSON arguments through a command handler and a database in a
 * temporary folder, then compares the JSON answers or the error text. Tests that need orders first
 * store a batch with data_center_save_batch and feed the ids and timestamps they get back into
 * later commands. State carries over between the calls of one test, so their order matters there,
 * while each test starts with its own application.
 */
#include "app/command_handler.h"
#include "storage/db.h"
#include "support/recording_reply.h"
#include "support/temp_dir.h"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <limits>

namespace parcelory::orders {
namespace {

using nlohmann::json;
using testing::call;

// Member order matters: the application is built on the folder's path, and the handler takes the
// application and the registry. Each is initialised after what it needs and destroyed before it.
class OrdersCommandsTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::unique_ptr<app::Application> app = testing::make_test_application(dir.path());
  app::CommandRegistry registry = app::build_command_registry();
  app::CommandHandler handler{*app, registry};

  // Waits for the reply before returning, so consecutive calls run one after the other. Results
  // and error texts share the value field; ok tells them apart.
  testing::Answer run(const char* name, json args = json::object()) {
    return call(handler, name, std::move(args)).reply->wait();
  }

  // The operator here is a marker that must not reach the stored batch. The session id decides
  // whether a second save is a repeat, so tests that want two batches pass two different ids.
  static json save_args(json records, std::string session) {
    return {{"records", std::move(records)},
            {"senderId", "s1"},
            {"operator", "sent-by-page"},
            {"savedAtMs", 1000},
            {"sessionId", std::move(session)}};
  }
};

TEST_F(OrdersCommandsTest, SavesTheWorkspaceSessionOnceUnderTheCurrentOrigin) {
  const json record = {
      {"id", "w1"}, {"recipientName", "李四"}, {"qualityStatus", "normal"}, {"qualityIssues", json::array()}};
  const json workspace = {{"records", {record}}, {"mode", "rule"},   {"accumulate", true},
                          {"sessionId", "sess"}, {"updatedAtMs", 1}, {"sourceText", "李四"}};
  ASSERT_TRUE(run("workspace_save", {{"workspace", workspace}}).ok);

  // Uses the session id of the workspace stored above, which ties this save to that workspace.
  const auto saved = run("data_center_save_batch", save_args({record}, "sess"));
  ASSERT_TRUE(saved.ok) << saved.value;
  const auto batch = saved.value.get<std::string>();
  EXPECT_TRUE(batch.starts_with("dc-")) << batch;
  // Saving empties the records and the session of the workspace but keeps settings such as
  // accumulate.
  const auto loaded = run("workspace_load");
  EXPECT_EQ(loaded.value["records"], json::array());
  EXPECT_EQ(loaded.value["sessionId"], "");
  EXPECT_EQ(loaded.value["accumulate"], true);

  // The same session with different records still answers with the first batch id, so a repeated
  // save does not produce a second batch.
  const auto again = run("data_center_save_batch", save_args({record, record}, "sess"));
  EXPECT_EQ(again.value, batch);

  // No operator is selected on a new workstation: the batch says so instead of trusting the page.
  const auto origin = run("team_current_origin").value;
  // Reads the table directly to compare what was stored with what the commands report.
  auto db = app->database().connection();
  SQLite::Statement batch_row(db, "SELECT operator, origin_json FROM data_center_batches");
  ASSERT_TRUE(batch_row.executeStep());
  EXPECT_EQ(batch_row.getColumn(0).getString(), "");
  EXPECT_EQ(json::parse(batch_row.getColumn(1).getString()), origin);
}

TEST_F(OrdersCommandsTest, RefusesAnEmptyWorkbenchAndIncompleteArguments) {
  EXPECT_EQ(run("data_center_save_batch", save_args(json::array(), "")).value, "当前工作台没有可保存的地址");
  auto args = save_args(json::array(), "");
  // The records are still empty, so the answer below also shows that a missing key is reported
  // ahead of the empty workbench.
  args.erase("sessionId");
  EXPECT_EQ(run("data_center_save_batch", args).value,
            "invalid args `sessionId` for command `data_center_save_batch`: command data_center_save_batch missing "
            "required key sessionId");
}

TEST_F(OrdersCommandsTest, ReadsTheSavedBatchBackThroughEveryReadCommand) {
  // Quantities are texts, yet the listing sums them as numbers: "2" and "1" give totalUnits 3.0.
  // Both provinces contain 江, which the search at the end relies on.
  const json records = {{{"id", "w1"},
                         {"recipientName", "张三"},
                         {"province", "浙江省"},
                         {"quantity", "2"},
                         {"qualityIssues", json::array()}},
                        {{"id", "w2"},
                         {"recipientName", "李四"},
                         {"province", "江苏省"},
                         {"quantity", "1"},
                         {"qualityIssues", json::array()}}};
  const auto batch = run("data_center_save_batch", save_args(records, "s")).value;
  const auto origin = run("team_current_origin").value;

  const auto page = run("data_center_list_records", {{"filter", json::object()}});
  ASSERT_TRUE(page.ok) << page.value;
  EXPECT_EQ(page.value["total"], 2);
  EXPECT_EQ(page.value["totalUnits"], 3.0);
  ASSERT_EQ(page.value["items"].size(), 2u);
  for (const auto& order : page.value["items"]) {
    EXPECT_EQ(order["dataCenterBatchId"], batch);
    EXPECT_EQ(order["origin"], origin);
  }
  const auto in_batch = run("data_center_get_batch", {{"batchId", batch}}).value;
  EXPECT_EQ(in_batch.size(), 2u);
  // The ids are passed in the reverse of the batch's order, so finding ids[0] first shows that the
  // selection follows the request and not the stored order.
  const auto ids = json::array({in_batch[1]["id"], in_batch[0]["id"]});
  EXPECT_EQ(run("data_center_selected", {{"ids", ids}}).value[0]["id"], ids[0]);
  EXPECT_EQ(run("data_center_all_records", {{"filter", {{"query", "张三"}}}}).value.size(), 1u);
  EXPECT_EQ(run("data_center_list_batches", {{"page", 1}, {"pageSize", 20}}).value["items"][0]["recordCount"], 2);
  // No order has used this template, which is answered with null and not with an error.
  EXPECT_EQ(run("data_center_recent_for_template", {{"templateUrl", "https://t"}}).value, nullptr);
  EXPECT_EQ(run("data_center_stats", {{"filter", json::object()}}).value["groups"][0]["count"], 2);
  EXPECT_EQ(run("data_center_options", json::object()).value["batches"][0]["id"], batch);
  EXPECT_EQ(run("data_center_fulfillment_counts", {{"filter", json::object()}}).value["pending_waybill"], 2);
  // Equality of JSON arrays depends on order: with equal counts 江苏省 comes first, although 浙江省 was
  // saved first.
  EXPECT_EQ(
      run("data_center_distinct_values", {{"filter", json::object()}, {"column", "province"}, {"search", "江"}}).value,
      json::parse(R"([{"value":"江苏省","count":1},{"value":"浙江省","count":1}])"));
}

TEST_F(OrdersCommandsTest, ABatchOfHugeQuantitiesBreaksNoListingOrSum) {
  // Each quantity fits 64 bits; their sum does not.
  const auto order = [](const char* id, const char* quantity) {
    return json{{"id", id}, {"recipientName", "张三"}, {"quantity", quantity}, {"qualityIssues", json::array()}};
  };
  // 5000000000000000000 twice is 10000000000000000000, above the 64-bit maximum of
  // 9223372036854775807.
  ASSERT_TRUE(run("data_center_save_batch",
                  save_args({order("h1", "5000000000000000000"), order("h2", "5000000000000000000")}, "huge"))
                  .ok);
  // A later save time puts this batch first in the listing, so items[0] below is "normal" and
  // items[1] is "huge".
  auto later = save_args({order("n1", "2"), order("n2", "1e999")}, "normal");
  later["savedAtMs"] = 2000;
  ASSERT_TRUE(run("data_center_save_batch", later).ok);

  const auto batches = run("data_center_list_batches", {{"page", 1}, {"pageSize", 20}});
  ASSERT_TRUE(batches.ok) << batches.value;
  ASSERT_EQ(batches.value["items"].size(), 2u);
  // n1 gives 2 and the unusable "1e999" counts as 1, which makes 3.
  EXPECT_EQ(batches.value["items"][0]["totalUnits"], 3);
  // The integer total stops at the maximum instead of wrapping or failing the listing.
  EXPECT_EQ(batches.value["items"][1]["totalUnits"], std::numeric_limits<std::int64_t>::max());

  // The real-valued sums stay finite numbers: "1e999" reads as infinity.
  for (const char* name : {"data_center_list_records", "data_center_stats"}) {
    SCOPED_TRACE(name);
    const auto listed = run(name, {{"filter", json::object()}});
    ASSERT_TRUE(listed.ok) << listed.value;
    // JSON has no infinity and the library writes one as null, so the type is checked before the
    // value.
    ASSERT_TRUE(listed.value["totalUnits"].is_number()) << listed.value["totalUnits"];
    EXPECT_EQ(listed.value["totalUnits"], std::numeric_limits<double>::max());
  }
  // The four orders fall into one group, whose sum has to be capped just like the overall total.
  const auto groups = run("data_center_stats", {{"filter", json::object()}}).value["groups"];
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0]["units"], std::numeric_limits<double>::max());
  EXPECT_TRUE(run("data_center_fulfillment_counts", {{"filter", json::object()}}).ok);
}

TEST_F(OrdersCommandsTest, ReadsRefuseBadArgumentsInTheirOwnWords) {
  // A filter may leave page out, as the empty filters elsewhere do, but an explicit null is
  // refused.
  EXPECT_EQ(run("data_center_list_records", {{"filter", {{"page", nullptr}}}}).value,
            "invalid args `filter` for command `data_center_list_records`: field `page`: invalid type: null, expected "
            "i64");
  EXPECT_EQ(run("data_center_distinct_values", {{"filter", json::object()}, {"column", "id"}, {"search", ""}}).value,
            "不支持的筛选字段");
  // A selected id without an order is an error with a hint to refresh, not a shorter result.
  EXPECT_EQ(run("data_center_selected", {{"ids", {"gone"}}}).value, "所选订单已不存在，请刷新");
  EXPECT_EQ(run("data_center_list_batches", {{"page", 1.5}, {"pageSize", 20}}).value,
            "invalid args `page` for command `data_center_list_batches`: invalid type: floating point `1.5`, "
            "expected i64");
}

TEST_F(OrdersCommandsTest, AWaybillWriteMakesAnEditOpenedBeforeItStale) {
  const json record = {{"id", "w1"}, {"recipientName", "张三"}, {"quantity", "1"}, {"qualityIssues", json::array()}};
  ASSERT_TRUE(run("data_center_save_batch", save_args({record}, "")).ok);
  // Stands for the copy an edit dialog holds: the order's contents together with the timestamp
  // they were read at.
  auto order = run("data_center_all_records", {{"filter", json::object()}}).value[0];
  const auto listed_at = order["updatedAtMs"];

  EXPECT_EQ(run("data_center_set_waybill_state",
                {{"input", {{"recordId", order["id"]}, {"trackingNumber", "YT9"}, {"printCountDelta", 1}}}})
                .value,
            nullptr);
  // If this old copy were accepted, it would wipe the tracking number just written.
  order["trackingNumber"] = "";
  order["remark"] = "旧对话框";
  EXPECT_EQ(run("data_center_update_record", {{"record", order}, {"expectedUpdatedAtMs", listed_at}}).value,
            "订单已更新，请刷新后重新编辑");

  auto fresh = run("data_center_all_records", {{"filter", json::object()}}).value[0];
  EXPECT_EQ(fresh["trackingNumber"], "YT9");
  EXPECT_EQ(fresh["printCount"], 1);
  // The timestamp has to grow strictly. An equal one would let the stale edit pass the comparison
  // with expectedUpdatedAtMs.
  EXPECT_GT(fresh["updatedAtMs"].get<std::int64_t>(), listed_at.get<std::int64_t>());
  fresh["remark"] = "新对话框";
  // The same kind of edit succeeds once it starts from the current timestamp.
  EXPECT_EQ(run("data_center_update_record", {{"record", fresh}, {"expectedUpdatedAtMs", fresh["updatedAtMs"]}}).value,
            nullptr);
  // One unknown id is enough to make the whole list fail, even though the first record exists.
  EXPECT_EQ(run("data_center_update_records", {{"records", {fresh, {{"id", "gone"}}}}}).value, "正式订单不存在");
  EXPECT_EQ(run("data_center_all_records", {{"filter", json::object()}}).value[0]["remark"], "新对话框");
  EXPECT_EQ(run("data_center_set_waybill_state", {{"input", {{"recordId", "gone"}}}}).value, "正式订单不存在");
}

}  // namespace
}  // namespace parcelory::orders
