/*
 * Exercises merge_config, which compares a package with the local preferences and the team
 * database. Without a baseline it is a dry run that answers with the list of changes and a
 * baseline; with that baseline it applies the package, provided the local state still matches. New
 * entries are added, equal ones left alone, and conflicts take the package's value only if their
 * key is selected. Applying also stores the merged preferences as pending, which blocks any
 * further merge, so tests that merge again first delete that row or acknowledge it.
 */
#include "team/config_merge.h"

#include "team/config_fixtures.h"
#include "team/config_package.h"
#include "team/team_database.h"

#include <gtest/gtest.h>

#include <functional>

namespace parcelory::team_config {
namespace {

using json::Json;
using namespace fixtures;

// Answer to an applying merge whose baseline no longer matches the local state.
constexpr const char* kChanged = "预览后本机配置已变化，未写入任何配置。请重新选择文件查看最新差异";

class ConfigMergeTest : public testing::TeamDatabaseTest {
 protected:
  // These rows match package_json in all that the merge compares, so a test sees just the
  // differences it makes itself. The timestamps differ on purpose: the price carries 9 here and 3
  // in the package, yet counts as the same.
  void SetUp() override {
    TeamDatabaseTest::SetUp();
    run("INSERT INTO team_settings(key,value) VALUES('team',?1)",
        R"({"teamId":"t1","teamName":"团队","operators":[{"operatorId":"o1","operatorName":"王五","employeeNo":"E1"}]})");
    run("INSERT INTO warehouse_skus(id,sku_code,product_short_name,spec_name,stock_quantity,created_at_ms,"
        "updated_at_ms) VALUES('sku-1','A01','苹果','5斤',7,1,2)");
    run("INSERT INTO warehouse_sender_prices(sender_id,sku_id,agent_price_cents,updated_at_ms) "
        "VALUES('s1','sku-1',1200,9)");
  }

  // The baseline decides the mode: nullopt is a dry run, a value applies the package. An empty
  // object also counts as a value, which some tests use to reach the checks that come before the
  // baseline is compared.
  Json merge(const Json& package, const std::vector<std::string>& selection = {},
             std::optional<Json> baseline = std::nullopt, bool consent = true, const Json& local = local_json()) {
    return merge_config(app::team_workstation(*app), json::decode<Preferences>(local), json::decode<Config>(package),
                        selection, baseline, consent);
  }

  // The dry run's baseline, then the applying merge with it.
  Json apply(const Json& package, const std::vector<std::string>& selection = {}, bool consent = true,
             const Json& local = local_json()) {
    // The dry run has consent and no selection, so a refusal caused by either one comes from the
    // applying merge.
    const auto preview = merge(package, {}, std::nullopt, true, local);
    return merge(package, selection, preview["baseline"], consent, local);
  }

  // Empty text means that the action raised no CommandError; other exceptions pass through and
  // fail the test.
  std::string failure(const std::function<void()>& action) {
    try {
      action();
      return "";
    } catch (const CommandError& e) {
      return e.what();
    }
  }

