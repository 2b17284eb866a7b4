#pragma once

// Three rules of the source tree, checked by reading its files:
//
//   include arrows  a file in one folder includes another folder's header only when the layer
//                   table lets the first folder point at the second:
//
//                     common <- platform <- storage <- subsystems <- app <- shell
//
//                   Subsystems (identity, capture, warehouse, orders, history, shipping, finance,
//                   team) may include each other as long as no two of them include each other, and
//                   a subsystem's commands.cpp may include app/ for the command context.
//   table writers   an INSERT, UPDATE, DELETE or REPLACE on a table appears only in the files of its
//                   owning module (and the migration runner, which builds every table).
//   command map     every name the interface's command map (ui/lib/commands.ts) calls is a command
//                   the back end registers, so no page asks for a command that has no body.

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace parcelory::architecture {

// "src/storage/db.cpp includes app/application.h", one per forbidden include.
std::vector<std::string> forbidden_includes(const std::filesystem::path& src);

// Table name -> the path prefixes (relative to src/, e.g. "warehouse/" or "workbench/workspace")
// of the files that may write it.
using Owners = std::map<std::string, std::vector<std::string>>;

// The owners of every table of the schema.
const Owners& table_owners();

// "src/team/x.cpp writes export_business_items", one per write outside the table's owner. A write
// to a table the list does not know is reported too.
std::vector<std::string> foreign_writers(const std::filesystem::path& src, const Owners& owners);

// The names of the interface's command map: the keys of its `NAMES` object.
std::vector<std::string> interface_command_names(const std::filesystem::path& commands_ts);

// The names that `build_command_registry()` does not register, in the order given.
std::vector<std::string> unregistered_commands(const std::vector<std::string>& names);

}  // namespace parcelory::architecture
