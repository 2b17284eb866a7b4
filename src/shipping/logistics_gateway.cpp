#include "shipping/logistics_gateway.h"

#include "common/command_error.h"

#include <utility>
#include <variant>

namespace parcelory::logistics_gateway {

json::Json with_token(json::Json payload, const std::string& token) {
  if (payload.is_null()) payload = json::Json::object();
  if (!payload.is_object()) json::throw_invalid_type(payload, "a map");
  payload["token"] = token;
  return payload;
}

json::Json post(const identity::control_center::Settings& settings, const Caller& caller, std::string_view path,
                const json::Json& body) {
  namespace control_center = identity::control_center;
  auto client = control_center::client(settings);
  platform::HttpRequest request{.method = "POST", .url = control_center::logistics_endpoint(settings, path)};
  request.headers = control_center::auth_headers(caller.data_dir, caller.phone, caller.device_id);
  // A token that is not UTF-8 goes with replacement characters and is refused by the gateway;
  // the serialiser's own failure would name bytes of it.
  request.body = body.dump(-1, ' ', false, json::Json::error_handler_t::replace);
  request.body_origin_only = true;
  const auto result = client->send(request);
  if (const auto* failure = std::get_if<platform::TransportError>(&result))
    throw CommandError(control_center::connection_error(*failure));
  return control_center::response_json(std::get<platform::HttpResponse>(result));
}

}  // namespace parcelory::logistics_gateway
