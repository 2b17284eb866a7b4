#pragma once

// Everything the calls to the control center (the maker's server) share: the client with its
// time-out, request URLs made from the server origin, the identity headers, the wording of
// transport failures, and the reading of every reply, including the table that turns the server's
// error codes into sentences for the user.
//
// Each call makes a fresh client, sends one request and drops the client; nothing is shared
// between calls. Failures throw CommandError; some of its texts are bare codes
// ("device_credential_upgrade_required", "unauthorized", "invalid_phone", "invalid_device_id",
// "control_center_error" or a code only the server knows), which the interface turns into
// sentences of its own.

#include "common/json.h"
#include "platform/http_client.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parcelory::identity::control_center {

inline constexpr std::chrono::milliseconds kDefaultTimeout{8000};

// Where the control center is and how long a call may take. The program uses the build's server
// origin (which the AI gateway and the update feed share); tests and the end-to-end host build the
// application with their own to reach a fake.
struct Settings {
  std::string origin;  // scheme and host, no trailing slash
  std::chrono::milliseconds timeout = kDefaultTimeout;
  std::optional<std::filesystem::path> ca_file;  // trust anchors in place of the system store
};

// A new https-only client with the settings' time-out. Throws "无法初始化控制中心连接".
std::unique_ptr<platform::HttpClient> client(const Settings& settings);

// The origin followed directly by `path`.
std::string endpoint(const Settings& settings, std::string_view path);
// The origin, "/api/logistics/cainiao" and `path`.
std::string logistics_endpoint(const Settings& settings, std::string_view path);

// Whether `value` may go into a header as it is: every byte from 0x20 to 0xFF except 0x7F, and
// tab. Empty is valid.
bool is_valid_header_value(std::string_view value);

// The headers of a call made for a signed-in user, from the stored device token. Throws the token
// store's messages, "device_credential_upgrade_required" when no token is stored, or
// "unauthorized", "invalid_phone", "invalid_device_id" for a value that cannot be a header.
// The three identity headers are origin-only: a redirect to another host does not carry them.
std::vector<platform::HttpHeader> auth_headers(const std::optional<std::filesystem::path>& data_dir,
                                               std::string_view phone, std::string_view device_id);
// The same from a token at hand (nothing when none is stored).
std::vector<platform::HttpHeader> auth_headers_for_token(const std::optional<std::string>& token,
                                                         std::string_view phone, std::string_view device_id);

// The sentence for a request that produced no response.
std::string connection_error(const platform::TransportError& error);

// The table message of an error code, or nothing when the code has none.
std::optional<std::string_view> error_message(std::string_view code);

// The reply's JSON value when the server accepted the call; otherwise throws the table message,
// the bare code, or "控制中心返回了无法识别的内容（HTTP <status>）" for a body that did not
// arrive whole or is not JSON.
json::Json response_json(const platform::HttpResponse& response);

// One whole call: sends `request` with a fresh client and reads the reply with response_json.
// A request without a body goes as it is; with one, Content-Type defaults to application/json.
json::Json call(const Settings& settings, platform::HttpRequest request);

}  // namespace parcelory::identity::control_center
