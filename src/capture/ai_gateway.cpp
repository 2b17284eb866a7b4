/*
 * Carries built-in AI requests to the gateway and turns each reply into JSON or a CommandError.
 * call and call_builtin first settle who is asking, then build the URL and body and pass the
 * request to send. There the shared client is fetched, the identity headers are made from a
 * freshly read token, and response_json judges the reply. test_own_key stays outside this path: it
 * asks the user's own provider directly, with a client of its own from the ai namespace.
 */
#include "capture/ai_gateway.h"

#include "common/command_error.h"
#include "common/text.h"
#include "identity/control_center.h"

#include <algorithm>
#include <array>
#include <utility>

namespace parcelory::ai_gateway {
namespace {

namespace control_center = identity::control_center;

constexpr std::string_view kSignInExpired = "登录状态已失效，请重新登录。";

// Searched in order by error_message. The count is part of the type: a row added without raising
// it does not compile, and a row removed without lowering it leaves an empty pair at the end.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kErrorMessages{{
    {"ai_gateway_busy", "AI 网关当前繁忙，请稍后重试。"},
    {"ai_provider_rate_limited", "DeepSeek 上游限流，请稍后重试。"},
    {"ai_provider_unavailable", "DeepSeek 服务暂时不可用，请稍后重试。"},
    {"builtin_ai_disabled", "内置 AI 当前未开启，请在 AI 设置中改用自备 API，或稍后再试。"},
    {"ai_gateway_not_configured", "内置 AI 尚未完成服务端配置，请联系管理员。"},
    {"ai_provider_config_invalid", "AI 服务配置无效，请联系管理员。"},
    {"ai_provider_auth_failed", "AI 服务认证失败，请联系管理员检查 DeepSeek Key。"},
    {"ai_request_state_unknown", "上次请求结果未知，未重复计费；请重新发起一次新的 AI 请求。"},
    {"ai_model_not_allowed", "该模型当前不可用，请在 AI 设置中改用其它模型。"},
    {"ai_request_too_large", "本次 AI 请求内容过大，请减少批量条数后重试。"},
    {"ai_usage_conflict", "AI 用量上报与服务器已存在记录冲突。"},
    {"ai_wallet_account_required", "请先登录账号后再使用内置 AI。"},
}};

// Gives an empty string for a body that is no object, a missing member and a member of another
// type alike, so a caller that must tell these apart has to check for itself, as response_json
// does for "error".
std::string string_member(const json::Json& body, const char* key) {
  if (!body.is_object()) return {};
  const auto found = body.find(key);
  return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Only a literal false counts as a refusal. A missing "ok", null, 0 or the text "false" does not.
bool says_not_ok(const json::Json& body) {
  if (!body.is_object()) return false;
  const auto ok = body.find("ok");
  return ok != body.end() && *ok == false;
}

}  // namespace

platform::HttpClient& SharedClient::get(const Settings& settings) {
  // Concurrent first callers wait here until one of them has made the client. Only that call's
  // settings are used; later calls get the same client whatever settings they pass. A factory that
  // returns null still uses up the flag, while one that throws leaves it unset, so the next call
  // tries again.
  std::call_once(once_, [&] {
    client_ = make_({.total_timeout = settings.timeout,
                     .connect_timeout = settings.connect_timeout,
                     .https_only = true,
                     .ca_file = settings.ca_file});
  });
  if (!client_) throw CommandError("无法初始化 AI 网关连接");
  return *client_;
}

Identity identity(std::string_view phone, const std::function<std::string()>& device_id) {
  // The phone is checked before device_id is called, so a signed-out user gets the sign-in
  // sentence even when the device identifier could not be read.
  auto trimmed = text::trim(phone);
  if (trimmed.empty()) throw CommandError(std::string(kSignInFirst));
  return {std::move(trimmed), device_id()};
}

std::vector<platform::HttpHeader> auth_headers(const std::optional<std::string>& token, const Identity& identity) {
  // The first check that fails decides the sentence: no token at all asks the user to sign in, an
  // unusable token or phone says the sign-in has lapsed, and the device identifier comes last.
  if (!token) throw CommandError(std::string(kSignInFirst));
  if (!control_center::is_valid_header_value(*token) || !control_center::is_valid_header_value(identity.phone))
    throw CommandError(std::string(kSignInExpired));
  if (!control_center::is_valid_header_value(identity.device_id)) throw CommandError("本机设备 ID 无效");
  return control_center::auth_headers_for_token(token, identity.phone, identity.device_id);
}

std::string endpoint_for(const Settings& settings, std::string_view path) {
  // Joined without a separator, so `path` must begin with "/": "/chat/completions" ends up as
  // "/client/products/parcelory/ai/chat/completions" under the origin.
  return settings.origin + "/client/products/parcelory/ai" + std::string(path);
}

std::string error_message(std::string_view code, std::string_view message) {
  // A known code wins over the message here. An unknown one gives way to a message that is not
  // blank, and without such a message the code itself is what the user reads.
  for (const auto& [known, sentence] : kErrorMessages) {
    if (known == code) return std::string(sentence);
  }
  if (!text::is_blank(message)) return std::string(message);
  return std::string(code);
}

