/*
 * Builds the account requests for the control center and keeps or drops the device token that
 * later calls need. Sign-up and sign-in share one path: collect the identity fields, post them
 * with the PIN, then store the token from the reply. PIN change and profile calls read that token
 * back through the auth headers, so without a stored token they throw before anything is sent.
 * Sign-out removes the token without contacting the server.
 */
#include "identity/account.h"

#include "common/command_error.h"
#include "common/text.h"
#include "identity/control_center.h"
#include "identity/device_id.h"
#include "identity/device_token_store.h"

namespace parcelory::identity {
namespace {

// The headers may stay empty: control_center::call adds the JSON content type to a body that has
// none.
platform::HttpRequest post(const control_center::Settings& settings, std::string_view path, const json::Json& body,
                           std::vector<platform::HttpHeader> headers = {}) {
  return {.method = "POST", .url = control_center::endpoint(settings, path), .headers = std::move(headers), .body = body.dump()};
}

// A body with a security PIN, which only the control center may see.
platform::HttpRequest post_with_pin(const control_center::Settings& settings, std::string_view path,
                                    const json::Json& body, std::vector<platform::HttpHeader> headers = {}) {
  auto request = post(settings, path, body, std::move(headers));
  request.body_origin_only = true;
  return request;
}

// Sends a sign-up or sign-in and keeps the device token of the reply. A reply without one, or a
// token that cannot be stored, fails the whole sign-in although the server accepted it.
json::Json bind_device(const Installation& here, std::string_view path, const json::Json& body) {
  const auto& settings = here.server;
  json::Json reply = control_center::call(settings, post_with_pin(settings, path, body));
  // A reply that is no object yields end() here and so takes the same error path as a missing
  // token.
  const auto token = reply.is_object() ? reply.find("device_access_token") : reply.end();
  if (token == reply.end() || !token->is_string()) throw CommandError("控制中心未返回设备凭据");
  // Stored before the reply is returned, so a caller that sees success can go on to the calls that
  // need the token.
  set_device_token(here.data_dir, token->get_ref<const std::string&>());
  return reply;
}

// The fields that register and login have in common; the callers add the PIN, and sign-up the name
// as well.
json::Json identity_fields(const Installation& here, const std::string& phone, const std::string& device_id) {
  return {{"phone", phone},
          {"deviceId", device_id},
          {"productId", kProductId},
          {"platform", kPlatform},
          {"appVersion", here.app_version}};
}

// A missing key, a value that is no string and an input that is no object all read as empty text,
// so {"name": 5} gives an empty name instead of an error.
std::string text_member(const json::Json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::string device_id_of(const Installation& here) { return stable_device_id(here.data_dir, here.secrets); }

}  // namespace

json::Json sign_up(const Installation& here, const std::string& phone, const std::string& name,
                   const std::string& security_pin) {
  json::Json body = identity_fields(here, phone, device_id_of(here));
  body["name"] = name;
  body["securityPIN"] = security_pin;
  return bind_device(here, "/client/account/register", body);
}

json::Json sign_in(const Installation& here, const std::string& phone, const std::string& security_pin) {
  json::Json body = identity_fields(here, phone, device_id_of(here));
  body["securityPIN"] = security_pin;
  return bind_device(here, "/client/account/login", body);
}

json::Json change_pin(const Installation& here, const std::string& phone, const std::string& old_pin,
                      const std::string& new_pin) {
  const std::string device_id = device_id_of(here);
  const auto& settings = here.server;
  // Throws when the token is missing or the phone cannot be a header value, before either PIN is
  // put into a request.
  auto headers = control_center::auth_headers(here.data_dir, phone, device_id);
  const json::Json body = {
      {"phone", phone}, {"deviceId", device_id}, {"oldSecurityPIN", old_pin}, {"newSecurityPIN", new_pin}};
  return control_center::call(settings, post_with_pin(settings, "/client/account/change-pin", body, std::move(headers)));
}

json::Json account_profile(const Installation& here, const std::string& phone, const json::Json& profile) {
  const std::string device_id = device_id_of(here);
  auto headers = control_center::auth_headers(here.data_dir, phone, device_id);
  const auto& settings = here.server;
  // Reading needs no body, because the phone and device id already travel in the headers.
  if (profile.is_null()) {
    return control_center::call(settings, {.method = "GET",
                                           .url = control_center::endpoint(settings, "/client/account/profile"),
                                           .headers = std::move(headers)});
  }
  const std::string name = text_member(profile, "name");
  const std::string avatar = text_member(profile, "avatar");
  // The units differ: a name of 40 Chinese characters passes although it takes about 120 bytes in
  // UTF-8, while 41 letters are refused.
  if (text::code_point_count(name) > kMaxNameCharacters || avatar.size() > kMaxAvatarBytes)
    throw CommandError("账号资料过长");
  // Both members are sent on every write, so a profile without `avatar` sends an empty one rather
  // than leaving it out.
  const json::Json body = {{"phone", phone}, {"deviceId", device_id}, {"name", name}, {"avatar", avatar}};
  return control_center::call(settings, post(settings, "/client/account/profile", body, std::move(headers)));
}

void sign_out(const std::optional<std::filesystem::path>& data_dir) { delete_device_token(data_dir); }

}  // namespace parcelory::identity
