/*
 * Connects named interface commands to the history code. Each handler first decodes its arguments,
 * so malformed input fails before a dialog opens or any data is touched. Database work then goes
 * through the runtime's blocking call, whereas the export file commands check names and paths and
 * write directly. Writing export files and saving recognition results also hold an update guard
 * for the duration of the write. Commands with nothing to report answer null.
 */
#include "history/commands.h"

#include "app/application.h"
#include "app/command_registry.h"
#include "app/ports.h"
#include "common/borrowed_bytes.h"
#include "common/command_error.h"
#include "common/text.h"
#include "history/customer_migration.h"
#include "history/export_files.h"
#include "history/export_history.h"
#include "history/export_trace.h"
#include "history/legacy_export_migration.h"
#include "history/recognition_batches.h"
#include "identity/update/guard.h"
#include "platform/shell_services.h"
#include "storage/db.h"

#include <cstdint>
#include <vector>

namespace parcelory::history {
namespace {

// Turns an absent dialog service into a command error, so callers can use the reference without a
// null test. The shell keeps ownership.
platform::Dialogs& dialogs(app::CommandContext& call) {
  const auto& dialogs = call.app.shell().dialogs;
  if (!dialogs) throw CommandError("文件对话框不可用");
  return *dialogs;
}

// A dialog answer names a file only when it is an absolute path with a file name.
bool is_file_path(const std::filesystem::path& path) { return path.is_absolute() && path.has_filename(); }

// Export files: each runs in its own command task, where the dialogs wait for the user.

constexpr const char* kExportWriteLabel = "导出文件写入";
// Shared by both export commands, so a refused format reads the same whether it came from a file
// name or from the format argument.
constexpr const char* kOnlySpreadsheets = "只允许写入 .xlsx 或 .xls 文件";

// Writes without asking the user, into the directory given. All checks come before the update
// guard is taken, so a refused request never holds it.
json::Json write_export_file_command(app::CommandContext& call) {
  const auto directory_text = call.args.required<std::string>("directory");
  const auto requested_name = call.args.required<std::string>("fileName");
  const auto bytes = call.args.required<json::BorrowedBytes>("bytes");
  const auto directory = text::trim(directory_text);
  if (directory.empty()) throw CommandError("默认导出目录为空，请在设置中重新选择。");
  const auto file_name = export_file_name(requested_name);
  if (!file_name) throw CommandError("导出文件名无效");
  // Tests the name that export_file_name gave back, not the requested one, because that is the
  // name written.
  if (!export_format(lower_extension(*file_name))) throw CommandError(kOnlySpreadsheets);
  std::error_code error;
  // A path with an embedded NUL would be cut short by the system calls, so another directory would
  // be checked than the one named. The error_code overload reports a failed lookup as false
  // instead of throwing, which leads to the message below.
  const bool usable = directory.find('\0') == std::string::npos && std::filesystem::is_directory(directory, error);
  if (!usable) throw CommandError("默认导出目录不存在或不可用：" + directory + "；请在设置中重新选择。");
  // Held until the function returns, so it covers the whole write.
  const auto busy = identity::update::scoped_update_guard(call.app.update_guard(), kExportWriteLabel);
  return storage::db::path_for_display(write_new_export_file(directory, *file_name, bytes.text()));
}

// Lets the user choose the target. The format is settled before the dialog opens, and a cancelled
// dialog answers null rather than an error.
json::Json save_export_file_command(app::CommandContext& call) {
  const auto default_path = call.args.required<std::string>("defaultPath");
  const auto format_text = call.args.required<std::string>("format");
  const auto bytes = call.args.required<json::BorrowedBytes>("bytes");
  const auto format = export_format(format_text);
  if (!format) throw CommandError(kOnlySpreadsheets);
  const bool xlsx = *format == "xlsx";
  const auto suggested_name = export_file_name(default_path);
  // Without a usable name the suggestion is built from the format: "xls" gives 地址导出.xls.
  std::filesystem::path suggestion = suggested_name ? *suggested_name : "地址导出." + *format;
  if (suggested_name) {
    const auto parent = std::filesystem::path(default_path).parent_path();
    std::error_code error;
    // The caller's folder is kept only if it exists; otherwise the dialog gets the bare file name.
    if (!parent.empty() && std::filesystem::is_directory(parent, error)) suggestion = parent / suggestion;
  }
  const auto answer = dialogs(call).save_file(
      {"保存地址导出文件", suggestion, {{xlsx ? "Excel 工作簿" : "Excel 兼容文件", {*format}}}});
  if (!answer) return nullptr;
  if (!is_file_path(*answer)) throw CommandError("导出路径无效");
  // The bytes are written as received, with no conversion, so with format "xlsx" a chosen path
  // ending in .xls is refused.
  if (lower_extension(answer->filename().string()) != *format) throw CommandError("请选择 ." + *format + " 文件");
  // Taken only after the dialog has closed, so a user who leaves it open does not hold the guard.
  const auto busy = identity::update::scoped_update_guard(call.app.update_guard(), kExportWriteLabel);
  replace_export_file(*answer, bytes.text());
  return storage::db::path_for_display(*answer);
}

// Only returns the choice, or null on cancel; nothing is stored here.
json::Json select_export_directory_command(app::CommandContext& call) {
  const auto answer = dialogs(call).choose_folder({"选择默认导出目录", std::nullopt, {}});
  if (!answer) return nullptr;
  if (!answer->is_absolute()) throw CommandError("默认导出目录无效");
  return storage::db::path_for_display(*answer);
}

// The one-shot history migrations the interface runs at start-up and after a restore.

json::Json migrate_legacy_command(app::CommandContext& call) {
  const auto items = call.args.required<std::vector<LegacyExport>>("items");
  return call.app.runtime().blocking(
      "迁移旧导出历史", [&] { return migrate_legacy(call.app.database(), items); });
}

// Once a run has committed its marker in history_meta, later calls change nothing. An empty or
// repeated customer id makes the run throw before that marker is written, so it can be tried again
// with a corrected list.
json::Json migrate_customer_snapshots_command(app::CommandContext& call) {
  const auto customers = call.args.required<std::vector<customer_migration::Customer>>("customers");
  call.app.runtime().blocking(
      "客户历史补充迁移", [&] { customer_migration::migrate(call.app.database(), customers); });
  return nullptr;
}

// The export trace.

json::Json create_export_command(app::CommandContext& call) {
  const auto input = call.args.required<ExportInput>("export");
  call.app.runtime().blocking("创建本地导出记录", [&] {
    const auto origin = app::current_origin(call.app);
    const auto& operator_id = origin.find("operatorId");
    // A missing, non-string or empty operatorId all count as no choice. The end test must come
    // first, since the iterator may not be dereferenced there.
    const bool chosen = operator_id != origin.end() && operator_id->is_string() && !operator_id->get<std::string>().empty();
    if (!chosen) throw CommandError("请先在汇总中心选择当前员工");
    create_export(call.app.database(), input, origin, app::export_trace_links());
  });
  return nullptr;
}

json::Json finish_export_command(app::CommandContext& call) {
  const auto input = call.args.required<ExportFinishInput>("finish");
  call.app.runtime().blocking("更新本地导出记录",
                              [&] { finish_export(call.app.database(), input, app::export_trace_links()); });
  return nullptr;
}

// Page and page size are handed on as received; no range is checked here.
json::Json list_exports_command(app::CommandContext& call) {
  const auto filter = call.args.required<HistoryFilter>("filter");
  const auto page = call.args.required<std::int64_t>("page");
  const auto page_size = call.args.required<std::int64_t>("pageSize");
  return call.app.runtime().blocking("查询导出历史",
                                     [&] { return list_exports(call.app.database(), filter, page, page_size); });
}

json::Json get_export_command(app::CommandContext& call) {
  const auto event_id = call.args.required<std::string>("eventId");
  return call.app.runtime().blocking("读取导出记录", [&] { return get_export(call.app.database(), event_id); });
}

// Recognition batches: the workbench stores every recognition run before it shows the records.

json::Json create_batch_command(app::CommandContext& call) {
  const auto batch = call.args.required<BatchInput>("batch");
  call.app.runtime().blocking("创建识别批次", [&] { create_batch(call.app.database(), batch); });
  return nullptr;
}

json::Json save_batch_records_command(app::CommandContext& call) {
  const auto batch_id = call.args.required<std::string>("batchId");
  // Read before the records because decode_records needs these texts; a missing list becomes an
  // empty one.
  const auto source_texts = call.args.optional<std::vector<std::string>>("sourceTexts").value_or(std::vector<std::string>{});
  const auto records = call.args.required_with(
      "records", [&](const json::Json& value) { return storage::record::decode_records(value, source_texts); });
  const auto updated_at_ms = call.args.required<std::int64_t>("updatedAtMs");
  // Taken after decoding and held until the blocking save has returned.
  const auto busy = identity::update::scoped_update_guard(call.app.update_guard(), "识别结果保存");
  call.app.runtime().blocking(
      "保存识别结果", [&] { save_batch_records(call.app.database(), batch_id, records, updated_at_ms); });
  return nullptr;
}

}  // namespace

// The names are what callers send, so renaming one here breaks them. They share no common prefix.
void register_history_commands(app::CommandRegistry& registry) {
  registry.add_async("write_export_file", write_export_file_command);
  registry.add_async("save_export_file", save_export_file_command);
  registry.add_async("select_export_directory", select_export_directory_command);
  registry.add_async("history_migrate_legacy", migrate_legacy_command);
  registry.add_async("migrate_customer_snapshots", migrate_customer_snapshots_command);
  registry.add_async("history_create_export", create_export_command);
  registry.add_async("history_finish_export", finish_export_command);
  registry.add_async("history_list_exports", list_exports_command);
  registry.add_async("history_get_export", get_export_command);
  registry.add_async("history_create_batch", create_batch_command);
  registry.add_async("history_save_batch_records", save_batch_records_command);
}

}  // namespace parcelory::history
