#include "identity/commands.h"

#include "app/application.h"
#include "app/command_registry.h"
#include "identity/update_guard.h"

namespace parcelory::identity {
namespace {

json::Json set_app_update_guard_command(app::CommandContext& call) {
  const auto key = call.args.required<std::string>("key");
  const auto active = call.args.required<bool>("active");
  updater::set_app_update_guard(call.app, key, active);
  return nullptr;
}

}  // namespace

void register_identity_commands(app::CommandRegistry& registry) {
  registry.add_sync("set_app_update_guard", set_app_update_guard_command);
}

}  // namespace parcelory::identity
