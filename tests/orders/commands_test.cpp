#include "app/command_handler.h"
#include "storage/db.h"
#include "support/recording_reply.h"
#include "support/temp_dir.h"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

namespace parcelory::orders {
namespace {

using nlohmann::json;
using testing::call;

class OrdersCommandsTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::unique_ptr<app::Application> app = testing::make_test_application(dir.path());
  app::CommandRegistry registry = app::build_command_registry();
  app::CommandHandler handler{*app, registry};

  testing::Answer run(const char* name, json args = json::object()) {
    return call(handler, name, std::move(args)).reply->wait();
  }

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

  const auto saved = run("data_center_save_batch", save_args({record}, "sess"));
  ASSERT_TRUE(saved.ok) << saved.value;
  const auto batch = saved.value.get<std::string>();
  EXPECT_TRUE(batch.starts_with("dc-")) << batch;
  const auto loaded = run("workspace_load");
  EXPECT_EQ(loaded.value["records"], json::array());
  EXPECT_EQ(loaded.value["sessionId"], "");
  EXPECT_EQ(loaded.value["accumulate"], true);

  const auto again = run("data_center_save_batch", save_args({record, record}, "sess"));
  EXPECT_EQ(again.value, batch);

  // No operator is selected on a new workstation: the batch says so instead of trusting the page.
  const auto origin = run("team_current_origin").value;
  auto db = app->database().connection();
  SQLite::Statement batch_row(db, "SELECT operator, origin_json FROM data_center_batches");
  ASSERT_TRUE(batch_row.executeStep());
  EXPECT_EQ(batch_row.getColumn(0).getString(), "");
  EXPECT_EQ(json::parse(batch_row.getColumn(1).getString()), origin);
}

TEST_F(OrdersCommandsTest, RefusesAnEmptyWorkbenchAndIncompleteArguments) {
  EXPECT_EQ(run("data_center_save_batch", save_args(json::array(), "")).value, "当前工作台没有可保存的地址");
  auto args = save_args(json::array(), "");
  args.erase("sessionId");
  EXPECT_EQ(run("data_center_save_batch", args).value,
            "invalid args `sessionId` for command `data_center_save_batch`: command data_center_save_batch missing "
            "required key sessionId");
}

}  // namespace
}  // namespace parcelory::orders
