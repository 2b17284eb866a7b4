/*
 * Decides which SKU a spec text means: first by equal normal form, then by scoring keyword rules.
 * `fold` is the base of both stages, and normalize_spec adds the rewriting of weights for the
 * first one. The SpecMatcher constructor turns SKUs and rules into index tables, which `match`
 * then only reads, so one matcher can answer many specs. The `refused` test is shared by
 * keyword_hits and `match`, which keeps the single check and the bulk search in agreement.
 */
#include "warehouse/matching.h"

#include "common/command_error.h"
#include "common/text.h"
#include "storage/sql.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace parcelory::matching {
namespace {

// Stands in a group for a keyword that folds to nothing. It keeps the place taken, so later
// keywords keep their position and thus their score; test for it before using an entry as an index
// into `hits`.
constexpr std::size_t kNeverHits = std::numeric_limits<std::size_t>::max();

// `name` is written in folded form, lower case and half-width, because it is compared with folded
// text: KG and ＫＧ both arrive here as kg.
struct WeightUnit {
  std::string_view name;
  double grams;
};
// Tried in this order at each number, so 千克 comes before 克 and kg before g.
constexpr std::array<WeightUnit, 7> kWeightUnits{{
    {"千克", 1000},
    {"公斤", 1000},
    {"kg", 1000},
    {"吨", 1000000},
    {"斤", 500},
    {"克", 1},
    {"g", 1},
}};

// Plain and formal numerals are both listed, with 两 counted as a number. The text is UTF-32 so
// that one lookup covers one whole character.
constexpr std::u32string_view kChineseNumerals = U"零〇一二两三四五六七八九十百千万壹贰叁肆伍陆柒捌玖拾佰仟";

// None of these begins with another, so the order of tests in split_keywords does not matter. A
// blank is no separator: \"5斤 装\" stays one keyword.
constexpr std::string_view kSeparators[] = {"\n", ",", "，", "、", ";", "；", "|"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// The point counts as part of a number, so 5斤 does not hit inside 2.5斤. ASCII digits suffice, as
// folding has already mapped the full-width ones.
bool is_number_character(char32_t c) { return (c >= U'0' && c <= U'9') || c == U'.'; }

// Shortest round-trip digits of a finite, non-negative value, written without an exponent.
std::string decimal_text(double value) {
  // Below 1e15 a whole number fits the integer type exactly and prints without a point, so 2500.0
  // gives \"2500\".
  if (value == std::floor(value) && std::fabs(value) < 1e15) return std::to_string(static_cast<std::int64_t>(value));
  std::array<char, 64> buffer{};
  const auto written =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
  const std::string_view scientific(buffer.data(), static_cast<std::size_t>(written.ptr - buffer.data()));
  const auto e = scientific.find('e');
  std::string digits;
  for (char c : scientific.substr(0, e))
    if (is_digit(c)) digits += c;
  const int exponent = std::stoi(std::string(scientific.substr(e + 1)));
  // For 0.012 the scientific form is 1.2e-02: digits \"12\", exponent -2, point -1, so one zero
  // goes between \"0.\" and \"12\". For 2.5 the point is 1 and splits \"25\" into \"2.5\". For
  // 1e15 it is 16, and 15 zeros are appended to \"1\".
  const int point = exponent + 1;  // digits before the decimal point
  if (point <= 0) return "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  if (static_cast<std::size_t>(point) >= digits.size())
    return digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  return digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
}

// Grams of `number` units, rounded to three decimals with halves away from zero; none when the
// number cannot be read or the result is not finite.
std::optional<double> grams_of(std::string_view number, double grams_per_unit) {
  // `number` must not be empty; normalize_spec passes at least one digit. A point with no digits
  // after it is dropped, so \"5.kg\" counts as 5 kg and becomes 5000g.
  if (number.back() == '.') number.remove_suffix(1);
  double value = 0;
  const auto parsed = std::from_chars(number.data(), number.data() + number.size(), value);
  if (parsed.ec != std::errc{} || parsed.ptr != number.data() + number.size()) return std::nullopt;
  // The match key compares text, so equal weights must end in the same digits: 0.5 kg and 1 斤 both
  // come to 500. The product can overflow even when the number itself was readable, hence the test
  // after it.
  const double grams = std::round(value * grams_per_unit * 1000) / 1000;
  if (!std::isfinite(grams)) return std::nullopt;
  return grams;
}

// The code point at `offset` of a valid UTF-8 text, and the offset after it.
char32_t code_point_at(std::string_view text, std::size_t& offset) {
  // The ICU macro works with 32-bit offsets, so the text must stay below 2 GiB and `offset` below
  // its size. It moves forward on malformed bytes too, which lets the scanning loops end; such
  // bytes read as U+FFFD.
  UChar32 c;
  int32_t i = static_cast<int32_t>(offset);
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
  offset = static_cast<std::size_t>(i);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

// `offset` must be above zero, since there has to be something to step back over; callers use 0 as
// the neighbour at the start of the text instead.
char32_t code_point_before(std::string_view text, std::size_t offset) {
  UChar32 c;
  int32_t i = static_cast<int32_t>(offset);
  U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, i, c);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

// Needs a non-empty text, like last_code_point. keyword_hits leaves early on an empty word, and a
// run in `match` holds at least one code point.
char32_t first_code_point(std::string_view text) {
  std::size_t offset = 0;
  return code_point_at(text, offset);
}

char32_t last_code_point(std::string_view text) { return code_point_before(text, text.size()); }

// Whether an occurrence of a keyword with these ends is refused between `before` and `after`
// (0 at the text's ends).
bool refused(char32_t first, char32_t last, char32_t before, char32_t after) {
  // Digits and Chinese numerals are judged apart: 5斤 is refused after 1, and 十斤 after 二, but 三
  // directly after the digit 1 is allowed.
  return (is_number_character(first) && before && is_number_character(before)) ||
         (is_number_character(last) && after && is_number_character(after)) ||
         (is_chinese_numeral(first) && before && is_chinese_numeral(before)) ||
         (is_chinese_numeral(last) && after && is_chinese_numeral(after));
}

// Position 0 gives 30, position 5 gives 25, and from position 29 on it stays at 1. The floor
// matters because `match` reads a score of 0 as a rule that did not hit.
int priority(std::size_t position) { return std::max(30 - static_cast<int>(position), 1); }

// The groups are counted as sent, blank ones included, so a rule with seven groups is dropped even
// if two of them hold no keyword.
bool applicable_shape(const MatchRule& rule) {
  return rule.enabled && !rule.groups.empty() && rule.groups.size() <= kMaxRuleGroups;
}

}  // namespace

bool is_chinese_numeral(char32_t character) { return kChineseNumerals.find(character) != std::u32string_view::npos; }

std::string fold(std::string_view text) {
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
      if (u_isUWhiteSpace(static_cast<unsigned char>(c))) continue;
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
  }
  icu::UnicodeString folded;
  for (std::size_t offset = 0; offset < text.size();) {
    const char32_t c = code_point_at(text, offset);
    if (c == U'\uFEFF' || u_isUWhiteSpace(static_cast<UChar32>(c))) continue;
    // Full-width forms lie 0xFEE0 above their ASCII partners: U+FF15 becomes 0x35, the digit 5.
    if (c >= 0xFF01 && c <= 0xFF5E) {
      folded.append(static_cast<UChar32>(c - 0xFEE0));
    } else if (c == U'\u338E') {
      folded.append(u"mg");
    } else if (c == U'\u338F') {
      folded.append(u"kg");
    } else if (c == U'\u339C') {
      folded.append(u"mm");
    } else if (c == U'\u339D') {
      folded.append(u"cm");
    } else if (c == U'\u33A1') {
      folded.append(u"m2");
    } else {
      folded.append(static_cast<UChar32>(c));
    }
  }
  std::string out;
  // Lower-casing comes last so that mapped full-width capitals are lowered too. The root locale
  // keeps the result the same on machines with other language settings.
  folded.toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

// Walks the folded text and rewrites a number only when a weight unit follows directly, so \"1斤\"
// and \"500g\" share the key \"500g\", while 5mg stays as it is.
std::string normalize_spec(std::string_view text) {
  const std::string folded = fold(text);
  std::string out;
  out.reserve(folded.size());
  for (std::size_t at = 0; at < folded.size();) {
    if (!is_digit(folded[at])) {
      out += folded[at++];
      continue;
    }
    std::size_t end = at;
    while (end < folded.size() && is_digit(folded[end])) ++end;
    // One point at most belongs to a number: \"1.2.3\" is read as 1.2, a plain point, and 3.
    if (end < folded.size() && folded[end] == '.') {
      ++end;
      while (end < folded.size() && is_digit(folded[end])) ++end;
    }
    const std::string_view number = std::string_view(folded).substr(at, end - at);
    const std::string_view rest = std::string_view(folded).substr(end);
    const auto unit = std::find_if(kWeightUnits.begin(), kWeightUnits.end(),
                                   [&](const WeightUnit& u) { return rest.starts_with(u.name); });
    const auto grams = unit == kWeightUnits.end() ? std::nullopt : grams_of(number, unit->grams);
    // With no unit, or a number grams_of cannot turn into a finite weight, the digits are copied
    // unchanged and the text behind them is handled by the next rounds.
    if (grams) {
      out += decimal_text(*grams);
      out += 'g';
      at = end + unit->name.size();
    } else {
      out += number;
      at = end;
    }
  }
  return out;
}

std::vector<std::string> split_keywords(std::string_view group) {
  std::vector<std::string> keywords;
  std::size_t start = 0;
  // The loop runs up to and including the end, which closes the last keyword just as a separator
  // would. Moving by single bytes is sound, because in UTF-8 a separator cannot match from the
  // middle of another character. Empty pieces take no position: in \"a,,b\" the keyword b has
  // position 1.
  for (std::size_t at = 0; at <= group.size();) {
    std::size_t separator_size = 0;
    if (at < group.size()) {
      for (auto separator : kSeparators)
        if (group.substr(at).starts_with(separator)) separator_size = separator.size();
      if (separator_size == 0) {
        ++at;
        continue;
      }
    }
    auto keyword = text::trim(group.substr(start, at - start));
    if (!keyword.empty()) keywords.push_back(std::move(keyword));
    if (at == group.size()) break;
    at += separator_size;
    start = at;
  }
  return keywords;
}

bool keyword_hits(std::string_view spec, std::string_view keyword) {
  const std::string text = fold(spec);
  const std::string word = fold(keyword);
  if (word.empty()) return false;
  const char32_t first = first_code_point(word);
  const char32_t last = last_code_point(word);
  // A refused occurrence does not settle the matter. In \"15斤5斤\" the keyword 5斤 is refused after
  // the 1, but the search goes on and accepts the second one.
  for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const char32_t before = at == 0 ? 0 : code_point_before(text, at);
    const std::size_t end = at + word.size();
    const char32_t after = end == text.size() ? 0 : first_code_point(std::string_view(text).substr(end));
    if (!refused(first, last, before, after)) return true;
  }
  return false;
}

std::vector<SkuSummary> load_enabled_skus(storage::Connection& db) {
  constexpr const char* failure = "无法读取仓库货品用于匹配";
  try {
    storage::sql::Query query(db, "SELECT id,spec_name FROM warehouse_skus WHERE enabled=1", failure);
    std::vector<SkuSummary> skus;
    while (query.step()) {
      const auto row = query.row();
      skus.push_back(SkuSummary{row.text(0), row.text(1)});
    }
    return skus;
  } catch (const std::exception&) {
    // One unreadable row fails the whole load instead of being skipped: if one of two SKUs with
    // the same normal form went missing, the other would wrongly look unique.
    throw CommandError(failure);
  }
}

SpecMatcher::SpecMatcher(const std::vector<SkuSummary>& skus, const std::vector<MatchRule>& rules) {
  std::unordered_map<std::string, std::size_t> sku_index;
  for (const auto& sku : skus) {
    // A repeated id keeps its first entry. Added twice, it would make its own spec name look
    // shared by two SKUs, and the exact match would answer none.
    if (!sku_index.emplace(sku.id, skus_.size()).second) continue;
    // Goes before the push to `skus_`, while the size is still the index this SKU is about to get.
    by_key_[normalize_spec(sku.spec_name)].push_back(skus_.size());
    skus_.push_back(sku.id);
  }
  for (const auto& rule : rules) {
    const auto sku = sku_index.find(rule.sku_id);
    // Rules for an SKU outside the list are dropped here, so `match` can use the stored index
    // without a test.
    if (!applicable_shape(rule) || sku == sku_index.end()) continue;
    Rule prepared{sku->second, {}};
    for (const auto& group_text : rule.groups) {
      Group group;
      for (const auto& keyword : split_keywords(group_text)) {
        auto folded = fold(keyword);
        if (folded.empty()) {
          group.keywords.push_back(kNeverHits);
          continue;
        }
        // A keyword used in several groups or rules gets one index, so `match` settles it once per
        // spec. The insertion copies the text, which leaves `folded` free to be moved below.
        const auto [known, added] = keyword_index_.emplace(folded, keywords_.size());
        if (added) {
          longest_keyword_ = std::max(longest_keyword_, folded.size());
          keywords_.push_back(std::move(folded));
        }
        group.keywords.push_back(known->second);
      }
      // A group without keywords sets no condition and is left out. One that holds nothing but
      // kNeverHits stays, and makes its rule fail.
      if (!group.keywords.empty()) prepared.groups.push_back(std::move(group));
    }
    if (!prepared.groups.empty()) rules_.push_back(std::move(prepared));
  }
}

std::optional<std::string> SpecMatcher::match(std::string_view spec) const {
  const std::string key = normalize_spec(spec);
  if (key.empty()) return std::nullopt;
  if (const auto exact = by_key_.find(key); exact != by_key_.end()) {
    if (exact->second.size() == 1) return skus_[exact->second.front()];
    return std::nullopt;
  }
  if (rules_.empty()) return std::nullopt;

  // Every keyword that hits, found by looking up each run of the folded spec: specs are short,
  // keyword lists are long.
  const std::string text = fold(spec);
  // For \"5斤\" this is 0, 1, 4, and the pairs give the runs \"5\", \"5斤\" and \"斤\". The closing
  // end offset lets the last character end a run.
  std::vector<std::size_t> starts;  // byte offset of every code point, and the end
  for (std::size_t offset = 0; offset < text.size();) {
    starts.push_back(offset);
    code_point_at(text, offset);
  }
  starts.push_back(text.size());
  std::vector<char> hits(keywords_.size(), 0);
  std::string run;
  for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
    const char32_t before = i == 0 ? 0 : code_point_before(text, starts[i]);
    // Runs grow with `j`, so the first one longer than the longest keyword, in bytes, ends the
    // search from this start.
    for (std::size_t j = i + 1; j < starts.size() && starts[j] - starts[i] <= longest_keyword_; ++j) {
      run.assign(text, starts[i], starts[j] - starts[i]);
      const auto keyword = keyword_index_.find(run);
      // One accepted occurrence is enough. A refused one leaves the mark at 0, so the same keyword
      // can still hit further on.
      if (keyword == keyword_index_.end() || hits[keyword->second]) continue;
      std::size_t offset = starts[j];
      const char32_t after = j + 1 == starts.size() ? 0 : code_point_at(text, offset);
      const char32_t first = first_code_point(run);
      const char32_t last = last_code_point(run);
      if (!refused(first, last, before, after)) hits[keyword->second] = 1;
    }
  }

