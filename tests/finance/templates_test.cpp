/*
 * Checks how built-in dashboard templates get into the database: filling an empty table, restoring
 * the ones whose names are missing, and resetting a single dashboard. Each test builds JSON
 * templates with payload(), passes them to the function under test along with the fixture's
 * repository and ids, then compares the returned JSON or the stored rows. Tests edit rows through
 * SQL between calls, so the order of steps within a test matters. Failures are provoked with a
 * repeated id, a missing dashboard or a trigger, and the tables are then read again to show that
 * nothing was half written.
 */
#include "finance/templates.h"

#include "common/ids.h"
#include "finance/dashboards.h"
#include "finance_database.h"
#include "support/errors.h"

#include <gtest/gtest.h>

namespace parcelory::finance {
namespace {

using json::Json;
using testing::error_of;
using testing::kNoError;

// A template payload as the interface sends it, with `widgets` widgets titled by their position.
Json payload(const std::string& id, const std::string& name, int widgets = 2) {
  // The sortOrder values run downwards (50, 49, 48 for three widgets), against the array order, so
  // a test can tell which of the two was stored.
  Json value = {{"name", name},
                {"globalFilters", {{"dateRange", "last30"}, {"customers", Json::array()}}},
                {"theme", {{"templateId", id}, {"templateVersion", 2}}},
                {"widgets", Json::array()}};
  // An empty id leaves the key out altogether, which gives the tests a template without an id;
  // theme.templateId is still present as an empty string.
  if (!id.empty()) value["id"] = id;
  for (int i = 0; i < widgets; ++i)
    value["widgets"].push_back({{"type", "stat"},
                                {"title", name + " #" + std::to_string(i)},
                                {"x", 2 * i},
                                {"y", 0},
                                {"w", 2},
                                {"h", 3},
                                {"config", {{"metrics", {"row_count"}}}},
                                {"sortOrder", 50 - i}});
  return value;
}

// Adds shorthands over the database fixture. The repository, ids and clock used by the tests are
// not declared here but inherited.
class TemplatesTest : public testing::FinanceDatabaseTest {
 public:
  Json listing() {
    auto connection = db();
    return list_dashboards_connection(connection);
  }
  Json initialize(const std::vector<Json>& templates) { return initialize_templates(repository, ids, templates); }
  // The table name is pasted into the SQL, so pass literals only. The count comes back as text,
  // hence comparisons with "0".
  std::string count(const char* table) { return scalar(std::string("SELECT COUNT(*) FROM ") + table); }
};

TEST_F(TemplatesTest, InitialisesAnEmptyTableWithEveryTemplateInOrder) {
  const auto result =
      initialize({payload("a", "经营总览", 3), payload("b", "客户分析", 1), payload("c", "库存经营", 0)});
  EXPECT_EQ(result["created"], true);
  const auto& dashboards = result["dashboards"];
  // Stops the test here on a wrong size, since the loop below indexes by position.
  ASSERT_EQ(dashboards.size(), 3u);
  struct Want {
    const char* id;
    const char* name;
    bool is_default;
    int sort_order;
    std::size_t widgets;
  };
  // Position decides both fields: the first template becomes the default with sort order 0, the
  // next ones get 1 and 2. The third has no widgets and must still be listed.
  const Want wants[] = {{"a", "经营总览", true, 0, 3}, {"b", "客户分析", false, 1, 1}, {"c", "库存经营", false, 2, 0}};
  for (std::size_t i = 0; i < std::size(wants); ++i) {
    SCOPED_TRACE(wants[i].id);
    EXPECT_EQ(dashboards[i]["id"], wants[i].id);
    EXPECT_EQ(dashboards[i]["name"], wants[i].name);
    EXPECT_EQ(dashboards[i]["isDefault"], wants[i].is_default);
    EXPECT_EQ(dashboards[i]["sortOrder"], wants[i].sort_order);
    // The stored text has its keys in alphabetical order, whereas payload() names dateRange first.
    EXPECT_EQ(dashboards[i]["globalFiltersJson"], R"({"customers":[],"dateRange":"last30"})");
    EXPECT_EQ(dashboards[i]["themeJson"],
              std::string(R"({"templateId":")") + wants[i].id + R"(","templateVersion":2})");
    ASSERT_EQ(dashboards[i]["widgets"].size(), wants[i].widgets);
    for (std::size_t w = 0; w < wants[i].widgets; ++w) {
      const auto& widget = dashboards[i]["widgets"][w];
      EXPECT_EQ(widget["sortOrder"], w);  // the array position, not the payload's sortOrder
      EXPECT_EQ(widget["title"], std::string(wants[i].name) + " #" + std::to_string(w));
      EXPECT_EQ(widget["configJson"], R"({"metrics":["row_count"]})");
      // The qualifier finds the namespace even though the fixture has an object called ids,
      // because lookup before :: ignores objects.
      EXPECT_TRUE(ids::is_uuid_v4(widget["id"].get<std::string>()));
    }
  }
  // Once any dashboard exists, it writes nothing.
  const auto again = initialize({payload("d", "对账总览")});
  EXPECT_EQ(again["created"], false);
  // The refused call still answers with the dashboards already there, not with the template it was
  // given.
  EXPECT_EQ(again["dashboards"], dashboards);
}

TEST_F(TemplatesTest, InitialisesOnlyTemplatesWithAnId) {
  struct Case {
    const char* name;
    std::vector<Json> templates;
    bool created;
    const char* dashboards;  // id:sort:default
  };
  Json no_name = payload("x", "", 0);
  no_name.erase("name");
  Json number_id = payload("", "数字", 0);
  number_id["id"] = 5;
  const Case cases[] = {
      {"empty list", {}, false, ""},
      {"first without id", {payload("", "甲"), payload("b", "乙"), payload("c", "丙")}, true, "b:1:0,c:2:0"},
      {"no ids at all", {payload("", "甲"), number_id, Json::array(), "text"}, true, ""},
      {"no name", {no_name}, true, "x:0:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto connection = db();
    // Each case needs an empty table, otherwise initialisation would write nothing.
    connection.exec("DELETE FROM finance_dashboards");
    const auto result = initialize(c.templates);
    EXPECT_EQ(result["created"], c.created);
    // group_concat yields NULL over no rows, so COALESCE turns that into the empty string the
    // first and third cases expect.
    EXPECT_EQ(scalar("SELECT COALESCE(group_concat(id||':'||sort_order||':'||is_default),'') FROM "
                     "(SELECT * FROM finance_dashboards ORDER BY sort_order)"),
              c.dashboards);
  }
  // Reads the row left by the last case, so "no name" must stay last: a template without a name is
  // stored under this fallback.
  EXPECT_EQ(scalar("SELECT name FROM finance_dashboards"), "仪表盘");
}

TEST_F(TemplatesTest, InitialisationWritesEveryTemplateOrNone) {
  EXPECT_EQ(error_of([&] {
              // The third template repeats the id "a", so the failure comes after two dashboards
              // could already have been inserted.
              initialize({payload("a", "甲"), payload("b", "乙"), payload("a", "又甲")});
            }),
            "无法写入内置仪表盘");
  EXPECT_EQ(count("finance_dashboards"), "0");
  EXPECT_EQ(count("finance_dashboard_widgets"), "0");

  // A widget that cannot be written takes every dashboard before it along.
  auto connection = db();
  // RAISE(ABORT) undoes only the failing statement, so the zero counts below depend on the earlier
  // inserts being rolled back too. The trigger is part of the schema and therefore also fires for
  // other connections.
  connection.exec(
      "CREATE TRIGGER fail_boom BEFORE INSERT ON finance_dashboard_widgets WHEN NEW.title='boom' BEGIN SELECT "
      "RAISE(ABORT,'no'); END");
  auto failing = payload("c", "丙", 1);
  failing["widgets"].push_back({{"title", "boom"}});
  EXPECT_EQ(error_of([&] { initialize({payload("a", "甲"), failing}); }), "无法写入驾驶舱组件");
  EXPECT_EQ(count("finance_dashboards"), "0");
  EXPECT_EQ(count("finance_dashboard_widgets"), "0");

  // An empty list answers at once, whatever the table holds.
  connection.exec("INSERT INTO finance_dashboards(id,name,created_at_ms,updated_at_ms) VALUES('own','自建',1,1)");
  EXPECT_EQ(initialize({}), Json::parse(R"({"created":false,"dashboards":[]})"));
}

TEST_F(TemplatesTest, RestoresTemplatesWhoseNamesAreMissing) {
  initialize({payload("overview", "经营总览"), payload("customer", "客户分析")});
  auto result = restore_templates(repository, ids, {payload("overview", "经营总览"), payload("customer", "客户分析")});
  // Here created is a number of dashboards, not a flag as in initialisation.
  EXPECT_EQ(result["created"], 0);
  EXPECT_EQ(result["dashboards"].size(), 2u);

  auto connection = db();
  // Raises the highest sort order to 7, so the two restored dashboards must be appended as 8 and
  // 9.
  connection.exec("UPDATE finance_dashboards SET sort_order=7 WHERE id='overview'");
  connection.exec("DELETE FROM finance_dashboards WHERE id='customer'");
  clock.set(9000);
  // A template without a name is skipped by restoring, while initialisation gives it a fallback
  // name.
  Json unnamed = payload("x", "", 1);
  unnamed.erase("name");
  result = restore_templates(repository, ids,
                             {unnamed, payload("overview", "经营总览"), payload("customer", "客户分析", 3),
                              payload("customer", "客户分析 ", 0)});
  EXPECT_EQ(result["created"], 2);  // a name differs by its blank, and is restored too
  const auto& dashboards = result["dashboards"];
  ASSERT_EQ(dashboards.size(), 3u);
  const auto& restored = dashboards[1];
  EXPECT_EQ(restored["name"], "客户分析");
  EXPECT_TRUE(ids::is_uuid_v4(restored["id"].get<std::string>()));
  // The template's id is not reused, which lets two templates with the id "customer" be restored
  // in one call. The link to the template survives in themeJson.
  EXPECT_NE(restored["id"], "customer");
  EXPECT_EQ(restored["isDefault"], false);
  EXPECT_EQ(restored["sortOrder"], 8);
  EXPECT_EQ(restored["createdAtMs"], 9000);
  EXPECT_EQ(restored["widgets"].size(), 3u);
  EXPECT_EQ(restored["themeJson"], R"({"templateId":"customer","templateVersion":2})");
  EXPECT_EQ(dashboards[2]["name"], "客户分析 ");
  EXPECT_EQ(dashboards[2]["sortOrder"], 9);
}

TEST_F(TemplatesTest, ResetsOneDashboardWhollyOrNotAtAll) {
  initialize({payload("overview", "经营总览", 3), payload("customer", "客户分析")});
  auto connection = db();
  connection.exec("UPDATE finance_dashboards SET name='我的总览', global_filters_json='{\"x\":1}' WHERE id='overview'");
  // Taken after the manual edit and before any reset, so it holds the original widget ids and the
  // untouched second dashboard.
  const auto before = listing();
  clock.set(5000);

  // Bare template: no widgets, "{}" filters and theme; name, default flag and sort order stay.
  reset_dashboard(repository, ids, "overview", Json::object());
  auto after = listing();
  EXPECT_EQ(after[0]["id"], "overview");
  EXPECT_EQ(after[0]["name"], "我的总览");
  EXPECT_EQ(after[0]["isDefault"], true);
  EXPECT_EQ(after[0]["sortOrder"], 0);
  EXPECT_EQ(after[0]["createdAtMs"], 1000);
  EXPECT_EQ(after[0]["updatedAtMs"], 5000);
  EXPECT_EQ(after[0]["widgets"], Json::array());
  EXPECT_EQ(after[0]["globalFiltersJson"], "{}");
  EXPECT_EQ(after[0]["themeJson"], "{}");
  EXPECT_EQ(after[1], before[1]);

  // Widgets come back under new ids, on the grid.
  auto value = payload("overview", "经营总览", 1);
  // Out-of-range values are adjusted, not refused: width 20 is stored as 12, and height 0 as 1. At
  // x 5 a widget 12 wide would reach column 17, so x becomes 0.
  value["widgets"].push_back({{"type", "table"}, {"w", 20}, {"x", 5}, {"h", 0}});
  reset_dashboard(repository, ids, "overview", value);
  after = listing();
  ASSERT_EQ(after[0]["widgets"].size(), 2u);
  EXPECT_EQ(after[0]["widgets"][1]["w"], 12);
  EXPECT_EQ(after[0]["widgets"][1]["x"], 0);
  EXPECT_EQ(after[0]["widgets"][1]["h"], 1);
  for (const auto& widget : before[0]["widgets"]) EXPECT_NE(after[0]["widgets"][0]["id"], widget["id"]);
  EXPECT_EQ(after[0]["themeJson"], R"({"templateId":"overview","templateVersion":2})");

  // A failure anywhere keeps the dashboard as it was.
  const auto kept = listing();
  connection.exec(
      "CREATE TRIGGER fail_boom BEFORE INSERT ON finance_dashboard_widgets WHEN NEW.title='boom' BEGIN SELECT "
      "RAISE(ABORT,'no'); END");
  // The failing widget comes last, behind two that can be written, so the comparison below also
  // covers a reset that breaks off midway.
  value["widgets"].push_back({{"title", "boom"}});
  EXPECT_EQ(error_of([&] { reset_dashboard(repository, ids, "overview", value); }), "无法写入驾驶舱组件");
  EXPECT_EQ(listing(), kept);

  // An id without a dashboard: refused when there are widgets to write, nothing to do otherwise.
  EXPECT_EQ(error_of([&] { reset_dashboard(repository, ids, "nope", payload("nope", "无", 1)); }),
            "无法写入驾驶舱组件");
  EXPECT_EQ(error_of([&] { reset_dashboard(repository, ids, "nope", payload("nope", "无", 0)); }), kNoError);
  EXPECT_EQ(listing(), kept);
}

}  // namespace
}  // namespace parcelory::finance
