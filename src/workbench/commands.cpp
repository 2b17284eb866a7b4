/*
 * Connects named application commands to the saved workspace, the backup files and the workstation
 * identity. A handler takes its input from the call's arguments or from a file dialog, runs
 * database work through the runtime's `blocking`, and returns the result as JSON. Cancelling a
 * dialog, or having no saved workspace, gives null instead of an error. Saving and restoring also
 * hold an update guard until the handler returns.
 */
#include "workbench/commands.h"

#include "app/application.h"
#include "app/command_registry.h"
#include "app/ports.h"
#include "common/command_error.h"
#include "identity/update/guard.h"
#include "platform/shell_services.h"
#include "team/identity.h"
#include "workbench/backup.h"
#include "workbench/workspace.h"
#include "workbench/workstation_identity.h"

namespace parcelory::workbench {
namespace {

json::Json workspace_save_command(app::CommandContext& call) {
  const auto source_texts = call.args.optional<std::vector<std::string>>("sourceTexts").value_or(std::vector<std::string>{});
  // The source texts must be read first: decoding resolves the records against them and writes the
  // records directly as their stored text.
  const auto input = call.args.required_with(
      "workspace", [&](const json::Json& value) { return decode_workspace_argument(value, source_texts); });
  const auto busy = identity::update::scoped_update_guard(call.app.update_guard(), "工作台保存");
  call.app.runtime().blocking("保存工作台", [&] { save_workspace(call.app.database(), input); });
  return nullptr;
}

app::CommandResult workspace_load_command(app::CommandContext& call) {
  auto workspace = call.app.runtime().blocking("恢复工作台", [&] { return load_workspace_text(call.app.database()); });
  if (!workspace) return json::Json(nullptr);
  // The loaded workspace is already JSON text, so it is passed on without being parsed into a
  // value.
  return app::JsonText(std::move(*workspace));
}

platform::Dialogs& dialogs(app::CommandContext& call) {
  const auto& dialogs = call.app.shell().dialogs;
  if (!dialogs) throw CommandError("文件对话框不可用");
  return *dialogs;
}

platform::FileDialog backup_dialog(std::string title, std::optional<std::filesystem::path> suggested_name) {
  // The filter only guides the choice; export and restore check the extension again and refuse
  // "a.VELTO-BACKUP", for example.
  return {std::move(title), std::move(suggested_name), {{"寄单匣备份", {std::string(backup::kExtension)}}}};
}

// A dialog answer names a file only when it is an absolute path with a file name.
bool is_file_path(const std::filesystem::path& path) { return path.is_absolute() && path.has_filename(); }

json::Json export_backup_command(app::CommandContext& call) {
  const auto target =
      dialogs(call).save_file(backup_dialog("导出寄单匣本地备份", std::filesystem::path("寄单匣本地备份.velto-backup")));
  if (!target) return nullptr;
  if (!is_file_path(*target)) throw CommandError("备份保存路径无效");
  call.app.runtime().blocking("本地备份", [&] { export_backup(call.app.database(), *target); });
  return storage::db::path_for_display(*target);
}

json::Json restore_backup_command(app::CommandContext& call) {
  const auto sources = dialogs(call).open_files(backup_dialog("选择寄单匣本地备份", std::nullopt));
  if (!sources || sources->empty()) return nullptr;
  // Only the first chosen file is restored, even if the dialog returns several.
  const auto& source = sources->front();
  if (!is_file_path(source)) throw CommandError("备份文件路径无效");
  // An update restarting the program in the middle of the file swap would leave no database.
  const auto busy = identity::update::scoped_update_guard(call.app.update_guard(), "本地恢复");
  // The callback runs before the files are swapped, while both databases are open; the result is
  // the path of the automatic backup.
  const auto automatic = call.app.runtime().blocking(
      "本地恢复", [&] { return restore_backup(call.app.database(), source, team_exchange::carry_workstation_rows); });
  return storage::db::path_for_display(automatic);
}

json::Json workstation_identity_command(app::CommandContext& call) {
  return call.app.runtime().blocking("读取工作台身份", [&] {
    // The device id is passed as a callable, so it is obtained only if `workstation_identity` asks
    // for it.
    return workstation_identity(call.app.database(), [&] { return app::device_id(call.app); });
  });
}

json::Json database_path_command(app::CommandContext& call) {
  return storage::db::path_for_display(call.app.database().path());
}

}  // namespace

void register_workbench_commands(app::CommandRegistry& registry) {
  registry.add_async("workspace_save", workspace_save_command);
  registry.add_async("workspace_load", workspace_load_command);
  registry.add_async("history_export_backup", export_backup_command);
  registry.add_async("history_restore_backup", restore_backup_command);
  registry.add_async("history_workstation_identity", workstation_identity_command);
  registry.add_async("history_database_path", database_path_command);
}

}  // namespace parcelory::workbench
