/*
 * Splits a version text from the outside in: the build part is cut off at the first plus, then the
 * pre-release at the first dash, and what is left must be three numbers between dots. Each part is
 * checked as it is cut, and a failure throws std::invalid_argument with the whole text in its
 * message.
 */
#include "common/semantic_version.h"

#include <charconv>
#include <stdexcept>

namespace parcelory {
namespace {

std::uint64_t parse_version_number(std::string_view part, std::string_view whole) {
  std::uint64_t value = 0;
  const auto* end = part.data() + part.size();
  const auto [ptr, ec] = std::from_chars(part.data(), end, value);
  // The number must fill the part and fit 64 bits: an empty part, `1x`, `01` and an overflowing
  // number all throw.
  if (part.empty() || ec != std::errc() || ptr != end || (part.size() > 1 && part[0] == '0'))
    throw std::invalid_argument("invalid semantic version: " + std::string(whole));
  return value;
}

bool valid_identifiers(std::string_view text) {
  if (text.empty()) return false;
  std::size_t run = 0;
  for (const char c : text) {
    if (c == '.') {
      // An empty identifier, as in `a..b` or `.a`; one at the very end is caught by the last
      // return.
      if (run == 0) return false;
      run = 0;
    } else if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-') {
      ++run;
    } else {
      return false;
    }
  }
  return run > 0;
}

// Numeric pre-release identifiers are compared as numbers, so a leading zero would give one
// version two spellings.
bool numeric_identifiers_without_leading_zero(std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto dot = text.find('.', start);
    const auto identifier = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (identifier.size() > 1 && identifier[0] == '0' &&
        identifier.find_first_not_of("0123456789") == std::string_view::npos)
      return false;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return true;
}

}  // namespace

SemanticVersion parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  std::string_view core = text;
  // The plus goes first because a build part may hold dashes: in `1.0.0+a-b` the dash starts no
  // pre-release.
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    version.build = core.substr(plus + 1);
    if (!valid_identifiers(version.build))
      throw std::invalid_argument("invalid semantic version: " + std::string(text));
    core = core.substr(0, plus);
  }
  if (const auto dash = core.find('-'); dash != std::string_view::npos) {
    version.pre_release = core.substr(dash + 1);
    if (!valid_identifiers(version.pre_release) || !numeric_identifiers_without_leading_zero(version.pre_release))
      throw std::invalid_argument("invalid semantic version: " + std::string(text));
    core = core.substr(0, dash);
  }
  const auto first = core.find('.');
  // `second` stays npos when there is no first dot, so a single test covers both.
  const auto second = first == std::string_view::npos ? first : core.find('.', first + 1);
  if (second == std::string_view::npos) throw std::invalid_argument("invalid semantic version: " + std::string(text));
  version.major = parse_version_number(core.substr(0, first), text);
  version.minor = parse_version_number(core.substr(first + 1, second - first - 1), text);
  version.patch = parse_version_number(core.substr(second + 1), text);
  return version;
}

}  // namespace parcelory
