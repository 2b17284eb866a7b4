/*
 * Checks text folding, keyword splitting and spec matching against a JSON table of expected
 * answers, then pins single cases by hand. golden() supplies the rows, want_text picks the
 * expected text, and enabled_skus and rules_of turn a match row into the arguments of
 * match_warehouse_spec. The parsed table is the only state the tests share, and they only read it.
 * The last two tests leave the table: one decodes rules from JSON, the other reads SKUs from a
 * database.
 */
#include "warehouse/matching.h"

#include "common/command_error.h"
#include "warehouse/sku_store.h"
#include "warehouse_database.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace parcelory::matching {
namespace {

using Json = nlohmann::json;

// The table both matchers answer; a row may hold what the back end answers apart from the
// interface under "backend".
const Json& golden() {
  // Parsed on the first call and kept, so the references that callers hold into it stay valid. A
  // missing or malformed file makes the parse throw, which fails the calling test.
  static const Json table = [] {
    std::ifstream in(std::filesystem::path(PARCELORY_TESTS_DIR) / "fixtures" / "matching_golden.json");
    return Json::parse(in);
  }();
  return table;
}

std::string want_text(const Json& row) {
  return row.contains("backend") ? row.at("backend").get<std::string>() : row.at("want").get<std::string>();
}

TEST(Matching, FoldsNormalisesSplitsAndHitsAsTheGoldenTableSays) {
  for (const auto& row : golden().at("fold")) {
    SCOPED_TRACE(row.at("text").get<std::string>());
    EXPECT_EQ(fold(row.at("text").get<std::string>()), want_text(row));
  }
  for (const auto& row : golden().at("normalize")) {
    SCOPED_TRACE(row.at("text").get<std::string>());
    EXPECT_EQ(normalize_spec(row.at("text").get<std::string>()), want_text(row));
  }
  for (const auto& row : golden().at("split_keywords")) {
    SCOPED_TRACE(row.at("group").get<std::string>());
    // The answer is a list here, so want_text, which reads a single string, cannot serve.
    const auto& want = row.contains("backend") ? row.at("backend") : row.at("want");
    EXPECT_EQ(split_keywords(row.at("group").get<std::string>()), want.get<std::vector<std::string>>());
  }
  for (const auto& row : golden().at("keyword_hits")) {
    SCOPED_TRACE(row.at("spec").get<std::string>() + " / " + row.at("keyword").get<std::string>());
    EXPECT_EQ(keyword_hits(row.at("spec").get<std::string>(), row.at("keyword").get<std::string>()),
              row.at("want").get<bool>());
  }
}

// The back end sees only enabled SKUs, as load_enabled_skus gives them.
std::vector<SkuSummary> enabled_skus(const Json& row) {
  std::vector<SkuSummary> skus;
  for (const auto& sku : row.at("skus"))
    if (sku.at("enabled").get<bool>()) skus.push_back({sku.at("id"), sku.at("specName")});
  return skus;
}

std::vector<MatchRule> rules_of(const Json& row) {
  std::vector<MatchRule> rules;
  // Disabled rules go in with their flag, unlike disabled SKUs, so the matcher itself has to deal
  // with them.
  for (const auto& rule : row.at("rules"))
    rules.push_back({rule.at("id"), rule.at("name"), rule.at("skuId"), rule.at("enabled").get<bool>(),
                     rule.at("groups").get<std::vector<std::string>>()});
  return rules;
}

TEST(Matching, MatchesEveryGoldenCaseInAnyOrderOfSkusAndRules) {
  for (const auto& row : golden().at("match")) {
    SCOPED_TRACE(row.at("name").get<std::string>());
    // In a match row "backend" is an object with its own "want", so the row can stand in for it.
    // Spec, SKUs and rules still come from the row.
    const Json& want_row = row.contains("backend") ? row.at("backend") : row;
    // A null "want" means that no SKU may be found.
    const auto want = want_row.at("want").is_null()
                          ? std::nullopt
                          : std::optional<std::string>(want_row.at("want").get<std::string>());
    auto skus = enabled_skus(row);
    auto rules = rules_of(row);
    const auto spec = row.at("spec").get<std::string>();
    // The 1 gives a case without SKUs and rules its one turn. Each turn checks the lists as they
    // stand and reversed, then moves the first element to the end: 1 2 3 is tried as 123, 321, 213
    // and 312.
    for (std::size_t turn = 0; turn < std::max<std::size_t>({skus.size(), rules.size(), 1}); ++turn) {
      EXPECT_EQ(match_warehouse_spec(spec, skus, rules), want) << "turn " << turn;
      std::reverse(skus.begin(), skus.end());
      std::reverse(rules.begin(), rules.end());
      EXPECT_EQ(match_warehouse_spec(spec, skus, rules), want) << "reversed, turn " << turn;
      // begin() + 1 is undefined on an empty vector, hence the two guards.
      if (!skus.empty()) std::rotate(skus.begin(), skus.begin() + 1, skus.end());
      if (!rules.empty()) std::rotate(rules.begin(), rules.begin() + 1, rules.end());
    }
  }
}

TEST(Matching, OnePreparedMatcherAnswersManySpecsLikeSingleCalls) {
  const std::vector<SkuSummary> skus{{"A", "5斤大果"}, {"B", "5斤小果"}, {"C", "10斤"}};
  const std::vector<MatchRule> rules{{"r1", "大果", "A", true, {"5斤,五斤", "大果"}},
                                     {"r2", "小果", "B", true, {"5斤,五斤", "小果,小"}}};
  const SpecMatcher matcher(skus, rules);
  for (const std::string spec : {"5斤大果", "五斤小", "5000克", "十斤", "5斤", "", "五斤大果"}) {
    SCOPED_TRACE(spec);
    EXPECT_EQ(matcher.match(spec), match_warehouse_spec(spec, skus, rules));
  }
  // The loop shows only that both ways agree, so two answers are fixed here. 五斤小 holds a keyword
  // from each group of r2 (五斤 and 小) but no 大果 for r1; 5000克 equals 10斤 at 500 grams each.
  EXPECT_EQ(matcher.match("五斤小"), "B");
  EXPECT_EQ(matcher.match("5000克"), "C");
}

TEST(MatchRuleJson, NeedsTheFiveMembersAndIgnoresOthers) {
  const auto rule = json::decode<MatchRule>(
      json::parse(R"({"id":"r1","name":"大果","skuId":"A","enabled":false,"groups":["5斤",""],"note":1})"));
  EXPECT_EQ(rule.id, "r1");
  EXPECT_EQ(rule.sku_id, "A");
  EXPECT_FALSE(rule.enabled);
  EXPECT_EQ(rule.groups, (std::vector<std::string>{"5斤", ""}));

  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // Nothing is converted: 1 does not pass for true, nor 5 for a string. A list is refused for
  // being a list, whatever it holds.
  const Case cases[] = {
      {R"({"id":"r1","name":"n","skuId":"A","enabled":true})", "missing field `groups`"},
      {R"({"id":"r1","name":"n","skuId":"A","enabled":1,"groups":[]})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"id":"r1","name":"n","skuId":"A","enabled":true,"groups":[5]})",
       "invalid type: integer `5`, expected a string"},
      {R"([1])", "invalid type: sequence, expected struct MatchRule"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      json::decode<MatchRule>(json::parse(c.text));
      // Without this a decode that succeeds would skip the catch block and the case would pass.
      ADD_FAILURE() << "decoded";
    } catch (const json::DecodeError& error) {
      // The string_view on the right makes this compare characters, not addresses.
      EXPECT_EQ(error.what(), c.error);
    }
  }
  EXPECT_THROW(json::parse(R"({"id":"a","id":"b"})", json::DuplicateKeys::Reject), json::DecodeError);
}

class LoadEnabledSkus : public testing::WarehouseDatabaseTest {};

TEST_F(LoadEnabledSkus, ReadsOnlyEnabledSkusAndFailsInItsOwnWords) {
  // The local variable hides the member function of the same name, so the call needs this->.
  auto db = this->db();
  auto a = sku("a", "A-1", 0, "5斤");
  auto b = sku("b", "B-1", 0, "10斤");
  b.enabled = false;
  warehouse::save_sku_connection(db, a);
  warehouse::save_sku_connection(db, b);
  const auto skus = load_enabled_skus(db);
  ASSERT_EQ(skus.size(), 1u);
  EXPECT_EQ(skus[0].id, "a");
  EXPECT_EQ(skus[0].spec_name, "5斤");

  // The query now fails inside SQLite, yet the caller must get the function's own sentence.
  db.exec("ALTER TABLE warehouse_skus RENAME TO warehouse_skus_gone");
  try {
    load_enabled_skus(db);
    FAIL() << "no error";
  } catch (const CommandError& error) {
    EXPECT_STREQ(error.what(), "无法读取仓库货品用于匹配");
  }
}

}  // namespace
}  // namespace parcelory::matching
