#pragma once

// Which enabled warehouse SKU an order's spec text means, for the order center's bulk re-match.
// The interface's twin (ui/warehouse/matching.ts) decides the same way; the cases both must answer
// alike live in tests/fixtures/matching_golden.json.
//
//   step                     | answer
//   -------------------------|-----------------------------------------------------------------
//   spec folds to nothing    | no SKU, rules are not consulted
//   normal form equals the   | that SKU when exactly one has it; two or more: no SKU, no rules
//   normal form of SKU names |
//   rules                    | each applicable rule scores the sum over its non-empty groups of
//                            | max(30 - k, 1), k the position of the group's first hitting keyword;
//                            | per SKU the best rule counts; a unique top score wins, a tie: no SKU
//
// Folding drops Unicode white space and U+FEFF, maps full-width ASCII and five squared units to
// ASCII, then lower-cases. The normal form also writes every weight (5斤, 2.5KG) as grams. Keywords
// hit on code-point boundaries: a keyword never starts or ends inside a run of digits or of
// Chinese numerals, so 5斤 does not hit 15斤.

#include "common/json.h"
#include "storage/db.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace parcelory::matching {

inline constexpr std::size_t kMaxRuleGroups = 6;

struct SkuSummary {
  std::string id;
  std::string spec_name;
};

struct MatchRule {
  std::string id;
  std::string name;
  std::string sku_id;
  bool enabled = true;
  std::vector<std::string> groups;
};

std::string fold(std::string_view text);

// The match key: the folded text with weights written as grams ("2.5KG装" → "2500g装"); empty
// when the text holds only white space.
std::string normalize_spec(std::string_view text);

// The keywords of one group text, trimmed, without empty pieces, in their order.
std::vector<std::string> split_keywords(std::string_view group);

bool keyword_hits(std::string_view spec, std::string_view keyword);

bool is_chinese_numeral(char32_t character);

// The id and spec name of every enabled SKU, on the caller's connection and transaction;
// "无法读取仓库货品用于匹配" on any failure.
std::vector<SkuSummary> load_enabled_skus(storage::Connection& db);

// The SKU list and rules prepared once, so that a bulk re-match pays for folding the SKU names and
// keywords once instead of once per order. Answers exactly as match_warehouse_spec.
class SpecMatcher {
 public:
  SpecMatcher(const std::vector<SkuSummary>& skus, const std::vector<MatchRule>& rules);

  // The id of the one SKU the spec means, or none.
  std::optional<std::string> match(std::string_view spec) const;

 private:
  struct Group {
    std::vector<std::size_t> keywords;  // indexes into keywords_, in the group's order
  };
  struct Rule {
    std::size_t sku;  // index into skus_
    std::vector<Group> groups;
  };

  std::vector<std::string> skus_;                                     // ids, in list order
  std::unordered_map<std::string, std::vector<std::size_t>> by_key_;  // normal form → SKUs
  std::vector<std::string> keywords_;                                 // distinct folded keywords
  std::unordered_map<std::string, std::size_t> keyword_index_;
  std::size_t longest_keyword_ = 0;  // in bytes
  std::vector<Rule> rules_;
};

// A pure decision over the spec, the enabled SKUs and the rules; cannot fail. The order of SKUs
// and rules never changes the answer.
std::optional<std::string> match_warehouse_spec(std::string_view spec, const std::vector<SkuSummary>& skus,
                                                const std::vector<MatchRule>& rules);

}  // namespace parcelory::matching

namespace parcelory::json {

// A rule as the interface sends it: the five members are required, other members are ignored.
template <>
struct Decoder<matching::MatchRule> {
  static matching::MatchRule decode(const Json& value);
};

}  // namespace parcelory::json
