/*
 * Runs the configuration export at two levels against a seeded team database: the preparing step,
 * which turns preferences plus stored SKUs and prices into package text, and the
 * team_config_export command, which also asks for a path and writes the file. The fixture fills
 * the database before each test, and the tests mainly vary the preferences they pass in. Several
 * of them feed the result back through decode, so that export and reading are held against each
 * other.
 */
#include "team/config_export.h"
#include "team/config_package.h"

#include "team/team_database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace parcelory::team_config {
namespace {

namespace fs = std::filesystem;
using json::Json;

// The result has no aiSettings member, so a test that needs one adds it afterwards.
Json preferences_json(Json senders, Json rules = Json::array()) {
  return {{"senders", std::move(senders)},
          {"rules", std::move(rules)},
          {"exportProfile", {{"presetId", "standard"}, {"templateName", "标准快递"}, {"fields", Json::array()}}}};
}

Json sender(const std::string& id) {
  return {{"id", id},
          {"customerAlias", "甲"},
          {"name", "张三"},
          {"phone", "138"},
          {"province", "浙江省"},
          {"city", "杭州市"},
          {"district", "西湖区"},
          {"township", "街道"},
          {"detailAddress", "1号"},
          {"address", "浙江省杭州市西湖区街道1号"},
          {"enabled", true},
          {"createdAt", 1},
          {"updatedAt", 2}};
}

// Binary mode keeps line endings as stored, which the exact comparison with the golden text needs.
// A path that cannot be opened gives an empty string, not an exception.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ConfigExportTest : public testing::TeamCommandTest {
 protected:
  // Built from dir, which belongs to the base class and so exists before this member; the
  // directory itself is created in SetUp.
  fs::path out = dir.path() / "out";

  ConfigExportTest() : TeamCommandTest(1'700'000'000'000) {}

  void SetUp() override {
    TeamCommandTest::SetUp();
    set_team("t1");
    fs::create_directory(out);
    run("INSERT INTO warehouse_skus(id,sku_code,product_short_name,spec_name,stock_quantity,created_at_ms,"
        "updated_at_ms) VALUES('sku-1','A01','苹果','5斤',7,1,2)");
    // Two customers have a price for the same SKU, but the tests that look at prices list at most
    // s1. The s9 row thus shows whether prices of unlisted customers stay out.
    run("INSERT INTO warehouse_sender_prices(sender_id,sku_id,agent_price_cents,updated_at_ms) VALUES"
        "('s1','sku-1',1200,3),('s9','sku-1',900,4)");
  }

  PreparedConfig prepare(const Json& preferences) {
    return prepare_config_export(app->database(), clock, ids, json::decode<Preferences>(preferences));
  }

  // Empty text means the export was accepted. Only CommandError is caught, so any other exception
  // still fails the test.
  std::string failure_of(const Json& preferences) {
    try {
      prepare(preferences);
      return "";
    } catch (const CommandError& e) {
      return e.what();
    }
  }

  testing::Answer command(Json args) {
    return testing::call(*handler, "team_config_export", std::move(args)).reply->wait();
  }
};

TEST_F(ConfigExportTest, WritesTheGoldenPackage) {
  Json preferences = preferences_json(
      {sender("s1")},
      {{{"id", "r1"}, {"name", "苹果"}, {"skuId", "sku-1"}, {"enabled", true}, {"groups", {"苹果，红富士"}}}});
  // apiKey and token stand at the top level beside an ordinary member, and key sits one level
  // down, so the golden text fixes how each of them is exported.
  preferences["aiSettings"] = {
      {"apiKey", "sk-secret"}, {"token", "t"}, {"model", "deepseek"}, {"nested", {{"key", 1}}}};
  const auto prepared = prepare(preferences);
  const std::string golden = read_file(fs::path(PARCELORY_TESTS_DIR) / "fixtures" / "team_config_golden.velto-config");
  // A missing fixture reads as empty text; stopping here keeps that case apart from a real
  // difference in the package.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(prepared.text, golden);
  const Config read = decode(golden);
  EXPECT_EQ(read.preferences, prepared.config.preferences);
  EXPECT_EQ(read.skus, prepared.config.skus);
  EXPECT_EQ(read.prices, prepared.config.prices);
  EXPECT_EQ(suggested_config_file_name(prepared), "团队配置-00000000-0000-4000-8000-000000000001.velto-config");
}

