#include "shipping/commands.h"

#include "app/application.h"
#include "app/command_registry.h"
#include "common/command_error.h"
#include "identity/update/guard.h"
#include "platform/files.h"
#include "platform/shell_services.h"
#include "shipping/cloud_print.h"
#include "shipping/preview_pdf.h"
#include "storage/db.h"

#include <string>
#include <string_view>
#include <vector>

namespace parcelory::shipping {
namespace {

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
