#pragma once

// The text of the CommandError an action throws, for tests that compare whole messages.

#include "common/command_error.h"

#include <functional>
#include <string>

namespace parcelory::testing {

// The error's text, or "(no error)" when the action returns normally.
inline std::string error_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const CommandError& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace parcelory::testing