  std::vector<int> best(skus_.size(), 0);
  for (const auto& rule : rules_) {
    // Groups are joined by \"and\", the keywords in a group by \"or\". With the first group hit by
    // its first keyword and the second by its third, the score is 30 + 28 = 58; a group without a
    // hit sets it back to 0 and ends the rule.
    int score = 0;
    for (const auto& group : rule.groups) {
      const auto hit = std::find_if(group.keywords.begin(), group.keywords.end(),
                                    [&](std::size_t k) { return k != kNeverHits && hits[k]; });
      if (hit == group.keywords.end()) {
        score = 0;
        break;
      }
      score += priority(static_cast<std::size_t>(hit - group.keywords.begin()));
    }
    best[rule.sku] = std::max(best[rule.sku], score);
  }
  const auto top = std::max_element(best.begin(), best.end());
  // The tie is counted between SKUs, not rules: two rules of one SKU with 58 still give an answer,
  // two SKUs with 58 give none.
  if (top == best.end() || *top == 0 || std::count(best.begin(), best.end(), *top) > 1) return std::nullopt;
  return skus_[static_cast<std::size_t>(top - best.begin())];
}

// Prepares a matcher for a single question; to match many specs, build one SpecMatcher and keep
// it.
std::optional<std::string> match_warehouse_spec(std::string_view spec, const std::vector<SkuSummary>& skus,
                                                const std::vector<MatchRule>& rules) {
  return SpecMatcher(skus, rules).match(spec);
}

}  // namespace parcelory::matching

namespace parcelory::json {

matching::MatchRule Decoder<matching::MatchRule>::decode(const Json& value) {
  if (!value.is_object()) throw_invalid_type(value, "struct MatchRule");
  // Returns a reference into `value`, so nothing is copied before decoding. A member that is
  // present but null passes here and is left to the decoder of its type.
  const auto member = [&](const char* key) -> const Json& {
    const auto it = value.find(key);
    if (it == value.end()) throw DecodeError(std::string("missing field `") + key + "`");
    return *it;
  };
  // Braces evaluate in order, so with several members missing the error names the first in this
  // sequence.
  return {json::decode<std::string>(member("id")), json::decode<std::string>(member("name")),
          json::decode<std::string>(member("skuId")), json::decode<bool>(member("enabled")),
          json::decode<std::vector<std::string>>(member("groups"))};
}

}  // namespace parcelory::json