std::string connection_error(const platform::TransportError& error) {
  // Without a default label, a compiler that checks switches over enums can point out a kind added
  // later. Such a kind would get the general sentence below.
  switch (error.kind) {
    case platform::TransportFailure::Timeout:
      return "AI 网关请求超时，请检查网络或代理后重试";
    case platform::TransportFailure::Connect:
      return "无法建立 AI 网关安全连接，请检查网络、系统时间或代理";
    case platform::TransportFailure::Other:
      break;
  }
  return "AI 网关网络请求失败，请稍后重试";
}

json::Json response_json(const platform::HttpResponse& response) {
  // Starts as "discarded", which a parsed body cannot be, so an unread body and a decoding error
  // both show up in the one check below. A null start value would look the same as a reply of
  // "null".
  json::Json body(json::Json::value_t::discarded);
  try {
    if (!response.body_error) body = json::parse(response.body);
  } catch (const json::DecodeError&) {}
  if (body.is_discarded())
    throw CommandError("AI 网关返回了无法识别的内容（HTTP " + std::to_string(response.status) + "）");
  // Success needs both a 2xx status and no "ok": false. A 200 with {"ok": false, "error":
  // "ai_gateway_busy"} is therefore refused, while a 200 with an array or without "ok" is returned
  // as it is.
  if (response.status >= 200 && response.status <= 299 && !says_not_ok(body)) return body;
  std::string code = string_member(body, "error");
  // Covers replies whose "error" is missing or not a string. This code has no row in the table, so
  // without a message the user sees the code itself.
  if (!body.is_object() || !body.contains("error") || !body["error"].is_string()) code = "ai_gateway_error";
  const std::string message = string_member(body, "message");
  // The gateway's own message is preferred, even for a code that is in the table; the table serves
  // replies that bring no text.
  if (!text::is_blank(message)) throw CommandError(message);
  throw CommandError(error_message(code, ""));
}

json::Json send(const Gateway& gateway, const Identity& who, platform::HttpRequest request) {
  // The client comes first, so a failed making is reported before the token is read. The token is
  // read anew for each request, and a missing or unusable one throws before anything is sent.
  auto& http = gateway.client.get(gateway.settings);
  request.headers = auth_headers(gateway.token(), who);
  const auto result = http.send(request);
  if (const auto* failure = std::get_if<platform::TransportError>(&result))
    throw CommandError(connection_error(*failure));
  return response_json(std::get<platform::HttpResponse>(result));
}

json::Json call(const Gateway& gateway, std::string_view phone, std::string_view method, std::string_view path,
                const std::optional<json::Json>& body) {
  const auto who = identity(phone, gateway.device_id);
  platform::HttpRequest request{.method = std::string(method), .url = endpoint_for(gateway.settings, path)};
  // Nothing here ties the body to the method, so the caller has to pass a matching pair.
  if (body) request.body = body->dump();
  return send(gateway, who, std::move(request));
}

json::Json test_own_key(const ai::Settings& settings, const std::string& key, std::string_view base_url) {
  // The URL is checked before a client is made or the key is used. Success is judged by the status
  // alone: the model list in the reply is not parsed.
  const auto url = ai::models_url(base_url);
  auto http = ai::client(settings, url);
  const auto result = http->send({.method = "GET", .url = url, .headers = {{"Authorization", "Bearer " + key}}});
  const auto* response = std::get_if<platform::HttpResponse>(&result);
  if (!response) throw CommandError("无法连接 AI API，请检查地址和网络");
  if (response->status >= 200 && response->status <= 299)
    return {{"ok", true}, {"mode", "byok"}, {"message", "AI API 连接正常，已成功读取模型目录。"}};
  if (response->status == 401 || response->status == 403) throw CommandError("API Key 无效或没有权限");
  throw CommandError("AI API 返回 HTTP " + std::to_string(response->status));
}

}  // namespace parcelory::ai_gateway

namespace parcelory::ai {

BuiltinAnswer call_builtin(const ai_gateway::Gateway& gateway, const BuiltinCall& call) {
  const auto who = ai_gateway::identity(call.phone, gateway.device_id);
  // Kept as a value of its own because it is used twice: copied into the request body and returned
  // in the answer, so the caller gets exactly what was sent.
  json::Json messages =
      json::Json::array({{{"role", "system"}, {"content", call.system}}, {{"role", "user"}, {"content", call.user}}});
  // Each call makes its own identifier, so asking again counts as a new request. Without its
  // dashes the identifier has 32 digits, 36 characters with the prefix.
  std::string request_id = gateway.ids.new_id();
  std::erase(request_id, '-');
  request_id = "AIR-" + request_id;
  json::Json body = {{"model", call.model},
                     {"operation", call.operation},
                     {"requestId", request_id},
                     {"messages", messages},
                     {"temperature", 0}};
  // Left out entirely when not measured, instead of being sent as null.
  if (call.client_rtt_ms) body["clientRttMs"] = *call.client_rtt_ms;
  // The messages carry customers' names, phones and addresses: never repeated to another host.
  platform::HttpRequest request{.method = "POST",
                                .url = ai_gateway::endpoint_for(gateway.settings, "/chat/completions"),
                                .body = body.dump(),
                                .body_origin_only = true};
  // If this throws, the caller gets neither the request identifier nor the messages, only the
  // error.
  auto response = ai_gateway::send(gateway, who, std::move(request));
  return {std::move(request_id), std::move(response), std::move(messages)};
}

}  // namespace parcelory::ai
