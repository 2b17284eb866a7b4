#pragma once

// The records of a team configuration package: the customers (`Sender`) and match rules (`Rule`)
// of the interface, its export profile (`Profile` of `Field`s), the preferences that hold them
// with four free values carried as they are, the customer prices (`Price`) and the package itself
// (`Config`, with the team record and the warehouse SKUs).
//
// Reading is strict everywhere: every key of a record is required unless said otherwise, a key
// the record does not have is refused, and so is a value of another JSON type (no null for a
// text, no fraction or exponent for an integer). A record written as an array of its values is
// not accepted either: nothing writes that form, and one form keeps every reader's refusals the
// same. Repeated keys are the parser's to refuse (json::parse_strict).
//
// Each record is written three ways: as ordered JSON with its keys in declared order (the pretty
// file and the compact pending preferences), and as a JSON value whose keys sort by bytes (what
// the merge compares and answers).

#include "common/json.h"
#include "team/identity.h"
#include "warehouse/sku_record.h"

#include <cstdint>
#include <string>
#include <vector>

namespace parcelory::team_config {

struct Sender {
  std::string id;
  std::string customer_code;  // "" when the key is absent
  std::string customer_alias;
  std::string name;
  std::string phone;
  std::string province;
  std::string city;
  std::string district;
  std::string township;
  std::string detail_address;
  std::string address;
  bool enabled = true;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;

  bool operator==(const Sender&) const = default;
};

struct Rule {
  std::string id;
  std::string name;
  std::string sku_id;
  bool enabled = true;
  std::vector<std::string> groups;  // one text of alternative keywords per condition group

  bool operator==(const Rule&) const = default;
};

struct Field {
  std::string key;
  std::string header;
  bool enabled = true;

  bool operator==(const Field&) const = default;
};

struct Profile {
  std::string preset_id;
  std::string template_name;
  std::vector<Field> fields;

  bool operator==(const Profile&) const = default;
};

struct Preferences {
  std::vector<Sender> senders;
  std::vector<Rule> rules;
  Profile export_profile;
  // Carried, never read; null when absent.
  json::Json warehouse_settings;
  json::Json ai_settings;
  json::Json finance_dashboards;
  json::Json workflow_settings;

  bool operator==(const Preferences&) const = default;
};

struct Price {
  std::string sender_id;
  std::string sku_id;
  std::int64_t agent_price_cents = 0;
  std::int64_t updated_at_ms = 0;

  bool operator==(const Price&) const = default;
};

struct Config {
  std::string format;  // "velto-config"
  std::int64_t format_version = 2;
  std::string package_id;
  std::int64_t created_at_ms = 0;
  team_exchange::Team team;
  Preferences preferences;
  std::vector<warehouse::WarehouseSkuInput> skus;
  std::vector<Price> prices;
};

// Keys in declared order.
json::OrderedJson to_json(const Sender& sender);
json::OrderedJson to_json(const Rule& rule);
json::OrderedJson to_json(const Field& field);
json::OrderedJson to_json(const Profile& profile);
json::OrderedJson to_json(const Preferences& preferences);
json::OrderedJson to_json(const Price& price);
json::OrderedJson to_json(const Config& config);

// The same members as a JSON value, keys in byte order.
template <class Record>
json::Json value(const Record& record) {
  return json::Json(to_json(record));
}

}  // namespace parcelory::team_config

namespace parcelory::json {

template <>
struct Decoder<team_config::Sender> {
  static team_config::Sender decode(const Json& value);
};
template <>
struct Decoder<team_config::Rule> {
  static team_config::Rule decode(const Json& value);
};
template <>
struct Decoder<team_config::Field> {
  static team_config::Field decode(const Json& value);
};
template <>
struct Decoder<team_config::Profile> {
  static team_config::Profile decode(const Json& value);
};
template <>
struct Decoder<team_config::Preferences> {
  static team_config::Preferences decode(const Json& value);
};
template <>
struct Decoder<team_config::Price> {
  static team_config::Price decode(const Json& value);
};
template <>
struct Decoder<team_config::Config> {
  static team_config::Config decode(const Json& value);
};

}  // namespace parcelory::json
