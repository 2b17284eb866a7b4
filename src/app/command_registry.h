#pragma once

#include "app/command_args.h"
#include "app/command_table.h"
#include "common/json.h"

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace parcelory::app {

class Application;

// What a command body receives.
struct CommandContext {
  Application& app;
  std::string_view window_label;  // the calling window; empty on the route without parameters
  const CommandArgs& args;
};

// A result that is JSON text already, handed to the page as it is: a large stored value (the saved
// workspace's records) would otherwise be parsed into a tree only to be written out again. The
// text is one valid JSON value, in UTF-8.
struct JsonText {
  explicit JsonText(std::string json) : text(std::move(json)) {}
  std::string text;
};

// What a command body gives back: a value, or the text of one.
using CommandResult = std::variant<json::Json, JsonText>;

// A command body: returns the result (null for none) or throws CommandError with the text the
// user sees.
using CommandFn = std::function<CommandResult(CommandContext&)>;

struct CommandEntry {
  std::string_view name;  // points into the static command table
  Route route;
  CommandFn run;
};

// The commands that are built, keyed by name. Each subsystem's commands.cpp adds its own; a name
// that is not in the command table, a route that differs from it, or a second registration of a
// name is a programming error and throws std::logic_error.
class CommandRegistry {
 public:
  void add_async(std::string_view name, CommandFn run) { add(name, Route::Async, std::move(run)); }
  void add_async_no_params(std::string_view name, CommandFn run) { add(name, Route::AsyncNoParams, std::move(run)); }
  void add_sync(std::string_view name, CommandFn run) { add(name, Route::Sync, std::move(run)); }

  // Exact, case-sensitive lookup of the whole name; allocates nothing.
  const CommandEntry* find(std::string_view name) const;
  std::vector<const CommandEntry*> entries() const;

 private:
  void add(std::string_view name, Route route, CommandFn run);

  std::unordered_map<std::string_view, CommandEntry> entries_;
};

// Every command that is built, from every subsystem.
CommandRegistry build_command_registry();

}  // namespace parcelory::app
