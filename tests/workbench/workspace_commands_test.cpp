/*
 * Sends workspace saves and loads through the command handler and checks what comes back, from a
 * large round trip to the exact wording of refusals. A helper builds sparse workspaces, and the
 * tests alter them by adding, changing or erasing keys before the save. After a refused save a
 * load shows that the stored state did not change. The last test holds a write lock on the
 * database from outside to observe a save while it is still waiting.
 */
#include "app/command_handler.h"
#include "identity/update/guard.h"
#include "storage/db.h"
#include "support/recording_reply.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace parcelory::workbench {
namespace {

using json::Json;

// The index goes into the id, name and address, so records are distinguishable after loading. Many
// fields are left out on purpose, for the load to fill in.
Json workspace_of(std::size_t count) {
  Json records = Json::array();
  for (std::size_t i = 0; i < count; ++i) {
    records.push_back({{"id", "r" + std::to_string(i)},
                       {"recipientName", "收件人" + std::to_string(i)},
                       {"phone", "13800000000"},
                       {"province", "浙江省"},
                       {"detailAddress", "文一西路 " + std::to_string(i) + " 号"},
                       {"recognitionSource", "local"},
                       {"regionCandidates", Json::parse(R"([{"province":"浙江省","provinceCode":"330000"}])")}});
  }
  return {{"sourceText", "消息"}, {"records", records}, {"mode", "rule"}, {"accumulate", false},
          {"sessionId", "session-1"}, {"updatedAtMs", 1}};
}

struct WorkspaceCommands : ::testing::Test {
  testing::TempDir dir;
  std::unique_ptr<app::Application> app = testing::make_test_application(dir.path());
  app::CommandRegistry registry = app::build_command_registry();
  app::CommandHandler handler{*app, registry};

  // Waits for the answer, so a save is finished before the next load. The test that watches a save
  // in progress uses testing::call directly instead.
  testing::Answer call(const std::string& name, Json args) {
    return testing::call(handler, name, std::move(args)).reply->wait();
  }
};

TEST_F(WorkspaceCommands, SaveThenLoadRoundTripsFiveThousandRecords) {
  const auto first_load = call("workspace_load", Json::object());
  EXPECT_TRUE(first_load.ok);
  // An empty store is a success with a null value, which later tests use to show that nothing was
  // written.
  EXPECT_TRUE(first_load.value.is_null()) << "nothing saved yet";

  const auto workspace = workspace_of(5000);
  const auto saved = call("workspace_save", {{"workspace", workspace}});
  ASSERT_TRUE(saved.ok) << saved.value;
  EXPECT_TRUE(saved.value.is_null());

  const auto loaded = call("workspace_load", Json::object());
  ASSERT_TRUE(loaded.ok) << loaded.value;
  ASSERT_EQ(loaded.value["records"].size(), 5000u);
  // The first and the last record stand for all 5000, which catches a cut or shifted list without
  // comparing each one.
  for (std::size_t i : {0u, 4999u}) {
    const auto& record = loaded.value["records"][i];
    // Only the keys that were sent are compared. The loaded record has more, 54 in total, because
    // the missing fields are added.
    for (const auto& [key, value] : workspace["records"][i].items()) EXPECT_EQ(record.at(key), value) << key;
    EXPECT_EQ(record.size(), 54u);
  }
  EXPECT_EQ(loaded.value["sessionId"], "session-1");
  // This key was not sent, so the value is the default.
  EXPECT_EQ(loaded.value["oneBoxPerRow"], true);
}

TEST_F(WorkspaceCommands, SaveTakesEachSourceTextOnceAndLoadsItIntoEveryRecord) {
  auto workspace = workspace_of(3);
  // The index selects from the sourceTexts argument, counting from zero: record 0 gets "另一段",
  // record 1 gets "整段", and record 2 keeps the text it carries itself.
  workspace["records"][0]["sourceTextIndex"] = 1;
  workspace["records"][1]["sourceTextIndex"] = 0;
  workspace["records"][2]["sourceText"] = "自带";
  ASSERT_TRUE(call("workspace_save", {{"workspace", workspace}, {"sourceTexts", Json::array({"整段", "另一段"})}}).ok);
  const auto loaded = call("workspace_load", Json::object());
  ASSERT_TRUE(loaded.ok) << loaded.value;
  std::vector<std::string> texts;
  for (const auto& record : loaded.value["records"]) {
    texts.push_back(record.at("sourceText").get<std::string>());
    // The index exists only in the save arguments; a loaded record holds the text itself.
    EXPECT_FALSE(record.contains("sourceTextIndex"));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"另一段", "整段", "自带"}));

  workspace["records"][2]["sourceTextIndex"] = 0;  // both keys
  // The new session id serves as a marker: if any of the refused save were stored, the load below
  // would return session-2.
  workspace["sessionId"] = "session-2";
  const auto refused = call("workspace_save", {{"workspace", workspace}, {"sourceTexts", Json::array({"整段", "另一段"})}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value,
            "invalid args `workspace` for command `workspace_save`: a record carries both `sourceText` and "
            "`sourceTextIndex`");
  EXPECT_EQ(call("workspace_load", Json::object()).value["sessionId"], "session-1") << "nothing stored";
}

