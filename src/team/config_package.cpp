/*
 * Turns package bytes into a checked Config and writes records back as JSON text. Decoding goes
 * from cheap to detailed: size, strict parse, typed records, envelope, then preferences and
 * operators, so the later checks work on typed values. The preference check also stands alone,
 * because the merge runs it on the local preferences and again on the merged result. Limits on
 * customers and names count bytes, while those on rule names and keywords count UTF-16 units.
 */
#include "team/config_package.h"

#include "common/command_error.h"
#include "common/text.h"

#include <unicode/unistr.h>

#include <unordered_set>

namespace parcelory::team_config {
namespace {

constexpr const char* kNotAllowed = "配置格式无效或包含非白名单字段";
constexpr const char* kEnvelope = "团队配置版本或数量无效";

constexpr std::size_t kMaxSenders = 10'000;
constexpr std::size_t kMaxRules = 100;
constexpr std::size_t kMaxFields = 100;
constexpr std::size_t kMaxTemplateNameBytes = 200;
constexpr std::size_t kMaxSenderTextBytes = 4000;
constexpr std::int32_t kMaxRuleTextUnits = 80;
constexpr std::size_t kMaxGroups = 6;
constexpr std::size_t kMaxKeywords = 30;
constexpr std::size_t kMaxSkus = 2000;
constexpr std::size_t kMaxPrices = 100'000;

// A common Chinese character counts as 1 and an emoji outside the basic plane as 2, so 40 such
// emoji fill the limit of 80.
std::int32_t utf16_units(std::string_view utf8) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size()))).length();
}

// The trimmed, non-empty pieces of a group between its separators.
std::vector<std::string> keywords(std::string_view group) {
  static constexpr std::string_view kSeparators[] = {"\n", ",", ";", "|", "、", "，", "；"};
  std::vector<std::string> out;
  std::size_t start = 0;
  const auto flush = [&](std::size_t end) {
    std::string piece = text::trim(group.substr(start, end - start));
    if (!piece.empty()) out.push_back(std::move(piece));
  };
  // Walks byte by byte but compares whole separators, so a three-byte "，" is skipped in one step.
  // "红, ,大号；" gives "红" and "大号"; the blank piece and the empty tail are dropped.
  for (std::size_t i = 0; i < group.size();) {
    std::size_t matched = 0;
    for (const auto separator : kSeparators)
      if (group.substr(i).starts_with(separator)) matched = separator.size();
    if (matched == 0) {
      ++i;
      continue;
    }
    flush(i);
    i += matched;
    start = i;
  }
  // The last piece has no separator after it and would be lost without this call.
  flush(group.size());
  return out;
}

// The set holds views into the records, so the senders must outlive it and stay unmoved during the
// check.
bool sender_ok(const Sender& sender, std::unordered_set<std::string_view>& seen) {
  if (sender.id.empty() || !seen.insert(sender.id).second) return false;
  for (const std::string* field :
       {&sender.id, &sender.customer_code, &sender.customer_alias, &sender.name, &sender.phone, &sender.province,
        &sender.city, &sender.district, &sender.township, &sender.detail_address, &sender.address})
    if (field->size() > kMaxSenderTextBytes) return false;
  return true;
}

void check_rule(const Rule& rule, std::unordered_set<std::string_view>& seen) {
  const bool ok = !rule.id.empty() && seen.insert(rule.id).second && !text::is_blank(rule.name) &&
                  utf16_units(rule.name) <= kMaxRuleTextUnits && !rule.sku_id.empty() && !rule.groups.empty() &&
                  rule.groups.size() <= kMaxGroups;
  if (!ok) throw CommandError("匹配规则无效");
  bool any_keyword = false;
  // Blank groups are skipped as long as one group has a keyword: {"", "红,蓝"} passes, while {"", "
  // , "} is refused after the loop.
  for (const auto& group : rule.groups) {
    const auto words = keywords(group);
    if (words.empty()) continue;
    any_keyword = true;
    if (words.size() > kMaxKeywords) throw CommandError("每组规则需要 1～30 个关键词，每个不超过 80 字");
    for (const auto& word : words)
      if (utf16_units(word) > kMaxRuleTextUnits) throw CommandError("每组规则需要 1～30 个关键词，每个不超过 80 字");
  }
  if (!any_keyword) throw CommandError("每条匹配规则至少需要填写一个条件的关键词");
}

std::string dump(const json::OrderedJson& value, int indent) {
  try {
    return value.dump(indent);
  } catch (const json::OrderedJson::exception&) {
    throw CommandError("配置编码失败");
  }
}

}  // namespace

void validate(const Preferences& preferences) {
  const auto& profile = preferences.export_profile;
  // The template name is measured in bytes: 66 Chinese characters of three bytes take 198 and fit,
  // 67 take 201 and do not.
  if (preferences.senders.size() > kMaxSenders || preferences.rules.size() > kMaxRules ||
      profile.fields.size() > kMaxFields || profile.template_name.size() > kMaxTemplateNameBytes)
    throw CommandError("配置数量或名称超出限制");
  std::unordered_set<std::string_view> sender_ids;
  for (const auto& sender : preferences.senders)
    if (!sender_ok(sender, sender_ids)) throw CommandError("客户 ID 重复、为空或字段过长");
  std::unordered_set<std::string_view> rule_ids;
  for (const auto& rule : preferences.rules) check_rule(rule, rule_ids);
  for (const auto& field : profile.fields)
    if (field.key.size() > 100 || field.header.size() > 200) throw CommandError("导出模板字段无效");
}

Config decode(std::string_view bytes) {
  // Checked before parsing, so an oversized input never gets a tree built for it.
  if (bytes.size() > kMaxConfigBytes) throw CommandError("配置包超过 32MB");
  const auto tree = json::parse_strict(
      bytes, {.max_depth = kMaxConfigDepth, .duplicates = json::DuplicateKeys::Reject, .byte_order_mark = false});
  if (!tree) throw CommandError(kNotAllowed);
  Config config;
  try {
    // A syntax error and a wrong or unlisted field end in the same message.
    config = json::decode<Config>(*tree);
  } catch (const json::DecodeError&) {
    throw CommandError(kNotAllowed);
  }
  const auto& team = config.team;
  // The SKU and price counts are checked here because validate sees only the preferences. Both
  // format versions are accepted; the merge treats their stock differently.
  const bool envelope_ok =
      config.format == "velto-config" && (config.format_version == 1 || config.format_version == 2) &&
      !team.team_id.empty() && team.team_id.size() <= 200 && !text::is_blank(team.team_name) &&
      team.team_name.size() <= 200 && config.skus.size() <= kMaxSkus && config.prices.size() <= kMaxPrices;
  if (!envelope_ok) throw CommandError(kEnvelope);
  validate(config.preferences);
  team_exchange::validate_operators(team.operators);
  return config;
}

std::string write_package(const Config& config) { return dump(to_json(config), 2); }

std::string write_compact(const Preferences& preferences) { return dump(to_json(preferences), -1); }

}  // namespace parcelory::team_config
