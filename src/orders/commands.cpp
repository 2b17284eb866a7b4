/*
 * Connects the order center's functions to named commands. A handler first takes its arguments
 * from the call, then runs the database work as a blocking task of the runtime and returns that
 * task's result. Apart from saving, which hands over the database object itself, each task opens
 * its own connection and drops it at the end. run_read and run_write hold this pattern for plain
 * reads and for writes without a result; handlers with another result type or failure text spell
 * it out. Registration at the end makes the handlers reachable.
 */
#include "orders/commands.h"

#include "app/application.h"
#include "app/command_registry.h"
#include "app/ports.h"
#include "identity/update/guard.h"
#include "orders/batches.h"
#include "orders/delete_orders.h"
#include "orders/filter.h"
#include "orders/formal_update.h"
#include "orders/fulfillment.h"
#include "orders/match_skus.h"
#include "orders/order_list.h"
#include "orders/save_batch.h"
#include "orders/statistics.h"
#include "orders/waybill.h"
#include "team/identity.h"

namespace parcelory::orders {
namespace {

// One fixed key for every save, shown to the user as it stands if the guard's message lists it.
constexpr std::string_view kSaveBusyKey = "订单中心保存";

// Fills the input in two stages: the page's fields here, the operator and origin inside the task,
// just before the save.
json::Json save_batch_command(app::CommandContext& call) {
  data_center::DataCenterSaveInput input;
  input.records = call.args.required<std::vector<storage::record::RecordSnapshot>>("records");
  input.sender_id = call.args.required<std::string>("senderId");
  call.args.required<std::string>("operator");  // required, though the current origin's operator wins
  input.saved_at_ms = call.args.required<std::int64_t>("savedAtMs");
  input.session_id = call.args.required<std::string>("sessionId");
  // A named local, so it lives until the function returns and spans the whole blocking call.
  const auto busy = identity::update::scoped_update_guard(call.app.update_guard(), kSaveBusyKey);
  return call.app.runtime().blocking("保存订单中心", [&] {
    const auto origin = team_exchange::current_origin(app::team_workstation(call.app));
    // The selected operator (empty when none is chosen) wins over what the page sent.
    input.operator_id = origin.operator_id;
    // Taken from the same `origin` value as operator_id, so the two cannot disagree within one
    // batch.
    input.origin = team_exchange::to_json(origin);
    return data_center::save_batch(call.app.database(), input, call.app.ids());
  });
}

// A read on its own connection, on the blocking pool, failing as "<label>任务异常".
template <class Read>
json::Json run_read(app::CommandContext& call, std::string_view label, Read read) {
  // The lambda captures by reference, which holds because the handler waits here for the result.
  // The connection is opened inside the task, so it is used only on the thread that runs it.
  return call.app.runtime().blocking(label, [&] {
    auto db = call.app.database().connection();
    // Converts whatever type the read returns, so reads need not return json::Json themselves.
    return json::Json(read(db));
  });
}

// Does not go through run_read, because the result is wrapped as app::JsonText instead of being
// converted to json::Json.
app::CommandResult list_records_command(app::CommandContext& call) {
  const auto filter = call.args.required<data_center::Filter>("filter");
  return app::JsonText(call.app.runtime().blocking("读取订单中心", [&] {
    auto db = call.app.database().connection();
    return data_center::list(db, filter);
  }));
}

// Takes the same filter as the list command and differs in calling `all`; the result is again
// wrapped as JsonText.
app::CommandResult all_records_command(app::CommandContext& call) {
  const auto filter = call.args.required<data_center::Filter>("filter");
  return app::JsonText(call.app.runtime().blocking("读取全部订单", [&] {
    auto db = call.app.database().connection();
    return data_center::all(db, filter);
  }));
}

json::Json selected_command(app::CommandContext& call) {
  const auto ids = call.args.required<std::vector<std::string>>("ids");
  return run_read(call, "读取订单", [&](auto& db) { return data_center::selected(db, ids); });
}

// Page and size are passed on unchecked, as list_batches corrects them itself: page 0 becomes 1
// and size 500 becomes 100.
json::Json list_batches_command(app::CommandContext& call) {
  const auto page = call.args.required<std::int64_t>("page");
  const auto page_size = call.args.required<std::int64_t>("pageSize");
  return run_read(call, "读取正式批次", [&](auto& db) { return data_center::list_batches(db, page, page_size); });
}

json::Json get_batch_command(app::CommandContext& call) {
  const auto batch_id = call.args.required<std::string>("batchId");
  return run_read(call, "读取批次", [&](auto& db) { return data_center::batch(db, batch_id); });
}

json::Json recent_for_template_command(app::CommandContext& call) {
  const auto url = call.args.required<std::string>("templateUrl");
  // With no matching order the optional is empty and the command answers JSON null, which is a
  // normal result and not a failure.
  return run_read(call, "读取模板预览订单",
                  [&](auto& db) { return data_center::recent_for_template(db, url).value_or(json::Json(nullptr)); });
}

json::Json stats_command(app::CommandContext& call) {
  const auto filter = call.args.required<data_center::Filter>("filter");
  return run_read(call, "统计", [&](auto& db) { return data_center::stats(db, filter); });
}

json::Json options_command(app::CommandContext& call) {
  // Takes no arguments, so the lambda captures nothing.
  return run_read(call, "筛选", [](auto& db) { return data_center::options(db); });
}

json::Json distinct_values_command(app::CommandContext& call) {
  const auto filter = call.args.required<data_center::Filter>("filter");
  const auto column = call.args.required<std::string>("column");
  const auto search = call.args.required<std::string>("search");
  // No label of its own: a failed task reads as the failure itself.
  return call.app.runtime().blocking_describing_failure([&] {
    auto db = call.app.database().connection();
    return data_center::distinct_values(db, filter, column, search);
  });
}

json::Json fulfillment_counts_command(app::CommandContext& call) {
  const auto filter = call.args.required<data_center::Filter>("filter");
  return run_read(call, "读取履约统计", [&](auto& db) { return data_center::fulfillment_counts(db, filter); });
}

// A write on its own connection, on the blocking pool, answering null.
template <class Write>
json::Json run_write(app::CommandContext& call, std::string_view label, Write write) {
  // An exception from `write` leaves the task before the null is built, so a null answer means the
  // write returned normally.
  return call.app.runtime().blocking(label, [&] {
    auto db = call.app.database().connection();
    write(db);
    return json::Json(nullptr);
  });
}

// Like the other writes, it hands the application's clock down, so the data function does not
// choose a time source of its own.
json::Json set_waybill_state_command(app::CommandContext& call) {
  const auto input = call.args.required<data_center::WaybillStateInput>("input");
  return run_write(call, "更新电子面单状态",
                   [&](auto& db) { data_center::set_waybill_state(db, input, call.app.clock()); });
}

json::Json update_record_command(app::CommandContext& call) {
  const auto record = call.args.required<storage::record::RecordSnapshot>("record");
  const auto expected = call.args.required<std::int64_t>("expectedUpdatedAtMs");
  // The caller's expected update time travels with the record; the batch edit below takes no such
  // value.
  return run_write(call, "修改订单", [&](auto& db) { data_center::update(db, record, expected, call.app.clock()); });
}

json::Json update_records_command(app::CommandContext& call) {
  const auto records = call.args.required<std::vector<storage::record::RecordSnapshot>>("records");
  return run_write(call, "批量修改订单", [&](auto& db) { data_center::update_many(db, records, call.app.clock()); });
}

json::Json delete_records_command(app::CommandContext& call) {
  const auto ids = call.args.required<std::vector<std::string>>("ids");
  // delete_orders handles the whole list in one transaction with a single commit at the end, and
  // skips repeated ids. The ids are used exactly as given, without the trimming that by_ids does.
  return run_write(call, "删除订单", [&](auto& db) { data_center::delete_orders(db, ids, call.app.clock()); });
}

json::Json match_skus_command(app::CommandContext& call) {
  const auto filter = call.args.required<data_center::Filter>("filter");
  const auto rules = call.args.required<std::vector<matching::MatchRule>>("rules");
  // Needs a result, so it cannot use run_write, which always answers null.
  return call.app.runtime().blocking("批量匹配", [&] {
    auto db = call.app.database().connection();
    return data_center::to_json(data_center::match_skus(db, filter, rules, call.app.clock()));
  });
}

}  // namespace

// The names are the contract with the callers: renaming one here breaks its calls, while the
// handler functions can be renamed freely. Handlers may return json::Json or app::CommandResult;
// both kinds are registered the same way.
void register_orders_commands(app::CommandRegistry& registry) {
  registry.add_async("data_center_save_batch", save_batch_command);
  registry.add_async("data_center_list_records", list_records_command);
  registry.add_async("data_center_all_records", all_records_command);
  registry.add_async("data_center_selected", selected_command);
  registry.add_async("data_center_list_batches", list_batches_command);
  registry.add_async("data_center_get_batch", get_batch_command);
  registry.add_async("data_center_recent_for_template", recent_for_template_command);
  registry.add_async("data_center_stats", stats_command);
  registry.add_async("data_center_options", options_command);
  registry.add_async("data_center_distinct_values", distinct_values_command);
  registry.add_async("data_center_fulfillment_counts", fulfillment_counts_command);
  registry.add_async("data_center_set_waybill_state", set_waybill_state_command);
  registry.add_async("data_center_update_record", update_record_command);
  registry.add_async("data_center_update_records", update_records_command);
  registry.add_async("data_center_delete_records", delete_records_command);
  registry.add_async("data_center_match_skus", match_skus_command);
}

}  // namespace parcelory::orders
