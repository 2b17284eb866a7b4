#include "shipping/commands.h"

#include "app/application.h"
#include "app/command_registry.h"
#include "common/command_error.h"
#include "identity/update/guard.h"
#include "orders/batches.h"
#include "orders/waybill.h"
#include "platform/files.h"
#include "platform/shell_services.h"
#include "shipping/cloud_print.h"
#include "shipping/preview_pdf.h"
#include "shipping/print_tasks.h"
#include "shipping/print_templates.h"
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

app::CommandResult print_templates_list_command(app::CommandContext& call) {
  return app::JsonText(call.app.runtime().blocking("读取单据模板", [&] {
    auto db = call.app.database().connection();
    return print_templates::list_text(db);
  }));
}

json::Json print_template_save_command(app::CommandContext& call) {
  const auto input = call.args.required<print_templates::PrintTemplateSaveInput>("input");
  return call.app.runtime().blocking("保存单据模板", [&] {
    auto db = call.app.database().connection();
    return print_templates::save(db, input, call.app.ids(), call.app.clock());
  });
}

json::Json print_template_duplicate_command(app::CommandContext& call) {
  const auto id = call.args.required<std::string>("id");
  const auto name = call.args.required<std::string>("name");
  return call.app.runtime().blocking("复制单据模板", [&] {
    auto db = call.app.database().connection();
    return print_templates::duplicate(db, id, name, call.app.ids(), call.app.clock());
  });
}

json::Json print_template_delete_command(app::CommandContext& call) {
  const auto id = call.args.required<std::string>("id");
  return call.app.runtime().blocking("删除单据模板", [&] {
    auto db = call.app.database().connection();
    return print_templates::delete_template_and_assets(db, id, app_data_root(call.app));
  });
}

json::Json print_template_set_default_command(app::CommandContext& call) {
  const auto id = call.args.required<std::string>("id");
  call.app.runtime().blocking("设置默认模板", [&] {
    auto db = call.app.database().connection();
    print_templates::set_default(db, id, call.app.clock());
  });
  return nullptr;
}

json::Json print_template_asset_data_url_command(app::CommandContext& call) {
  const auto path = call.args.required<std::string>("path");
  const auto root = app_data_root(call.app);
  return call.app.runtime().blocking("读取模板图片", [&] { return print_templates::asset_data_url(root, path); });
}

// The dialog waits for the user in this command's own task; only the copy goes to the pool.
json::Json print_template_pick_image_command(app::CommandContext& call) {
  const auto& dialogs = call.app.shell().dialogs;
  if (!dialogs) throw CommandError("文件对话框不可用");
  const auto picked =
      dialogs->open_files({"选择图片 / Logo", std::nullopt, {{"图片", {"png", "jpg", "jpeg", "webp"}}}});
  if (!picked || picked->empty()) return nullptr;
  const auto& path = picked->front();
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

// Cloud print and preview PDFs.
//
// A component exchange may wait 3 s a document and 25 s, so it runs on the command's own task
// thread (the runtime adds task threads as they are needed) and never holds one of the blocking
// pool's few threads from the database work of other commands. A failure that is not one of the
// client's sentences becomes the command's label.

template <class F>
json::Json on_task_thread(std::string_view failure_text, F&& work) {
  try {
    return work();
  } catch (const CommandError&) {
    throw;
  } catch (...) {
    throw CommandError(std::string(failure_text));
  }
}

json::Json print_detect_command(app::CommandContext& call) {
  return on_task_thread("检测打印组件任务异常", [&] {
    try {
      const auto probe = ws_connect(call.app.cloud_print_settings(), kProbeTimeout);
      return json::Json{{"connected", true}};
    } catch (const CommandError&) {
      return json::Json{{"connected", false}};
    }
  });
}

json::Json print_get_status_command(app::CommandContext& call) {
  return on_task_thread("读取打印组件状态任务异常", [&] { return get_status(call.app.cloud_print_settings()); });
}

json::Json print_get_printers_command(app::CommandContext& call) {
  return on_task_thread("读取打印机列表任务异常", [&] { return get_printers(call.app.cloud_print_settings()); });
}

json::Json print_get_task_status_command(app::CommandContext& call) {
  const auto task_id = call.args.required<std::string>("taskId");
  return on_task_thread("查询打印任务状态异常",
                        [&] { return get_task_status(call.app.cloud_print_settings(), task_id); });
}

json::Json print_documents_command(app::CommandContext& call) {
  const auto documents = call.args.required<std::vector<json::Json>>("documents");
  const auto printer = call.args.optional<std::string>("printer").value_or("");
  return on_task_thread("批量打印面单任务异常", [&] {
    return submit_documents(call.app.cloud_print_settings(), documents, printer, false, "");
  });
}

json::Json print_waybill_command(app::CommandContext& call) {
  const auto document = call.args.required<json::Json>("document");
  const auto printer = call.args.optional<std::string>("printer").value_or("");
  return on_task_thread("打印面单任务异常", [&] {
    return submit_documents(call.app.cloud_print_settings(), {document}, printer, false, "");
  });
}

json::Json print_preview_documents_command(app::CommandContext& call) {
  const auto documents = call.args.required<std::vector<json::Json>>("documents");
  return on_task_thread("预览面单任务异常", [&] {
    return submit_documents(call.app.cloud_print_settings(), documents, "", true, "pdf");
  });
}

app::CommandResult read_preview_pdf_command(app::CommandContext& call) {
  const auto url = call.args.required<std::string>("url");
  return app::JsonText(byte_array_json(fetch_preview_pdf(call.app.cloud_print_settings(), url)));
}

json::Json save_preview_pdf_command(app::CommandContext& call) {
  const auto url = call.args.required<std::string>("url");
  const auto file_name = call.args.required<std::string>("fileName");
  const auto bytes = fetch_preview_pdf(call.app.cloud_print_settings(), url);
  const auto& dialogs = call.app.shell().dialogs;
  if (!dialogs) throw CommandError("文件对话框不可用");
  const auto answer = dialogs->save_file({"保存面单 PDF", sanitize_pdf_name(file_name), {{"PDF 文件", {"pdf"}}}});
  if (!answer) return nullptr;
  if (!answer->is_absolute() || !answer->has_filename()) throw CommandError("保存路径无效");
  {
    // Written whole beside the target and moved over it, so a failure midway leaves an earlier
    // file at that path as it was.
    const auto busy = identity::update::scoped_update_guard(call.app.update_guard(), "面单 PDF 写入");
    files::ReplaceOptions options;
    options.mode = files::default_file_mode();
    if (files::replace_file(*answer, bytes, options)) throw CommandError("PDF 保存失败，请检查目录权限");
  }
  return storage::db::path_for_display(*answer);
}

}  // namespace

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
  registry.add_async_no_params("cainiao_print_get_status", print_get_status_command);
  registry.add_async_no_params("cainiao_print_get_printers", print_get_printers_command);
  registry.add_async("cainiao_print_get_task_status", print_get_task_status_command);
  registry.add_async("cainiao_print_documents", print_documents_command);
  registry.add_async("cainiao_print_waybill", print_waybill_command);
  registry.add_async("cainiao_print_preview_documents", print_preview_documents_command);
  registry.add_async("cainiao_read_preview_pdf", read_preview_pdf_command);
  registry.add_async("cainiao_save_preview_pdf", save_preview_pdf_command);
}

}  // namespace parcelory::shipping
