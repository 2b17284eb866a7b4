/*
 * Maps the configuration records to JSON and back. The to_json overloads build ordered objects
 * from the inside out, so the order of the assignments is the order of the keys in the text. The
 * decoders go the other way through StrictObject, each with the list of keys it accepts, and
 * nested records are decoded through their own types. Both directions must name the same keys, or
 * a written package could not be read back. Counts, lengths and ranges are left to the package
 * check and the merge.
 */
#include "team/config_records.h"

namespace parcelory::team_config {
namespace {

// Only the keys assigned in this code have a fixed order; objects inside a converted value keep
// the order json::Json gives them.
json::OrderedJson ordered(const json::Json& value) { return json::OrderedJson(value); }

json::OrderedJson team_json(const team_exchange::Team& team) {
  // Starting from array() makes a team without operators come out as [] and not as null.
  json::OrderedJson operators = json::OrderedJson::array();
  for (const auto& op : team.operators) {
    json::OrderedJson entry;
    entry["operatorId"] = op.operator_id;
    entry["operatorName"] = op.operator_name;
    entry["employeeNo"] = op.employee_no;
    operators.push_back(std::move(entry));
  }
  json::OrderedJson out;
  out["teamId"] = team.team_id;
  out["teamName"] = team.team_name;
  out["operators"] = std::move(operators);
  return out;
}

// The unqualified to_json call picks the overload for the record type, so one template serves
// customers, rules, fields and prices. Element order is kept.
template <class Record>
json::OrderedJson list(const std::vector<Record>& records) {
  json::OrderedJson out = json::OrderedJson::array();
  for (const auto& record : records) out.push_back(to_json(record));
  return out;
}

}  // namespace

// Every key is written even when its text is empty, because the decoder requires all of them
// except customerCode. A new member needs its key here and in the decoder's list.
json::OrderedJson to_json(const Sender& sender) {
  json::OrderedJson out;
  out["id"] = sender.id;
  out["customerCode"] = sender.customer_code;
  out["customerAlias"] = sender.customer_alias;
  out["name"] = sender.name;
  out["phone"] = sender.phone;
  out["province"] = sender.province;
  out["city"] = sender.city;
  out["district"] = sender.district;
  out["township"] = sender.township;
  out["detailAddress"] = sender.detail_address;
  out["address"] = sender.address;
  out["enabled"] = sender.enabled;
  out["createdAt"] = sender.created_at;
  out["updatedAt"] = sender.updated_at;
  return out;
}

json::OrderedJson to_json(const Rule& rule) {
  json::OrderedJson out;
  out["id"] = rule.id;
  out["name"] = rule.name;
  out["skuId"] = rule.sku_id;
  out["enabled"] = rule.enabled;
  // Groups are written as the raw text the user typed, separators included; splitting into
  // keywords happens only during the check.
  out["groups"] = rule.groups;
  return out;
}

json::OrderedJson to_json(const Field& field) {
  json::OrderedJson out;
  out["key"] = field.key;
  out["header"] = field.header;
  out["enabled"] = field.enabled;
  return out;
}

json::OrderedJson to_json(const Profile& profile) {
  json::OrderedJson out;
  out["presetId"] = profile.preset_id;
  out["templateName"] = profile.template_name;
  // The position in this array is the only record of the column order, as a field carries no
  // index.
  out["fields"] = list(profile.fields);
  return out;
}

json::OrderedJson to_json(const Preferences& preferences) {
  json::OrderedJson out;
  out["senders"] = list(preferences.senders);
  out["rules"] = list(preferences.rules);
  out["exportProfile"] = to_json(preferences.export_profile);
  // The four settings values pass through without a look inside. One that holds null is still
  // written, as null under its key.
  out["warehouseSettings"] = ordered(preferences.warehouse_settings);
  out["aiSettings"] = ordered(preferences.ai_settings);
  out["financeDashboards"] = ordered(preferences.finance_dashboards);
  out["workflowSettings"] = ordered(preferences.workflow_settings);
  return out;
}

json::OrderedJson to_json(const Price& price) {
  json::OrderedJson out;
  out["senderId"] = price.sender_id;
  out["skuId"] = price.sku_id;
  // The amount stays an integer number of cents, so writing and reading it involves no rounding.
  out["agentPriceCents"] = price.agent_price_cents;
  out["updatedAtMs"] = price.updated_at_ms;
  return out;
}

json::OrderedJson to_json(const Config& config) {
  json::OrderedJson skus = json::OrderedJson::array();
  // SKUs use the warehouse's own writer, called by its qualified name; list would look for an
  // overload by the record's type.
  for (const auto& sku : config.skus) skus.push_back(warehouse::to_json(sku));
  json::OrderedJson out;
  // Format and version are written as the caller filled them in. Reading the package back succeeds
  // only with the format name and one of the two versions that decode accepts.
  out["format"] = config.format;
  out["formatVersion"] = config.format_version;
  out["packageId"] = config.package_id;
  out["createdAtMs"] = config.created_at_ms;
  out["team"] = team_json(config.team);
  out["preferences"] = to_json(config.preferences);
  out["skus"] = std::move(skus);
  out["prices"] = list(config.prices);
  return out;
}

}  // namespace parcelory::team_config

