/*
 * Fills and reads the map in which the handler finds command bodies; add() checks each entry
 * against the static command table before storing it.
 */
#include "app/command_registry.h"

#include <stdexcept>
#include <string>

namespace parcelory::app {

void CommandRegistry::add(std::string_view name, Route route, CommandFn run) {
  const CommandSpec* spec = find_command_spec(name);
  if (!spec) throw std::logic_error("unknown command " + std::string(name));
  if (spec->route != route) throw std::logic_error("wrong route for command " + std::string(name));
  // The map's key is a view, so it comes from the static spec; the caller's `name` may not outlive
  // this call.
  const auto [it, inserted] = entries_.emplace(spec->name, CommandEntry{spec->name, route, std::move(run)});
  if (!inserted) throw std::logic_error("command registered twice: " + std::string(name));
}

const CommandEntry* CommandRegistry::find(std::string_view name) const {
  const auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

// Entries come in no particular order.
std::vector<const CommandEntry*> CommandRegistry::entries() const {
  std::vector<const CommandEntry*> out;
  out.reserve(entries_.size());
  for (const auto& [name, entry] : entries_) out.push_back(&entry);
  return out;
}

}  // namespace parcelory::app
