/*
 * Checks reading, validating and writing a team configuration package. The decode tests start from
 * the valid package built by config_json, alter a fresh copy or its text, and compare the error
 * text, where an empty string means success. The validation tests instead edit a decoded
 * Preferences struct and pass it to validate. Some cases break two rules at once, which fixes the
 * order of the checks. The last test writes a decoded package, reads it back and expects the same
 * text again.
 */
#include "team/config_package.h"

#include "common/command_error.h"

#include <gtest/gtest.h>

#include <functional>

namespace parcelory::team_config {
namespace {

using json::Json;

// The tests compare these texts whole. This one answers wrong types, unknown or missing keys and
// unacceptable JSON; kEnvelope answers values of the right type that are refused, such as version
// 3.
constexpr const char* kFormat = "配置格式无效或包含非白名单字段";
constexpr const char* kEnvelope = "团队配置版本或数量无效";
constexpr const char* kCounts = "配置数量或名称超出限制";
constexpr const char* kSender = "客户 ID 重复、为空或字段过长";
constexpr const char* kRule = "匹配规则无效";
constexpr const char* kKeywords = "每组规则需要 1～30 个关键词，每个不超过 80 字";
constexpr const char* kNoKeyword = "每条匹配规则至少需要填写一个条件的关键词";
constexpr const char* kColumn = "导出模板字段无效";

Json sender_json(const std::string& id) {
  return {{"id", id},           {"customerCode", "C1"},   {"customerAlias", "甲"},     {"name", "张三"},
          {"phone", "138"},     {"province", "浙江省"},   {"city", "杭州市"},          {"district", "西湖区"},
          {"township", "街道"}, {"detailAddress", "1号"}, {"address", "浙江省杭州市"}, {"enabled", true},
          {"createdAt", 1},     {"updatedAt", 2}};
}

Json rule_json(const std::string& id) {
  return {{"id", id}, {"name", "苹果规则"}, {"skuId", "sku-1"}, {"enabled", true}, {"groups", {"苹果,红富士"}}};
}

Json sku_json() {
  return {{"id", "sku-1"},    {"skuCode", "A01"}, {"productShortName", "苹果"}, {"specName", "5斤"}, {"enabled", true},
          {"createdAtMs", 1}, {"updatedAtMs", 2}};
}

// The extra braces around the operator, the column and the price make arrays holding one object.
// The price of -5 belongs to the valid baseline, so decode has to accept negative prices.
Json config_json() {
  return {{"format", "velto-config"},
          {"formatVersion", 2},
          {"packageId", "p1"},
          {"createdAtMs", 5},
          {"team",
           {{"teamId", "t1"},
            {"teamName", "团队"},
            {"operators", {{{"operatorId", "o1"}, {"operatorName", "王五"}, {"employeeNo", "E1"}}}}}},
          {"preferences",
           {{"senders", {sender_json("s1")}},
            {"rules", {rule_json("r1")}},
            {"exportProfile",
             {{"presetId", "compatible"},
              {"templateName", "模板"},
              {"fields", {{{"key", "name"}, {"header", "姓名"}, {"enabled", true}}}}}}}},
          {"skus", {sku_json()}},
          {"prices", {{{"senderId", "s1"}, {"skuId", "sku-1"}, {"agentPriceCents", -5}, {"updatedAtMs", 3}}}}};
}

// Catches CommandError alone; another exception type, such as one leaking from a JSON parser,
// escapes and fails the test.
std::string failure_of_text(std::string_view bytes) {
  try {
    decode(bytes);
    return "";
  } catch (const CommandError& e) {
    return e.what();
  }
}
std::string failure_of(const Json& config) { return failure_of_text(config.dump()); }

using Change = std::function<void(Json&)>;
// Assigning through a JSON pointer creates a missing object member, so this helper both replaces
// values, as at /formatVersion, and adds unknown keys, as at /extra.
Change at(Json::json_pointer pointer, Json value) {
  return [pointer = std::move(pointer), value = std::move(value)](Json& c) { c[pointer] = value; };
}
Change without(Json::json_pointer parent, std::string key) {
  return [parent = std::move(parent), key = std::move(key)](Json& c) { c[parent].erase(key); };
}
using P = Json::json_pointer;

TEST(DecodeConfig, AnswersEachDepartureWithItsText) {
  // Three U+3000 characters make nine bytes, so the text is blank without being empty. teamName is
  // refused for that, while a teamId of two ASCII spaces passes and an empty one does not.
  std::string spaces_only;
  for (int i = 0; i < 3; ++i) spaces_only += "\u3000";
  // The version rows separate type from value: -1, 0 and 3 are integers out of range and give
  // kEnvelope, while 2.0 keeps its decimal point in the dump, reads as a float and gives kFormat.
  // 18446744073709551615 is refused because it doesn't fit a signed 64-bit integer.
  const struct {
    const char* label;
    Change change;
    std::string want;
  } cases[] = {
      {"valid", [](Json&) {}, ""},
      {"version 1", at(P("/formatVersion"), 1), ""},
      {"version 0", at(P("/formatVersion"), 0), kEnvelope},
      {"version 3", at(P("/formatVersion"), 3), kEnvelope},
      {"version -1", at(P("/formatVersion"), -1), kEnvelope},
      {"version 2.0", at(P("/formatVersion"), 2.0), kFormat},
      {"version as text", at(P("/formatVersion"), "2"), kFormat},
      {"format in another case", at(P("/format"), "Velto-config"), kEnvelope},
      {"extra root key", at(P("/extra"), 1), kFormat},
      {"extra price key", at(P("/prices/0/extra"), 1), kFormat},
      {"extra operator key", at(P("/team/operators/0/extra"), 1), kFormat},
      {"extra SKU key", at(P("/skus/0/extra"), 1), kFormat},
      {"extra preferences key", at(P("/preferences/extra"), 1), kFormat},
      {"extra column key", at(P("/preferences/exportProfile/fields/0/extra"), 1), kFormat},
      {"no prices", without(P(""), "prices"), kFormat},
      {"no rules", without(P("/preferences"), "rules"), kFormat},
      {"teamName of ideographic spaces", at(P("/team/teamName"), spaces_only), kEnvelope},
      {"teamId of two spaces", at(P("/team/teamId"), "  "), ""},
      {"empty teamId", at(P("/team/teamId"), ""), kEnvelope},
      {"empty packageId, zero time",
       [](Json& c) {
         c["packageId"] = "";
         c["createdAtMs"] = 0;
       },
       ""},
      {"integer beyond 64 bits", at(P("/createdAtMs"), 18446744073709551615ull), kFormat},
      {"customerCode absent", without(P("/preferences/senders/0"), "customerCode"), ""},
      {"customerCode null", at(P("/preferences/senders/0/customerCode"), nullptr), kFormat},
      {"createdAt 1.5", at(P("/preferences/senders/0/createdAt"), 1.5), kFormat},
      {"createdAt as digits", at(P("/preferences/senders/0/createdAt"), "12"), kFormat},
      {"createdAt negative", at(P("/preferences/senders/0/createdAt"), -7), ""},
      {"enabled 1", at(P("/preferences/senders/0/enabled"), 1), kFormat},
      {"enabled as text", at(P("/preferences/rules/0/enabled"), "true"), kFormat},
      {"key in another case",
       [](Json& c) {
         // Moving the value to "Name" leaves an unknown key and a missing one, so keys must match
         // in case.
         auto& s = c["preferences"]["senders"][0];
         s["Name"] = s["name"];
         s.erase("name");
       },
       kFormat},
      {"sender as an array of its values",
       [](Json& c) {
         // Values and order are right and only the object form is missing, so a sender must not be
         // filled by position. The replacement follows the loop because the loop still reads the
         // old object.
         Json values = Json::array();
         for (const char* key : {"id", "customerCode", "customerAlias", "name", "phone", "province", "city", "district",
                                 "township", "detailAddress", "address", "enabled", "createdAt", "updatedAt"})
           values.push_back(c["preferences"]["senders"][0][key]);
         c["preferences"]["senders"][0] = values;
       },
       kFormat},
      {"groups empty", at(P("/preferences/rules/0/groups"), Json::array()), kRule},
      {"groups holding null", at(P("/preferences/rules/0/groups"), {nullptr}), kFormat},
      {"groups as one text", at(P("/preferences/rules/0/groups"), "苹果"), kFormat},
      {"free values of any kind",
       [](Json& c) {
         // A number, an object, an array and a text for the four free members. The baseline omits
         // them, so neither their kind nor their absence is an error.
         c["preferences"]["warehouseSettings"] = 1;
         c["preferences"]["aiSettings"] = {{"b", 1}};
         c["preferences"]["financeDashboards"] = Json::array();
         c["preferences"]["workflowSettings"] = "x";
       },
       ""},
      {"bad version beats a bad rule",
       [](Json& c) {
         // The rule alone would give kRule, so kEnvelope shows that the version is checked before
         // the rules. The next row shows rules checked before operators.
         c["formatVersion"] = 3;
         c["preferences"]["rules"][0]["skuId"] = "";
       },
       kEnvelope},
      {"bad rule beats bad operators",
       [](Json& c) {
         c["preferences"]["rules"][0]["skuId"] = "";
         c["team"]["operators"][0]["operatorId"] = "";
       },
       kRule},
      {"bad operators", at(P("/team/operators/0/operatorId"), ""),
       "员工 ID、姓名、员工号不能为空且 ID／员工号不能重复"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Json config = config_json();
    c.change(config);
    EXPECT_EQ(failure_of(config), c.want);
  }
}

TEST(DecodeConfig, RefusesWhatTheGrammarAloneAllows) {
  const std::string valid = config_json().dump();
  std::string repeated = valid;
  // Works on the text because a Json object holds one value per key. Position 1 follows the
  // opening brace, so packageId comes first here and again at its usual place; the repeat has to
  // be caught during parsing.
  repeated.insert(1, R"("packageId":"p0",)");
  std::string exponent = valid;
  // The replaced text is 15 characters long and relies on dump() writing no spaces. Its value 5
  // tells the package's time from the SKU's, which is 1. 1e3 equals 1000 but is refused for its
  // notation.
  exponent.replace(exponent.find(R"("createdAtMs":5)"), 15, R"("createdAtMs":1e3)");
  const struct {
    const char* label;
    std::string text;
    std::string want;
  } cases[] = {
      {"white space after", valid + " \t\r\n", ""},
      {"a second value after", valid + " {}", kFormat},
      {"other text after", valid + "x", kFormat},
      {"byte order mark", "\xEF\xBB\xBF" + valid, kFormat},
      {"a key twice", repeated, kFormat},
      {"an integer in exponent notation", exponent, kFormat},
      {"bad UTF-8", R"({"format":")" + std::string("\xff") + R"("})", kFormat},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(failure_of_text(c.text), c.want);
  }
}

TEST(DecodeConfig, CapsNestingAtOneHundredTwentyEightLevels) {
  // A free value nested so that the deepest array stands at the given level, the root being 1.
  const auto with_depth = [](int levels) {
    Json config = config_json();
    Json deep = Json::array();
    // For levels = 128 this wraps 125 times, for 3 to 127; with the innermost array that makes 126
    // arrays, at levels 3 to 128.
    for (int level = 3; level < levels; ++level) deep = Json::array({deep});
    config["preferences"]["workflowSettings"] = deep;  // its outermost array stands at level 3
    return config.dump();
  };
  EXPECT_EQ(failure_of_text(with_depth(kMaxConfigDepth)), "");
  EXPECT_EQ(failure_of_text(with_depth(kMaxConfigDepth + 1)), kFormat);
}

TEST(DecodeConfig, ChecksSizeFirstAndCountsAtTheirLimits) {
  std::string exact = config_json().dump();
  // White space after the document is accepted, so the padding changes nothing but the size.
  exact.resize(kMaxConfigBytes, ' ');
  EXPECT_EQ(failure_of_text(exact), "");
  exact.push_back(' ');
  EXPECT_EQ(failure_of_text(exact), "配置包超过 32MB");

  Json config = config_json();
  // The entries are copies with one id, and 2000 of them decode: the number is limited here, but
  // repeated SKU ids are no error.
  config["skus"] = Json::array();
  for (int i = 0; i < 2000; ++i) config["skus"].push_back(sku_json());
  EXPECT_EQ(failure_of(config), "");
  config["skus"].push_back(sku_json());
  EXPECT_EQ(failure_of(config), kEnvelope);

  config = config_json();
  auto& prices = config["prices"];
  const Json price = prices[0];
  // Starts at 1 because config_json already holds one price, so the array ends at exactly 100000.
  for (int i = 1; i < 100000; ++i) prices.push_back(price);
  EXPECT_EQ(failure_of(config), "");
  prices.push_back(price);
  EXPECT_EQ(failure_of(config), kEnvelope);
}

Preferences valid_preferences() { return json::decode<Preferences>(config_json()["preferences"]); }

std::string validation_of(const Preferences& preferences) {
  try {
    validate(preferences);
    return "";
  } catch (const CommandError& e) {
    return e.what();
  }
}

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(ValidatePreferences, AnswersTheFirstBrokenRule) {
  using Edit = std::function<void(Preferences&)>;
  // The ids s0, s1 and so on differ, so that the list of 10000 isn't refused for duplicates.
  const auto senders = [](int count) {
    return [count](Preferences& p) {
      p.senders.clear();
      for (int i = 0; i < count; ++i) p.senders.push_back(json::decode<Sender>(sender_json("s" + std::to_string(i))));
    };
  };
  const auto rule_name = [](std::string name) { return [name](Preferences& p) { p.rules[0].name = name; }; };
  const auto group = [](std::string text) { return [text](Preferences& p) { p.rules[0].groups = {text}; }; };
  // words(3, "词") gives "词0,词1,词2"; the numbers keep the keywords distinct. One row below joins 23
  // of them to a text of 8 keywords, which makes 31, one over the limit.
  const auto words = [](int count, std::string_view word) {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? "," : "") + std::string(word) + std::to_string(i);
    return text;
  };
  // One such character takes two UTF-16 units. 40 of them make 80 and pass, 41 make 82 and fail,
  // so keyword length is counted in UTF-16 units, not in characters or bytes.
  const std::string outside_bmp = "😀";
  // The limits use different units. A template name of 66 Chinese characters has 198 bytes and
  // passes, and 67 have 201 and fail, so bytes count there; a rule name may have 80 such
  // characters. Its trailing spaces count too: 78 characters and three spaces make 81.
  const struct {
    const char* label;
    Edit edit;
    std::string want;
  } cases[] = {
      {"valid", [](Preferences&) {}, ""},
      {"10,000 customers", senders(10000), ""},
      {"10,001 customers", senders(10001), kCounts},
      {"101 rules", [](Preferences& p) { p.rules.resize(101, p.rules[0]); }, kCounts},
      {"101 columns", [](Preferences& p) { p.export_profile.fields.resize(101); }, kCounts},
      {"template name of 66 Chinese characters",
       [&](Preferences& p) { p.export_profile.template_name = repeat("团", 66); }, ""},
      {"template name of 67 Chinese characters",
       [&](Preferences& p) { p.export_profile.template_name = repeat("团", 67); }, kCounts},
      {"101 rules beat an empty customer id",
       [](Preferences& p) {
         p.rules.resize(101, p.rules[0]);
         p.senders[0].id = "";
       },
       kCounts},
      {"empty customer id", [](Preferences& p) { p.senders[0].id = ""; }, kSender},
      {"two customers with one id", [](Preferences& p) { p.senders.push_back(p.senders[0]); }, kSender},
      {"ids differing in case",
       [](Preferences& p) {
         p.senders.push_back(p.senders[0]);
         p.senders[1].id = "S1";
       },
       ""},
      {"address of 4,001 bytes", [](Preferences& p) { p.senders[0].address = std::string(4001, 'a'); }, kSender},
      {"a customer and a rule share an id", [](Preferences& p) { p.rules[0].id = "s1"; }, ""},
      {"two rules with one id", [](Preferences& p) { p.rules.push_back(p.rules[0]); }, kRule},
      {"rule name of spaces", rule_name(" \u3000 "), kRule},
      {"rule name of 80 Chinese characters", rule_name(repeat("团", 80)), ""},
      {"rule name of 81 Chinese characters", rule_name(repeat("团", 81)), kRule},
      {"78 characters and three spaces", rule_name(repeat("团", 78) + "   "), kRule},
      {"no target SKU", [](Preferences& p) { p.rules[0].sku_id = ""; }, kRule},
      {"seven groups", [](Preferences& p) { p.rules[0].groups.resize(7, "苹果"); }, kRule},
      {"eight words between every separator", group("一，二、三;四|五\n六, 七 ；八"), ""},
      {"30 keywords", group(words(30, "词")), ""},
      {"31 keywords", group(words(31, "词")), kKeywords},
      {"the eight separators make 8 keywords of 31", group("一，二、三;四|五\n六, 七 ；八," + words(23, "词")),
       kKeywords},
      {"a keyword of 81 Chinese characters", group(repeat("团", 81)), kKeywords},
      {"40 characters outside the BMP", group(repeat(outside_bmp, 40)), ""},
      {"41 characters outside the BMP", group(repeat(outside_bmp, 41)), kKeywords},
      {"five empty groups and one keyword",
       [](Preferences& p) { p.rules[0].groups = {"", ",", " ", ";;", "|", "苹果"}; }, ""},
      {"groups of separators only",
       [](Preferences& p) {
         // Neither group yields a keyword. Empty groups are accepted while another group of the
         // rule has a keyword, as the row above shows, but a rule without one is refused.
         p.rules[0].groups = {",;", "、，；|\n"};
       },
       kNoKeyword},
      {"column key of 101 bytes", [](Preferences& p) { p.export_profile.fields[0].key = std::string(101, 'k'); },
       kColumn},
      {"column heading of 201 bytes", [](Preferences& p) { p.export_profile.fields[0].header = std::string(201, 'h'); },
       kColumn},
      {"a bad rule beats a bad column",
       [](Preferences& p) {
         p.rules[0].sku_id = "";
         p.export_profile.fields[0].key = std::string(101, 'k');
       },
       kRule},
      {"any preset", [](Preferences& p) { p.export_profile.preset_id = std::string(5000, 'x'); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Preferences preferences = valid_preferences();
    c.edit(preferences);
    EXPECT_EQ(validation_of(preferences), c.want);
  }
}

TEST(WriteConfig, WritesEveryKeyInDeclaredOrderAndReadsBackEqual) {
  Json given = config_json();
  // An absent customerCode decodes to empty text and is then written as a present key.
  given["preferences"]["senders"][0].erase("customerCode");
  given["preferences"]["aiSettings"] = Json::parse(R"({"b":1,"a":{"d":1,"c":2}})");
  const Config config = decode(given.dump());
  const std::string text = write_package(config);
  EXPECT_EQ(text.back(), '}');
  EXPECT_NE(text.find("\"customerCode\": \"\""), std::string::npos);
  EXPECT_NE(text.find("\"warehouseSettings\": null"), std::string::npos);
  EXPECT_NE(text.find("\"团队\""), std::string::npos);  // not escaped
  EXPECT_LT(text.find("\"a\": {"), text.find("\"b\": 1"));
  EXPECT_LT(text.find("\"c\": 2"), text.find("\"d\": 1"));
  EXPECT_LT(text.find("\"format\""), text.find("\"formatVersion\""));
  // Byte order would put rules first, so this line proves the declared order; format would precede
  // formatVersion either way.
  EXPECT_LT(text.find("\"senders\""), text.find("\"rules\""));
  const Config again = decode(text);
  EXPECT_EQ(again.preferences, config.preferences);
  EXPECT_EQ(again.skus, config.skus);
  EXPECT_EQ(again.prices, config.prices);
  // Comparing the text also covers the team, the package id and the time, which the comparisons
  // above leave out.
  EXPECT_EQ(write_package(again), text);

  const std::string compact = write_compact(config.preferences);
  EXPECT_EQ(compact.find('\n'), std::string::npos);
  EXPECT_TRUE(compact.starts_with(R"({"senders":[{"id":"s1","customerCode":"",)")) << compact;
  // value() gives a Json object, which sorts its keys, so fields precedes presetId and
  // templateName. Dumping it would not give the declared order that the write functions keep.
  EXPECT_EQ(value(config.preferences)["exportProfile"].begin().key(), "fields");  // keys in byte order
}

}  // namespace
}  // namespace parcelory::team_config
