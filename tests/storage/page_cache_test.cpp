#include "storage/page_cache.h"

#include "storage/db.h"
#include "support/temp_dir.h"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace parcelory::storage {
namespace {

using testing::TempDir;

// Exit codes of the child process that checks one case, so a failure says which step broke.
enum Outcome {
  kWorked = 0,
  kNotTaken = 10,
  kTakenLate,
  kRegionUnused,
  kRegionUsedLate,
  kWrongSums,
  kKeptPages,
  kWrongPageSize,
  kFailed
};

// Writes about 17 MB (over 1,000 pages of 16 KiB, over 4,000 of 4 KiB) through one connection
// whose cache keeps them all, reads them back and closes it; the region, when it serves, must have
// held at least `least_pages` of them and hold none afterwards. An `older_page_size` writes the
// file first as an earlier release did, with that page size.
Outcome write_and_read_back(bool region_first, std::size_t region_bytes, std::size_t least_pages, int older_page_size) {
  try {
    const TempDir dir;
    const auto path = dir.path() / "parcelory" / "history.db";
    const HistoryRepository repository(path);
    if (region_first && !use_huge_page_cache(region_bytes)) return kNotTaken;
    if (older_page_size != 0) {
      std::filesystem::create_directories(path.parent_path());
      SQLite::Database older(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
      older.exec("PRAGMA page_size=" + std::to_string(older_page_size) + "; PRAGMA journal_mode=WAL");
    }
    std::optional<Connection> db = repository.connection();
    if (db->execAndGet("PRAGMA page_size").getInt() != (older_page_size != 0 ? older_page_size : 16384))
      return kWrongPageSize;
    if (!region_first && use_huge_page_cache(region_bytes)) return kTakenLate;
    if (region_first && use_huge_page_cache(region_bytes)) return kTakenLate;  // given once only
    db->exec("PRAGMA cache_size=-65536");
    db->exec("CREATE TABLE pages(n INTEGER PRIMARY KEY, body TEXT NOT NULL)");
    db->exec("BEGIN");
    db->exec(
        "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM k WHERE i<20000) "
        "INSERT INTO pages SELECT i, printf('%.*c', 700 + i % 300, 'x') FROM k");
    db->exec("COMMIT");
    const auto pages = huge_page_cache_pages_in_use();
    if (region_first && pages < least_pages) return kRegionUnused;
    if (!region_first && pages != 0) return kRegionUsedLate;
    {
      SQLite::Statement sum(*db, "SELECT SUM(n), SUM(length(body)) FROM pages");
      std::int64_t want_lengths = 0;
      for (std::int64_t i = 1; i <= 20000; ++i) want_lengths += 700 + i % 300;
      if (!sum.executeStep() || sum.getColumn(0).getInt64() != 20000LL * 20001 / 2 ||
          sum.getColumn(1).getInt64() != want_lengths)
        return kWrongSums;
    }
    db.reset();
    if (huge_page_cache_pages_in_use() != 0) return kKeptPages;
    // Pages handed out again after the region started over.
    const auto again = repository.connection();
    SQLite::Statement count(again, "SELECT COUNT(*), SUM(n) FROM pages");
    if (!count.executeStep() || count.getColumn(0).getInt64() != 20000 ||
        count.getColumn(1).getInt64() != 20000LL * 20001 / 2)
      return kWrongSums;
    return kWorked;
  } catch (const std::exception&) {
    return kFailed;
  }
}

// Each case runs in a fresh process: the region can only be given before SQLite's first use.
TEST(PageCache, ConnectionsWorkWithTheRegionAndWithoutIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    bool region_first;
    std::size_t region_bytes;
    int older_page_size;
    std::size_t least_pages;
  };
  const Case cases[] = {
      {"the program's region, given before the first connection", true, kPageCacheRegionBytes, 0, 1000},
      {"a file of an earlier release, with 4 KiB pages", true, kPageCacheRegionBytes, 4096, 4000},
      {"a region smaller than the pages (about 250 of them): the rest from the heap", true, std::size_t{8} << 20, 0,
       200},
      {"asked after a connection opened: refused, SQLite's own allocator", false, kPageCacheRegionBytes, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(std::exit(write_and_read_back(c.region_first, c.region_bytes, c.least_pages, c.older_page_size)),
                ::testing::ExitedWithCode(kWorked), "");
  }
}

}  // namespace
}  // namespace parcelory::storage
