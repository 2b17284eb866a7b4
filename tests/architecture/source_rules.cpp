/*
 * Reads the source tree as text and returns broken rules as lists of messages, empty when none is
 * found. Two checks walk the .h and .cpp files: one matches quoted includes against the layer
 * table, the other matches SQL writes against the owner table. The third takes the keys of the
 * interface's command map and looks them up in a freshly built registry. Includes between
 * subsystems cannot be judged line by line, so they are gathered as a graph and searched for
 * cycles at the end.
 */
#include "architecture/source_rules.h"

#include "app/command_registry.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>

namespace parcelory::architecture {
namespace {

namespace fs = std::filesystem;

constexpr int kSubsystem = 3;

// Folders of src/ and their layer; a folder may point only at a lower layer (or, for
// subsystems, at another subsystem without a cycle).
const std::map<std::string, int>& layers() {
  // A folder absent here is reported by forbidden_includes for each of its source files, so a new
  // folder under src/ needs a row.
  static const std::map<std::string, int> table = {
      {"common", 0},       {"platform", 1},     {"storage", 2},          {"identity", kSubsystem},
      {"capture", kSubsystem}, {"warehouse", kSubsystem}, {"orders", kSubsystem}, {"history", kSubsystem},
      {"shipping", kSubsystem}, {"finance", kSubsystem}, {"team", kSubsystem},     {"workbench", kSubsystem},
      {"app", 4},              {"shell", 5},
  };
  return table;
}

std::string read_file(const fs::path& path) {
  // A file that cannot be opened reads as an empty string, not as an error.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The sources under `src`, as paths relative to it, in a stable order.
std::vector<fs::path> sources(const fs::path& src) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const auto extension = entry.path().extension();
    if (entry.is_regular_file() && (extension == ".h" || extension == ".cpp"))
      files.push_back(fs::relative(entry.path(), src));
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string folder_of(const fs::path& relative) {
  // "warehouse/stock.cpp" has two parts and gives "warehouse"; "main.cpp" has one and gives an
  // empty string.
  return std::distance(relative.begin(), relative.end()) > 1 ? relative.begin()->string() : "";
}

// True when the folder graph of subsystems has a path from `from` back to `to`.
bool reaches(const std::map<std::string, std::set<std::string>>& edges, const std::string& from, const std::string& to,
             std::set<std::string>& seen) {
  if (from == to) return true;
  // Each folder is expanded once, which ends the recursion on a cycle that does not contain `to`.
  if (!seen.insert(from).second) return false;
  const auto found = edges.find(from);
  if (found == edges.end()) return false;
  return std::any_of(found->second.begin(), found->second.end(),
                     [&](const std::string& next) { return reaches(edges, next, to, seen); });
}

}  // namespace

std::vector<std::string> forbidden_includes(const fs::path& src) {
  // Group 1 is the whole path in quotes, group 2 its first folder. Includes in angle brackets or
  // without a slash do not match.
  static const std::regex include(R"re(^\s*#\s*include\s+"(([a-z_]+)/[^"]+)")re");
  std::vector<std::string> found;
  std::map<std::string, std::set<std::string>> subsystem_edges;
  for (const auto& file : sources(src)) {
    const auto folder = folder_of(file);
    if (folder.empty()) continue;  // main.cpp starts the program and may include anything
    const auto own = layers().find(folder);
    if (own == layers().end()) {
      found.push_back("src/" + folder + " is not in the layer table");
      continue;
    }
    std::ifstream in(src / file);
    for (std::string line; std::getline(in, line);) {
      std::smatch match;
      if (!std::regex_search(line, match, include)) continue;
      const std::string target = match[2];
      const auto other = layers().find(target);
      if (target == folder || other == layers().end()) continue;  // own folder, or a system header
      // From orders at 3, storage at 2 passes here; app at 4 goes on to the exception and the
      // report below.
      if (other->second < own->second) continue;
      const bool command_context = own->second == kSubsystem && target == "app" && file.filename() == "commands.cpp";
      if (command_context) continue;
      if (own->second == kSubsystem && other->second == kSubsystem) {
        // Kept for later: whether this edge closes a cycle is known only once all files have been
        // read.
        subsystem_edges[folder].insert(target);
        continue;
      }
      found.push_back("src/" + file.generic_string() + " includes " + std::string(match[1]));
    }
  }
  for (const auto& [from, targets] : subsystem_edges) {
    for (const auto& to : targets) {
      // The set must be fresh for each edge, or folders visited by an earlier search would be
      // skipped. If orders and history include each other, both edges find a way back and two
      // messages result. A longer ring counts as well, with one message per edge.
      std::set<std::string> seen;
      if (reaches(subsystem_edges, to, from, seen)) found.push_back(from + " and " + to + " include each other");
    }
  }
  return found;
}

const Owners& table_owners() {
  // A prefix ending in a slash covers a whole folder; one without covers every file whose path
  // begins that way, as "warehouse/stock" does for a header and its source.
  static const Owners owners = {
      {"history_meta", {"storage/migrations", "history/legacy_export_migration", "history/customer_migration"}},
      {"workspace_state", {"workbench/workspace", "history/customer_migration"}},
      {"batch_records", {"storage/record_rows", "history/customer_migration"}},
      {"export_items", {"storage/record_rows", "history/customer_migration"}},
      {"import_batches", {"history/"}},
      {"export_events", {"history/"}},
      {"export_business_items", {"history/"}},
      {"data_center_batches", {"orders/"}},
      {"data_center_records", {"orders/", "history/customer_migration"}},
      {"waybill_events", {"orders/"}},
      {"warehouse_skus", {"warehouse/sku_store", "warehouse/stock"}},
      {"warehouse_stock_movements", {"warehouse/stock"}},
      {"warehouse_stock_bindings", {"warehouse/stock"}},
      {"warehouse_settings", {"warehouse/stock"}},
      {"warehouse_sender_prices", {"warehouse/sender_prices"}},
      {"shipping_cache_meta", {"shipping/shipping_cache"}},
      {"shipping_subscriptions_cache", {"shipping/shipping_cache"}},
      {"shipping_templates_cache", {"shipping/shipping_cache"}},
      {"corvane_print_templates", {"shipping/"}},
      {"corvane_print_template_items", {"shipping/"}},
      {"finance_dashboards", {"finance/"}},
      {"finance_dashboard_widgets", {"finance/", "history/customer_migration"}},
      {"team_settings", {"team/identity"}},
      {"team_transfer_logs", {"team/transfer_log"}},
      {"team_import_packages", {"team/"}},
      {"team_business_items", {"team/", "history/customer_migration"}},
  };
  return owners;
}

std::vector<std::string> foreign_writers(const fs::path& src, const Owners& owners) {
  // Keywords must be upper case and table names lower case, so the SET in "DO UPDATE SET" is not
  // taken for a table. The gaps match line breaks too, which is why the file is searched as a
  // whole.
  static const std::regex write(
      R"re((?:INSERT(?:\s+OR\s+[A-Z]+)?\s+INTO|REPLACE\s+INTO|UPDATE(?:\s+OR\s+[A-Z]+)?|DELETE\s+FROM)\s+([a-z_]+)\b)re");
  std::vector<std::string> found;
  for (const auto& file : sources(src)) {
    const auto name = file.generic_string();
    if (name.starts_with("storage/migrations") || name.starts_with("storage/schema_steps")) continue;
    const auto text = read_file(src / file);
    // One message per table and file, however many writes the file holds.
    std::set<std::string> reported;
    for (std::sregex_iterator it(text.begin(), text.end(), write), end; it != end; ++it) {
      const std::string table = (*it)[1];
      const auto owner = owners.find(table);
      const bool owned = owner != owners.end() &&
                         std::any_of(owner->second.begin(), owner->second.end(),
                                     [&](const std::string& prefix) { return name.starts_with(prefix); });
      if (!owned && reported.insert(table).second) found.push_back("src/" + name + " writes " + table);
    }
  }
  return found;
}

std::vector<std::string> interface_command_names(const fs::path& commands_ts) {
  const auto text = read_file(commands_ts);
  const auto start = text.find("const NAMES");
  // A missing start is passed on as npos, so the single test below covers both a missing start and
  // a missing end.
  const auto end = start == std::string::npos ? start : text.find("\n};", start);
  std::vector<std::string> names;
  if (end == std::string::npos) return names;
  static const std::regex key(R"re(\n\s+([a-z0-9_]+):\s*true)re");
  // Must be a named string: the regex iterators keep positions inside it throughout the loop.
  const std::string block = text.substr(start, end - start);
  for (std::sregex_iterator it(block.begin(), block.end(), key), stop; it != stop; ++it) names.push_back((*it)[1]);
  return names;
}

std::vector<std::string> unregistered_commands(const std::vector<std::string>& names) {
  const app::CommandRegistry registry = app::build_command_registry();
  std::vector<std::string> missing;
  // A name given twice is reported twice, and an empty list of names yields an empty result.
  for (const auto& name : names)
    if (registry.find(name) == nullptr) missing.push_back(name);
  return missing;
}

}  // namespace parcelory::architecture
