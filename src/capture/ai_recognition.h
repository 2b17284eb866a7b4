#pragma once

// AI recognition and calibration: the prompts, the request in either mode (own key straight to the
// provider, built-in through the gateway), the unpacking of the model's answer into rows, and the
// one result payload both commands return.
//
// Two kinds of failure: a command error (thrown CommandError: bad input, no key, no connection)
// returns nothing; a payload error (the provider or gateway answered, but not with usable rows)
// is the payload's `error`, so the interface still records the call's usage. In own-key mode the
// key never leaves in the payload: every relayed string has it replaced by "[REDACTED]".

#include "capture/ai.h"
#include "capture/ai_gateway.h"
#include "common/json.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace parcelory::ai {

inline constexpr std::size_t kMaxTextBytes = 100'000;
inline constexpr std::size_t kMaxRows = 1000;

struct Prompts {
  std::string system;
  std::string user;
};
Prompts parse_prompts(std::string_view text, bool region_only);
Prompts calibration_prompts(std::string_view payload);

// The answer text without a Markdown code fence and without leading byte-order marks.
std::string strip_code_fence(std::string_view answer);

// The rows of an answer (a JSON array of objects), or the sentence why there are none.
using Rows = std::variant<json::Json, std::string>;
Rows extract_byok_rows(const json::Json& response, bool region_only);
// The same for built-in answers; `label` is "识别", "地区辅助" or "校准".
Rows extract_rows(const json::Json& response, std::string_view label, bool region_only);
Rows extract_byok_calibration(const json::Json& response);

// Every occurrence of `key` replaced by "[REDACTED]"; unchanged without a key or with an empty one.
std::string redact(std::string_view text, const std::optional<std::string>& key);

json::Json result_payload(const Rows& rows, std::string input, std::string output, const json::Json& response,
                          std::string model, std::string request_id, std::string_view mode);
json::Json builtin_result(const Rows& rows, const json::Json& response, const std::string& request_id,
                          const json::Json& messages);

// What the interface asked for, beyond the text or payload.
struct Request {
  std::string mode;  // normalize_mode's
  std::optional<std::string> base_url;
  std::optional<std::string> model;
  std::string phone;
  std::optional<double> client_rtt_ms;
};

// The own key, read only in own-key mode and only after the input checks.
struct OwnKey {
  const Settings& settings;
  std::function<std::string()> read_key;
};

json::Json parse_address(const OwnKey& own, const ai_gateway::Gateway& gateway, const Request& request,
                         std::string_view text, bool region_only);
json::Json calibrate_addresses(const OwnKey& own, const ai_gateway::Gateway& gateway, const Request& request,
                               std::string_view payload);

}  // namespace parcelory::ai
