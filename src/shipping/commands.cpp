#include "shipping/commands.h"

#include "app/application.h"
#include "app/command_registry.h"
#include "orders/batches.h"
#include "orders/waybill.h"
#include "shipping/print_tasks.h"

namespace parcelory::shipping {
namespace {

// Order-center reads and waybill events for the waybill screens, print tasks and today's counts.

// One storage operation on its own connection, on the blocking pool, failing as "<label>任务异常".
template <class Operation>
json::Json on_connection(app::CommandContext& call, std::string_view label, Operation operation) {
  return call.app.runtime().blocking(label, [&] {
    auto db = call.app.database().connection();
    return json::Json(operation(db));
  });
}

json::Json waybill_events_command(app::CommandContext& call) {
  const auto record_id = call.args.required<std::string>("recordId");
  return on_connection(call, "读取物流履约事件", [&](auto& db) { return data_center::waybill_events(db, record_id); });
}

json::Json append_waybill_event_command(app::CommandContext& call) {
  const auto event = call.args.required<data_center::WaybillEventInput>("event");
  return on_connection(call, "写入物流履约事件", [&](auto& db) {
    return data_center::append_waybill_event(db, event, call.app.ids(), call.app.clock());
  });
}

json::Json orders_by_ids_command(app::CommandContext& call) {
  const auto ids = call.args.required<std::vector<std::string>>("ids");
  return on_connection(call, "按编号读取正式订单", [&](auto& db) { return data_center::by_ids(db, ids); });
}

constexpr std::int64_t kDefaultSearchLimit = 30;

json::Json search_orders_command(app::CommandContext& call) {
  const auto keyword = call.args.required<std::string>("keyword");
  const auto limit = call.args.optional<std::int64_t>("limit").value_or(kDefaultSearchLimit);
  return on_connection(call, "搜索正式订单", [&](auto& db) { return data_center::search(db, keyword, limit); });
}

constexpr std::int64_t kDefaultPrintTaskPage = 50;

json::Json print_tasks_command(app::CommandContext& call) {
  const auto limit = call.args.optional<std::int64_t>("limit").value_or(kDefaultPrintTaskPage);
  const auto offset = call.args.optional<std::int64_t>("offset").value_or(0);
  return on_connection(call, "读取打印任务",
                       [&](auto& db) { return print_tasks::list_print_tasks(db, limit, offset); });
}

json::Json local_today_metrics_command(app::CommandContext& call) {
  const auto day_start_ms = call.args.required<std::int64_t>("dayStartMs");
  return on_connection(call, "读取本机今日记录",
                       [&](auto& db) { return print_tasks::local_today_metrics(db, day_start_ms); });
}

void register_order_center_bridge(app::CommandRegistry& registry) {
  registry.add_async("data_center_waybill_events", waybill_events_command);
  registry.add_async("data_center_append_waybill_event", append_waybill_event_command);
  registry.add_async("data_center_orders_by_ids", orders_by_ids_command);
  registry.add_async("data_center_search_orders", search_orders_command);
  registry.add_async("shipping_print_tasks", print_tasks_command);
  registry.add_async("shipping_local_today_metrics", local_today_metrics_command);
}

}  // namespace

void register_shipping_commands(app::CommandRegistry& registry) { register_order_center_bridge(registry); }

}  // namespace parcelory::shipping
