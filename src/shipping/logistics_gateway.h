#pragma once

// The logistics gateway of the control center, which obtains and changes e-waybills at Cainiao on
// the seller's behalf. Each call is one POST to the origin, "/api/logistics/cainiao" and the
// operation's path, with the control center's identity headers and a JSON object body that
// carries the merchant token under "token". The reply is the gateway's JSON unchanged; refusals
// become the control center's sentences (or bare codes).
//
// The token travels only in that body. The body is marked as a credential, so a 307 or 308 from
// the gateway to another origin is refused rather than repeated there, and the identity headers
// are never sent past a hop that leaves the origin.

#include "common/json.h"
#include "identity/control_center.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace parcelory::logistics_gateway {

inline constexpr std::string_view kSubscriptionsPath = "/subscriptions";
inline constexpr std::string_view kTemplatesPath = "/templates";
inline constexpr std::string_view kWaybillsPath = "/waybills";
inline constexpr std::string_view kWaybillUpdatePath = "/waybills/update";
inline constexpr std::string_view kWaybillDiscardPath = "/waybills/discard";

// The page's payload with "token" set to the stored token (replacing any the page sent); null
// counts as an empty object. Anything else is refused as a json::DecodeError.
json::Json with_token(json::Json payload, const std::string& token);

// Who calls: where the device token lives, the signed-in phone and this computer's identifier.
struct Caller {
  std::optional<std::filesystem::path> data_dir;
  std::string phone;
  std::string device_id;
};

// One POST of `body` to the gateway's `path`: the reply's JSON, or a CommandError with the
// client's, the headers', the transport's or the reply's sentence.
json::Json post(const identity::control_center::Settings& settings, const Caller& caller, std::string_view path,
                const json::Json& body);

}  // namespace parcelory::logistics_gateway
