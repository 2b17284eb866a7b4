#include "capture/commands.h"

#include "app/application.h"
#include "app/command_handler.h"
#include "app/command_registry.h"
#include "capture/ai.h"
#include "capture/clipboard_monitor.h"
#include "common/command_error.h"
#include "identity/secure_store.h"

namespace parcelory::capture {
namespace {

using clipboard_monitor::Monitor;

constexpr std::string_view kMainWindowOnly = "仅主窗口可操作采集服务";
constexpr std::string_view kStateUnavailable = "采集状态不可用";
constexpr std::string_view kCopyFailed = "复制失败";

Monitor& monitor_for(const app::CommandContext& call) {
  if (call.window_label != app::kMainWindowLabel) throw CommandError(std::string(kMainWindowOnly));
  auto* monitor = call.app.clipboard_monitor();
  if (!monitor) throw CommandError(std::string(kStateUnavailable));
  return *monitor;
}

// Enabling takes the clipboard's current count as the baseline, so text already there is never
// captured. Disabling first delivers a copy made just before, under the old session.
json::Json clipboard_monitor_enable_command(app::CommandContext& call) {
  auto& monitor = monitor_for(call);
  const auto enabled = call.args.required<bool>("enabled");
  // Only enabling reads the session and sender; the interface leaves them out when it stops.
  auto session = enabled ? call.args.required<std::string>("session") : std::string();
  auto sender = enabled ? call.args.optional<json::Json>("sender").value_or(nullptr) : json::Json();
  const auto devices = clipboard_monitor::devices_of(call.app.shell());
  std::lock_guard lock(monitor.lock);
  auto& state = monitor.state;
  if (!enabled) {
    const auto failure = clipboard_monitor::capture(devices, state);
    state.enabled = false;
    if (failure) clipboard_monitor::report_failure(devices, state);
    return nullptr;
  }
  state.enabled = false;
  const auto count = devices.pasteboard ? devices.pasteboard->change_count() : std::nullopt;
  if (!count) throw CommandError(std::string(clipboard_monitor::kPasteboardUnavailable));
  state.last_change_count = *count;
  state.sender = std::move(sender);
  state.capture_session = std::move(session);
  state.enabled = true;
  state.consecutive_failures = 0;
  return nullptr;
}

// A copy made before the change still goes out under the sender that was chosen then.
json::Json clipboard_monitor_sender_command(app::CommandContext& call) {
  auto& monitor = monitor_for(call);
  auto sender = call.args.required<json::Json>("sender");
  std::lock_guard lock(monitor.lock);
  if (const auto failure = clipboard_monitor::capture(clipboard_monitor::devices_of(call.app.shell()), monitor.state))
    throw CommandError(*failure);
  monitor.state.sender = std::move(sender);
  return nullptr;
}

// The program's own copy: written, then taken as the baseline so the monitor never captures it.
json::Json clipboard_write_local_command(app::CommandContext& call) {
  auto& monitor = monitor_for(call);
  const auto text = call.args.required<std::string>("text");
  const auto devices = clipboard_monitor::devices_of(call.app.shell());
  std::lock_guard lock(monitor.lock);
  if (const auto failure = clipboard_monitor::capture(devices, monitor.state)) throw CommandError(*failure);
  if (!devices.pasteboard || !devices.pasteboard->write_text(text)) throw CommandError(std::string(kCopyFailed));
  const auto count = devices.pasteboard->change_count();
  if (!count) throw CommandError(std::string(clipboard_monitor::kPasteboardUnavailable));
  monitor.state.last_change_count = *count;
  return nullptr;
}

// The own AI key: held for the run, saved in the secret store.

ai::Keys keys_of(app::Application& app) {
  auto* held = app.ai_session_key();
  if (!held) throw CommandError("AI 凭据暂不可用");
  return {*held,
          {.read_quiet = [&app] { return secure_store::get_secret_quiet(app, ai::kKeyAccount); },
           .write = [&app](std::string_view key) { secure_store::set_secret(app, ai::kKeyAccount, key); },
           .remove = [&app] { secure_store::delete_secret(app, ai::kKeyAccount); }}};
}

json::Json save_ai_api_key_command(app::CommandContext& call) {
  const auto key = call.args.required<std::string>("apiKey");
  const auto keys = keys_of(call.app);
  call.app.runtime().blocking("API Key 保存", [&] { ai::save_key(keys, key); });
  return nullptr;
}

json::Json has_ai_api_key_command(app::CommandContext& call) {
  const auto keys = keys_of(call.app);
  return call.app.runtime().blocking("API Key 检查", [&] { return ai::has_key(keys); });
}

json::Json clear_ai_api_key_command(app::CommandContext& call) {
  const auto keys = keys_of(call.app);
  call.app.runtime().blocking("API Key 清除", [&] { ai::clear_key(keys); });
  return nullptr;
}

json::Json use_ai_session_key_command(app::CommandContext& call) {
  const auto key = call.args.required<std::string>("apiKey");
  ai::set_session_key(keys_of(call.app).held, key);
  return nullptr;
}

json::Json clear_ai_session_key_command(app::CommandContext& call) {
  ai::clear_session_key(keys_of(call.app).held);
  return nullptr;
}

json::Json get_deepseek_balance_command(app::CommandContext& call) {
  const auto base_url = call.args.required<std::string>("baseUrl");
  const auto key = ai::read_key(keys_of(call.app));
  return ai::deepseek_balance(call.app.ai_settings(), key, base_url);
}

}  // namespace

void register_capture_commands(app::CommandRegistry& registry) {
  registry.add_sync("clipboard_monitor_enable", clipboard_monitor_enable_command);
  registry.add_sync("clipboard_monitor_sender", clipboard_monitor_sender_command);
  registry.add_sync("clipboard_write_local", clipboard_write_local_command);

  registry.add_async("save_ai_api_key", save_ai_api_key_command);
  registry.add_async("has_ai_api_key", has_ai_api_key_command);
  registry.add_async_no_params("clear_ai_api_key", clear_ai_api_key_command);
  registry.add_sync("use_ai_session_key", use_ai_session_key_command);
  registry.add_sync("clear_ai_session_key", clear_ai_session_key_command);
  registry.add_async("get_deepseek_balance", get_deepseek_balance_command);
}

}  // namespace parcelory::capture