namespace parcelory::json {

team_config::Sender Decoder<team_config::Sender>::decode(const Json& value) {
  const StrictObject object(value, "Sender",
                            {"id", "customerCode", "customerAlias", "name", "phone", "province", "city", "district",
                             "township", "detailAddress", "address", "enabled", "createdAt", "updatedAt"});
  team_config::Sender sender;
  sender.id = object.required<std::string>("id");
  // The one optional key of a customer. A package without it gives an empty number, which the
  // merge leaves out of its uniqueness check.
  sender.customer_code = object.or_default<std::string>("customerCode", "");
  sender.customer_alias = object.required<std::string>("customerAlias");
  sender.name = object.required<std::string>("name");
  sender.phone = object.required<std::string>("phone");
  sender.province = object.required<std::string>("province");
  sender.city = object.required<std::string>("city");
  sender.district = object.required<std::string>("district");
  sender.township = object.required<std::string>("township");
  sender.detail_address = object.required<std::string>("detailAddress");
  sender.address = object.required<std::string>("address");
  sender.enabled = object.required<bool>("enabled");
  sender.created_at = object.required<std::int64_t>("createdAt");
  sender.updated_at = object.required<std::int64_t>("updatedAt");
  return sender;
}

team_config::Rule Decoder<team_config::Rule>::decode(const Json& value) {
  const StrictObject object(value, "Rule", {"id", "name", "skuId", "enabled", "groups"});
  // The values fill the members by position. The first three are all strings, so swapping two
  // would still compile and put the SKU id in the wrong place.
  return {object.required<std::string>("id"), object.required<std::string>("name"),
          object.required<std::string>("skuId"), object.required<bool>("enabled"),
          object.required<std::vector<std::string>>("groups")};
}

team_config::Field Decoder<team_config::Field>::decode(const Json& value) {
  const StrictObject object(value, "Field", {"key", "header", "enabled"});
  // Key and header are both strings and depend on this order in the same way.
  return {object.required<std::string>("key"), object.required<std::string>("header"),
          object.required<bool>("enabled")};
}

team_config::Profile Decoder<team_config::Profile>::decode(const Json& value) {
  const StrictObject object(value, "Profile", {"presetId", "templateName", "fields"});
  return {object.required<std::string>("presetId"), object.required<std::string>("templateName"),
          object.required<std::vector<team_config::Field>>("fields")};
}

team_config::Preferences Decoder<team_config::Preferences>::decode(const Json& value) {
  const StrictObject object(value, "Preferences",
                            {"senders", "rules", "exportProfile", "warehouseSettings", "aiSettings",
                             "financeDashboards", "workflowSettings"});
  team_config::Preferences preferences;
  preferences.senders = object.required<std::vector<team_config::Sender>>("senders");
  preferences.rules = object.required<std::vector<team_config::Rule>>("rules");
  preferences.export_profile = object.required<team_config::Profile>("exportProfile");
  // Packages may leave out these four settings, which then become null. The merge does not take
  // them from a package: its working copy starts from the local preferences and receives only
  // customers, rules and the export profile.
  preferences.warehouse_settings = object.or_default<Json>("warehouseSettings", nullptr);
  preferences.ai_settings = object.or_default<Json>("aiSettings", nullptr);
  preferences.finance_dashboards = object.or_default<Json>("financeDashboards", nullptr);
  preferences.workflow_settings = object.or_default<Json>("workflowSettings", nullptr);
  return preferences;
}

team_config::Price Decoder<team_config::Price>::decode(const Json& value) {
  const StrictObject object(value, "Price", {"senderId", "skuId", "agentPriceCents", "updatedAtMs"});
  // Only the types are settled here. The merge later requires 0 to 1,000,000,000 cents and a
  // customer and SKU that the same package contains.
  return {object.required<std::string>("senderId"), object.required<std::string>("skuId"),
          object.required<std::int64_t>("agentPriceCents"), object.required<std::int64_t>("updatedAtMs")};
}

team_config::Config Decoder<team_config::Config>::decode(const Json& value) {
  const StrictObject object(
      value, "Config",
      {"format", "formatVersion", "packageId", "createdAtMs", "team", "preferences", "skus", "prices"});
  // All eight keys are required, so an empty SKU or price list must be present as an empty array.
  // Whether the format and version are acceptable is decided after this returns.
  team_config::Config config;
  config.format = object.required<std::string>("format");
  config.format_version = object.required<std::int64_t>("formatVersion");
  config.package_id = object.required<std::string>("packageId");
  config.created_at_ms = object.required<std::int64_t>("createdAtMs");
  config.team = object.required<team_exchange::Team>("team");
  config.preferences = object.required<team_config::Preferences>("preferences");
  config.skus = object.required<std::vector<warehouse::WarehouseSkuInput>>("skus");
  config.prices = object.required<std::vector<team_config::Price>>("prices");
  return config;
}

}  // namespace parcelory::json
