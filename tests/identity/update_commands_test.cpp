/*
 * Drives the update-state commands by name through the command handler, the way a caller outside
 * the process logic would, and checks both the answer and what is left on disk and in the pending
 * update slot. Each test plants a record, runs a command, waits for its reply and reloads the
 * record. Skipping needs an offered version and drops the pending update, cancelling raises the
 * cancel counter before it saves, and reading changes nothing on disk.
 */
#include "app/app_config.h"
#include "app/application.h"
#include "app/command_handler.h"
#include "app/ports.h"
#include "identity/update/pending_update.h"
#include "identity/update/state.h"
#include "support/recording_reply.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace parcelory::identity::update {
namespace {

using testing::call;

class UpdateStateCommands : public ::testing::Test {
 protected:
  testing::Answer run(const std::string& name) {
    return call(handler, name, nlohmann::json::object()).reply->wait();
  }
  // The old error and can_install = true are planted on purpose: they let a test see whether a
  // command clears a field or leaves it alone.
  void store(std::string phase, std::string target) {
    auto state = AppUpdateState::make_default(app::kVersion);
    state.phase = std::move(phase);
    state.target_version = std::move(target);
    state.can_install = true;
    state.error = "旧错误";
    save_update_state(app::updater_context(*app), state);
  }
  PendingAppUpdate& pending() { return *app->pending_update(); }

  testing::TempDir dir;
  std::unique_ptr<app::Application> app = testing::make_test_application(dir.path());
  app::CommandRegistry registry = app::build_command_registry();
  // Built from references to app and registry, so it must be declared after both of them; it is
  // then also destroyed first.
  app::CommandHandler handler{*app, registry};
};

TEST_F(UpdateStateCommands, GetAnswersTheWholeRecordWithoutWriting) {
  const auto answer = run("get_app_update_state");
  ASSERT_TRUE(answer.ok) << answer.value;
  // Converting to plain nlohmann::json drops the field order, so this compares keys and values and
  // not their sequence.
  EXPECT_EQ(answer.value, nlohmann::json(to_json(AppUpdateState::make_default(app::kVersion))));
  EXPECT_EQ(answer.value.size(), 17u);
  EXPECT_EQ(answer.value["buildNumber"], 3001);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "app-update-state.json"));
}

TEST_F(UpdateStateCommands, SkipRecordsTheTrimmedTargetAndForgetsTheOffer) {
  for (const auto* phase : {"available", "interrupted"}) {
    store(phase, " 0.31.0 ");
    pending().store({.version = "0.31.0"});
    const auto answer = run("skip_app_update_version");
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value["phase"], "skipped");
    EXPECT_EQ(answer.value["status"], "已跳过此版本：0.31.0");
    EXPECT_EQ(answer.value["skippedVersion"], "0.31.0");
    EXPECT_EQ(answer.value["error"], "");
    EXPECT_EQ(answer.value["canInstall"], false);
    EXPECT_EQ(answer.value["canCancel"], false);
    EXPECT_FALSE(pending().take().has_value()) << phase;
    // The answer has to be the saved record itself, so reloading gives the same fields, including
    // the trimmed version.
    EXPECT_EQ(nlohmann::json(to_json(load_update_state(app::updater_context(*app)))), answer.value);
  }
}

TEST_F(UpdateStateCommands, SkipRefusesWithoutAnOfferAndWritesNothing) {
  struct Case {
    const char* phase;
    const char* target;
  };
  // A refusal needs just one failing condition: a target that is blank after trimming, or a phase
  // other than the two accepted above. The phase is matched exactly, so Available with a capital
  // letter is refused too.
  for (const auto& c : std::vector<Case>{{"available", "  "}, {"idle", "0.31.0"}, {"downloading", "0.31.0"},
                                         {"skipped", "0.31.0"}, {"Available", "0.31.0"}}) {
    store(c.phase, c.target);
    pending().store({.version = "0.31.0"});
    const auto before = load_update_state(app::updater_context(*app));
    const auto answer = run("skip_app_update_version");
    EXPECT_FALSE(answer.ok) << c.phase;
    EXPECT_EQ(answer.value, "当前没有可跳过的新版本") << c.phase;
    EXPECT_EQ(load_update_state(app::updater_context(*app)), before) << c.phase;
    // A refused skip must leave the offer in the slot, so it can still be installed.
    EXPECT_TRUE(pending().take().has_value()) << c.phase;
  }
}

TEST_F(UpdateStateCommands, CancelRaisesTheGenerationFromAnyPhase) {
  store("downloading", "0.31.0");
  const auto answer = run("cancel_app_update_download");
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(pending().cancel_generation.load(), 1u);
  EXPECT_EQ(answer.value["phase"], "cancelled");
  EXPECT_EQ(answer.value["status"], "已取消更新下载，当前版本和用户数据未受影响");
  EXPECT_EQ(answer.value["error"], "");
  // Cancelling a download keeps the offer installable: the flag and the target version stay as
  // stored, while the byte count, progress and error are reset.
  EXPECT_EQ(answer.value["canInstall"], true);
  EXPECT_EQ(answer.value["canCancel"], false);
  EXPECT_EQ(answer.value["downloadedBytes"], 0);
  EXPECT_EQ(answer.value["progress"], 0.0);
  EXPECT_EQ(answer.value["targetVersion"], "0.31.0");

  // The phase is already cancelled here, and a repeated request still succeeds and counts again.
  EXPECT_TRUE(run("cancel_app_update_download").ok);
  EXPECT_EQ(pending().cancel_generation.load(), 2u);
}

TEST_F(UpdateStateCommands, CancelPassesTheSaveErrorOnAfterRaisingTheGeneration) {
  // A directory in the temporary file's place makes the save fail. The counter must be raised all
  // the same, because a running download has to stop even when the new record cannot be written.
  std::filesystem::create_directory(dir.path() / "app-update-state.tmp");
  const auto answer = run("cancel_app_update_download");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value.get<std::string>().rfind("更新状态写入失败：", 0), 0u) << answer.value;
  EXPECT_EQ(pending().cancel_generation.load(), 1u);
}

TEST(UpdateStateCommandsWithoutRuntime, SkipAndCancelNeedThePendingUpdate) {
  testing::TempDir dir;
  // The callback adjusts the services before the application is built from them, which gives an
  // application without the update runtime.
  const auto bare = testing::make_test_application(dir.path(), [](app::Services& services) {
    services.clipboard_monitor = nullptr;
    services.pending_update = nullptr;
    services.update_guard = nullptr;
  });
  auto registry = app::build_command_registry();
  app::CommandHandler handler(*bare, registry);
  for (const auto* name : {"skip_app_update_version", "cancel_app_update_download"}) {
    const auto answer = call(handler, name, nlohmann::json::object()).reply->wait();
    EXPECT_FALSE(answer.ok) << name;
    EXPECT_EQ(answer.value, "更新运行时未初始化") << name;
  }
  // Reading needs just the stored record, so it works without the pending update.
  EXPECT_TRUE(call(handler, "get_app_update_state", nlohmann::json::object()).reply->wait().ok);
}

}  // namespace
}  // namespace parcelory::identity::update
