/*
 * Sends requests to the control center and turns the outcome into a JSON reply or a CommandError
 * with text for the interface. A call makes a client from the settings, adds a content type if
 * needed, sends, and sorts the result: transport failures by their kind, replies by body, HTTP
 * status and error code. Known codes become sentences from a fixed table and others are passed on
 * bare. The header builders add token, phone and device id after checking that each can be a
 * header value. No state is kept here between calls.
 */
#include "identity/control_center.h"

#include "common/command_error.h"
#include "identity/device_token_store.h"

#include <algorithm>
#include <array>
#include <utility>

namespace parcelory::identity::control_center {
namespace {

constexpr std::string_view kClientUnavailable = "无法初始化控制中心连接";

// Server error codes with a sentence of their own; every other code reaches the interface bare.
constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kErrorMessages{{
    {"account_frozen", "账户已冻结，请联系客服处理。"},
    {"device_not_bound", "当前设备未绑定寄单匣，请重新登录。"},
    {"ai_points_insufficient", "AI积分不足，请充值AI积分，或改用自备API。"},
    {"ai_balance_insufficient", "AI积分不足，请充值AI积分，或改用自备API。"},
    {"cainiao_timeout", "菜鸟物流网关响应超时，请稍后重试。"},
    {"cainiao_network_error", "连接菜鸟物流网关失败，请检查网络后重试。"},
    {"cainiao_provider_unavailable", "菜鸟服务暂时不可用，请稍后重试。"},
    {"cainiao_rate_limited", "菜鸟接口限流，请稍后重试。"},
    {"cainiao_duplicate", "该订单已存在有效面单，请勿重复取号。"},
    {"cainiao_bad_request", "发送到菜鸟的取号报文有误，请核对订单信息后重试。"},
    {"cainiao_order_incomplete", "订单信息不完整，无法取号。"},
    {"cainiao_recipient_incomplete", "收件人姓名、手机号或地址信息不完整，无法取号。"},
    {"cainiao_sender_incomplete", "寄件人信息不完整，请先查询并核对订购关系发货地址。"},
    {"cainiao_not_subscribed", "该快递公司在当前商家账号下未订购电子面单服务。"},
    {"cainiao_resource_code_invalid", "发货资源 Code 缺失或无效，请刷新订购关系后重试。"},
    {"cainiao_token_required", "缺少商家授权 Token，请先在电子面单粘贴物流云平台的三方授权 Token。"},
    {"cainiao_token_invalid", "商家授权 Token 无效或已过期，请到物流云平台重新授权并更新 Token。"},
    {"cainiao_template_identity_missing", "刷新标准模板缺少身份凭据：请先在电子面单配置商家授权 Token，或联系管理员配置 CAINIAO_LINK_ISV_PROVIDER_ID。"},
    {"cainiao_signature_invalid", "菜鸟接口签名校验失败，请联系管理员检查凭证。"},
    {"cainiao_provider_auth_failed", "菜鸟接口认证失败，请联系管理员检查 AppKey/AppSecret。"},
    {"cainiao_provider_permission_denied", "菜鸟接口返回权限不足，请联系管理员核对 API 权限与审核状态。"},
    {"cainiao_app_not_authorized", "菜鸟查不到本应用的授权信息（S23）：请到菜鸟物流云「用户中心 → 第三方授权管理」确认已授权本应用，并重新复制最新的商家授权 Token 粘贴到电子面单。"},
    {"cainiao_api_not_subscribed", "该应用尚未在菜鸟物流云开通此接口（S18）：请先在菜鸟物流云控制台为本应用订阅对应 API，再重试。"},
    {"cainiao_not_configured", "砚舟物流网关的快递对接尚未完成配置，请联系管理员。"},
}};

// A non-empty string member, or nothing.
std::optional<std::string> non_empty_string(const json::Json& body, const char* key) {
  // A value of the wrong type counts as absent, so {"error_code": 7, "error_alias": "x"} gives
  // "x". The body must be an object, which refusal_code checks first.
  const auto found = body.find(key);
  if (found == body.end() || !found->is_string() || found->get_ref<const std::string&>().empty()) return std::nullopt;
  return found->get<std::string>();
}

// The code of a refused call: error_code, else error_alias (both only when non-empty), else
// error (even empty), else "control_center_error".
std::string refusal_code(const json::Json& body) {
  if (body.is_object()) {
    // An empty code does not stop the search: {"error_code": "", "error": "account_frozen"} gives
    // "account_frozen".
    if (auto code = non_empty_string(body, "error_code")) return *code;
    if (auto alias = non_empty_string(body, "error_alias")) return *alias;
    if (const auto error = body.find("error"); error != body.end() && error->is_string()) return error->get<std::string>();
  }
  return "control_center_error";
}

// Only a boolean false counts as a refusal; with `ok` missing, or set to 0 or "false", the HTTP
// status decides.
bool says_not_ok(const json::Json& body) {
  if (!body.is_object()) return false;
  const auto ok = body.find("ok");
  return ok != body.end() && ok->is_boolean() && !ok->get<bool>();
}

}  // namespace

std::unique_ptr<platform::HttpClient> client(const Settings& settings) {
  auto made = platform::make_http_client(
      {.total_timeout = settings.timeout, .https_only = true, .ca_file = settings.ca_file});
  // A null client becomes an exception here, so callers can use the result without a check.
  if (!made) throw CommandError(std::string(kClientUnavailable));
  return made;
}

// The parts are simply joined, so `origin` must not end with a slash and `path` must begin with
// one.
std::string endpoint(const Settings& settings, std::string_view path) { return settings.origin + std::string(path); }

// `path` is relative to the logistics prefix and begins with a slash too.
std::string logistics_endpoint(const Settings& settings, std::string_view path) {
  return settings.origin + "/api/logistics/cainiao" + std::string(path);
}

// Accepts tab and bytes from 0x20 up except 0x7F. UTF-8 bytes from 0x80 pass thanks to the
// unsigned cast; line breaks, which would end the header, do not. An empty value passes.
bool is_valid_header_value(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte != 0x7F);
  });
}

