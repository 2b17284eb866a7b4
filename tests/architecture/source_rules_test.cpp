#include "architecture/source_rules.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace parcelory::architecture {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(PARCELORY_SOURCE_DIR) / "tests" / "architecture" / "fixtures";
const fs::path kSource = fs::path(PARCELORY_SOURCE_DIR) / "src";

using Lines = std::vector<std::string>;

// Arrows that point the wrong way today, each to be removed by moving the code it serves: the
// updater's functions still take the whole application and read the build configuration. The
// test fails on any arrow not listed here, and on a listed one that is gone (so the list only
// shrinks).
const Lines kKnownWrongArrows = {
    "src/identity/self_updater.cpp includes app/application.h",
    "src/identity/update_check.cpp includes app/app_config.h",
    "src/identity/update_check.cpp includes app/application.h",
    "src/identity/update_guard.cpp includes app/application.h",
    "src/identity/update_install.cpp includes app/app_config.h",
    "src/identity/update_install.cpp includes app/application.h",
    "src/identity/update_state.cpp includes app/application.h",
    "src/identity/update_state.h includes app/app_config.h",
};


// The lines of `lines` that `other` does not have.
Lines without(const Lines& lines, const Lines& other) {
  Lines left;
  for (const auto& line : lines)
    if (std::find(other.begin(), other.end(), line) == other.end()) left.push_back(line);
  return left;
}

TEST(IncludeArrows, AllowDownwardSubsystemAndCommandContextIncludes) {
  EXPECT_EQ(forbidden_includes(kFixtures / "allowed"), Lines{});
}

TEST(IncludeArrows, FailOnAnUpwardIncludeAndOnSubsystemsThatIncludeEachOther) {
  EXPECT_EQ(forbidden_includes(kFixtures / "upward"), Lines{"src/storage/db.cpp includes app/application.h"});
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
  const auto found = forbidden_includes(kSource);
  EXPECT_EQ(without(found, kKnownWrongArrows), Lines{}) << "an include against the layer table";
  EXPECT_EQ(without(kKnownWrongArrows, found), Lines{}) << "gone: take it off kKnownWrongArrows";
}

}  // namespace
}  // namespace parcelory::architecture
