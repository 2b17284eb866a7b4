#pragma once

// What a configuration merge would do to each item it compares: one review entry per item ("new",
// "same" or "conflict", with the differing fields), and beside it the two compared values, from
// which the merge builds the baseline that tells whether anything changed between the preview and
// the confirmation.
//
// Values are compared in their semantic form: identifiers and timestamps at the top of a record
// ("id", "createdAt", "updatedAt", "createdAtMs", "updatedAtMs") never make a conflict; everything
// else does, nested members included. An integer never equals a floating-point number.

#include "common/json.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace parcelory::team_config {

struct Review {
  json::Json entries = json::Json::array();   // {"fields", "key", "kind", "label"}
  json::Json baseline = json::Json::array();  // {"current", "incoming", "key"}
  std::set<std::string> selected;             // keys of conflicts whose incoming value is taken
  std::uint64_t added = 0;
  std::uint64_t unchanged = 0;
  std::uint64_t kept = 0;
  std::uint64_t updated = 0;

  // Records the item; true when the caller must take the incoming value.
  bool choose(std::string_view key, std::string_view label, std::optional<json::Json> current, json::Json incoming);
};

json::Json semantic(json::Json value);

// Image data is never shown, only whether there is one.
json::Json display_value(std::string_view field_name, const json::Json& value);

// Equality of JSON values where 1 and 1.0 differ and object member order does not matter.
bool same_json(const json::Json& a, const json::Json& b);

}  // namespace parcelory::team_config