// The checks run in the order token, phone, device id, and the first failure is the one reported,
// as a bare code rather than a sentence.
std::vector<platform::HttpHeader> auth_headers_for_token(const std::optional<std::string>& token,
                                                         std::string_view phone, std::string_view device_id) {
  // A missing token has a code of its own, apart from the "unauthorized" of a token that cannot be
  // sent.
  if (!token) throw CommandError("device_credential_upgrade_required");
  std::vector<platform::HttpHeader> headers{{"Content-Type", "application/json"}};
  // The identity goes to the control center only, never to a host that one of its redirects names.
  if (!is_valid_header_value(*token)) throw CommandError("unauthorized");
  headers.push_back({.name = "X-Brenmoor-Token", .value = *token, .origin_only = true});
  if (!is_valid_header_value(phone)) throw CommandError("invalid_phone");
  headers.push_back({.name = "X-Brenmoor-User-Phone", .value = std::string(phone), .origin_only = true});
  if (!is_valid_header_value(device_id)) throw CommandError("invalid_device_id");
  headers.push_back({.name = "X-Brenmoor-Device-ID", .value = std::string(device_id), .origin_only = true});
  return headers;
}

// Asks for the token on each call and keeps no copy of it here.
std::vector<platform::HttpHeader> auth_headers(const std::optional<std::filesystem::path>& data_dir,
                                               std::string_view phone, std::string_view device_id) {
  return auth_headers_for_token(get_device_token(data_dir), phone, device_id);
}

std::string connection_error(const platform::TransportError& error) {
  switch (error.kind) {
    case platform::TransportFailure::Timeout:
      return "控制中心请求超时，请检查网络或代理后重试";
    case platform::TransportFailure::Connect:
      return "无法建立控制中心安全连接，请检查网络、系统时间或代理";
    // Leaves the switch for the general text below. With no default label, compilers can warn when
    // a new kind is not handled.
    case platform::TransportFailure::Other:
      break;
  }
  return "控制中心网络请求失败，请稍后重试";
}

// The match is exact, case included. The returned view points into the constant table, so it stays
// valid after the call.
std::optional<std::string_view> error_message(std::string_view code) {
  for (const auto& [known, message] : kErrorMessages) {
    if (known == code) return message;
  }
  return std::nullopt;
}

json::Json response_json(const platform::HttpResponse& response) {
  // Starts out discarded, so that a body that did not arrive whole and one that does not parse end
  // in the same error, which names the HTTP status.
  json::Json body(json::Json::value_t::discarded);
  try {
    if (!response.body_error) body = json::parse(response.body);
  } catch (const json::DecodeError&) {
  }
  if (body.is_discarded())
    throw CommandError("控制中心返回了无法识别的内容（HTTP " + std::to_string(response.status) + "）");
  // Status and body must both agree: 200 with {"ok": false} is refused, and so is 500 with {"ok":
  // true}.
  const bool accepted = response.status >= 200 && response.status <= 299 && !says_not_ok(body);
  if (accepted) return body;
  const std::string code = refusal_code(body);
  // "account_frozen" is replaced by its sentence, while "unauthorized" has no entry and is thrown
  // as it is.
  if (const auto message = error_message(code)) throw CommandError(std::string(*message));
  throw CommandError(code);
}

json::Json call(const Settings& settings, platform::HttpRequest request) {
  auto http = client(settings);
  // The comparison is case-sensitive, so callers that set this header must spell it exactly this
  // way.
  const bool has_content_type = std::any_of(request.headers.begin(), request.headers.end(), [](const auto& h) {
    return h.name == "Content-Type";
  });
  // Sign-in posts arrive without headers and get the type here; requests built with auth_headers
  // already carry it.
  if (request.body && !has_content_type) request.headers.push_back({"Content-Type", "application/json"});
  auto result = http->send(request);
  // The std::get below relies on this check having thrown for a transport error.
  if (const auto* failure = std::get_if<platform::TransportError>(&result)) throw CommandError(connection_error(*failure));
  return response_json(std::get<platform::HttpResponse>(result));
}

}  // namespace parcelory::identity::control_center
