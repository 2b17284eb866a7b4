/*
 * Follows an import from the chosen file to the applied preferences: the file is read, a preview
 * stores its bytes and baseline under a token, and a confirmation spends that token to merge. The
 * applied preferences then wait as pending until they are acknowledged, and until then no further
 * preview is possible. Most tests call these steps directly with a store of their own; the last
 * one sends the same flow through the commands and the dialogs.
 */
#include "team/config_import.h"
#include "team/config_merge.h"
#include "team/config_package.h"

#include "team/config_fixtures.h"
#include "team/team_database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace parcelory::team_config {
namespace {

namespace fs = std::filesystem;
using json::Json;
using namespace fixtures;

class ConfigImportTest : public testing::TeamCommandTest {
 protected:
  // Shares the fixture's clock, so advancing that clock ages the stored previews.
  team_preview::PreviewStore store{clock, ids};
  fs::path file = dir.path() / "团队.velto-config";

  ConfigImportTest() : TeamCommandTest(1'700'000'000'000) {}

  void SetUp() override {
    TeamCommandTest::SetUp();
    set_team("t1");
    run("INSERT INTO warehouse_skus(id,sku_code,product_short_name,spec_name,stock_quantity,created_at_ms,"
        "updated_at_ms) VALUES('sku-1','A01','苹果','5斤',7,1,2)");
    // Against local_json this package differs in the name of s1, which gives the one conflict the
    // tests rely on. The customer s2 and the price are new, since SetUp stores no price row, and
    // new entries are added without being selected.
    auto package = package_json();
    package["team"]["operators"] = Json::array();
    package["preferences"]["senders"][0]["name"] = "张三丰";
    std::ofstream(file, std::ios::binary) << package.dump();
  }

  Preferences local() { return json::decode<Preferences>(local_json()); }

  Json preview() { return preview_config(app::team_workstation(*app), store, local(), read_config_file(file)); }

  // Empty text means the confirmation went through. Consent to a team change is passed as true, so
  // a missing consent is never the cause of a failure here.
  std::string confirm_failure(const std::string& token, const std::vector<std::string>& selection = {}) {
    try {
      confirm_config(app::team_workstation(*app), store, token, local(), selection, true);
      return "";
    } catch (const CommandError& e) {
      return e.what();
    }
  }

  testing::Answer command(const std::string& name, Json args = Json::object()) {
    return testing::call(*handler, name, std::move(args)).reply->wait();
  }
};

TEST_F(ConfigImportTest, PreviewKeepsTheBytesAndAnswersWithoutTheBaseline) {
  const auto review = preview();
  EXPECT_FALSE(review.contains("baseline"));
  EXPECT_EQ(review["fileName"], "团队.velto-config");
  EXPECT_EQ(review["conflicts"], 1);
  fs::remove(file);  // the confirmation uses the bytes read at preview time
  const auto token = review["token"].get<std::string>();
  const auto applied = confirm_config(app::team_workstation(*app), store, token, local(), {"sender:s1"}, true);
  EXPECT_EQ(applied["updated"], 1);
  EXPECT_EQ(applied["preferences"]["senders"][0]["name"], "张三丰");
  // The answer and the pending record hold the same preferences, so a caller that lost the answer
  // can still fetch them.
  EXPECT_EQ(pending(app->database()), std::optional<Json>(applied["preferences"]));
  // A successful confirmation uses up the token as well.
  EXPECT_EQ(confirm_failure(token), "预览已关闭，请重新选择文件");
}

TEST_F(ConfigImportTest, TokensExpireServeOneKindAndAreUsedUpByAFailure) {
  struct Case {
    const char* name;
    // A function, not a ready token: making one moves the clock or replaces the stored preview, so
    // it has to happen right before that case's confirmation.
    std::function<std::string()> token;
    std::vector<std::string> selection;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"last millisecond",
       [&] {
         auto token = preview()["token"].get<std::string>();
         // The lifetime is inclusive: at exactly kPreviewLifetimeMs the token still works, and one
         // millisecond later it has expired.
         clock.advance(team_preview::kPreviewLifetimeMs);
         return token;
       },
       {},
       ""},
      {"expired",
       [&] {
         auto token = preview()["token"].get<std::string>();
         clock.advance(team_preview::kPreviewLifetimeMs + 1);
         return token;
       },
       {},
       "预览已过期，请重新选择文件"},
      {"data package token",
       [&] {
         // The last member is the kind. This token exists and is fresh, but a configuration import
         // does not accept the kind "data" and answers as if it had expired.
         return store.save({"x", "x", nullptr, "data"});
       },
       {},
       "预览已过期，请重新选择文件"},
      {"dropped by a later preview",
       [&] {
         auto token = preview()["token"].get<std::string>();
         // The store keeps a single preview, so saving another one, even of a different kind,
         // drops the first.
         store.save({"x", "x", nullptr, "data"});
         return token;
       },
       {},
       "预览已关闭，请重新选择文件"},
  };
  for (const auto& c : cases) {
    const auto token = c.token();
    EXPECT_EQ(confirm_failure(token, c.selection), c.message) << c.name;
    // The second attempt reports a closed preview, not the first message again, which shows that
    // the first attempt removed the token whatever its outcome.
    EXPECT_EQ(confirm_failure(token), "预览已关闭，请重新选择文件") << c.name;
    // The first case applies its package and leaves preferences pending; without this call the
    // next preview would be refused.
    acknowledge(app->database());
  }
  const auto token = preview()["token"].get<std::string>();
  // s2 is a new customer, and only conflicts can be selected. The refused selection costs the
  // token too, so the user has to preview again.
  EXPECT_EQ(confirm_failure(token, {"sender:s2"}), "所选配置项已变化，请重新预览");
  EXPECT_EQ(confirm_failure(token), "预览已关闭，请重新选择文件");
}

