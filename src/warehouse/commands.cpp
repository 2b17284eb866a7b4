/*
 * Connects named warehouse commands with the functions that do the work on SKUs, stock, settings,
 * customer prices and business snapshots. A handler decodes its arguments first, so a malformed
 * call fails before any database work, then runs that work in a lambda given to the runtime and
 * hands back JSON. Handlers with nothing to report answer null. They share no state: the
 * repository is made from the application inside the lambda. Registration at the end ties the
 * handlers to the names callers use.
 */
#include "warehouse/commands.h"

#include "app/application.h"
#include "app/command_registry.h"
#include "warehouse/business_snapshot.h"
#include "warehouse/sender_prices.h"
#include "warehouse/sku_store.h"
#include "warehouse/stock.h"

namespace parcelory::warehouse {
namespace {

// Call this inside the runtime lambdas, not before them: whatever `database()` does or throws then
// belongs to the labelled task.
storage::HistoryRepository repository(app::CommandContext& call) { return call.app.database(); }

// The conversion to JSON also takes place within the blocking call, so the handler itself just
// passes the finished value on.
json::Json list_skus_command(app::CommandContext& call) {
  return call.app.runtime().blocking("读取仓库", [&] { return json::Json(list_skus(repository(call))); });
}

json::Json save_sku_command(app::CommandContext& call) {
  // The lambda below captures this local by reference, as the other handlers do with theirs. That
  // holds because the handler waits for `blocking` to end before its locals go away.
  const auto sku = call.args.required<WarehouseSkuInput>("sku");
  call.app.runtime().blocking("保存仓库货品", [&] { save_sku(repository(call), sku); });
  return nullptr;
}

json::Json import_skus_command(app::CommandContext& call) {
  const auto skus = call.args.required<std::vector<WarehouseSkuInput>>("skus");
  call.app.runtime().blocking("批量导入", [&] { import_skus(repository(call), skus); });
  return nullptr;
}

// One time stamp from the caller goes with the whole list of patches, whereas set_settings_command
// takes its time from the application clock.
json::Json update_skus_command(app::CommandContext& call) {
  const auto patches = call.args.required<std::vector<WarehouseSkuPatch>>("patches");
  const auto updated_at_ms = call.args.required<std::int64_t>("updatedAtMs");
  call.app.runtime().blocking("批量保存货品", [&] { update_skus(repository(call), patches, updated_at_ms); });
  return nullptr;
}

json::Json delete_sku_command(app::CommandContext& call) {
  const auto sku_id = call.args.required<std::string>("skuId");
  call.app.runtime().blocking("删除仓库货品", [&] { delete_sku(repository(call), sku_id); });
  return nullptr;
}

json::Json next_sku_sequence_command(app::CommandContext& call) {
  return call.app.runtime().blocking("生成 SKU 编码", [&] { return next_sku_sequence(repository(call)); });
}

// `delta` is a signed change, not a new level, and is passed on as it came; this layer puts no
// range on it.
json::Json adjust_stock_command(app::CommandContext& call) {
  const auto sku_id = call.args.required<std::string>("skuId");
  const auto delta = call.args.required<std::int64_t>("delta");
  const auto updated_at_ms = call.args.required<std::int64_t>("updatedAtMs");
  call.app.runtime().blocking("调整库存", [&] { adjust_stock(repository(call), sku_id, delta, updated_at_ms); });
  return nullptr;
}

json::Json batch_adjust_stock_command(app::CommandContext& call) {
  const auto sku_ids = call.args.required<std::vector<std::string>>("skuIds");
  // The mode is plain text at this point: a word that batch_adjust_stock does not know is still
  // decoded here and handed on.
  const auto mode = call.args.required<std::string>("mode");
  const auto amount = call.args.required<std::int64_t>("amount");
  const auto updated_at_ms = call.args.required<std::int64_t>("updatedAtMs");
  call.app.runtime().blocking("批量库存",
                              [&] { batch_adjust_stock(repository(call), sku_ids, mode, amount, updated_at_ms); });
  return nullptr;
}

// The check yields no value, so a null answer means that check_export_stock came back without
// throwing; a refusal can reach the caller just as an error.
json::Json check_export_stock_command(app::CommandContext& call) {
  const auto record_ids = call.args.required<std::vector<std::string>>("recordIds");
  call.app.runtime().blocking("库存预检查", [&] { check_export_stock(repository(call), record_ids); });
  return nullptr;
}

json::Json get_settings_command(app::CommandContext& call) {
  return call.app.runtime().blocking("读取仓库设置", [&] { return to_json(get_settings(repository(call))); });
}

json::Json set_settings_command(app::CommandContext& call) {
  const auto settings = call.args.required<WarehouseSettings>("settings");
  // The clock is read when the work runs, not when the arguments are decoded, so a wait in between
  // does not make the stamp older.
  call.app.runtime().blocking("保存仓库设置", [&] { set_settings(repository(call), settings, call.app.clock().now_ms()); });
  return nullptr;
}

json::Json list_sender_prices_command(app::CommandContext& call) {
  const auto sender_id = call.args.required<std::string>("senderId");
  // `blocking_failing_as` is given a full failure sentence, while `blocking` is given the name of
  // the task; keep to that form when adding a command.
  return call.app.runtime().blocking_failing_as("读取客户价格任务异常", [&] {
    // Starting from an explicit array makes an empty result `[]`; a default Json would be null.
    auto rows = json::Json::array();
    for (const auto& row : list_sender_prices(repository(call), sender_id)) rows.push_back(to_json(row));
    return rows;
  });
}

json::Json set_sender_price_command(app::CommandContext& call) {
  const auto sender_id = call.args.required<std::string>("senderId");
  const auto sku_id = call.args.required<std::string>("skuId");
  // Leaving the price out is a request of its own: 1250 stores 1250 cents for this customer, no
  // price removes the stored one so that the default applies again.
  const auto price_cents = call.args.optional<std::int64_t>("priceCents");
  const auto updated_at_ms = call.args.required<std::int64_t>("updatedAtMs");
  call.app.runtime().blocking_failing_as("保存客户价格任务异常", [&] {
    set_sender_price(repository(call), sender_id, sku_id, price_cents, updated_at_ms);
  });
  return nullptr;
}

// The batch limits are tested twice: here, outside the blocking call, and again in
// set_sender_prices, which so keeps them for other callers too.
json::Json set_sender_prices_command(app::CommandContext& call) {
  const auto sender_id = call.args.required<std::string>("senderId");
  const auto prices = call.args.required<std::vector<SenderPricePatch>>("prices");
  const auto updated_at_ms = call.args.required<std::int64_t>("updatedAtMs");
  check_sender_price_batch(sender_id, prices);  // before the database is even located
  call.app.runtime().blocking_failing_as(
      "批量保存客户价格任务异常", [&] { set_sender_prices(repository(call), sender_id, prices, updated_at_ms); });
  return nullptr;
}

// A sender without stored prices is no error, since the delete then matches no rows.
json::Json delete_sender_prices_command(app::CommandContext& call) {
  const auto sender_id = call.args.required<std::string>("senderId");
  call.app.runtime().blocking_failing_as("清理客户价格任务异常",
                                         [&] { delete_sender_prices(repository(call), sender_id); });
  return nullptr;
}

// The listing arrives as finished JSON text, hence the different return type: JsonText passes it
// on as JSON, while a Json built from the string would be one quoted string instead of an array.
app::CommandResult list_business_items_command(app::CommandContext& call) {
  const auto filter = call.args.required<BusinessFilter>("filter");
  return app::JsonText(call.app.runtime().blocking_failing_as(
      "读取商业报表任务异常", [&] { return list_business_items(repository(call), filter); }));
}

json::Json list_business_batches_command(app::CommandContext& call) {
  const auto filter = call.args.required<BusinessFilter>("filter");
  return call.app.runtime().blocking_failing_as("读取导出批次任务异常",
                                                [&] { return list_business_batches(repository(call), filter); });
}

// Here the stored text does go out as a JSON string, even if it holds JSON itself, so the receiver
// has to parse it in a second step.
json::Json export_profile_snapshot_command(app::CommandContext& call) {
  const auto event_id = call.args.required<std::string>("eventId");
  return call.app.runtime().blocking_failing_as("读取导出模板快照任务异常",
                                                [&] { return export_profile_snapshot(repository(call), event_id); });
}

}  // namespace

// The names are the contract with the callers: renaming a handler function is free, but changing a
// text here breaks whoever invokes that command.
void register_warehouse_commands(app::CommandRegistry& registry) {
  registry.add_async("warehouse_list_skus", list_skus_command);
  registry.add_async("warehouse_save_sku", save_sku_command);
  registry.add_async("warehouse_import_skus", import_skus_command);
  registry.add_async("warehouse_update_skus", update_skus_command);
  registry.add_async("warehouse_delete_sku", delete_sku_command);
  registry.add_async("warehouse_next_sku_sequence", next_sku_sequence_command);
  registry.add_async("warehouse_adjust_stock", adjust_stock_command);
  registry.add_async("warehouse_batch_adjust_stock", batch_adjust_stock_command);
  registry.add_async("warehouse_check_export_stock", check_export_stock_command);
  registry.add_async("warehouse_get_settings", get_settings_command);
  registry.add_async("warehouse_set_settings", set_settings_command);
  registry.add_async("warehouse_list_sender_prices", list_sender_prices_command);
  registry.add_async("warehouse_set_sender_price", set_sender_price_command);
  registry.add_async("warehouse_set_sender_prices", set_sender_prices_command);
  registry.add_async("warehouse_delete_sender_prices", delete_sender_prices_command);
  registry.add_async("warehouse_list_business_items", list_business_items_command);
  registry.add_async("warehouse_list_business_batches", list_business_batches_command);
  registry.add_async("warehouse_export_profile_snapshot", export_profile_snapshot_command);
}

}  // namespace parcelory::warehouse
