/*
 * Runs the source scanners over small fixture trees with known violations and over the real src
 * tree, which has to yield an empty list. The fixture tests prove that a scanner can report
 * something, so an empty list for the real tree carries meaning. The last test does the same for
 * the command names that the interface calls.
 */
#include "architecture/source_rules.h"

#include <gtest/gtest.h>

namespace parcelory::architecture {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(PARCELORY_SOURCE_DIR) / "tests" / "architecture" / "fixtures";
const fs::path kSource = fs::path(PARCELORY_SOURCE_DIR) / "src";

using Lines = std::vector<std::string>;

TEST(IncludeArrows, AllowDownwardSubsystemAndCommandContextIncludes) {
  EXPECT_EQ(forbidden_includes(kFixtures / "allowed"), Lines{});
}

TEST(IncludeArrows, FailOnAnUpwardIncludeAndOnSubsystemsThatIncludeEachOther) {
  // A file in a nested folder (identity/update) is held to its top folder's layer, and only a
  // folder's own commands.cpp may reach the command context.
  EXPECT_EQ(forbidden_includes(kFixtures / "upward"),
            (Lines{"src/identity/update/state.cpp includes app/application.h",
                   "src/storage/db.cpp includes app/application.h"}));
  EXPECT_EQ(forbidden_includes(kFixtures / "cycle"),
            (Lines{"identity and team include each other", "team and identity include each other"}));
}

TEST(TableWriters, FailOnAWriteOutsideTheOwnerAndOnATableWithoutOne) {
  EXPECT_EQ(foreign_writers(kFixtures / "writers", table_owners()),
            (Lines{"src/storage/backup.cpp writes team_settings", "src/storage/backup.cpp writes nobody_owns_this",
                   "src/team/origin_migration.cpp writes export_business_items"}));
}

TEST(TableWriters, EveryTableOfTheSourceTreeIsWrittenByItsOwnerOnly) {
  EXPECT_EQ(foreign_writers(kSource, table_owners()), Lines{}) << "a write outside the table's owner";
}

TEST(IncludeArrows, TheSourceTreePointsOnlyWhereTheLayerTableAllows) {
  EXPECT_EQ(forbidden_includes(kSource), Lines{}) << "an include against the layer table";
}

TEST(CommandMap, EveryNameTheInterfaceCallsIsRegistered) {
  const auto names = interface_command_names(fs::path(PARCELORY_SOURCE_DIR) / "ui" / "lib" / "commands.ts");
  // A parser that found few names or none would let the next check pass with nothing to look up,
  // so more than 50 names are demanded first.
  EXPECT_GT(names.size(), 50u);
  EXPECT_EQ(unregistered_commands(names), Lines{}) << "the interface calls a command without a body";
  // One added name without a body shows that the lookup can fail, and that it reports that name
  // alone.
  auto with_fixture = names;
  with_fixture.push_back("workspace_loads");
  EXPECT_EQ(unregistered_commands(with_fixture), Lines{"workspace_loads"});
}

}  // namespace
}  // namespace parcelory::architecture
