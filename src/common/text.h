#pragma once

#include <string>
#include <string_view>

namespace parcelory::text {

// Strips leading and trailing characters with the Unicode White_Space property (U+3000 and
// U+00A0 included). Input must be UTF-8; an invalid sequence counts as a non-space character.
std::string trim(std::string_view utf8);

// True when the text is empty after trimming.
bool is_blank(std::string_view utf8);

// Number of Unicode code points (not bytes, not UTF-16 units).
std::size_t code_point_count(std::string_view utf8);

}  // namespace parcelory::text
