/*
 * Holds the handlers behind the shipping screens' commands and registers them by name. A handler
 * usually reads its arguments first, then hands the work to the layer below: database and cache
 * work goes to the runtime's blocking pool on a connection of its own, exchanges with the print
 * component stay on the command's task thread, and gateway calls pass through gateway_call, which
 * adds the stored merchant token. The token ties the last group together: cached rows belong to
 * the context of the current token, and storing or deleting the token empties the cache. Handlers
 * without a result answer JSON null.
 */
#include "shipping/commands.h"

#include "app/application.h"
#include "app/command_registry.h"
#include "app/ports.h"
#include "common/command_error.h"
#include "identity/secure_store.h"
#include "identity/update/guard.h"
#include "orders/batches.h"
#include "orders/waybill.h"
#include "platform/files.h"
#include "platform/shell_services.h"
#include "shipping/cloud_print.h"
#include "shipping/logistics_gateway.h"
#include "shipping/merchant_token.h"
#include "shipping/preview_pdf.h"
#include "shipping/print_tasks.h"
#include "shipping/print_templates.h"
#include "shipping/shipping_cache.h"
#include "storage/db.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace parcelory::shipping {
namespace {

// -- document templates --

// The folder that holds history.db and the template pictures.
std::filesystem::path app_data_root(const app::Application& app) { return app.database().path().parent_path(); }

// list_text already yields JSON text, so the result is wrapped as JsonText instead of being built
// as a Json value like the other template commands.
app::CommandResult print_templates_list_command(app::CommandContext& call) {
  return app::JsonText(call.app.runtime().blocking("读取单据模板", [&] {
    auto db = call.app.database().connection();
    return print_templates::list_text(db);
  }));
}

// The input is converted before the pool is involved, so an argument of the wrong shape fails
// without taking a pool thread. New identifiers and the time come from the application's own
// sources, which are passed down to the save.
json::Json print_template_save_command(app::CommandContext& call) {
  const auto input = call.args.required<print_templates::PrintTemplateSaveInput>("input");
  return call.app.runtime().blocking("保存单据模板", [&] {
    auto db = call.app.database().connection();
    return print_templates::save(db, input, call.app.ids(), call.app.clock());
  });
}

// Both arguments are read up front and captured by reference. That holds because blocking hands
// back the operation's result, so this frame is still alive while the pool runs the lambda.
json::Json print_template_duplicate_command(app::CommandContext& call) {
  const auto id = call.args.required<std::string>("id");
  const auto name = call.args.required<std::string>("name");
  return call.app.runtime().blocking("复制单据模板", [&] {
    auto db = call.app.database().connection();
    return print_templates::duplicate(db, id, name, call.app.ids(), call.app.clock());
  });
}

// The data root goes along with the connection because the pictures lie in that folder and not in
// the database.
json::Json print_template_delete_command(app::CommandContext& call) {
  const auto id = call.args.required<std::string>("id");
  return call.app.runtime().blocking("删除单据模板", [&] {
    auto db = call.app.database().connection();
    return print_templates::delete_template_and_assets(db, id, app_data_root(call.app));
  });
}

// set_default has no result to pass on, so the command answers null once the pool work has
// finished; a failure leaves as an exception before that.
json::Json print_template_set_default_command(app::CommandContext& call) {
  const auto id = call.args.required<std::string>("id");
  call.app.runtime().blocking("设置默认模板", [&] {
    auto db = call.app.database().connection();
    print_templates::set_default(db, id, call.app.clock());
  });
  return nullptr;
}

// Needs no database connection: the path from the page and the data root are all that
// asset_data_url is given.
json::Json print_template_asset_data_url_command(app::CommandContext& call) {
  const auto path = call.args.required<std::string>("path");
  const auto root = app_data_root(call.app);
  return call.app.runtime().blocking("读取模板图片", [&] { return print_templates::asset_data_url(root, path); });
}

// The dialog waits for the user in this command's own task; only the copy goes to the pool.
json::Json print_template_pick_image_command(app::CommandContext& call) {
  // The shell may have been built without dialogs, so the pointer is tested before use.
  const auto& dialogs = call.app.shell().dialogs;
  if (!dialogs) throw CommandError("文件对话框不可用");
  const auto picked =
      dialogs->open_files({"选择图片 / Logo", std::nullopt, {{"图片", {"png", "jpg", "jpeg", "webp"}}}});
  // A cancelled dialog and an empty selection both answer null, which the page can tell from an
  // error. If several files come back, only the first is used.
  if (!picked || picked->empty()) return nullptr;
  const auto& path = picked->front();
  // Refuses a relative path and one without a last component: "/tmp/" has no file name,
  // "/tmp/logo.png" passes.
  if (!path.is_absolute() || !path.has_filename()) throw CommandError("所选图片路径无效");
  const auto root = app_data_root(call.app);
  return call.app.runtime().blocking("导入模板图片",
                                     [&] { return print_templates::store_image_file(root, path, call.app.ids()); });
}

// -- end of document templates --

// Order-center reads and waybill events for the waybill screens, print tasks and today's counts.

// One storage operation on its own connection, on the blocking pool, failing as "<label>任务异常".
template <class Operation>
json::Json on_connection(app::CommandContext& call, std::string_view label, Operation operation) {
  // The result is turned into Json inside the pool task, while the connection is still open, so
  // nothing returned from here depends on `db`. The label is completed by the runtime, so callers
  // pass only the name of the action.
  return call.app.runtime().blocking(label, [&] {
    auto db = call.app.database().connection();
    return json::Json(operation(db));
  });
}

json::Json waybill_events_command(app::CommandContext& call) {
  const auto record_id = call.args.required<std::string>("recordId");
  return on_connection(call, "读取物流履约事件", [&](auto& db) { return data_center::waybill_events(db, record_id); });
}

// The event is converted to its typed form before the pool is used. Identifier and time sources
// are passed with it, so the storage function needs no access to the application.
json::Json append_waybill_event_command(app::CommandContext& call) {
  const auto event = call.args.required<data_center::WaybillEventInput>("event");
  return on_connection(call, "写入物流履约事件", [&](auto& db) {
    return data_center::append_waybill_event(db, event, call.app.ids(), call.app.clock());
  });
}

// The whole list is handed to one storage call on one connection, not looked up order by order.
json::Json orders_by_ids_command(app::CommandContext& call) {
  const auto ids = call.args.required<std::vector<std::string>>("ids");
  return on_connection(call, "按编号读取正式订单", [&](auto& db) { return data_center::by_ids(db, ids); });
}

// Used when the page sends no limit. A limit that is sent goes to the search unchanged, whatever
// its value.
constexpr std::int64_t kDefaultSearchLimit = 30;

json::Json search_orders_command(app::CommandContext& call) {
  const auto keyword = call.args.required<std::string>("keyword");
  const auto limit = call.args.optional<std::int64_t>("limit").value_or(kDefaultSearchLimit);
  return on_connection(call, "搜索正式订单", [&](auto& db) { return data_center::search(db, keyword, limit); });
}

constexpr std::int64_t kDefaultPrintTaskPage = 50;

// Without arguments this asks for 50 tasks from offset 0; a page moves on by sending a larger
// offset. Neither value is checked here before it is passed down.
json::Json print_tasks_command(app::CommandContext& call) {
  const auto limit = call.args.optional<std::int64_t>("limit").value_or(kDefaultPrintTaskPage);
  const auto offset = call.args.optional<std::int64_t>("offset").value_or(0);
  return on_connection(call, "读取打印任务",
                       [&](auto& db) { return print_tasks::list_print_tasks(db, limit, offset); });
}

// The page decides where today begins and sends that moment in milliseconds; no day boundary or
// time zone is worked out here.
json::Json local_today_metrics_command(app::CommandContext& call) {
  const auto day_start_ms = call.args.required<std::int64_t>("dayStartMs");
  return on_connection(call, "读取本机今日记录",
                       [&](auto& db) { return print_tasks::local_today_metrics(db, day_start_ms); });
}

// The names are the contract with the page: a changed string here makes the page's call fail to
// find its handler, while the C++ functions can be renamed freely.
void register_order_center_bridge(app::CommandRegistry& registry) {
  registry.add_async("data_center_waybill_events", waybill_events_command);
  registry.add_async("data_center_append_waybill_event", append_waybill_event_command);
  registry.add_async("data_center_orders_by_ids", orders_by_ids_command);
  registry.add_async("data_center_search_orders", search_orders_command);
  registry.add_async("shipping_print_tasks", print_tasks_command);
  registry.add_async("shipping_local_today_metrics", local_today_metrics_command);
}

// Cloud print and preview PDFs.
//
// A component exchange may wait 3 s a document and 25 s, so it runs on the command's own task
// thread (the runtime adds task threads as they are needed) and never holds one of the blocking
// pool's few threads from the database work of other commands. A failure that is not one of the
// client's sentences becomes the command's label.

template <class F>
json::Json on_task_thread(std::string_view failure_text, F&& work) {
  // `work` runs directly on the calling thread. The CommandError clause must come first, or the
  // catch-all would replace the client's own sentence with the general label. Arguments are read
  // before this wrapper, so their errors keep their own text.
  try {
    return work();
  } catch (const CommandError&) {
    throw;
  } catch (...) {
    throw CommandError(std::string(failure_text));
  }
}

// Whether the component accepts a connection within the probe's time-out; nothing is sent.
bool component_answers(const Settings& settings) {
  // The connection exists only to show that it could be made and is closed on return. A refusal, a
  // time-out after 800 ms and an invalid address all give false; an exception of another type
  // passes through to the caller.
  try {
    const auto probe = ws_connect(settings, kProbeTimeout);
    return true;
  } catch (const CommandError&) {
    return false;
  }
}

// A component that is not running is a normal answer here, `connected` false, and not a failed
// command.
json::Json print_detect_command(app::CommandContext& call) {
  return on_task_thread("检测打印组件任务异常", [&] {
    return json::Json{{"connected", component_answers(call.app.cloud_print_settings())}};
  });
}

// The component's reply goes to the page as it came; its status members are not interpreted here.
json::Json print_get_status_command(app::CommandContext& call) {
  return on_task_thread("读取打印组件状态任务异常", [&] { return get_status(call.app.cloud_print_settings()); });
}

json::Json print_get_printers_command(app::CommandContext& call) {
  return on_task_thread("读取打印机列表任务异常", [&] { return get_printers(call.app.cloud_print_settings()); });
}

// A blank identifier is not tested here: get_task_status refuses it before it connects, and that
// sentence reaches the page unchanged.
json::Json print_get_task_status_command(app::CommandContext& call) {
  const auto task_id = call.args.required<std::string>("taskId");
  return on_task_thread("查询打印任务状态异常",
                        [&] { return get_task_status(call.app.cloud_print_settings(), task_id); });
}

// The `false` makes this a real print; the empty preview type is then not sent. Without a printer
// argument the task carries an empty printer name. The number of documents is checked in
// submit_documents, so a list that is too long is refused before a connection is opened.
json::Json print_documents_command(app::CommandContext& call) {
  const auto documents = call.args.required<std::vector<json::Json>>("documents");
  const auto printer = call.args.optional<std::string>("printer").value_or("");
  return on_task_thread("批量打印面单任务异常", [&] {
    return submit_documents(call.app.cloud_print_settings(), documents, printer, false, "");
  });
}

// One document goes the same way as a batch, as a list of one, and so passes the same checks. Its
// reply deadline is 3 * 1 + 10 = 13 s.
json::Json print_waybill_command(app::CommandContext& call) {
  const auto document = call.args.required<json::Json>("document");
  const auto printer = call.args.optional<std::string>("printer").value_or("");
  return on_task_thread("打印面单任务异常", [&] {
    return submit_documents(call.app.cloud_print_settings(), {document}, printer, false, "");
  });
}

// Asks for a preview as PDF. The printer is left empty because submit_documents blanks it for
// previews anyway. Two documents have 3 * 2 + 25 = 31 s until an address must have arrived.
json::Json print_preview_documents_command(app::CommandContext& call) {
  const auto documents = call.args.required<std::vector<json::Json>>("documents");
  return on_task_thread("预览面单任务异常", [&] {
    return submit_documents(call.app.cloud_print_settings(), documents, "", true, "pdf");
  });
}

// The PDF reaches the page as the JSON text of a byte array, which is wrapped as it is and not
// built as a Json value first. The download runs on this command's own thread.
app::CommandResult read_preview_pdf_command(app::CommandContext& call) {
  const auto url = call.args.required<std::string>("url");
  return app::JsonText(byte_array_json(fetch_preview_pdf(call.app.cloud_print_settings(), url)));
}

json::Json save_preview_pdf_command(app::CommandContext& call) {
  const auto url = call.args.required<std::string>("url");
  const auto file_name = call.args.required<std::string>("fileName");
  // The PDF is fetched before the user is asked for a place, so a failing download is reported
  // without opening the dialog. The price is that the bytes are thrown away if the user then
  // cancels.
  const auto bytes = fetch_preview_pdf(call.app.cloud_print_settings(), url);
  const auto& dialogs = call.app.shell().dialogs;
  if (!dialogs) throw CommandError("文件对话框不可用");
  // The page's file name is only a suggestion for the dialog and is passed through
  // sanitize_pdf_name first; the path the user confirms is the one written.
  const auto answer = dialogs->save_file({"保存面单 PDF", sanitize_pdf_name(file_name), {{"PDF 文件", {"pdf"}}}});
  if (!answer) return nullptr;
  if (!answer->is_absolute() || !answer->has_filename()) throw CommandError("保存路径无效");
  {
    // Written whole beside the target and moved over it, so a failure midway leaves an earlier
    // file at that path as it was.
    const auto busy = identity::update::scoped_update_guard(call.app.update_guard(), "面单 PDF 写入");
    // The guard above lives to the end of this block, so it covers the file write alone and is not
    // held during the download or while the dialog waits for the user.
    files::ReplaceOptions options;
    options.mode = files::default_file_mode();
    // replace_file gives a value that tests true on failure, so the throw belongs to the true
    // branch.
    if (files::replace_file(*answer, bytes, options)) throw CommandError("PDF 保存失败，请检查目录权限");
  }
  // The page gets the saved path back, which tells success apart from the null of a cancelled
  // dialog.
  return storage::db::path_for_display(*answer);
}

// Merchant token, logistics gateway and shipping cache.
//
// The token is read anew by every command and leaves the back end only in gateway request
// bodies: no answer, error or stored row carries it.

// Stores or deletes the token, then empties the cache of every merchant context so that nothing
// fetched under the earlier token is used again. A failed secret-store step leaves the cache.
json::Json set_token_command(app::CommandContext& call) {
  const auto token = call.args.required<std::string>("token");
  // blocking_failing_as takes the complete failure sentence, where blocking takes a label that it
  // extends. The secret is stored before the database is opened, so an exception from the secret
  // store skips the clearing.
  call.app.runtime().blocking_failing_as("保存商家授权 Token 任务异常", [&] {
    identity::set_secret(call.app.secret_store(), kMerchantTokenAccount, token);
    auto db = call.app.database().connection();
    shipping_cache::clear_all(db);
  });
  return nullptr;
}

// Follows the same order as set_token_command: first the secret, then the cache. Swapping the
// steps would empty the cache even when the token could not be deleted.
json::Json clear_token_command(app::CommandContext& call) {
  call.app.runtime().blocking_failing_as("清除商家授权 Token 任务异常", [&] {
    identity::delete_secret(call.app.secret_store(), kMerchantTokenAccount);
    auto db = call.app.database().connection();
    shipping_cache::clear_all(db);
  });
  return nullptr;
}

// Answers two independent questions in one call. The token itself stays out of the answer, which
// says only whether one is configured. The probe can add up to 800 ms when the component does not
// respond, and then reads as false.
json::Json account_status_command(app::CommandContext& call) {
  read_merchant_token(call.app.secret_store());  // a failing read is the answer
  return {{"tokenConfigured", token_configured(call.app.secret_store())},
          {"printClientDetected", component_answers(call.app.cloud_print_settings())}};
}

// One gateway operation: device identifier, stored token (no request without one), body, then
// the call. `body_for` receives the stored token.
template <class Body>
json::Json gateway_call(app::CommandContext& call, const std::string& phone, std::string_view path, Body body_for) {
  // The device identifier is obtained before the token is looked at, so that step runs even when
  // the command then stops for want of a token.
  logistics_gateway::Caller caller{
      .data_dir = call.app.data_dir(), .phone = phone, .device_id = app::device_id(call.app)};
  const auto token = read_merchant_token(call.app.secret_store());
  // Leaves before `body_for` and the post, so no body is ever built around a missing token.
  if (!token) throw CommandError("请先配置菜鸟电子面单 Token");
  return logistics_gateway::post(call.app.server_settings(), caller, path, body_for(*token));
}

// The phone goes to the caller details and not into the body; the body holds the token and the
// carrier code from the page.
json::Json query_subscriptions_command(app::CommandContext& call) {
  const auto phone = call.args.required<std::string>("phone");
  const auto cp_code = call.args.required<std::string>("cpCode");
  return gateway_call(call, phone, logistics_gateway::kSubscriptionsPath, [&](const std::string& token) {
    return json::Json{{"token", token}, {"cpCode", cp_code}};
  });
}

// Differs from the subscription query in its path and in the standardWaybillType member, which the
// page must supply as well.
json::Json standard_templates_command(app::CommandContext& call) {
  const auto phone = call.args.required<std::string>("phone");
  const auto cp_code = call.args.required<std::string>("cpCode");
  const auto waybill_type = call.args.required<std::string>("standardWaybillType");
  return gateway_call(call, phone, logistics_gateway::kTemplatesPath, [&](const std::string& token) {
    return json::Json{{"token", token}, {"cpCode", cp_code}, {"standardWaybillType", waybill_type}};
  });
}

// The waybill operations relay the page's payload, an object (or null for none), with the token.
app::CommandFn waybill_operation(std::string_view path) {
  // Builds one handler for each gateway path. The lambda copies the string_view, not the
  // characters, so the text must live as long as the registered handler; the callers below pass
  // named path constants.
  return [path](app::CommandContext& call) -> app::CommandResult {
    const auto phone = call.args.required<std::string>("phone");
    auto payload = call.args.required_with("payload", [](const json::Json& value) {
      // An array, a string, a number or a boolean is refused with the expected kind "a map"; null
      // and objects pass through unchanged.
      if (!value.is_null() && !value.is_object()) json::throw_invalid_type(value, "a map");
      return value;
    });
    return gateway_call(call, phone, path, [&](const std::string& token) {
      // The payload is given away by this move, which works because gateway_call runs `body_for`
      // at most once. Calling it a second time, for a retry say, would need a copy.
      return logistics_gateway::with_token(std::move(payload), token);
    });
  };
}

// The cache commands file what they store under the current token's context; a page that fetched
// under another one is refused.
void check_context(std::string_view sent, std::string_view current, const char* changed) {
  // An empty context from the page skips the comparison, and the data is then filed under the
  // current one. With sent "A" and current "B" the caller's own sentence is thrown, so each cache
  // command can say what to fetch again.
  if (!sent.empty() && sent != current) throw CommandError(changed);
}

json::Json cache_load_command(app::CommandContext& call) {
  return call.app.runtime().blocking("读取发货缓存", [&] {
    // The context is worked out from the token stored now, so rows filed under another merchant's
    // context are not asked for.
    const auto context = current_context(call.app.secret_store());
    auto db = call.app.database().connection();
    return shipping_cache::load(db, context);
  });
}

json::Json cache_save_subscriptions_command(app::CommandContext& call) {
  const auto subscriptions = call.args.required<std::vector<json::Json>>("subscriptions");
  // The page sends the time at which it fetched the data, and that value is stored in place of the
  // time of saving.
  const auto fetched_at_ms = call.args.required<std::int64_t>("fetchedAtMs");
  const auto sent_context = call.args.required<std::string>("merchantContextId");
  call.app.runtime().blocking("保存订购关系缓存", [&] {
    // Read inside the pool task and not when the command arrives, so the comparison is made
    // against the token as it stands just before the save. The check comes before the connection
    // is opened, so a refused save does not touch the database.
    const auto context = current_context(call.app.secret_store());
    check_context(sent_context, context, "商家授权 Token 已变化，请重新查询订购关系");
    auto db = call.app.database().connection();
    shipping_cache::save_subscriptions(db, context, subscriptions, fetched_at_ms);
  });
  return nullptr;
}

// Takes the same steps as the subscription save, with its own refusal sentence. Rows go in under
// `context`, not under the value the page sent, so an empty `merchantContextId` still ends up in
// the right place.
json::Json cache_save_templates_command(app::CommandContext& call) {
  const auto templates = call.args.required<std::vector<json::Json>>("templates");
  const auto fetched_at_ms = call.args.required<std::int64_t>("fetchedAtMs");
  const auto sent_context = call.args.required<std::string>("merchantContextId");
  call.app.runtime().blocking("保存标准模板缓存", [&] {
    const auto context = current_context(call.app.secret_store());
    check_context(sent_context, context, "商家授权 Token 已变化，请重新刷新标准模板");
    auto db = call.app.database().connection();
    shipping_cache::save_templates(db, context, templates, fetched_at_ms);
  });
  return nullptr;
}

// Empties the cache for all merchant contexts, not just the current one. It does not read the
// token, so it also works when none is stored.
json::Json cache_clear_command(app::CommandContext& call) {
  call.app.runtime().blocking("清理发货缓存", [&] {
    auto db = call.app.database().connection();
    shipping_cache::clear_all(db);
  });
  return nullptr;
}

// The three waybill commands share one handler body and differ only in the gateway path given to
// waybill_operation. A further operation of that kind needs a path and a line here, not a new
// function.
void register_merchant_account(app::CommandRegistry& registry) {
  registry.add_async("cainiao_set_token", set_token_command);
  registry.add_async("cainiao_clear_token", clear_token_command);
  registry.add_async_no_params("cainiao_account_status", account_status_command);
  registry.add_async("cainiao_query_subscriptions", query_subscriptions_command);
  registry.add_async("cainiao_standard_templates", standard_templates_command);
  registry.add_async("cainiao_waybill_get", waybill_operation(logistics_gateway::kWaybillsPath));
  registry.add_async("cainiao_waybill_update", waybill_operation(logistics_gateway::kWaybillUpdatePath));
  registry.add_async("cainiao_waybill_discard", waybill_operation(logistics_gateway::kWaybillDiscardPath));
  registry.add_async("shipping_cache_load", cache_load_command);
  registry.add_async("shipping_cache_save_subscriptions", cache_save_subscriptions_command);
  registry.add_async("shipping_cache_save_templates", cache_save_templates_command);
  registry.add_async("shipping_cache_clear", cache_clear_command);
}

}  // namespace

