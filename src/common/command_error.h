#pragma once

#include <stdexcept>
#include <string>

namespace parcelory {

// An expected failure of a command: the text is exactly what the user sees.
class CommandError : public std::runtime_error {
 public:
  explicit CommandError(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace parcelory
