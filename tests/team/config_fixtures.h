#pragma once

// A small team configuration on both sides of a merge: the local preferences and a package of the
// same team that carries the local customer, SKU, price and rule unchanged plus one new customer.

#include "common/json.h"

#include <cstdint>
#include <string>

namespace parcelory::team_config::fixtures {

using json::Json;

inline Json sender_json(const std::string& id, const std::string& code, const std::string& name = "张三") {
  return {{"id", id},           {"customerCode", code},   {"customerAlias", ""}, {"name", name},
          {"phone", "138"},     {"province", "浙江省"},   {"city", "杭州市"},    {"district", "西湖区"},
          {"township", "街道"}, {"detailAddress", "1号"}, {"address", "浙江省"}, {"enabled", true},
          {"createdAt", 1},     {"updatedAt", 2}};
}

inline Json rule_json(const std::string& id, const std::string& sku_id, const std::string& name = "苹果规则") {
  return {{"id", id}, {"name", name}, {"skuId", sku_id}, {"enabled", true}, {"groups", {"苹果,红富士"}}};
}

inline Json sku_json(const std::string& id, const std::string& code, std::int64_t stock = 7) {
  return {{"id", id},           {"skuCode", code},        {"productShortName", "苹果"},
          {"specName", "5斤"},  {"stockQuantity", stock}, {"enabled", true},
          {"createdAtMs", 100}, {"updatedAtMs", 200}};
}

inline Json profile_json(const std::string& name = "标准快递") {
  return {{"presetId", "standard"}, {"templateName", name}, {"fields", Json::array()}};
}

inline Json local_json() {
  return {{"senders", {sender_json("s1", "C1")}},
          {"rules", {rule_json("r1", "sku-1")}},
          {"exportProfile", profile_json()},
          {"aiSettings", {{"model", "local"}}}};
}

// Carries the local customer, SKU, price and rule unchanged, plus one new customer.
inline Json package_json() {
  return {{"format", "velto-config"},
          {"formatVersion", 2},
          {"packageId", "p1"},
          {"createdAtMs", 5},
          {"team",
           {{"teamId", "t1"},
            {"teamName", "团队"},
            {"operators", {{{"operatorId", "o1"}, {"operatorName", "王五"}, {"employeeNo", "E1"}}}}}},
          {"preferences",
           {{"senders", {sender_json("s1", "C1"), sender_json("s2", "C2", "李四")}},
            {"rules", {rule_json("r1", "sku-1")}},
            {"exportProfile", profile_json()},
            {"aiSettings", {{"model", "theirs"}}}}},
          {"skus", {sku_json("sku-1", "A01")}},
          {"prices", {{{"senderId", "s1"}, {"skuId", "sku-1"}, {"agentPriceCents", 1200}, {"updatedAtMs", 3}}}}};
}

}  // namespace parcelory::team_config::fixtures
