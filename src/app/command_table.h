#pragma once

#include <array>
#include <string_view>

namespace parcelory::app {

// How the handler starts a command.
enum class Route {
  Async,          // a task that first takes its parameters
  AsyncNoParams,  // a task that takes nothing from the call
  Sync,           // runs inside the handler, on the thread that delivered the call
};

struct CommandSpec {
  std::string_view name;
  Route route;
};

// Every command name of the program with its route. A command is registered (and so callable)
// only once it is built; the registry refuses names or routes that disagree with this table.
extern const std::array<CommandSpec, 151> kCommandTable;

// The table entry for `name` (exact byte match), or nullptr.
const CommandSpec* find_command_spec(std::string_view name);

}  // namespace parcelory::app