// The single entry point to this set of commands: the handlers above have internal linkage, so a
// new one stays unreachable until it is added here or in one of the two helper functions called
// from here.
void register_shipping_commands(app::CommandRegistry& registry) {
  // -- document templates --
  registry.add_async("print_templates_list", print_templates_list_command);
  registry.add_async("print_template_save", print_template_save_command);
  registry.add_async("print_template_duplicate", print_template_duplicate_command);
  registry.add_async("print_template_delete", print_template_delete_command);
  registry.add_async("print_template_set_default", print_template_set_default_command);
  registry.add_async("print_template_asset_data_url", print_template_asset_data_url_command);
  registry.add_async("print_template_pick_image", print_template_pick_image_command);
  // -- end of document templates --
  register_order_center_bridge(registry);
  // Cloud print and preview PDFs.
  registry.add_async_no_params("cainiao_print_detect", print_detect_command);
  // Commands registered without parameters have handlers that do not look at call.args; one that
  // starts to read an argument must move to add_async.
  registry.add_async_no_params("cainiao_print_get_status", print_get_status_command);
  registry.add_async_no_params("cainiao_print_get_printers", print_get_printers_command);
  registry.add_async("cainiao_print_get_task_status", print_get_task_status_command);
  registry.add_async("cainiao_print_documents", print_documents_command);
  registry.add_async("cainiao_print_waybill", print_waybill_command);
  registry.add_async("cainiao_print_preview_documents", print_preview_documents_command);
  registry.add_async("cainiao_read_preview_pdf", read_preview_pdf_command);
  registry.add_async("cainiao_save_preview_pdf", save_preview_pdf_command);
  register_merchant_account(registry);
}

}  // namespace parcelory::shipping
