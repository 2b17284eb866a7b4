#pragma once

// The text of the CommandError an action throws, for tests that compare whole messages.

#include "common/command_error.h"

#include <functional>
#include <string>

namespace parcelory::testing {

// What error_of gives back when the action returns normally.
inline constexpr const char* kNoError = "(no error)";

// The error's text, or kNoError when the action returns normally.
inline std::string error_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const CommandError& e) {
    return e.what();
  }
  return kNoError;
}

}  // namespace parcelory::testing
