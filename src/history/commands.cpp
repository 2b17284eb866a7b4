#include "history/commands.h"

#include "app/application.h"
#include "app/command_registry.h"
#include "identity/update_guard.h"
#include "storage/workspace.h"

namespace parcelory::history {
namespace {

json::Json workspace_save_command(app::CommandContext& call) {
  const auto input = call.args.required<storage::workspace::WorkspaceInput>("workspace");
  const auto busy = updater::scoped_update_guard(call.app, "工作台保存");
  call.app.runtime().blocking("保存工作台", [&] {
    storage::workspace::save_workspace(storage::db::repository(call.app), input);
  });
  return nullptr;
}

json::Json workspace_load_command(app::CommandContext& call) {
  auto workspace = call.app.runtime().blocking(
      "恢复工作台", [&] { return storage::workspace::load_workspace(storage::db::repository(call.app)); });
  return workspace ? std::move(*workspace) : json::Json(nullptr);
}

}  // namespace

void register_history_commands(app::CommandRegistry& registry) {
  registry.add_async("workspace_save", workspace_save_command);
  registry.add_async("workspace_load", workspace_load_command);
}

}  // namespace parcelory::history