TEST_F(ConfigImportTest, ReadsUpToThirtyTwoMebibytes) {
  const auto big = dir.path() / "big.velto-config";
  // Spaces are enough, because read_config_file checks path and size but does not parse the
  // content.
  std::ofstream(big, std::ios::binary) << std::string(kMaxConfigBytes + 1, ' ');
  try {
    read_config_file(big);
    FAIL();
  } catch (const CommandError& e) {
    EXPECT_STREQ(e.what(), "配置包超过 32MB");
  }
  fs::resize_file(big, kMaxConfigBytes);
  EXPECT_EQ(read_config_file(big).bytes.size(), kMaxConfigBytes);
  // Both paths fail, but for different reasons: the absolute one names no file, while the relative
  // one is refused as a path.
  for (const fs::path& path : {dir.path() / "missing.velto-config", fs::path("relative.velto-config")}) {
    try {
      read_config_file(path);
      FAIL() << path;
    } catch (const CommandError& e) {
      EXPECT_STREQ(e.what(), path.is_absolute() ? "无法读取配置" : "配置路径无效");
    }
  }
}

TEST_F(ConfigImportTest, CommandsRunTheWholeFlow) {
  const Json local_arg = local_json();
  const auto cancelled = command("team_config_preview", {{"local", local_arg}});
  ASSERT_TRUE(cancelled.ok) << cancelled.value;
  EXPECT_EQ(cancelled.value, nullptr);
  const auto asked = dialogs->asked_file_dialogs();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].filters[0].name, "团队配置");
  EXPECT_EQ(asked[0].filters[0].extensions, std::vector<std::string>{"velto-config"});

  EXPECT_FALSE(command("team_config_import", {{"local", local_arg}, {"replaceExisting", true}}).ok);
  dialogs->answer_open(std::vector<fs::path>{file});
  // With replaceExisting false this command applies nothing; it answers with a preview token like
  // team_config_preview.
  const auto imported =
      command("team_config_import", {{"local", local_arg}, {"replaceExisting", false}, {"allowTeamChange", false}});
  ASSERT_TRUE(imported.ok) << imported.value;
  EXPECT_TRUE(imported.value.contains("token"));

  dialogs->answer_open(std::vector<fs::path>{file});
  const auto previewed = command("team_config_preview", {{"local", local_arg}});
  ASSERT_TRUE(previewed.ok) << previewed.value;
  const auto confirmed = command("team_config_confirm", {{"token", previewed.value["token"]},
                                                         {"local", local_arg},
                                                         {"selected", Json::array()},
                                                         {"allowTeamChange", false}});
  ASSERT_TRUE(confirmed.ok) << confirmed.value;
  // Nothing was selected, so the conflict on s1 keeps its local value and counts as kept.
  EXPECT_EQ(confirmed.value["kept"], 1);

  const auto waiting = command("team_config_pending");
  ASSERT_TRUE(waiting.ok) << waiting.value;
  EXPECT_EQ(waiting.value, confirmed.value["preferences"]);
  dialogs->answer_open(std::vector<fs::path>{file});
  EXPECT_EQ(command("team_config_preview", {{"local", local_arg}}).value, "上次配置尚未应用完成，请先刷新后重试");

  EXPECT_TRUE(command("team_config_acknowledge").ok);
  EXPECT_EQ(command("team_config_pending").value, nullptr);
  // Acknowledging with nothing pending succeeds, so a caller may repeat it.
  EXPECT_TRUE(command("team_config_acknowledge").ok);

  // Damaged text is reported when read, yet acknowledging still removes it; otherwise a broken
  // record would block every later import.
  run("INSERT INTO team_settings(key,value) VALUES('pending_preferences','{not json')");
  EXPECT_EQ(command("team_config_pending").value, "待应用配置损坏");
  EXPECT_TRUE(command("team_config_acknowledge").ok);
  EXPECT_EQ(command("team_config_pending").value, nullptr);
}

}  // namespace
}  // namespace parcelory::team_config
