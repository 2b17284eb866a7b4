/*
 * Connects the names the interface calls to the catalogue, dashboard, template and query
 * functions. A handler that takes arguments decodes them first, then passes the work as a closure
 * to the runtime's blocking_failing_as, along with a message for that task. The closures capture
 * the decoded locals by reference, so they rely on that call finishing them before it returns.
 * Handlers reply with the JSON their function built, or with null where it returns nothing.
 */
#include "finance/commands.h"

#include "app/application.h"
#include "app/command_registry.h"
#include "finance/catalog.h"
#include "finance/dashboards.h"
#include "finance/query.h"
#include "finance/templates.h"

namespace parcelory::finance {
namespace {

// Built afresh inside the closures. Where it is passed straight to a function, the temporary lives
// until that call ends, which is long enough for a const reference parameter.
storage::HistoryRepository repository(app::CommandContext& call) { return call.app.database(); }

// Answers without the blocking call, because the catalogue comes from compiled-in constants and
// opens no database.
json::Json catalog_command(app::CommandContext&) { return catalog(); }

json::Json list_dashboards_command(app::CommandContext& call) {
  return call.app.runtime().blocking_failing_as("读取仪表盘任务异常",
                                                [&] { return list_dashboards(repository(call)); });
}

// The templates are taken as raw JSON values, not as a typed input, so their members are first
// looked at when the widgets are built from them.
json::Json initialize_templates_command(app::CommandContext& call) {
  const auto templates = call.args.required<std::vector<json::Json>>("dashboards");
  return call.app.runtime().blocking_failing_as(
      "初始化内置仪表盘任务异常", [&] { return initialize_templates(repository(call), call.app.ids(), templates); });
}

// A missing template becomes a null pointer, which create_dashboard takes as a dashboard without
// widgets. The optional stays in this frame, so the pointer holds while the closure runs.
json::Json create_dashboard_command(app::CommandContext& call) {
  const auto input = call.args.required<DashboardInput>("input");
  const auto template_value = call.args.optional<json::Json>("template");
  return call.app.runtime().blocking_failing_as("新建仪表盘任务异常", [&] {
    return create_dashboard(repository(call), call.app.ids(), input, template_value ? &*template_value : nullptr);
  });
}

// The null reply carries no dashboards: the default flag that a save may clear on other rows shows
// only in a later listing.
json::Json save_dashboard_command(app::CommandContext& call) {
  const auto input = call.args.required<DashboardInput>("input");
  call.app.runtime().blocking_failing_as("保存仪表盘任务异常", [&] { save_dashboard(repository(call), input); });
  return nullptr;
}

// The filters arrive as JSON text inside a string and are passed on as text, not decoded here.
json::Json save_dashboard_filters_command(app::CommandContext& call) {
  const auto dashboard_id = call.args.required<std::string>("dashboardId");
  const auto filters = call.args.required<std::string>("globalFiltersJson");
  call.app.runtime().blocking_failing_as("保存全局筛选任务异常",
                                         [&] { save_dashboard_filters(repository(call), dashboard_id, filters); });
  return nullptr;
}

json::Json delete_dashboard_command(app::CommandContext& call) {
  const auto dashboard_id = call.args.required<std::string>("dashboardId");
  call.app.runtime().blocking_failing_as("删除仪表盘任务异常",
                                         [&] { delete_dashboard(repository(call), dashboard_id); });
  return nullptr;
}

// The name must be present but may be blank; the copy is then named after its source.
json::Json duplicate_dashboard_command(app::CommandContext& call) {
  const auto dashboard_id = call.args.required<std::string>("dashboardId");
  const auto name = call.args.required<std::string>("name");
  return call.app.runtime().blocking_failing_as(
      "复制仪表盘任务异常", [&] { return duplicate_dashboard(repository(call), call.app.ids(), dashboard_id, name); });
}

// One command serves both new and existing widgets, since save_widget inserts or updates by id.
json::Json save_widget_command(app::CommandContext& call) {
  const auto widget = call.args.required<WidgetInput>("widget");
  call.app.runtime().blocking_failing_as("保存驾驶舱组件任务异常", [&] { save_widget(repository(call), widget); });
  return nullptr;
}

json::Json delete_widget_command(app::CommandContext& call) {
  const auto widget_id = call.args.required<std::string>("widgetId");
  call.app.runtime().blocking_failing_as("删除驾驶舱组件任务异常", [&] { delete_widget(repository(call), widget_id); });
  return nullptr;
}

json::Json save_layout_command(app::CommandContext& call) {
  const auto dashboard_id = call.args.required<std::string>("dashboardId");
  const auto items = call.args.required<std::vector<WidgetLayoutInput>>("items");
  call.app.runtime().blocking_failing_as("保存驾驶舱布局任务异常",
                                         [&] { save_layout(repository(call), dashboard_id, items); });
  return nullptr;
}

// The template is required here, unlike in the create command, where leaving it out is a valid
// choice.
json::Json reset_dashboard_command(app::CommandContext& call) {
  const auto dashboard_id = call.args.required<std::string>("dashboardId");
  const auto template_value = call.args.required<json::Json>("template");
  call.app.runtime().blocking_failing_as(
      "恢复默认模板任务异常", [&] { reset_dashboard(repository(call), call.app.ids(), dashboard_id, template_value); });
  return nullptr;
}

json::Json restore_templates_command(app::CommandContext& call) {
  const auto templates = call.args.required<std::vector<json::Json>>("templates");
  return call.app.runtime().blocking_failing_as(
      "恢复内置仪表盘任务异常", [&] { return restore_templates(repository(call), call.app.ids(), templates); });
}

json::Json query_widget_command(app::CommandContext& call) {
  const auto spec = call.args.required<FinanceQuerySpec>("spec");
  return call.app.runtime().blocking_failing_as("驾驶舱查询任务异常", [&] {
    // Held in a named local because the query borrows it; it is opened and closed within the
    // blocking task.
    auto db = repository(call).connection();
    return query_connection(db, spec);
  });
}

// Every spec on one connection; a spec that fails is an entry of its own and the next one runs.
json::Json query_widgets_command(app::CommandContext& call) {
  const auto specs = call.args.required<std::vector<FinanceQuerySpec>>("specs");
  return call.app.runtime().blocking_failing_as("驾驶舱批量查询任务异常", [&] {
    auto entries = json::Json::array();
    // An empty batch is answered with an empty array before any connection is opened.
    if (specs.empty()) return entries;
    auto db = repository(call).connection();
    // Entries keep the order of the specs, so entry i answers spec i. With three specs of which
    // the second fails, the reply holds ok true, false, true.
    for (const auto& spec : specs) {
      try {
        // Only a CommandError becomes an entry. Another kind of exception, or a failure to open
        // the connection above, ends the whole batch and its entries are lost.
        entries.push_back({{"ok", true}, {"result", query_connection(db, spec)}});
      } catch (const CommandError& e) {
        entries.push_back({{"ok", false}, {"error", e.what()}});
      }
    }
    return entries;
  });
}

}  // namespace

// These strings are what callers send, so renaming one breaks its callers without a compile error.
// The catalogue uses the variant without parameters, as its handler ignores the call.
void register_finance_commands(app::CommandRegistry& registry) {
  registry.add_async_no_params("finance_catalog", catalog_command);
  registry.add_async("finance_list_dashboards", list_dashboards_command);
  registry.add_async("finance_initialize_templates", initialize_templates_command);
  registry.add_async("finance_create_dashboard", create_dashboard_command);
  registry.add_async("finance_save_dashboard", save_dashboard_command);
  registry.add_async("finance_save_dashboard_filters", save_dashboard_filters_command);
  registry.add_async("finance_delete_dashboard", delete_dashboard_command);
  registry.add_async("finance_duplicate_dashboard", duplicate_dashboard_command);
  registry.add_async("finance_save_widget", save_widget_command);
  registry.add_async("finance_delete_widget", delete_widget_command);
  registry.add_async("finance_save_layout", save_layout_command);
  registry.add_async("finance_reset_dashboard", reset_dashboard_command);
  registry.add_async("finance_restore_templates", restore_templates_command);
  registry.add_async("finance_query_widget", query_widget_command);
  registry.add_async("finance_query_widgets", query_widgets_command);
}

}  // namespace parcelory::finance
