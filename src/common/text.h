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

// The text trimmed, with every inner run of White_Space characters (line breaks included) made
// one ASCII space.
std::string collapse_white_space(std::string_view utf8);

// The first `count` code points of the text (all of it when it is shorter).
std::string first_code_points(std::string_view utf8, std::size_t count);

// True when every byte sequence of the text is well-formed UTF-8.
bool is_utf8(std::string_view bytes);

// Unicode lower-casing without a language's special rules (the root locale).
std::string to_lower(std::string_view utf8);

}  // namespace parcelory::text