  // Every row of every table, as text.
  std::string dump() {
    // Tables are sorted by name and rows by their first column, so two dumps of the same data are
    // equal as text. Reading the table list from the schema includes tables that the merge is not
    // expected to touch.
    auto connection = db();
    std::vector<std::string> tables;
    SQLite::Statement names(connection, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
    while (names.executeStep()) tables.push_back(names.getColumn(0).getString());
    std::string out;
    for (const auto& table : tables) {
      SQLite::Statement rows(connection, "SELECT * FROM \"" + table + "\" ORDER BY 1");
      out += table + "\n";
      while (rows.executeStep()) {
        for (int i = 0; i < rows.getColumnCount(); ++i) out += rows.getColumn(i).getString() + "|";
        out += "\n";
      }
    }
    return out;
  }

  Json entry(const Json& review, const std::string& key) {
    for (const auto& change : review["changes"])
      if (change["key"] == key) return change;
    // Null stands for a key that is not in the list, so a test can also assert that an entry is
    // absent.
    return nullptr;
  }
};

TEST_F(ConfigMergeTest, DryRunChangesNothingAndCountsAsAnEmptySelection) {
  // Makes two additions, sku-2 and the customer s2 of the fixture, and two conflicts, the team
  // name and the name of s1. The other five of the nine entries are the same on both sides.
  auto package = package_json();
  package["skus"].push_back(sku_json("sku-2", "B02"));
  package["preferences"]["senders"][0]["name"] = "张三丰";
  package["team"]["teamName"] = "新团队";
  const auto before = dump();
  const auto preview = merge(package);
  EXPECT_EQ(dump(), before);
  EXPECT_FALSE(preview.contains("token"));
  EXPECT_EQ(preview["teamChanged"], false);
  EXPECT_EQ(preview["currentTeamName"], "团队");
  EXPECT_EQ(preview["incomingTeamName"], "新团队");
  std::vector<std::string> keys;
  for (const auto& change : preview["changes"]) keys.push_back(change["key"]);
  // Entries come in a fixed order: team name, operators, customers, SKUs, prices, rules, export
  // profile. The AI settings differ between the two sides but have no entry, because the local
  // ones are kept.
  EXPECT_EQ(keys, (std::vector<std::string>{"team-name", "operator:o1", "sender:s1", "sender:s2", "sku:sku-1",
                                            "sku:sku-2", "price:s1:sku-1", "rule:r1", "export-profile"}));
  const auto applied = merge(package, {}, preview["baseline"]);
  EXPECT_EQ(applied["added"], preview["added"]);
  EXPECT_EQ(applied["unchanged"], preview["unchanged"]);
  // With nothing selected, both conflicts of the preview turn into kept entries, while the two
  // additions are still written.
  EXPECT_EQ(applied["kept"], preview["conflicts"]);
  EXPECT_EQ(applied["updated"], 0);
  EXPECT_EQ(preview["added"], 2);
  EXPECT_EQ(preview["conflicts"], 2);
  EXPECT_EQ(scalar("SELECT count(*) FROM warehouse_skus"), "2");
  EXPECT_EQ(
      scalar("SELECT value FROM team_settings WHERE key='team'"),
      R"({"teamId":"t1","teamName":"团队","operators":[{"operatorId":"o1","operatorName":"王五","employeeNo":"E1"}]})");
}

TEST_F(ConfigMergeTest, RefusesWhilePreferencesArePending) {
  run("INSERT INTO team_settings(key,value) VALUES('pending_preferences','{}')");
  EXPECT_EQ(failure([&] { merge(package_json()); }), "上次配置尚未应用完成，请先刷新后重试");
  // The empty baseline could not match, so this message shows that the pending check comes before
  // the baseline comparison.
  EXPECT_EQ(failure([&] { merge(package_json(), {}, Json::object()); }), "上次配置尚未应用完成，请先刷新后重试");
  auto bad = local_json();
  bad["rules"][0]["groups"] = Json::array();
  // The pending row is still there, so a different outcome means that the local rule without
  // groups was turned down before the pending check.
  EXPECT_NE(failure([&] { merge(package_json(), {}, std::nullopt, true, bad); }),
            "上次配置尚未应用完成，请先刷新后重试");
}

TEST_F(ConfigMergeTest, AnotherTeamNeedsConsent) {
  auto package = package_json();
  package["team"] = {{"teamId", "t2"},
                     {"teamName", "别的团队"},
                     {"operators", {{{"operatorId", "o9"}, {"operatorName", "赵六"}, {"employeeNo", "E9"}}}}};
  const auto preview = merge(package);
  EXPECT_EQ(preview["teamChanged"], true);
  // The name belongs to the other team and comes along with it, so it is not offered as a separate
  // choice.
  EXPECT_TRUE(entry(preview, "team-name").is_null());
  EXPECT_EQ(failure([&] { merge(package, {}, preview["baseline"], false); }),
            "请明确确认加入文件中的团队，当前配置未改动");
  merge(package, {}, preview["baseline"], true);
  const auto team = Json::parse(scalar("SELECT value FROM team_settings WHERE key='team'"));
  EXPECT_EQ(team["teamId"], "t2");
  EXPECT_EQ(team["teamName"], "别的团队");
  // Joining replaces the team's id and name but keeps the local operators, with those of the
  // package after them.
  ASSERT_EQ(team["operators"].size(), 2u);
  EXPECT_EQ(team["operators"][0]["operatorId"], "o1");
  EXPECT_EQ(team["operators"][1]["operatorId"], "o9");
}

// A workstation whose identity was never read has no team record yet; its preview still binds
// the confirmation to the default team that it keeps.
TEST_F(ConfigMergeTest, ConfirmsAPreviewMadeBeforeTheTeamRecordExisted) {
  exec("DELETE FROM team_settings WHERE key='team'");
  const auto preview = merge(package_json());
  EXPECT_EQ(preview["teamChanged"], true);
  EXPECT_EQ(preview["currentTeamName"], "我的团队");
  // The row was deleted above, so what is read here was stored by the dry run. This is the one
  // case in these tests where a dry run writes, and the applying merge needs it to find the team
  // that its baseline describes.
  const auto kept = scalar("SELECT value FROM team_settings WHERE key='team'");
  EXPECT_EQ(Json::parse(kept)["teamName"], "我的团队");
  EXPECT_EQ(failure([&] { merge(package_json(), {}, preview["baseline"]); }), "");
  EXPECT_EQ(Json::parse(scalar("SELECT value FROM team_settings WHERE key='team'"))["teamId"], "t1");
}

TEST_F(ConfigMergeTest, TeamNameChangesOnlyWhenSelected) {
  auto package = package_json();
  package["team"]["teamName"] = "新团队";
  EXPECT_EQ(entry(merge(package), "team-name")["kind"], "conflict");
  apply(package);
  EXPECT_EQ(Json::parse(scalar("SELECT value FROM team_settings WHERE key='team'"))["teamName"], "团队");
  // Clears the pending preferences of the first merge, which would otherwise make the second one
  // fail.
  exec("DELETE FROM team_settings WHERE key='pending_preferences'");
  apply(package, {"team-name"});
  EXPECT_EQ(Json::parse(scalar("SELECT value FROM team_settings WHERE key='team'"))["teamName"], "新团队");
}

TEST_F(ConfigMergeTest, RefusesPackagesThatCannotMerge) {
  using Change = std::function<void(Json&)>;
  // Each change breaks one rule of an otherwise valid package. Messages are compared in full, so a
  // package refused by an earlier or later check than intended is noticed.
  struct Case {
    const char* name;
    Change change;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"employee number of another operator", [](Json& p) { p["team"]["operators"][0]["operatorId"] = "o2"; },
       "员工号 E1 对应不同员工身份，不能仅凭姓名或员工号合并。请先核对两台电脑的员工配置；本次未写入配置。"},
      {"customer number equal after trim and case",
       [](Json& p) { p["preferences"]["senders"][1]["customerCode"] = " c1 "; },
       "团队配置存在不同客户使用同一编号，请先调整编号再导入；没有合并客户或写入数据"},
      {"duplicate SKU code in the package", [](Json& p) { p["skus"].push_back(sku_json("sku-2", " a01")); },
       "配置包 SKU 编码或 ID 重复"},
      {"duplicate SKU id in the package", [](Json& p) { p["skus"].push_back(sku_json("sku-1", "B02")); },
       "配置包 SKU 编码或 ID 重复"},
      {"id and code of two local SKUs", [](Json& p) { p["skus"][0]["skuCode"] = "B02"; },
       "SKU ID 与编码分别指向不同货品，未导入任何配置"},
      {"price of a customer not in the package", [](Json& p) { p["prices"][0]["senderId"] = "s9"; },
       "客户专属价格引用了缺失客户"},
      {"price of an SKU not in the package", [](Json& p) { p["prices"][0]["skuId"] = "sku-9"; },
       "客户专属价格引用了缺失 SKU"},
      {"duplicate price pair", [](Json& p) { p["prices"].push_back(p["prices"][0]); },
       "客户专属价格关系重复，未导入任何配置"},
      {"price above the limit", [](Json& p) { p["prices"][0]["agentPriceCents"] = 1'000'000'001; }, "客户价格无效"},
      {"negative price", [](Json& p) { p["prices"][0]["agentPriceCents"] = -1; }, "客户价格无效"},
      {"rule of an SKU not in the package", [](Json& p) { p["preferences"]["rules"][0]["skuId"] = "sku-9"; },
       "匹配规则引用了缺失 SKU"},
  };
  // Gives the code B02 a local owner. A package SKU with the id sku-1 and the code B02 then points
  // to sku-1 by id and to sku-2 by code, which the merge refuses to settle by itself.
  run("INSERT INTO warehouse_skus(id,sku_code,product_short_name,spec_name,stock_quantity,created_at_ms,"
      "updated_at_ms) VALUES('sku-2','B02','梨','1斤',3,1,2)");
  const auto before = dump();
  for (const auto& c : cases) {
    auto package = package_json();
    c.change(package);
    EXPECT_EQ(failure([&] { merge(package); }), c.message) << c.name;
    EXPECT_EQ(dump(), before) << c.name;
  }
  // The package ends up with sku-1/A01, sku-2/X and sku-3/b02. Ids and codes are all distinct, so
  // the duplicate check passes, but sku-2 finds the local sku-2 by id and sku-3 finds the same row
  // by code, since b02 equals B02 apart from case.
  auto two_to_one = package_json();
  two_to_one["skus"].push_back(sku_json("sku-new", "B02"));
  two_to_one["skus"][1]["id"] = "sku-2";
  two_to_one["skus"][1]["skuCode"] = "X";
  two_to_one["skus"].push_back(sku_json("sku-3", "b02"));
  EXPECT_EQ(failure([&] { merge(two_to_one); }), "文件中多个货品指向同一本机 SKU，请先核对编码，当前配置未改动");
  // Both ends of the allowed range, 0 and 1,000,000,000, are accepted; the cases above sit one
  // step outside each.
  for (const std::int64_t cents : {0LL, 1'000'000'000LL}) {
    auto package = package_json();
    package["prices"][0]["agentPriceCents"] = cents;
    EXPECT_EQ(failure([&] { merge(package); }), "") << cents;
  }
}

TEST_F(ConfigMergeTest, ResolvesAnSkuByCodeAndUpdatesItUnderItsOwnId) {
  // The package knows the local sku-1 under another id, and its price and rule refer to that id.
  // Only the code links the two, and it is compared without regard to case: a01 finds A01.
  auto package = package_json();
  package["skus"][0] = sku_json("sku-theirs", " a01 ", 10);
  package["skus"][0]["skuCode"] = "a01";
  package["prices"][0]["skuId"] = "sku-theirs";
  package["preferences"]["rules"][0]["skuId"] = "sku-theirs";
  const auto preview = merge(package);
  EXPECT_EQ(entry(preview, "sku:sku-theirs")["kind"], "conflict");
  // Price and rule are compared after the package's SKU id has been translated to sku-1, so both
  // are the same. The keys still carry the package's id, and a selection has to use it.
  EXPECT_EQ(entry(preview, "price:s1:sku-theirs")["kind"], "same");
  EXPECT_EQ(entry(preview, "rule:r1")["kind"], "same");
  merge(package, {"sku:sku-theirs"}, preview["baseline"]);
  EXPECT_EQ(scalar("SELECT count(*) FROM warehouse_skus"), "1");
  // Code and stock come from the package, while the row keeps its own id and its creation time 1.
  EXPECT_EQ(scalar("SELECT sku_code||'/'||stock_quantity||'/'||created_at_ms FROM warehouse_skus WHERE id='sku-1'"),
            "a01/10/1");
  // The stock goes from 7 to 10, and that change leaves one movement under the local id.
  EXPECT_EQ(scalar("SELECT count(*) FROM warehouse_stock_movements WHERE sku_id='sku-1' AND reason='manual_edit'"),
            "1");
}

TEST_F(ConfigMergeTest, VersionOneKeepsLocalStockAndStartsNewSkusAtZero) {
  auto package = package_json();
  package["formatVersion"] = 1;
  package["skus"][0]["stockQuantity"] = 99;
  package["skus"].push_back(sku_json("sku-2", "B02", 50));
  const auto preview = merge(package);
  EXPECT_EQ(entry(preview, "sku:sku-1")["kind"], "same");
  merge(package, {}, preview["baseline"]);
  EXPECT_EQ(scalar("SELECT stock_quantity FROM warehouse_skus WHERE id='sku-1'"), "7");
  EXPECT_EQ(scalar("SELECT stock_quantity FROM warehouse_skus WHERE id='sku-2'"), "0");
}

TEST_F(ConfigMergeTest, PricesCompareTheAmountOnly) {
  auto package = package_json();
  package["prices"][0]["updatedAtMs"] = 77;
  EXPECT_EQ(entry(merge(package), "price:s1:sku-1")["kind"], "same");
  apply(package);
  // An equal amount writes nothing, so the row keeps its time 9 although the package says 77.
  // Further down, the selected amount 1500 takes the package's time along.
  EXPECT_EQ(scalar("SELECT updated_at_ms FROM warehouse_sender_prices"), "9");
  exec("DELETE FROM team_settings WHERE key='pending_preferences'");
  package["prices"][0]["agentPriceCents"] = 1500;
  apply(package, {"price:s1:sku-1"});
  EXPECT_EQ(scalar("SELECT agent_price_cents||'/'||updated_at_ms FROM warehouse_sender_prices"), "1500/77");
}

TEST_F(ConfigMergeTest, MatchesRulesBySkuAndGroupsAndKeepsTheLocalId) {
  auto package = package_json();
  package["preferences"]["rules"][0] = rule_json("r-theirs", "sku-1", "新名字");
  const auto preview = merge(package);
  const auto rule = entry(preview, "rule:r-theirs");
  EXPECT_EQ(rule["kind"], "conflict");
  EXPECT_EQ(rule["label"], "匹配规则：新名字");
  const auto applied = merge(package, {"rule:r-theirs"}, preview["baseline"]);
  ASSERT_EQ(applied["preferences"]["rules"].size(), 1u);
  // Selecting the entry replaces the content but not the local id, so the list still holds one
  // rule.
  EXPECT_EQ(applied["preferences"]["rules"][0]["id"], "r1");
  EXPECT_EQ(applied["preferences"]["rules"][0]["name"], "新名字");
}

TEST_F(ConfigMergeTest, StoresMergedPreferencesWithTheLocalFreeValues) {
  auto package = package_json();
  package["preferences"]["senders"][0]["name"] = "张三丰";
  package["preferences"]["exportProfile"] = profile_json("新模板");
  const auto applied = apply(package, {"sender:s1"});
  const auto& preferences = applied["preferences"];
  EXPECT_EQ(preferences["aiSettings"], Json({{"model", "local"}}));
  ASSERT_EQ(preferences["senders"].size(), 2u);
  EXPECT_EQ(preferences["senders"][0]["name"], "张三丰");
  EXPECT_EQ(preferences["exportProfile"]["templateName"], "标准快递");
  EXPECT_EQ(applied["updated"], 1);
  EXPECT_EQ(applied["kept"], 1);
  EXPECT_EQ(Json::parse(scalar("SELECT value FROM team_settings WHERE key='pending_preferences'")), preferences);
  EXPECT_EQ(pending(app->database()), std::optional<Json>(preferences));
  acknowledge(app->database());
  EXPECT_EQ(pending(app->database()), std::nullopt);
}

TEST_F(ConfigMergeTest, ApplyingRefusesAChangedBaselineOrSelection) {
  // Gives s1 a conflict; s2 is new in the package as it stands. The last two cases select keys
  // that are not conflicts, one of an addition and one that does not exist.
  auto package = package_json();
  package["preferences"]["senders"][0]["name"] = "张三丰";
  struct Case {
    const char* name;
    // Runs between the dry run and the applying merge, as if the workstation changed while the
    // preview was open.
    std::function<void()> change;
    std::vector<std::string> selection;
    Json local;
    std::string message;
  };
  auto other_local = local_json();
  other_local["exportProfile"] = profile_json("改过");
  const std::vector<Case> cases = {
      {"local SKU changed", [&] { exec("UPDATE warehouse_skus SET spec_name='6斤'"); }, {}, local_json(), kChanged},
      {"price changed",
       [&] { exec("UPDATE warehouse_sender_prices SET agent_price_cents=1"); },
       {},
       local_json(),
       kChanged},
      {"operator selected",
       [&] { run("INSERT INTO team_settings(key,value) VALUES(?1,'o1')", std::string("operator:") + kDevice); },
       {},
       local_json(),
       kChanged},
      {"local preferences changed", [] {}, {}, other_local, kChanged},
      {"new entry selected", [] {}, {"sender:s2"}, local_json(), "所选配置项已变化，请重新预览"},
      {"unknown key selected", [] {}, {"sender:zz"}, local_json(), "所选配置项已变化，请重新预览"},
  };
  for (const auto& c : cases) {
    const auto preview = merge(package);
    c.change();
    // Taken after the change, so the comparison covers just what the refused merge did.
    const auto before = dump();
    EXPECT_EQ(failure([&] { merge(package, c.selection, preview["baseline"], true, c.local); }), c.message) << c.name;
    EXPECT_EQ(dump(), before) << c.name;
    // Puts back what a case may have changed, so that the next dry run starts from the same state.
    exec("UPDATE warehouse_skus SET spec_name='5斤'");
    exec("UPDATE warehouse_sender_prices SET agent_price_cents=1200");
    exec("DELETE FROM team_settings WHERE key LIKE 'operator:%'");
  }
  exec("UPDATE warehouse_sender_prices SET updated_at_ms=12345");
  const auto preview = merge(package);
  // A new SKU timestamp after the preview does not make the baseline stale; the changes refused
  // above altered values, not times.
  exec("UPDATE warehouse_skus SET updated_at_ms=555");
  EXPECT_EQ(failure([&] { merge(package, {}, preview["baseline"]); }), "");
}

// Each side stays within its limit on its own; only the merged list can pass it.
TEST_F(ConfigMergeTest, RefusesMergedListsBeyondTheirLimits) {
  // For customers, the local list has 1 + 5000 entries and the package 2 + 4998. s1 is shared, so
  // the merged list has 1 + 1 + 5000 + 4998 = 10,000, and one more is refused. For rules, the
  // shared r1 gives 1 + 50 + 49 = 100, again with one more refused.
  struct Case {
    const char* name;
    const char* list;
    std::size_t local_extra;
    std::size_t package_extra;
    bool refused;
  };
  // Merged: the shared s1 and the package's s2 beside the extras; the shared r1 beside the extras.
  const std::vector<Case> cases = {
      {"customers at the limit", "senders", 5000, 4998, false},
      {"customers one beyond", "senders", 5000, 4999, true},
      {"rules at the limit", "rules", 50, 49, false},
      {"rules one beyond", "rules", 50, 50, true},
  };
  // The side letter keeps ids and customer codes of the two lists apart. Rules also need their own
  // groups, because rules with equal SKU and groups would be matched as one and the count would
  // fall short.
  const auto extra = [](const std::string& list, const std::string& side, std::size_t i) {
    const auto n = side + std::to_string(i);
    if (list == "senders") return sender_json("s-" + n, "C-" + n);
    auto rule = rule_json("r-" + n, "sku-1");
    rule["groups"] = Json::array({"词" + n});
    return rule;
  };
  const auto before = dump();
  for (const auto& c : cases) {
    auto local = local_json();
    auto package = package_json();
    for (std::size_t i = 0; i < c.local_extra; ++i) local[c.list].push_back(extra(c.list, "l", i));
    for (std::size_t i = 0; i < c.package_extra; ++i) package["preferences"][c.list].push_back(extra(c.list, "p", i));
    const auto dry = failure([&] { merge(package, {}, std::nullopt, true, local); });
    // The empty baseline matches nothing, so where the list is too long, the limit message shows
    // that the size is checked before the baseline.
    const auto applying = failure([&] { merge(package, {}, Json::object(), true, local); });
    if (c.refused) {
      EXPECT_EQ(dry, "配置数量或名称超出限制") << c.name;
      EXPECT_EQ(applying, "配置数量或名称超出限制") << c.name;
    } else {
      EXPECT_EQ(dry, "") << c.name;
      EXPECT_EQ(failure([&] { apply(package, {}, true, local); }), "") << c.name;
      const auto merged = Json::parse(scalar("SELECT value FROM team_settings WHERE key='pending_preferences'"));
      EXPECT_EQ(merged[c.list].size(), c.list == std::string("senders") ? 10'000u : 100u) << c.name;
      exec("DELETE FROM team_settings WHERE key='pending_preferences'");
    }
    // Holds for accepted cases as well: merged customers and rules live only in the pending row,
    // and deleting it restores the earlier content.
    EXPECT_EQ(dump(), before) << c.name;
  }
}

// Trimming covers the ideographic space U+3000 and the no-break space U+00A0, and lower-casing
// goes beyond ASCII, as Ç shows. Full-width letters become lower case but stay full-width, so they
// do not equal their ASCII forms. A number made of blanks gives an empty key.
TEST(CustomerNumberKey, TrimsAndLowerCases) {
  EXPECT_EQ(customer_number_key("\u3000AbÇ\u00a0"), "abç");
  EXPECT_EQ(customer_number_key("ＡＢ"), "ａｂ");
  EXPECT_EQ(customer_number_key("  "), "");
}

}  // namespace
}  // namespace parcelory::team_config
