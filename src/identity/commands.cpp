/*
 * Connects the interface's update and account commands to the functions that do the work. A
 * handler takes its named arguments from the call, gets the context or installation its callee
 * needs from the application, and returns JSON, null when there is nothing to report. Errors are
 * left to travel up as exceptions, except that a bad progress channel is first reworded as an
 * argument error. The registration function at the end ties each handler to its command name and
 * to synchronous or asynchronous running.
 */
#include "identity/commands.h"

#include "app/application.h"
#include "app/command_registry.h"
#include "app/ports.h"
#include "identity/account.h"
#include "identity/update/check.h"
#include "identity/update/guard.h"
#include "identity/update/install.h"
#include "identity/update/state.h"

#include <stdexcept>

namespace parcelory::identity {
namespace {

// Both arguments are read before the guard is touched, so a call that lacks one changes nothing.
json::Json set_app_update_guard_command(app::CommandContext& call) {
  const auto key = call.args.required<std::string>("key");
  const auto active = call.args.required<bool>("active");
  update::set_app_update_guard(call.app.update_guard(), key, active);
  return nullptr;
}

// The load, skip, cancel and check handlers share one shape: a new updater context goes in, and
// the result comes back through update::to_json.
json::Json get_app_update_state_command(app::CommandContext& call) {
  return update::to_json(update::load_update_state(app::updater_context(call.app)));
}

json::Json skip_app_update_version_command(app::CommandContext& call) {
  return update::to_json(update::skip_app_update_version(app::updater_context(call.app)));
}

json::Json cancel_app_update_download_command(app::CommandContext& call) {
  return update::to_json(update::cancel_app_update_download(app::updater_context(call.app)));
}

json::Json check_app_update_command(app::CommandContext& call) {
  const auto background = call.args.required<bool>("background");
  return update::to_json(update::check_app_update(app::updater_context(call.app), background));
}

// The progress channel the page passed; events go nowhere when the shell has no channels.
std::shared_ptr<platform::Channel> open_event_channel(app::CommandContext& call) {
  // Read before the check for channels, so `onEvent` is required even when the shell has none.
  const auto value = call.args.required<json::Json>("onEvent");
  const auto& channels = call.app.shell().channels;
  if (!channels) return nullptr;
  try {
    return channels->open(call.window_label, value);
  } catch (const std::invalid_argument& e) {
    // Names the argument and the command, so that the page sees which value was refused.
    throw CommandError("invalid args `onEvent` for command `" + std::string(call.args.command()) + "`: " + e.what());
  }
}

json::Json install_app_update_command(app::CommandContext& call) {
  // Opened first, so that a bad `onEvent` ends the command before any install work starts.
  const auto channel = open_event_channel(call);
  // The callback holds the local `channel` by reference, so it must not be called after
  // install_app_update has returned.
  update::install_app_update(app::updater_context(call.app), [&](const update::AppUpdateEvent& event) {
    if (channel) channel->send(update::to_json(event));
  });
  return nullptr;
}

json::Json get_device_id_command(app::CommandContext& call) {
  // The lambda uses `call` by reference, which holds because the result is back before this
  // handler returns.
  return call.app.runtime().blocking("设备 ID 读取", [&] { return app::device_id(call.app); });
}

// Arguments are taken in the order the command lists them, so a call missing several names the
// first.
json::Json control_register_command(app::CommandContext& call) {
  const auto phone = call.args.required<std::string>("phone");
  const auto name = call.args.required<std::string>("name");
  // The page's argument is spelled `securityPin`, while the request body spells it `securityPIN`;
  // the two names are separate contracts.
  const auto security_pin = call.args.required<std::string>("securityPin");
  return sign_up(app::account_installation(call.app), phone, name, security_pin);
}

json::Json control_login_command(app::CommandContext& call) {
  const auto phone = call.args.required<std::string>("phone");
  const auto security_pin = call.args.required<std::string>("securityPin");
  return sign_in(app::account_installation(call.app), phone, security_pin);
}

json::Json control_change_pin_command(app::CommandContext& call) {
  const auto phone = call.args.required<std::string>("phone");
  // The phone and both PINs are plain strings, so swapping two of them in the call below would
  // compile and send them in each other's place.
  const auto old_pin = call.args.required<std::string>("oldPin");
  const auto new_pin = call.args.required<std::string>("newPin");
  return change_pin(app::account_installation(call.app), phone, old_pin, new_pin);
}

json::Json control_account_profile_command(app::CommandContext& call) {
  const auto phone = call.args.required<std::string>("phone");
  // Required, but null (reading) is a value of its own.
  const auto profile = call.args.required<json::Json>("profile");
  // The profile is handed on as raw JSON because account_profile itself chooses between reading
  // and writing and checks the lengths.
  return account_profile(app::account_installation(call.app), phone, profile);
}

json::Json control_logout_command(app::CommandContext& call) {
  // Needs just the data directory, not a whole installation, since signing out sends no request.
  call.app.runtime().blocking("退出登录", [&] { sign_out(call.app.data_dir()); });
  return nullptr;
}

}  // namespace

// The page reaches a handler by the string given here, so renaming a C++ function is harmless
// while changing a string breaks its callers.
void register_identity_commands(app::CommandRegistry& registry) {
  registry.add_sync("set_app_update_guard", set_app_update_guard_command);
  registry.add_sync("get_app_update_state", get_app_update_state_command);
  registry.add_sync("skip_app_update_version", skip_app_update_version_command);
  registry.add_sync("cancel_app_update_download", cancel_app_update_download_command);
  registry.add_async("check_app_update", check_app_update_command);
  registry.add_async("install_app_update", install_app_update_command);
  registry.add_async("get_device_id", get_device_id_command);
  // The account handlers wait for the server's reply inside the call, so a synchronous
  // registration could hold up the caller for as long as the request takes.
  registry.add_async("control_register", control_register_command);
  registry.add_async("control_login", control_login_command);
  registry.add_async("control_change_pin", control_change_pin_command);
  registry.add_async("control_account_profile", control_account_profile_command);
  registry.add_async("control_logout", control_logout_command);
}

}  // namespace parcelory::identity
