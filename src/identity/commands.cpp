#include "identity/commands.h"

#include "app/application.h"
#include "app/command_registry.h"
#include "identity/device_id.h"
#include "identity/update_guard.h"

namespace parcelory::identity {
namespace {

json::Json set_app_update_guard_command(app::CommandContext& call) {
  const auto key = call.args.required<std::string>("key");
  const auto active = call.args.required<bool>("active");
  updater::set_app_update_guard(call.app, key, active);
  return nullptr;
}

json::Json get_device_id_command(app::CommandContext& call) {
  return call.app.runtime().blocking("设备 ID 读取", [&] { return device_id::stable_device_id(call.app); });
}

}  // namespace

void register_identity_commands(app::CommandRegistry& registry) {
  registry.add_sync("set_app_update_guard", set_app_update_guard_command);
  registry.add_async("get_device_id", get_device_id_command);
}

}  // namespace parcelory::identity
