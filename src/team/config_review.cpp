/*
 * Sorts each compared item into new, same or conflict and tallies what the caller will do with it.
 * Review::choose strips both sides with semantic, stores them in the baseline, compares them with
 * same_json and, for a conflict, lists the members that differ through field_differences. The
 * arrays and counters grow with each call and nothing here resets them. The selected set has to be
 * filled before choose runs, since it decides conflicts on the spot.
 */
#include "team/config_review.h"

namespace parcelory::team_config {

using json::Json;

bool same_json(const Json& a, const Json& b) {
  const bool a_integer = a.is_number_integer();
  const bool b_integer = b.is_number_integer();
  if (a.is_number() && b.is_number()) {
    if (a_integer != b_integer) return false;
    if (!a_integer) return a.get<double>() == b.get<double>();
    if (a.is_number_unsigned() && b.is_number_unsigned()) return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    // The same integer may be held signed on one side and unsigned on the other. Signed 5 equals
    // unsigned 5; -1 must fail the sign test first, because the cast would turn it into
    // 18446744073709551615.
    if (a.is_number_unsigned() != b.is_number_unsigned()) {
      const Json& u = a.is_number_unsigned() ? a : b;
      const Json& s = a.is_number_unsigned() ? b : a;
      return s.get<std::int64_t>() >= 0 && static_cast<std::uint64_t>(s.get<std::int64_t>()) == u.get<std::uint64_t>();
    }
    return a.get<std::int64_t>() == b.get<std::int64_t>();
  }
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same_json(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    // Keys are unique within an object, so equal sizes plus every key of one side found in the
    // other prove equal key sets.
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      const auto other = b.find(it.key());
      if (other == b.end() || !same_json(it.value(), *other)) return false;
    }
    return true;
  }
  return a == b;
}

Json semantic(Json value) {
  if (value.is_object())
    for (const char* key : {"id", "createdAt", "updatedAt", "createdAtMs", "updatedAtMs"}) value.erase(key);
  return value;
}

Json display_value(std::string_view field_name, const Json& value) {
  if (field_name != "imageData") return value;
  return value.is_null() ? Json("无图片") : Json("图片内容（不展开）");
}

namespace {

// Walks the union of both key sets in byte order. {"a":1,"b":2} against {"b":3} gives two rows: a
// with 1 and null, b with 2 and 3. If either side is not an object, one row named "value" holds
// both whole values.
Json field_differences(const Json& current, const Json& incoming) {
  Json fields = Json::array();
  if (!current.is_object() || !incoming.is_object()) {
    fields.push_back({{"name", "value"}, {"current", current}, {"incoming", incoming}});
    return fields;
  }
  std::set<std::string> names;
  for (auto it = current.begin(); it != current.end(); ++it) names.insert(it.key());
  for (auto it = incoming.begin(); it != incoming.end(); ++it) names.insert(it.key());
  for (const auto& name : names) {
    const auto mine = current.find(name);
    const auto theirs = incoming.find(name);
    // Both sides must hold the member to skip it, so an explicit null against an absent member is
    // still a difference, shown as null on both sides.
    if (mine != current.end() && theirs != incoming.end() && same_json(*mine, *theirs)) continue;
    fields.push_back({{"name", name},
                      {"current", display_value(name, mine == current.end() ? Json(nullptr) : *mine)},
                      {"incoming", display_value(name, theirs == incoming.end() ? Json(nullptr) : *theirs)}});
  }
  return fields;
}

}  // namespace

bool Review::choose(std::string_view key, std::string_view label, std::optional<Json> current, Json incoming) {
  Json in = semantic(std::move(incoming));
  std::optional<Json> here;
  if (current) here = semantic(std::move(*current));
  baseline.push_back({{"key", key}, {"current", here ? *here : Json(nullptr)}, {"incoming", in}});
  const char* kind = !here ? "new" : same_json(*here, in) ? "same" : "conflict";
  Json fields = Json::array();
  if (here && !same_json(*here, in)) fields = field_differences(*here, in);
  entries.push_back({{"key", key}, {"label", label}, {"kind", kind}, {"fields", std::move(fields)}});
  if (!here) {
    ++added;
    return true;
  }
  if (std::string_view(kind) == "same") {
    ++unchanged;
    return false;
  }
  if (selected.contains(std::string(key))) {
    ++updated;
    return true;
  }
  ++kept;
  return false;
}

}  // namespace parcelory::team_config
