/*
 * Pins the command table from two sides: first on its own, by name rules and route counts, then
 * against the registry the program builds. The name lists in the first test repeat the routes by
 * hand, so adding a command or changing its route means updating the counts and lists together.
 * The second test goes one way, from registry to table.
 */
#include "app/command_registry.h"
#include "app/command_table.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace parcelory::app {
namespace {

TEST(CommandTable, HoldsEveryCommandOnceWithItsRoute) {
  std::set<std::string_view> names;
  std::map<Route, int> per_route;
  for (const auto& spec : kCommandTable) {
    EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
    ++per_route[spec.route];
    // snake_case lower-case ASCII, never 11 or 12 characters long
    for (char c : spec.name) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '_') << spec.name;
    EXPECT_TRUE(spec.name.size() != 11 && spec.name.size() != 12) << spec.name;
  }
  EXPECT_EQ(names.size(), 151u);
  EXPECT_EQ(per_route[Route::Async], 135);
  EXPECT_EQ(per_route[Route::AsyncNoParams], 6);
  EXPECT_EQ(per_route[Route::Sync], 10);

  const std::set<std::string_view> no_params = {"clear_ai_api_key", "finance_catalog", "cainiao_account_status",
                                                "cainiao_print_get_status", "cainiao_print_get_printers",
                                                "cainiao_print_detect"};
  const std::set<std::string_view> sync = {
      "clipboard_monitor_enable", "clipboard_monitor_sender", "clipboard_write_local", "clear_ai_session_key",
      "use_ai_session_key",       "get_app_update_state",     "set_app_update_guard",  "skip_app_update_version",
      "cancel_app_update_download", "team_preview_discard"};
  // A row in neither list is expected to be Async. A listed name missing from the table shows up
  // in the counts above, since fewer than 6 or 10 rows could then have that route.
  for (const auto& spec : kCommandTable) {
    const Route want = no_params.count(spec.name) ? Route::AsyncNoParams
                       : sync.count(spec.name)    ? Route::Sync
                                                  : Route::Async;
    EXPECT_EQ(spec.route, want) << spec.name;
  }
}

TEST(CommandTable, EveryBuiltCommandIsInTheTableWithItsRoute) {
  const CommandRegistry registry = build_command_registry();
  // An empty registry would let the loop below pass without checking a thing.
  EXPECT_FALSE(registry.entries().empty());
  for (const CommandEntry* entry : registry.entries()) {
    const CommandSpec* spec = find_command_spec(entry->name);
    ASSERT_NE(spec, nullptr) << entry->name;
    EXPECT_EQ(spec->route, entry->route) << entry->name;
  }
}

}  // namespace
}  // namespace parcelory::app
