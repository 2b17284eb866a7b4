/*
 * Drives the finance commands through the command handler, from JSON arguments to the JSON answer,
 * on an application built in a temporary directory. The fixture's `run` sends one command and
 * waits for its reply, so the steps of a test happen in order and later commands see what earlier
 * ones stored. Besides the normal course the tests pin the exact error texts of three kinds of
 * failure: storage errors, arguments that do not decode, and tasks that throw. The last kind needs
 * an id source that fails, so that test builds its own application.
 */
#include "app/command_handler.h"
#include "support/recording_reply.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace parcelory::finance {
namespace {

using nlohmann::json;
using testing::call;

// Ids that fail as a crash would, to see what a pooled task's failure becomes.
class BrokenIds final : public IdSource {
 public:
  // A std::runtime_error stands for an unexpected failure here, as opposed to the storage errors
  // whose own text reaches the caller.
  std::string new_id() override { throw std::runtime_error("no randomness"); }
};

// The members are built in the order they are declared and destroyed in reverse: the application
// needs the directory's path, and the handler refers to both the application and the registry, so
// it comes last.
class FinanceCommandsTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  BrokenIds broken_ids;
  std::unique_ptr<app::Application> app = testing::make_test_application(dir.path());
  app::CommandRegistry registry = app::build_command_registry();
  app::CommandHandler handler{*app, registry};

  // Blocks until the command has answered, which lets callers read `ok` and `value` at once.
  // `value` holds the result on success and the error text on failure.
  testing::Answer run(const char* name, json args = json::object()) {
    return call(handler, name, std::move(args)).reply->wait();
  }

  // A template with one stat widget. The extra braces around the widget make `widgets` an array
  // holding one object; with one pair fewer it would become the object itself.
  static json template_payload(const std::string& id, const std::string& name) {
    return {{"id", id},
            {"name", name},
            {"globalFilters", {{"dateRange", "last30"}}},
            {"theme", {{"templateId", id}, {"templateVersion", 2}}},
            {"widgets",
             {{{"type", "stat"},
               {"title", "总箱数"},
               {"x", 0},
               {"y", 0},
               {"w", 2},
               {"h", 3},
               {"config", {{"source", "business"}, {"metrics", {"quantity"}}}}}}}};
  }
};

TEST_F(FinanceCommandsTest, ListingAnEmptyDatabaseGivesNoDashboardsAndTheCatalogue) {
  const auto listed = run("finance_list_dashboards");
  ASSERT_TRUE(listed.ok) << listed.value;
  EXPECT_EQ(listed.value["dashboards"], json::array());
  EXPECT_EQ(listed.value["catalog"]["sources"].size(), 4u);
  // The listing holds these two members and no others, and its catalogue equals the answer of the
  // separate catalogue command.
  EXPECT_EQ(listed.value, json({{"catalog", run("finance_catalog").value}, {"dashboards", json::array()}}));
  EXPECT_EQ(run("finance_list_dashboards").value["dashboards"], json::array());
}