TEST_F(ConfigExportTest, StripsOnlyTheSecretMembersAtTheTopOfTheAiSettings) {
  Json preferences = preferences_json(Json::array());
  const auto absent = prepare(preferences);
  EXPECT_EQ(value(absent.config.preferences)["aiSettings"], nullptr);
  EXPECT_TRUE(absent.config.prices.empty());  // no customers: no prices
  // A plain string has no members to strip, so even the text apiKey has to pass through unchanged.
  preferences["aiSettings"] = "apiKey";
  EXPECT_EQ(prepare(preferences).config.preferences.ai_settings, "apiKey");
}

TEST_F(ConfigExportTest, AppliesItsOwnNarrowerChecks) {
  Json many = Json::array();
  // The bound is inclusive: i runs from 0 to 10000, which makes 10,001 customers. Their ids
  // differ, so the count is what gets refused, not a duplicate.
  for (int i = 0; i <= 10000; ++i) many.push_back(sender("s" + std::to_string(i)));
  Json long_address = sender("s1");
  long_address["address"] = std::string(4001, 'a');
  const Json rule = {{"id", "r1"}, {"name", "n"}, {"skuId", "x"}, {"enabled", true}, {"groups", Json::array()}};
  Json unnamed_rule = rule;
  unnamed_rule["id"] = "";
  const struct {
    const char* label;
    Json preferences;
    std::string want;
  } cases[] = {
      {"10,001 customers", preferences_json(many), "配置数量或名称超出限制"},
      {"two customers with one id", preferences_json({sender("s1"), sender("s1")}), "客户 ID 重复、为空或字段过长"},
      {"an address of 4,001 bytes", preferences_json({long_address}), "客户 ID 重复、为空或字段过长"},
      {"a rule without id", preferences_json(Json::array(), {unnamed_rule}), "匹配规则 ID 重复或为空"},
      {"two rules with one id", preferences_json(Json::array(), {rule, rule}), "匹配规则 ID 重复或为空"},
      {"a rule without groups is exported", preferences_json(Json::array(), {rule}), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(failure_of(c.preferences), c.want);
  }
  // What export lets through, reading refuses.
  EXPECT_THROW(decode(prepare(preferences_json(Json::array(), {rule})).text), CommandError);
}

TEST_F(ConfigExportTest, RefusesAPackageOver32MiBBeforeAnyDialog) {
  // 33,554,432 is 32 × 1024 × 1024, so the letters alone fill the limit and the 22 characters of
  // the data URL prefix push the image past it.
  run("UPDATE warehouse_skus SET image_data=?1", "data:image/png;base64," + std::string(33'554'432, 'A'));
  const auto answer = command({{"preferences", preferences_json(Json::array())}});
  EXPECT_EQ(answer.value, "配置包超过 32MB，请减少商品图片");
  EXPECT_TRUE(dialogs->asked_file_dialogs().empty());
}

TEST_F(ConfigExportTest, CommandAsksWhereAndWritesAFileThatDecodes) {
  const Json args = {{"preferences", preferences_json({sender("s1")})}};
  // No answer has been set for the save dialog, which then counts as cancelled: the command
  // succeeds with null and writes nothing.
  const auto cancelled = command(args);
  ASSERT_TRUE(cancelled.ok) << cancelled.value;
  EXPECT_EQ(cancelled.value, nullptr);
  EXPECT_TRUE(fs::is_empty(out));
  const auto asked = dialogs->asked_file_dialogs();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].filters[0].name, "砚舟团队配置");
  EXPECT_EQ(asked[0].filters[0].extensions, std::vector<std::string>{"velto-config"});

  const fs::path target = out / "配置.velto-config";
  // The stream is a temporary that closes at the end of the statement, so the old content is on
  // disk before the command replaces it.
  std::ofstream(target) << "old";
  dialogs->answer_save(target);
  const auto saved = command(args);
  ASSERT_TRUE(saved.ok) << saved.value;
  EXPECT_EQ(saved.value, target.string());
  const Config written = decode(read_file(target));
  EXPECT_EQ(written.team.team_id, "t1");
  EXPECT_EQ(written.skus.at(0).stock_quantity, 7);
  EXPECT_EQ(written.prices.size(), 1u);  // only the listed customer's price
  // One entry means that the target was replaced and no helper file was left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);

  // The save answer given above still applies, so the same target is written again, this time
  // under a new package id.
  const auto again = command(args);
  EXPECT_NE(decode(read_file(target)).package_id, written.package_id);
  const auto bad = command({{"preferences", {{"senders", Json::array()}}}});
  EXPECT_EQ(bad.value, "invalid args `preferences` for command `team_config_export`: missing field `rules`");
}

}  // namespace
}  // namespace parcelory::team_config
