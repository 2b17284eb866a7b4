#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace parcelory::finance {

// `pattern` with each "{}" replaced by the next of `parts`, in order; a hole without a part stays
// empty. The fixed templates of messages and statements are filled this way.
inline std::string fill(std::string_view pattern, std::initializer_list<std::string_view> parts) {
  std::string out;
  auto part = parts.begin();
  for (std::size_t at = 0;;) {
    const auto hole = pattern.find("{}", at);
    out.append(pattern.substr(at, hole == std::string_view::npos ? hole : hole - at));
    if (hole == std::string_view::npos) return out;
    if (part != parts.end()) out.append(*part++);
    at = hole + 2;
  }
}

}  // namespace parcelory::finance
