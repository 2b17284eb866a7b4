#pragma once

// Version texts of the form MAJOR.MINOR.PATCH[-pre][+build]: the program's own and the ones the
// update feed offers.

#include <cstdint>
#include <string>
#include <string_view>

namespace parcelory {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // empty for a release
  std::string build;
  // Equality of every part. Ordering is semantic-version precedence, which the updater owns.
  bool operator==(const SemanticVersion&) const = default;
};

// Parses "MAJOR.MINOR.PATCH[-pre][+build]" without leading zeros; throws std::invalid_argument.
SemanticVersion parse_semantic_version(std::string_view text);

}  // namespace parcelory
