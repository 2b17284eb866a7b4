/*
 * Serves the interface's calls for the clipboard monitor, the AI key, the AI gateway, text
 * recognition and the overlay windows. A handler reads its arguments from the call, takes what it
 * needs from the application and hands the work to the module that does it; refusals raised here
 * leave as CommandError with the user's text. The clipboard handlers share one monitor, whose
 * state they touch under its lock. The AI handlers instead build small bundles of settings and
 * callbacks anew for each call, so nothing read through a callback is fetched before it is needed.
 */
#include "capture/commands.h"

#include "app/application.h"
#include "app/command_handler.h"
#include "app/command_registry.h"
#include "app/ports.h"
#include "capture/ai.h"
#include "capture/ai_gateway.h"
#include "capture/ai_recognition.h"
#include "capture/clipboard_monitor.h"
#include "capture/ocr.h"
#include "capture/overlay_windows.h"
#include "common/command_error.h"
#include "identity/device_token_store.h"
#include "identity/secure_store.h"

namespace parcelory::capture {
namespace {

using clipboard_monitor::Monitor;

constexpr std::string_view kMainWindowOnly = "仅主窗口可操作采集服务";
constexpr std::string_view kStateUnavailable = "采集状态不可用";
constexpr std::string_view kCopyFailed = "复制失败";

// The window is checked before the monitor is looked up, so another window gets the refusal
// whether or not a monitor exists. The reference comes back unlocked: the caller takes
// monitor.lock before it touches the state.
Monitor& monitor_for(const app::CommandContext& call) {
  if (call.window_label != app::kMainWindowLabel) throw CommandError(std::string(kMainWindowOnly));
  auto* monitor = call.app.clipboard_monitor();
  if (!monitor) throw CommandError(std::string(kStateUnavailable));
  return *monitor;
}

clipboard_monitor::Devices devices_of(const app::Application& app) {
  return clipboard_monitor::devices_of(app.shell(), app.clock(), app.ids());
}

// Enabling takes the clipboard's current count as the baseline, so text already there is never
// captured. Disabling first delivers a copy made just before, under the old session.
json::Json clipboard_monitor_enable_command(app::CommandContext& call) {
  auto& monitor = monitor_for(call);
  const auto enabled = call.args.required<bool>("enabled");
  // Only enabling reads the session and sender; the interface leaves them out when it stops.
  auto session = enabled ? call.args.required<std::string>("session") : std::string();
  // An absent sender becomes JSON null. The arguments are read before the lock is taken, so a call
  // refused for its arguments leaves the monitor as it was.
  auto sender = enabled ? call.args.optional<json::Json>("sender").value_or(nullptr) : json::Json();
  const auto devices = devices_of(call.app);
  std::lock_guard lock(monitor.lock);
  auto& state = monitor.state;
  if (!enabled) {
    // This last capture has to run while the state is still enabled and holds the old session and
    // sender. Its failure is kept until the flag is down, then reported instead of thrown, so it
    // does not stop the monitor from being switched off.
    const auto failure = clipboard_monitor::capture(devices, state);
    state.enabled = false;
    if (failure) clipboard_monitor::report_failure(devices, state);
    return nullptr;
  }
  // Off first: when the count cannot be read, the throw below leaves the monitor disabled instead
  // of running on an old baseline.
  state.enabled = false;
  // No pasteboard and a pasteboard that gives no count both end up as an empty value, and so as
  // the same error.
  const auto count = devices.pasteboard ? devices.pasteboard->change_count() : std::nullopt;
  if (!count) throw CommandError(std::string(clipboard_monitor::kPasteboardUnavailable));
  state.last_change_count = *count;
  state.sender = std::move(sender);
  state.capture_session = std::move(session);
  // Set once the baseline, sender and session are in place. All of it happens under the one lock,
  // so another holder of the lock never sees a half-changed session.
  state.enabled = true;
  state.consecutive_failures = 0;
  return nullptr;
}

// A copy made before the change still goes out under the sender that was chosen then.
json::Json clipboard_monitor_sender_command(app::CommandContext& call) {
  auto& monitor = monitor_for(call);
  auto sender = call.args.required<json::Json>("sender");
  std::lock_guard lock(monitor.lock);
  // Captures under the old sender before replacing it. On failure the throw comes before the
  // assignment, so the old sender stays in force and the interface learns that the change did not
  // happen.
  if (const auto failure = clipboard_monitor::capture(devices_of(call.app), monitor.state))
    throw CommandError(*failure);
  monitor.state.sender = std::move(sender);
  return nullptr;
}

// The program's own copy: written, then taken as the baseline so the monitor never captures it.
json::Json clipboard_write_local_command(app::CommandContext& call) {
  auto& monitor = monitor_for(call);
  const auto text = call.args.required<std::string>("text");
  const auto devices = devices_of(call.app);
  std::lock_guard lock(monitor.lock);
  // Writing replaces what is on the clipboard, so a copy still waiting is captured first. If that
  // fails, the command stops before the clipboard is overwritten.
  if (const auto failure = clipboard_monitor::capture(devices, monitor.state)) throw CommandError(*failure);
  if (!devices.pasteboard || !devices.pasteboard->write_text(text)) throw CommandError(std::string(kCopyFailed));
  // Read after the write so that it includes it: if the write moves the count from 7 to 8, 8
  // becomes the baseline. The lock is held from the capture to here, so no other holder of it can
  // act on the new text in between.
  const auto count = devices.pasteboard->change_count();
  if (!count) throw CommandError(std::string(clipboard_monitor::kPasteboardUnavailable));
  monitor.state.last_change_count = *count;
  return nullptr;
}

// The own AI key: held for the run, saved in the secret store.

ai::Keys keys_of(app::Application& app) {
  // Joins the key held in memory with three callbacks on the secret store; the store is not
  // touched until one of them runs. The callbacks refer to the application, so the bundle must not
  // outlive it.
  auto* held = app.ai_session_key();
  if (!held) throw CommandError("AI 凭据暂不可用");
  return {
      *held,
      {.read_quiet = [&app] { return identity::get_secret_quiet(app.secret_store(), ai::kKeyAccount); },
       .write = [&app](std::string_view key) { identity::set_secret(app.secret_store(), ai::kKeyAccount, key); },
       .remove = [&app] { identity::delete_secret(app.secret_store(), ai::kKeyAccount); }}};
}

json::Json save_ai_api_key_command(app::CommandContext& call) {
  const auto key = call.args.required<std::string>("apiKey");
  const auto keys = keys_of(call.app);
  // The work goes to the runtime's blocking call instead of running directly in the handler. The
  // lambda borrows keys and key from this frame, so both must live until it has finished.
  call.app.runtime().blocking("API Key 保存", [&] { ai::save_key(keys, key); });
  return nullptr;
}

json::Json has_ai_api_key_command(app::CommandContext& call) {
  const auto keys = keys_of(call.app);
  // Here the lambda's result is the command's answer, whereas saving and clearing answer with
  // null.
  return call.app.runtime().blocking("API Key 检查", [&] { return ai::has_key(keys); });
}

json::Json clear_ai_api_key_command(app::CommandContext& call) {
  const auto keys = keys_of(call.app);
  call.app.runtime().blocking("API Key 清除", [&] { ai::clear_key(keys); });
  return nullptr;
}

json::Json use_ai_session_key_command(app::CommandContext& call) {
  const auto key = call.args.required<std::string>("apiKey");
  // Passes on just the held key, not the store callbacks, so nothing is written to the secret
  // store by this route.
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

// The maker's AI gateway: the signed-in account's phone comes with every call.

ai_gateway::Gateway gateway_of(app::Application& app) {
  // The settings come from two places: origin and CA file from the server settings, both timeouts
  // from the AI settings. The device id and token are callbacks that read the current value when
  // called, so a token changed after this point is still picked up.
  auto* client = app.ai_gateway_client();
  if (!client) throw CommandError("无法初始化 AI 网关连接");
  const auto& server = app.server_settings();
  const auto& ai = app.ai_settings();
  return {.settings = {.origin = server.origin,
                       .ca_file = server.ca_file,
                       .connect_timeout = ai.gateway_connect_timeout,
                       .timeout = ai.gateway_timeout},
          .client = *client,
          .device_id = [&app] { return app::device_id(app); },
          .token = [&app] { return identity::get_device_token(app.data_dir()); },
          .ids = app.ids()};
}

// Shared body of the ping, config and wallet commands, which differ in their path alone. The phone
// is read first, so a call without one ends before a gateway is built.
json::Json gateway_get(app::CommandContext& call, std::string_view path) {
  const auto phone = call.args.required<std::string>("phone");
  return ai_gateway::call(gateway_of(call.app), phone, "GET", path);
}

json::Json ai_gateway_ping_command(app::CommandContext& call) { return gateway_get(call, "/ping"); }

json::Json get_ai_gateway_config_command(app::CommandContext& call) { return gateway_get(call, "/config"); }

json::Json get_ai_wallet_command(app::CommandContext& call) { return gateway_get(call, "/wallet"); }

json::Json sync_ai_usage_command(app::CommandContext& call) {
  const auto phone = call.args.required<std::string>("phone");
  auto events = call.args.required<json::Json>("events");
  // Wraps the events, unexamined, in an object: a list [a, b] is sent as {"events": [a, b]}.
  return ai_gateway::call(gateway_of(call.app), phone, "POST", "/usage/sync",
                          json::Json{{"events", std::move(events)}});
}

// Own key: reads the provider's model list; otherwise the gateway's own test.
json::Json test_ai_connection_command(app::CommandContext& call) {
  const auto mode = call.args.optional<std::string>("mode");
  const auto base_url = call.args.optional<std::string>("baseUrl");
  call.args.optional<std::string>("model");
  const auto phone = call.args.optional<std::string>("phone");
  // The normalised mode decides: "byok" takes the own key and ignores the phone, while other modes
  // go through the gateway and ignore the base URL. Whichever of the two is needed but absent is
  // passed as an empty string.
  if (ai::normalize_mode(mode) == "byok") {
    const auto key = ai::read_key(keys_of(call.app));
    return ai_gateway::test_own_key(call.app.ai_settings(), key, base_url.value_or(""));
  }
  return ai_gateway::call(gateway_of(call.app), phone.value_or(""), "POST", "/test", json::Json::object());
}

// Recognition and calibration, with the own key or through the gateway.

ai::OwnKey own_key_of(app::Application& app) {
  // The key is a callback, not a value: it is looked up when the recognition code asks for it. A
  // missing credential holder therefore raises its error at that moment, not while this bundle is
  // built.
  return {app.ai_settings(), [&app] { return ai::read_key(keys_of(app)); }};
}

json::Json parse_address_with_ai_command(app::CommandContext& call) {
  const auto text = call.args.required<std::string>("text");
  ai::Request request{.mode = ai::normalize_mode(call.args.optional<std::string>("mode")),
                      .base_url = call.args.optional<std::string>("baseUrl"),
                      .model = call.args.optional<std::string>("model")};
  const bool region_only = call.args.optional<bool>("regionOnly").value_or(false);
  request.phone = call.args.optional<std::string>("phone").value_or("");
  request.client_rtt_ms = call.args.optional<double>("clientRttMs");
  // Both routes are built whatever the mode, and the request carries the mode along with them. An
  // absent phone has become an empty string and an absent regionOnly false by now, while base URL,
  // model and round-trip time may stay empty.
  return ai::parse_address(own_key_of(call.app), gateway_of(call.app), request, text, region_only);
}

json::Json calibrate_addresses_with_ai_command(app::CommandContext& call) {
  const auto payload = call.args.required<std::string>("payload");
  const ai::Request request{.mode = ai::normalize_mode(call.args.optional<std::string>("mode")),
                            .base_url = call.args.optional<std::string>("baseUrl"),
                            .model = call.args.optional<std::string>("model"),
                            .phone = call.args.optional<std::string>("phone").value_or(""),
                            .client_rtt_ms = call.args.optional<double>("clientRttMs")};
  return ai::calibrate_addresses(own_key_of(call.app), gateway_of(call.app), request, payload);
}

// Screenshot recognition: the picture is checked here, then read on the blocking pool by an
// engine of its own.
json::Json ocr_image_command(app::CommandContext& call) {
  const auto bytes = call.args.required<std::vector<std::uint8_t>>("bytes");
  const auto mime_type = call.args.required<std::string>("mimeType");
  // Runs before the hand-over, so a refused picture takes no place on the blocking pool. The
  // lambda below borrows bytes, which this frame keeps alive.
  ocr::validate_image(bytes, mime_type);
  const auto& recognition = call.app.text_recognition();
  return call.app.runtime().blocking_failing_as(ocr::kServiceUnavailable,
                                                [&] { return json::Json(ocr::recognise(recognition, bytes)); });
}

// The overlay windows: only the main window opens, shows and hides them, and only it asks to be
// brought forward.
json::Json auto_capture_window_command(app::CommandContext& call) {
  if (call.window_label != app::kMainWindowLabel) throw CommandError("仅主窗口可管理悬浮窗");
  const auto visible = call.args.required<bool>("visible");
  const auto stats_only = call.args.optional<bool>("statsOnly").value_or(false);
  // An explicit target wins over statsOnly: statsOnly with target "capture" gives "capture".
  // Without a target, statsOnly gives "stats", and with neither it is "all".
  const auto target = call.args.optional<std::string>("target").value_or(stats_only ? "stats" : "all");
  // The pointer may be null. Hiding then does nothing, while showing fails with the creation
  // message.
  overlay_windows::set_visible(call.app.shell().windows.get(), target, visible);
  return nullptr;
}

json::Json auto_capture_review_command(app::CommandContext& call) {
  if (call.window_label != app::kMainWindowLabel) throw CommandError("仅主窗口可执行问题定位");
  overlay_windows::bring_main_forward(call.app.shell().windows.get());
  return nullptr;
}

}  // namespace

// The names are what the interface calls, so changing one breaks its callers, while a handler can
// be renamed freely. The clipboard and session-key commands are added as synchronous, the others
// as asynchronous.
void register_capture_commands(app::CommandRegistry& registry) {
  registry.add_sync("clipboard_monitor_enable", clipboard_monitor_enable_command);
  registry.add_sync("clipboard_monitor_sender", clipboard_monitor_sender_command);
  registry.add_sync("clipboard_write_local", clipboard_write_local_command);

  registry.add_async("save_ai_api_key", save_ai_api_key_command);
  registry.add_async("has_ai_api_key", has_ai_api_key_command);
  // Added without parameters, as the handler reads nothing from the call's arguments.
  registry.add_async_no_params("clear_ai_api_key", clear_ai_api_key_command);
  registry.add_sync("use_ai_session_key", use_ai_session_key_command);
  registry.add_sync("clear_ai_session_key", clear_ai_session_key_command);
  registry.add_async("get_deepseek_balance", get_deepseek_balance_command);

  registry.add_async("ai_gateway_ping", ai_gateway_ping_command);
  registry.add_async("get_ai_gateway_config", get_ai_gateway_config_command);
  registry.add_async("get_ai_wallet", get_ai_wallet_command);
  registry.add_async("sync_ai_usage", sync_ai_usage_command);
  registry.add_async("test_ai_connection", test_ai_connection_command);

  registry.add_async("parse_address_with_ai", parse_address_with_ai_command);
  registry.add_async("calibrate_addresses_with_ai", calibrate_addresses_with_ai_command);

  registry.add_async("ocr_image", ocr_image_command);

  registry.add_async("auto_capture_window", auto_capture_window_command);
  registry.add_async("auto_capture_review", auto_capture_review_command);
}

}  // namespace parcelory::capture