TEST_F(FinanceCommandsTest, DashboardsAndWidgetsGoInAndOutThroughTheCommands) {
  // The two templates become the first dashboards, so the ones created below follow at indexes 2,
  // 3 and 4.
  const auto initialised =
      run("finance_initialize_templates",
          {{"dashboards", {template_payload("overview", "经营总览"), template_payload("customer", "客户分析")}}});
  ASSERT_TRUE(initialised.ok) << initialised.value;
  EXPECT_EQ(initialised.value["created"], true);
  EXPECT_EQ(initialised.value["dashboards"].size(), 2u);

  const auto blank = run("finance_create_dashboard", {{"input", {{"name", "空白"}}}});
  ASSERT_TRUE(blank.ok) << blank.value;
  // An explicit null template must act like an absent one and give a dashboard without widgets.
  const auto with_null = run("finance_create_dashboard", {{"input", {{"name", "空白二"}}}, {"template", nullptr}});
  ASSERT_TRUE(with_null.ok) << with_null.value;
  // The template's id is empty, and the new dashboard's id is read from the answer.
  const auto from_template =
      run("finance_create_dashboard", {{"input", {{"name", "商品"}}}, {"template", template_payload("", "商品分析")}});
  ASSERT_TRUE(from_template.ok) << from_template.value;
  const auto dashboards = from_template.value["dashboards"];
  // Two templates and three created dashboards make 5; the size is asserted because the lines
  // below index up to 4.
  ASSERT_EQ(dashboards.size(), 5u);
  EXPECT_EQ(dashboards[2]["widgets"], json::array());
  EXPECT_EQ(dashboards[3]["widgets"], json::array());
  EXPECT_EQ(dashboards[4]["id"], from_template.value["id"]);
  EXPECT_EQ(dashboards[4]["widgets"].size(), 1u);

  const auto id = blank.value["id"];
  struct Step {
    const char* command;
    json args;
  };
  // The order matters: w1 has to be saved before it can be laid out and deleted, and the first
  // step makes the blank dashboard the default, which puts it first in the final listing.
  const Step steps[] = {
      {"finance_save_dashboard", {{"input", {{"id", id}, {"name", "改名"}, {"isDefault", true}}}}},
      {"finance_save_dashboard_filters", {{"dashboardId", id}, {"globalFiltersJson", R"({"dateRange":"today"})"}}},
      {"finance_save_widget",
       {{"widget", {{"id", "w1"}, {"dashboardId", id}, {"type", "bar"}, {"w", 6}, {"h", 4}, {"configJson", "{}"}}}}},
      {"finance_save_layout",
       {{"dashboardId", id}, {"items", {{{"id", "w1"}, {"x", 6}, {"y", 2}, {"w", 6}, {"h", 4}}}}}},
      {"finance_reset_dashboard",
       {{"dashboardId", "customer"}, {"template", template_payload("customer", "客户分析")}}},
      {"finance_delete_widget", {{"widgetId", "w1"}}},
      {"finance_delete_dashboard", {{"dashboardId", with_null.value["id"]}}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.command);
    const auto answer = run(step.command, step.args);
    EXPECT_TRUE(answer.ok) << answer.value;
    EXPECT_TRUE(answer.value.is_null()) << answer.value;  // null, not an empty object
  }
  // An empty name asks for the source's name with a suffix, as the last expectation of this test
  // shows.
  const auto copied = run("finance_duplicate_dashboard", {{"dashboardId", "overview"}, {"name", ""}});
  ASSERT_TRUE(copied.ok) << copied.value;
  const auto restored = run("finance_restore_templates", {{"templates", {template_payload("overview", "经营总览")}}});
  ASSERT_TRUE(restored.ok) << restored.value;
  // "overview" still exists, so restoring it creates nothing and the count is 0.
  EXPECT_EQ(restored.value["created"], 0);

  const auto listed = run("finance_list_dashboards").value["dashboards"];
  // One of the five dashboards was deleted and one copy was added, which makes five again.
  ASSERT_EQ(listed.size(), 5u);
  EXPECT_EQ(listed[0]["name"], "改名");
  EXPECT_EQ(listed[0]["isDefault"], true);
  EXPECT_EQ(listed[0]["globalFiltersJson"], R"({"dateRange":"today"})");
  // w1 was the renamed dashboard's sole widget and was deleted in the steps above.
  EXPECT_EQ(listed[0]["widgets"], json::array());
  EXPECT_EQ(listed[4]["name"], "经营总览 副本");
}

