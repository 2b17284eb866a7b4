/*
 * Checks how an incoming configuration value is weighed against the local one. Review::choose
 * compares the two without their top-level ids and times, files the result as new, same or
 * conflict, and returns whether the incoming value is taken. Along the way it counts the outcome
 * and adds to entries, which is for display, and to baseline, which keeps both compared values.
 * The selected set has to be filled before choose is called, since it decides conflicts.
 */
#include "team/config_review.h"

#include <gtest/gtest.h>

#include <optional>

namespace parcelory::team_config {
namespace {

using json::Json;

// An empty current means that there is no local value, which makes the incoming one new.
struct ChooseCase {
  const char* name;
  std::optional<Json> current;
  Json incoming;
  bool selected;
  const char* kind;
  bool taken;
  Json fields;
};

TEST(ReviewChoose, DecidesAndCountsEachKind) {
  const Json sender = {{"id", "a"}, {"name", "张三"}, {"createdAt", 1}, {"updatedAtMs", 2}};
  const Json renamed = {{"id", "b"}, {"name", "李四"}, {"createdAt", 9}};
  // Selection matters for conflicts alone: a new value is taken even when not selected, and an
  // equal one isn't taken even when selected. In the last row 1 and 1.0 conflict although Json's
  // own == calls them equal, so choose has to compare more strictly than that.
  const std::vector<ChooseCase> cases = {
      {"no local value, not selected", std::nullopt, sender, false, "new", true, Json::array()},
      {"no local value, selected", std::nullopt, sender, true, "new", true, Json::array()},
      {"differs only in ids and times", Json{{"id", "x"}, {"name", "张三"}, {"createdAtMs", 5}, {"updatedAt", 7}},
       sender, true, "same", false, Json::array()},
      {"conflict selected", sender, renamed, true, "conflict", true,
       Json::array({{{"name", "name"}, {"current", "张三"}, {"incoming", "李四"}}})},
      {"conflict kept", sender, renamed, false, "conflict", false,
       Json::array({{{"name", "name"}, {"current", "张三"}, {"incoming", "李四"}}})},
      {"not objects", Json(3), Json("3"), false, "conflict", false,
       Json::array({{{"name", "value"}, {"current", 3}, {"incoming", "3"}}})},
      {"integer against float", Json{{"n", 1}}, Json{{"n", 1.0}}, false, "conflict", false,
       Json::array({{{"name", "n"}, {"current", 1}, {"incoming", 1.0}}})},
  };
  // A fresh Review per row lets the counters be checked as 0 or 1; one of the four goes up for
  // each outcome.
  for (const auto& c : cases) {
    Review review;
    if (c.selected) review.selected.insert("k");
    EXPECT_EQ(review.choose("k", "标签", c.current, c.incoming), c.taken) << c.name;
    ASSERT_EQ(review.entries.size(), 1u) << c.name;
    EXPECT_EQ(review.entries[0]["kind"], c.kind) << c.name;
    EXPECT_EQ(review.entries[0]["label"], "标签") << c.name;
    EXPECT_EQ(review.entries[0]["fields"], c.fields) << c.name;
    const std::string kind = c.kind;
    EXPECT_EQ(review.added, kind == "new" ? 1u : 0u) << c.name;
    EXPECT_EQ(review.unchanged, kind == "same" ? 1u : 0u) << c.name;
    EXPECT_EQ(review.updated, kind == "conflict" && c.taken ? 1u : 0u) << c.name;
    EXPECT_EQ(review.kept, kind == "conflict" && !c.taken ? 1u : 0u) << c.name;
  }
}

TEST(ReviewChoose, KeepsBothSemanticValuesInTheBaseline) {
  Review review;
  review.choose("sender:a", "客户：甲", Json{{"id", "a"}, {"name", "甲"}, {"updatedAt", 3}},
                Json{{"id", "a"}, {"name", "甲"}, {"createdAt", 1}});
  review.choose("sender:b", "客户：乙", std::nullopt, Json{{"id", "b"}, {"name", "乙"}});
  // The baseline records equal values as well, already stripped of ids and times, and null where
  // no local value exists.
  EXPECT_EQ(review.baseline, Json::parse(R"([
    {"key":"sender:a","current":{"name":"甲"},"incoming":{"name":"甲"}},
    {"key":"sender:b","current":null,"incoming":{"name":"乙"}}])"));
  EXPECT_EQ(review.entries[0].dump(), R"({"fields":[],"key":"sender:a","kind":"same","label":"客户：甲"})");
}

TEST(ReviewChoose, SortsFieldsAndShowsMissingMembersAsNull) {
  Review review;
  // The equal member b is left out of the list.
  review.choose("k", "l", Json{{"b", 1}, {"z", true}, {"a", "x"}}, Json{{"a", "y"}, {"c", 2}, {"b", 1}});
  EXPECT_EQ(review.entries[0]["fields"], Json::parse(R"([
    {"name":"a","current":"x","incoming":"y"},
    {"name":"c","current":null,"incoming":2},
    {"name":"z","current":true,"incoming":null}])"));
}

TEST(ReviewChoose, ComparesNestedMembersAndShowsThemWhole) {
  Review review;
  // The nested ids differ and nothing else does. Stripping stops at the top level, so this is a
  // conflict, and the arrays are shown with their ids.
  const Json mine = {{"fields", {{{"id", "1"}, {"k", "a"}}}}};
  const Json theirs = {{"fields", {{{"id", "2"}, {"k", "a"}}}}};
  review.choose("k", "l", mine, theirs);
  EXPECT_EQ(review.entries[0]["kind"], "conflict");
  EXPECT_EQ(review.entries[0]["fields"],
            Json::array({{{"name", "fields"}, {"current", mine["fields"]}, {"incoming", theirs["fields"]}}}));
}

TEST(ReviewChoose, NeverShowsImageData) {
  struct Case {
    Json current;
    Json incoming;
    Json shown_current;
    Json shown_incoming;
  };
  // Two different images still conflict, though both show the same text. Null alone means no
  // image; an empty string is shown as image content.
  const std::vector<Case> cases = {
      {"data:image/png;base64,AA", "data:image/png;base64,BB", "图片内容（不展开）", "图片内容（不展开）"},
      {nullptr, "", "无图片", "图片内容（不展开）"},
  };
  for (const auto& c : cases) {
    Review review;
    review.choose("sku:1", "商品", Json{{"imageData", c.current}}, Json{{"imageData", c.incoming}});
    EXPECT_EQ(review.entries[0]["fields"],
              Json::array({{{"name", "imageData"}, {"current", c.shown_current}, {"incoming", c.shown_incoming}}}));
  }
  // The replacement depends on the member's name, so null under another name stays null.
  EXPECT_EQ(display_value("name", nullptr), Json(nullptr));
}

TEST(Semantic, DropsOnlyTopLevelIdsAndTimes) {
  EXPECT_EQ(semantic(Json{{"id", 1},
                          {"createdAt", 1},
                          {"updatedAt", 1},
                          {"createdAtMs", 1},
                          {"updatedAtMs", 1},
                          {"inner", {{"id", 2}}}}),
            Json({{"inner", {{"id", 2}}}}));
  EXPECT_EQ(semantic(Json::array({{{"id", 1}}})), Json::array({{{"id", 1}}}));
}

}  // namespace
}  // namespace parcelory::team_config
