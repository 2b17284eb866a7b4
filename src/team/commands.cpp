/*
 * Connects the team commands to the code that does their work: each handler reads its arguments,
 * runs the slow part through the runtime's blocking call under a label, and answers with JSON.
 * Exports prepare their content, ask for a place and then save; imports ask for a file first and
 * read it afterwards. A preview and its later confirmation or discard are separate commands that
 * meet in the shared store from team_preview::previews(), linked by a token. A cancelled dialog
 * gives null, except in team_data_export_command, which reports it as an error.
 */
#include "team/commands.h"

#include "app/application.h"
#include "app/command_registry.h"
#include "app/ports.h"
#include "common/borrowed_bytes.h"
#include "common/command_error.h"
#include "platform/shell_services.h"
#include "team/config_export.h"
#include "team/config_import.h"
#include "team/config_merge.h"
#include "team/data_export.h"
#include "team/data_import.h"
#include "team/identity.h"
#include "team/preview_store.h"
#include "team/team_summary.h"

namespace parcelory::team {
namespace {

// The lambda captures by reference, here and in the other handlers. That works because the handler
// returns what blocking returns, so its locals and the call outlive the work.
json::Json team_identity_state_command(app::CommandContext& call) {
  return call.app.runtime().blocking("读取员工",
                                     [&] { return team_exchange::identity_state(app::team_workstation(call.app)); });
}

json::Json team_operator_select_command(app::CommandContext& call) {
  // Arguments are read before the pool is involved, so a missing operatorId fails without a
  // connection or thread being used.
  const auto operator_id = call.args.required<std::string>("operatorId");
  return call.app.runtime().blocking(
      "切换员工", [&] { return team_exchange::select_operator(app::team_workstation(call.app), operator_id); });
}

// The summary is read after the commit, so a failure to read it is reported although the new
// identity was saved.
json::Json team_identity_save_command(app::CommandContext& call) {
  const auto team_name = call.args.required<std::string>("teamName");
  const auto workstation_name = call.args.required<std::string>("workstationName");
  const auto operator_id = call.args.required<std::string>("operatorId");
  // The whole list is decoded before save_identity is called, so one malformed operator stops the
  // command before anything is written.
  const auto operators = call.args.required<std::vector<team_exchange::Operator>>("operators");
  return call.app.runtime().blocking("保存身份", [&] {
    team_exchange::save_identity(app::team_workstation(call.app), team_name, workstation_name, operator_id, operators);
    // The workstation is asked for again rather than reusing the value given to save_identity.
    return team_exchange::state(app::team_workstation(call.app));
  });
}

json::Json team_state_command(app::CommandContext& call) {
  return call.app.runtime().blocking("读取汇总中心",
                                     [&] { return team_exchange::state(app::team_workstation(call.app)); });
}

// The origin is converted to JSON inside the lambda, so the pool's result is already the finished
// answer.
json::Json team_current_origin_command(app::CommandContext& call) {
  return call.app.runtime().blocking("读取打单身份", [&] {
    return team_exchange::to_json(team_exchange::current_origin(app::team_workstation(call.app)));
  });
}

// Data packages. Dialogs wait for the user in the command's own task; only the file and
// database work goes to the blocking pool, so an open dialog holds no pool thread.

platform::Dialogs& dialogs(app::CommandContext& call) {
  // The shell may come without dialogs. The check sits here so that both open and save callers get
  // the same message instead of using an empty pointer.
  const auto& dialogs = call.app.shell().dialogs;
  if (!dialogs) throw CommandError("文件对话框不可用");
  return *dialogs;
}

// The prepared package, then the save dialog, then the file and its log row; null when cancelled.
std::optional<std::string> export_with_dialog(app::CommandContext& call, const char* label,
                                              const team_exchange::ExportRequest& request) {
  // Taken once and used for both pool steps, so prepare_export and save_export are given the same
  // workstation value however long the dialog stays open.
  const auto here = app::team_workstation(call.app);
  // Runs before the dialog, so a request that cannot be exported fails here and the user is never
  // asked for a place. The result is kept across the dialog, and what was prepared is what gets
  // saved, not data read anew.
  const auto prepared = call.app.runtime().blocking(
      label, [&] { return team_exchange::prepare_export(here, call.app.clock(), call.app.ids(), request); });
  const auto answer =
      dialogs(call).save_file({"",
                               std::filesystem::path(team_exchange::suggested_file_name(call.app.clock(), prepared)),
                               {{team_exchange::kDataFileFilter, {team_exchange::kDataFileExtension}}}});
  // Leaves before save_export, so cancelling writes neither a file nor a log row.
  if (!answer) return std::nullopt;
  return call.app.runtime().blocking(
      label, [&] { return team_exchange::save_export(here, call.app.clock(), call.app.ids(), prepared, *answer); });
}

// Either end of the date range may be missing. The last member, the selected ids, starts as none;
// only the selection export fills it in.
team_exchange::ExportRequest export_range(app::CommandContext& call) {
  return {call.args.required<std::string>("scope"), call.args.optional<std::int64_t>("dateFromMs"),
          call.args.optional<std::int64_t>("dateToMs"), std::nullopt};
}

json::Json path_or_null(const std::optional<std::string>& path) {
  return path ? json::Json(*path) : json::Json(nullptr);
}

json::Json team_selection_export_command(app::CommandContext& call) {
  auto request = export_range(call);
  // Required, unlike the dates: a call without the list fails here. An empty list is still a list
  // and is passed on as such, distinct from the none that the summary export sends.
  request.selected_ids = call.args.required<std::vector<std::string>>("selectedIds");
  return path_or_null(export_with_dialog(call, "分享数据", request));
}

json::Json team_summary_export_command(app::CommandContext& call) {
  return path_or_null(export_with_dialog(call, "导出汇总", export_range(call)));
}

// The given package only lends its scope and range; its file name plays no part.
json::Json team_data_export_command(app::CommandContext& call) {
  const auto package_json = call.args.required<std::string>("packageJson");
  // Read only for its check: a call without this argument is refused, and the value is dropped.
  call.args.required<std::string>("fileName");
  // The scope and range are taken from the package text on the pool, then follow the same path as
  // the other exports, so the data is prepared afresh from this workstation.
  const auto request =
      call.app.runtime().blocking("导出团队数据", [&] { return team_exchange::request_like(package_json); });
  const auto path = export_with_dialog(call, "导出团队数据", request);
  // This command answers with a path or an error, so a cancelled dialog cannot be passed on as
  // null the way path_or_null does it.
  if (!path) throw CommandError("已取消导出");
  return *path;
}

// The chosen package file, or nothing when the dialog was cancelled.
std::optional<std::filesystem::path> pick_package(app::CommandContext& call, const char* filter) {
  const auto answer = dialogs(call).open_files({"", std::nullopt, {{filter, {team_exchange::kDataFileExtension}}}});
  if (!answer) return std::nullopt;
  // The dialog answers with a list. An empty one or one with two files is refused, which also
  // makes front() below valid.
  if (answer->size() != 1) throw CommandError("文件路径无效");
  return answer->front();
}

json::Json team_receive_preview_command(app::CommandContext& call) {
  const auto path = pick_package(call, team_exchange::kReceiveFilter);
  // A cancelled dialog ends the command before the file is read or a preview is made.
  if (!path) return nullptr;
  return call.app.runtime().blocking("读取数据文件", [&] {
    // The preview goes to the same store that team_receive_confirm_command passes along with its
    // token, so both must keep using previews().
    return team_exchange::receive_preview(app::team_workstation(call.app), team_preview::previews(),
                                          team_exchange::read_package_file(*path));
  });
}

json::Json team_receive_confirm_command(app::CommandContext& call) {
  const auto token = call.args.required<std::string>("token");
  return call.app.runtime().blocking("接收数据", [&] {
    return team_exchange::receive_confirm(app::team_workstation(call.app), call.app.clock(), call.app.ids(),
                                          team_preview::previews(), token);
  });
}

json::Json team_data_import_command(app::CommandContext& call) {
  // The package content comes in the call itself, so no dialog opens. The object must live until
  // blocking returns, because the lambda hands on a text taken from it.
  const auto bytes = call.args.required<json::BorrowedBytes>("bytes");
  return call.app.runtime().blocking("导入团队数据", [&] {
    return team_exchange::import_bytes(app::team_workstation(call.app), call.app.clock(), call.app.ids(), bytes.text(),
                                       "");
  });
}

json::Json team_data_import_file_command(app::CommandContext& call) {
  const auto path = pick_package(call, team_exchange::kDataFileFilter);
  if (!path) return nullptr;
  return call.app.runtime().blocking("选择团队数据文件", [&] {
    // Held in a local because import_bytes is given both the content and the name from this one
    // read.
    const auto file = team_exchange::read_package_file(*path);
    return team_exchange::import_bytes(app::team_workstation(call.app), call.app.clock(), call.app.ids(), file.bytes,
                                       file.file_name);
  });
}

// Takes the same file choice and reading as the import command above, but calls preview_package
// and passes it neither the clock, the id source nor the preview store.
json::Json team_data_preview_file_command(app::CommandContext& call) {
  const auto path = pick_package(call, team_exchange::kDataFileFilter);
  if (!path) return nullptr;
  return call.app.runtime().blocking("预览团队数据文件", [&] {
    return team_exchange::preview_package(app::team_workstation(call.app), team_exchange::read_package_file(*path));
  });
}

json::Json team_preview_discard_command(app::CommandContext& call) {
  // Called directly instead of through blocking, which is why this command alone is registered
  // with add_sync.
  team_preview::previews().discard(call.args.required<std::string>("token"));
  return nullptr;
}

// Configuration packages: the package is built and checked before the dialog opens.
json::Json team_config_export_command(app::CommandContext& call) {
  // Not const, because it is moved into prepare_config_export; the lambda captures it by reference
  // and runs once, so the move happens once.
  auto preferences = call.args.required<team_config::Preferences>("preferences");
  const auto prepared = call.app.runtime().blocking("导出配置", [&] {
    return team_config::prepare_config_export(call.app.database(), call.app.clock(), call.app.ids(),
                                              std::move(preferences));
  });
  const auto answer =
      dialogs(call).save_file({"",
                               std::filesystem::path(team_config::suggested_config_file_name(prepared)),
                               {{team_config::kConfigFileFilter, {team_config::kConfigFileExtension}}}});
  // By now the whole package exists in memory; cancelling drops it and leaves no file behind.
  if (!answer) return nullptr;
  return call.app.runtime().blocking("导出配置", [&] { return team_config::save_config_export(prepared, *answer); });
}

// Configuration import: the dialog waits in the command's task, the reading and merging on the pool.
json::Json config_preview(app::CommandContext& call, const char* label, team_config::Preferences local) {
  const auto answer = dialogs(call).open_files(
      {"", std::nullopt, {{team_config::kConfigOpenFilter, {team_config::kConfigFileExtension}}}});
  if (!answer) return nullptr;
  if (answer->size() != 1) throw CommandError("配置路径无效");
  const auto path = answer->front();
  return call.app.runtime().blocking(label, [&] {
    return team_config::preview_config(app::team_workstation(call.app), team_preview::previews(), std::move(local),
                                       team_config::read_config_file(path));
  });
}

json::Json team_config_preview_command(app::CommandContext& call) {
  return config_preview(call, "预览配置", call.args.required<team_config::Preferences>("local"));
}

// The older entry point: its two flags are required but play no part.
json::Json team_config_import_command(app::CommandContext& call) {
  auto local = call.args.required<team_config::Preferences>("local");
  call.args.required<bool>("replaceExisting");
  call.args.required<bool>("allowTeamChange");
  // Gives the same review and token as team_config_preview; it is team_config_confirm that calls
  // confirm_config.
  return config_preview(call, "导入配置", std::move(local));
}

json::Json team_config_confirm_command(app::CommandContext& call) {
  const auto token = call.args.required<std::string>("token");
  // The interface sends its preferences again at confirmation. The store keeps the package and the
  // baseline from the preview, not these, so the merge works on the current ones.
  auto local = call.args.required<team_config::Preferences>("local");
  const auto selected = call.args.required<std::vector<std::string>>("selected");
  const auto allow_team_change = call.args.required<bool>("allowTeamChange");
  return call.app.runtime().blocking("接收配置", [&] {
    return team_config::confirm_config(app::team_workstation(call.app), team_preview::previews(), token,
                                       std::move(local), selected, allow_team_change);
  });
}

json::Json team_config_pending_command(app::CommandContext& call) {
  return call.app.runtime().blocking("读取待应用配置", [&] {
    const auto stored = team_config::pending(call.app.database());
    // Nothing pending is a normal answer, given as null and not as an error.
    return stored ? *stored : json::Json(nullptr);
  });
}

json::Json team_config_acknowledge_command(app::CommandContext& call) {
  return call.app.runtime().blocking("确认配置", [&] {
    team_config::acknowledge(call.app.database());
    // acknowledge yields no value to pass on, so the lambda supplies the null that the command
    // answers with.
    return json::Json(nullptr);
  });
}

}  // namespace

// The texts are the names a caller must use, so renaming one breaks its callers even though the
// code still builds. Handlers that use the pool or a dialog go through add_async.
void register_team_commands(app::CommandRegistry& registry) {
  registry.add_async("team_identity_state", team_identity_state_command);
  registry.add_async("team_operator_select", team_operator_select_command);
  registry.add_async("team_identity_save", team_identity_save_command);
  registry.add_async("team_current_origin", team_current_origin_command);
  registry.add_async("team_state", team_state_command);
  registry.add_async("team_selection_export", team_selection_export_command);
  registry.add_async("team_summary_export", team_summary_export_command);
  registry.add_async("team_data_export", team_data_export_command);
  registry.add_async("team_receive_preview", team_receive_preview_command);
  registry.add_async("team_receive_confirm", team_receive_confirm_command);
  registry.add_async("team_data_import", team_data_import_command);
  registry.add_async("team_data_import_file", team_data_import_file_command);
  registry.add_async("team_data_preview_file", team_data_preview_file_command);
  registry.add_sync("team_preview_discard", team_preview_discard_command);
  registry.add_async("team_config_export", team_config_export_command);
  registry.add_async("team_config_preview", team_config_preview_command);
  registry.add_async("team_config_confirm", team_config_confirm_command);
  registry.add_async("team_config_import", team_config_import_command);
  registry.add_async("team_config_pending", team_config_pending_command);
  registry.add_async("team_config_acknowledge", team_config_acknowledge_command);
}

}  // namespace parcelory::team