TEST_F(WorkspaceCommands, RefusalsNameTheArgumentOrTheStep) {
  auto no_records = workspace_of(1);
  no_records.erase("records");
  auto record_without_id = workspace_of(3);
  // The fault sits in the last of three records, so the earlier valid ones must not be stored
  // either.
  record_without_id["records"][2].erase("id");
  struct Case {
    std::string name;
    Json args;
    std::string error;
  };
  const Case cases[] = {
      {"workspace_save", {{"workspace", no_records}},
       "invalid args `workspace` for command `workspace_save`: missing field `records`"},
      {"workspace_save", {{"workspace", record_without_id}},
       "invalid args `workspace` for command `workspace_save`: missing field `id`"},
  };
  for (const auto& c : cases) {
    const auto answer = call(c.name, c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, c.error);
  }
  EXPECT_TRUE(call("workspace_load", Json::object()).value.is_null()) << "a refused save writes nothing";

  auto without_data_dir = testing::make_test_application();
  // Shares the registry but runs on an application without a data directory. The arguments are
  // valid, so the failure comes from the missing directory.
  app::CommandHandler homeless{*without_data_dir, registry};
  for (const auto& [name, args] : {std::pair<std::string, Json>{"workspace_save", {{"workspace", workspace_of(1)}}},
                                   std::pair<std::string, Json>{"workspace_load", Json::object()}}) {
    const auto answer = testing::call(homeless, name, args).reply->wait();
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "无法定位应用数据目录") << name;
  }
}

TEST_F(WorkspaceCommands, SaveHoldsTheBusyKeyUntilItsWriteIsDone) {
  auto blocker = app->database().connection();
  // BEGIN IMMEDIATE takes SQLite's write lock at once, without waiting for a first write.
  blocker.exec("BEGIN IMMEDIATE");  // the save must wait for this writer
  // Does not wait for the reply, which cannot come before the blocker commits; waiting here would
  // stall the test.
  auto pending = testing::call(handler, "workspace_save", {{"workspace", workspace_of(1)}});
  auto* guard = app->update_guard();
  ASSERT_NE(guard, nullptr);
  // The key may be taken a moment after the call returns, so the loop polls for it. The ten-second
  // limit turns a key that never appears into a failed expectation instead of a hang.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (guard->held().empty() && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  EXPECT_EQ(guard->held(), std::vector<std::string>{"工作台保存"});
  // The key is held and no reply has been sent, so the save is still in progress.
  EXPECT_EQ(pending.reply->count(), 0u);
  blocker.exec("COMMIT");
  const auto answer = pending.reply->wait();
  EXPECT_TRUE(answer.ok) << answer.value;
  // Checked right after the reply without polling, so the key must be released before the answer
  // goes out.
  EXPECT_TRUE(guard->held().empty());
}

}  // namespace
}  // namespace parcelory::workbench