TEST_F(FinanceCommandsTest, StorageErrorsComeBackWordForWord) {
  struct Case {
    const char* command;
    json args;
    const char* want;
  };
  // The database holds no dashboards, so a well-formed id such as d1 is reported as gone. Deletion
  // is refused with the keep-one message instead, as there is no second dashboard to leave behind.
  const Case cases[] = {
      {"finance_save_dashboard", {{"input", {{"id", "d1"}, {"name", " "}}}}, "仪表盘名称不能为空"},
      {"finance_save_dashboard", {{"input", {{"id", "d1"}, {"name", "名"}}}}, "仪表盘已不存在，请刷新后重试"},
      {"finance_save_widget", {{"widget", {{"id", "w"}, {"dashboardId", "d"}}}}, "组件缺少类型"},
      {"finance_delete_dashboard", {{"dashboardId", "d1"}}, "至少要保留一个仪表盘"},
      {"finance_duplicate_dashboard", {{"dashboardId", "d1"}, {"name", "x"}}, "仪表盘已不存在，请刷新后重试"},
      {"finance_query_widget", {{"spec", {{"source", "business"}}}}, "请至少选择一个指标"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto answer = run(c.command, c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, c.want);
  }
}

TEST_F(FinanceCommandsTest, RefusesMalformedArgumentsBeforeAnyStorageWork) {
  struct Case {
    const char* command;
    json args;
    const char* want;
  };
  // Each message names the argument and the command before the cause. The wrong value may lie deep
  // inside, like a filter's `values` or a spec's `sort`, and is still reported under the top-level
  // argument.
  const Case cases[] = {
      {"finance_reset_dashboard",
       {{"dashboardId", "d1"}},
       "invalid args `template` for command `finance_reset_dashboard`: command finance_reset_dashboard missing "
       "required key template"},
      {"finance_create_dashboard",
       {{"input", "名"}},
       "invalid args `input` for command `finance_create_dashboard`: invalid type: string \"名\", expected struct "
       "DashboardInput"},
      {"finance_save_widget",
       {{"widget", {{"x", 1.5}}}},
       "invalid args `widget` for command `finance_save_widget`: invalid type: floating point `1.5`, expected i64"},
      {"finance_save_layout",
       {{"dashboardId", "d1"}, {"items", {7}}},
       "invalid args `items` for command `finance_save_layout`: invalid type: integer `7`, expected struct "
       "WidgetLayoutInput"},
      {"finance_query_widget",
       {{"spec", {{"filters", {{{"values", "a"}}}}}}},
       "invalid args `spec` for command `finance_query_widget`: invalid type: string \"a\", expected a sequence"},
      {"finance_query_widgets",
       {{"specs", {{{"sort", 1}}}}},
       "invalid args `specs` for command `finance_query_widgets`: invalid type: integer `1`, expected struct "
       "FinanceSort"},
      {"finance_initialize_templates",
       {{"dashboards", json::object()}},
       "invalid args `dashboards` for command `finance_initialize_templates`: invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto answer = run(c.command, c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, c.want);
  }
  // The data folder does not exist after all these commands, which shows that decoding failed
  // before storage was opened.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "parcelory"));
}

TEST_F(FinanceCommandsTest, QueriesABatchOnOneConnectionEachSpecWithItsOwnAnswer) {
  // An empty batch is a success with an empty array, not an error.
  EXPECT_EQ(run("finance_query_widgets", {{"specs", json::array()}}).value, json::array());
  const json good = {{"source", "business"}, {"metrics", {"row_count"}}};
  // The bad spec stands between two good ones to show that a failure neither stops the batch nor
  // affects the spec after it.
  const auto batch = run("finance_query_widgets",
                         {{"specs", {good, {{"source", "business"}, {"metrics", {"no_such_metric"}}}, good}}});
  // The command as a whole succeeds even though one spec fails; success or failure is told per
  // entry by its own `ok`.
  ASSERT_TRUE(batch.ok) << batch.value;
  ASSERT_EQ(batch.value.size(), 3u);
  EXPECT_EQ(batch.value[0]["ok"], true);
  EXPECT_EQ(batch.value[0]["result"]["totals"], json({{"row_count", 0}}));
  EXPECT_EQ(batch.value[1], json({{"ok", false}, {"error", "数据源「历史经营明细」不支持指标：no_such_metric"}}));
  EXPECT_EQ(batch.value[2], batch.value[0]);
  const auto single = run("finance_query_widget", {{"spec", good}});
  ASSERT_TRUE(single.ok) << single.value;
  // A single query answers with the bare result, without the ok/result wrapper that a batch entry
  // has.
  EXPECT_EQ(single.value, batch.value[0]["result"]);
}

TEST(FinanceCommandFailures, AFailedTaskAnswersWithItsLabelAloneAndKeepsNothing) {
  testing::TempDir dir;
  BrokenIds broken;
  // The application is handed a pointer to `broken`, so `broken` is declared first and outlives
  // it.
  auto app = testing::make_test_application(dir.path(), [&](app::Services& services) { services.ids = &broken; });
  auto registry = app::build_command_registry();
  app::CommandHandler handler{*app, registry};
  const auto run = [&](const char* name, json args) { return call(handler, name, std::move(args)).reply->wait(); };
  const json payload = {{"id", "overview"}, {"name", "经营总览"}, {"widgets", {{{"type", "stat"}}}}};
  struct Case {
    const char* command;
    json args;
    const char* want;
  };
  // Four commands need new ids and answer with their task label, without the exception's "no
  // randomness". Duplicating answers with the storage error instead, because the missing source
  // dashboard is noticed first.
  const Case cases[] = {
      {"finance_create_dashboard", {{"input", {{"name", "新"}}}}, "新建仪表盘任务异常"},
      {"finance_initialize_templates", {{"dashboards", {payload}}}, "初始化内置仪表盘任务异常"},
      {"finance_restore_templates", {{"templates", {payload}}}, "恢复内置仪表盘任务异常"},
      {"finance_reset_dashboard", {{"dashboardId", "overview"}, {"template", payload}}, "恢复默认模板任务异常"},
      {"finance_duplicate_dashboard", {{"dashboardId", "overview"}, {"name", ""}}, "仪表盘已不存在，请刷新后重试"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto answer = run(c.command, c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, c.want);
  }
  // Ids are drawn partway through the work, so an empty listing shows that no half-made dashboard
  // was left behind.
  EXPECT_EQ(run("finance_list_dashboards", json::object()).value["dashboards"], json::array());
}

}  // namespace
}  // namespace parcelory::finance
