#pragma once

// The client of the maker's AI gateway (built-in AI): gateway URLs under the control-center origin,
// the headers that identify the signed-in user and this device, the one HTTP client all gateway
// calls share, and the reading of every reply into either the gateway's JSON or one sentence.
//
// Nothing about the account is kept here: the phone comes with each call, the device token and
// the device identifier are read for each call. Failures throw CommandError with the text the
// user sees (for a code without a sentence of its own, the code itself).

#include "capture/ai.h"
#include "common/ids.h"
#include "common/json.h"
#include "platform/http_client.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parcelory::ai_gateway {

inline constexpr std::string_view kSignInFirst = "请先登录账号后再使用内置 AI。";

struct Settings {
  std::string origin;  // the control center's, scheme and host, no trailing slash
  std::optional<std::filesystem::path> ca_file;
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds timeout{150'000};  // from sending until the whole reply is read
};

// The one client of every gateway call in the process, made on first use. A failed making is
// remembered: that call and every later one fail with "无法初始化 AI 网关连接" without trying the
// network. Used without a lock once made; the client itself carries concurrent requests.
class SharedClient {
 public:
  using Factory = std::function<std::unique_ptr<platform::HttpClient>(const platform::HttpClientOptions&)>;
  explicit SharedClient(Factory make = platform::make_http_client) : make_(std::move(make)) {}

  platform::HttpClient& get(const Settings& settings);

 private:
  Factory make_;
  std::once_flag once_;
  std::unique_ptr<platform::HttpClient> client_;
};

// What a gateway call reads besides its arguments.
struct Gateway {
  Settings settings;
  SharedClient& client;
  std::function<std::string()> device_id;             // the stable device identifier; throws its text
  std::function<std::optional<std::string>()> token;  // the stored device token; throws its text
  IdSource& ids;                                      // for request identifiers
};

struct Identity {
  std::string phone;  // trimmed
  std::string device_id;
};

// The trimmed phone ("请先登录账号后再使用内置 AI。" when blank) and the device identifier.
Identity identity(std::string_view phone, const std::function<std::string()>& device_id);

// Content-Type and the three origin-only identity headers. Throws "请先登录账号后再使用内置 AI。"
// without a token, "登录状态已失效，请重新登录。" for a token or phone that cannot be a header value,
// "本机设备 ID 无效" for such a device identifier.
std::vector<platform::HttpHeader> auth_headers(const std::optional<std::string>& token, const Identity& identity);

// The origin, "/client/products/parcelory/ai" and the operation path.
std::string endpoint_for(const Settings& settings, std::string_view path);

// The sentence of a refused call's code, unless the message says something itself.
std::string error_message(std::string_view code, std::string_view message);

// The sentence for a request that produced no response.
std::string connection_error(const platform::TransportError& error);

// The reply's JSON when the gateway accepted the call; otherwise throws its sentence.
json::Json response_json(const platform::HttpResponse& response);

// Sends `request` on the shared client with the identity headers (replacing any it has) and reads
// the reply with response_json.
json::Json send(const Gateway& gateway, const Identity& who, platform::HttpRequest request);

// One gateway operation for the user of `phone`: GET without a body, POST with `body` as JSON.
json::Json call(const Gateway& gateway, std::string_view phone, std::string_view method, std::string_view path,
                const std::optional<json::Json>& body = std::nullopt);

// The own-key branch of the connection test: reads the provider's model list with `key`.
json::Json test_own_key(const ai::Settings& settings, const std::string& key, std::string_view base_url);

}  // namespace parcelory::ai_gateway

namespace parcelory::ai {

// A chat completion through the gateway, for recognition and calibration.
struct BuiltinCall {
  std::string phone;
  std::string model;
  std::string operation;  // "识别", "地区辅助" or "校准"
  std::string system;
  std::string user;
  std::optional<double> client_rtt_ms;
};

struct BuiltinAnswer {
  std::string request_id;  // the one made for the call: "AIR-" and 32 lower-case hex digits
  json::Json response;     // the gateway's accepted reply
  json::Json messages;     // the two messages sent
};

BuiltinAnswer call_builtin(const ai_gateway::Gateway& gateway, const BuiltinCall& call);

}  // namespace parcelory::ai
