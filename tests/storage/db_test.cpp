#include "storage/db.h"

#include "app/application.h"
#include "common/command_error.h"
#include "storage/migrations.h"
#include "support/errors.h"
#include "support/temp_dir.h"
#include "support/test_application.h"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <thread>

namespace parcelory::storage {
namespace {

using testing::error_of;

using testing::TempDir;

// Keeps only the permission bits. A failed stat is reported as a test failure, and the zeroed
// struct then yields mode 0.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

// Gives an empty string when the row is absent, but throws when the table itself does not exist.
std::string database_uuid(Connection& db) {
  SQLite::Statement query(db, "SELECT value FROM history_meta WHERE key = 'database_uuid'");
  return query.executeStep() ? query.getColumn(0).getString() : "";
}

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// history.db inside `dir`, written with `sql` by some other program before this one opens it.
std::filesystem::path written_elsewhere(const TempDir& dir, const std::string& sql) {
  const auto path = dir.path() / "parcelory" / "history.db";
  std::filesystem::create_directories(path.parent_path());
  // The temporary Database closes at the end of this statement, so the file is complete and
  // unlocked before the code under test opens it.
  SQLite::Database(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE).exec(sql);
  return path;
}

TEST(HistoryRepository, FirstOpenCreatesAnOwnerOnlyFolderAndFileAtTheCurrentVersion) {
  TempDir dir;
  const auto made = testing::make_test_application(dir.path());
  const app::Application& app = *made;
  const auto repository = app.database();
  EXPECT_EQ(repository.path(), dir.path() / "parcelory" / "history.db");
  // This has to be checked before connection() is called, because that call is what creates the
  // folder and the file.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "parcelory")) << "building the handle touches no file";

  auto db = repository.connection();
  EXPECT_EQ(mode_of(dir.path() / "parcelory"), 0700u);
  EXPECT_EQ(mode_of(repository.path()), 0600u);
  EXPECT_EQ(migrations::user_version(db), 23);
  const auto uuid = database_uuid(db);
  // 36 characters is the text form of a UUID: 32 hex digits and four hyphens.
  EXPECT_EQ(uuid.size(), 36u);

  // Foreign keys, synchronous, trusted_schema and the busy timeout belong to the connection and
  // must be set on every open. The journal mode WAL and the page size are stored in the file.
  EXPECT_EQ(db.execAndGet("PRAGMA foreign_keys").getInt(), 1);
  EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "wal");
  EXPECT_EQ(db.execAndGet("PRAGMA synchronous").getInt(), 1);  // NORMAL
  EXPECT_EQ(db.execAndGet("PRAGMA trusted_schema").getInt(), 0);
  EXPECT_EQ(db.execAndGet("PRAGMA busy_timeout").getInt(), 3000);
  EXPECT_EQ(db.execAndGet("PRAGMA page_size").getInt(), 16384);

  // A second open finds the stored UUID and must not generate another.
  auto again = app.database().connection();
  EXPECT_EQ(database_uuid(again), uuid);
}

TEST(HistoryRepository, FileWithSmallerPagesKeepsThemAndItsRows) {
  TempDir dir;
  const auto path = written_elsewhere(
      dir, "PRAGMA page_size=4096; PRAGMA journal_mode=WAL; CREATE TABLE kept(v); INSERT INTO kept VALUES('行')");
  // SQLite cannot change the page size of a database in WAL mode, so the 16384 used for new files
  // must not be insisted on here.
  auto db = HistoryRepository(path).connection();
  EXPECT_EQ(db.execAndGet("PRAGMA page_size").getInt(), 4096);
  EXPECT_EQ(db.execAndGet("SELECT v FROM kept").getString(), "行");
  EXPECT_EQ(migrations::user_version(db), 23);
}

TEST(HistoryRepository, WideModesAreNarrowedOnTheNextOpen) {
  TempDir dir;
  const HistoryRepository repository(dir.path() / "parcelory" / "history.db");
  auto holder = repository.connection();  // keeps -wal and -shm in place
  holder.exec("CREATE TEMP TABLE t(x)");
  const std::filesystem::path wal = repository.path().string() + "-wal";
  const std::filesystem::path shm = repository.path().string() + "-shm";
  ASSERT_TRUE(std::filesystem::exists(wal));
  ASSERT_TRUE(std::filesystem::exists(shm));

  ::chmod(repository.path().parent_path().c_str(), 0755);
  for (const auto& file : {repository.path(), wal, shm}) ::chmod(file.c_str(), 0644);
  // The temporary connection closes at once. Since holder is still open it is not the last one, so
  // SQLite keeps the -wal and -shm files and their modes can be read below.
  repository.connection();
  EXPECT_EQ(mode_of(repository.path().parent_path()), 0700u);
  for (const auto& file : {repository.path(), wal, shm}) EXPECT_EQ(mode_of(file), 0600u) << file;
}

TEST(HistoryRepository, FailuresBeforeOpeningNameTheirStep) {
  // A missing data folder and an empty path give the same message, and both fail before a file is
  // touched.
  EXPECT_EQ(error_of([] { db::repository(std::nullopt, system_clock()); }), "无法定位应用数据目录");
  EXPECT_EQ(error_of([] { db::repository(std::filesystem::path(), system_clock()); }), "无法定位应用数据目录");
  EXPECT_EQ(error_of([] { testing::make_test_application()->database(); }), "无法定位应用数据目录");

  TempDir dir;
  // A regular file in the middle of the path makes creating the folders below it fail.
  std::ofstream(dir.path() / "blocker") << "a file where the folder should be";
  EXPECT_EQ(error_of([&] { HistoryRepository(dir.path() / "blocker" / "parcelory" / "history.db").connection(); }),
            "无法创建本地历史目录");

  std::filesystem::create_directories(dir.path() / "parcelory" / "history.db");  // a folder in the file's place
  EXPECT_EQ(error_of([&] { HistoryRepository(dir.path() / "parcelory" / "history.db").connection(); }),
            "无法打开本地历史数据库");

  // SQLite reads the header only when a statement first needs it. Opening this file therefore
  // succeeds, and the error appears in the configuration step.
  std::ofstream(dir.path() / "garbage.db") << std::string(4096, 'x');
  EXPECT_EQ(error_of([&] { HistoryRepository(dir.path() / "garbage.db").connection(); }), "无法配置本地历史数据库");
}

TEST(HistoryRepository, NewerDatabaseIsRefusedAndLeftByteForByte) {
  TempDir dir;
  const auto path =
      written_elsewhere(dir, "CREATE TABLE future(x); INSERT INTO future VALUES ('kept'); PRAGMA user_version=24");
  // The whole file is compared, header included. Even a switch to WAL would change header bytes,
  // so the version has to be checked before the journal mode is set.
  const auto before = file_bytes(path);
  EXPECT_EQ(error_of([&] { HistoryRepository(path).connection(); }), "本地历史数据库版本高于当前软件支持版本");
  EXPECT_EQ(file_bytes(path), before);
}

TEST(HistoryRepository, DisplayPathReplacesInvalidUtf8) {
  const auto made = testing::make_test_application(std::filesystem::path("/data/\xE5\xAF\x84\xFF"));
  const app::Application& app = *made;
  // The valid three-byte character stays, and the lone 0xFF becomes U+FFFD, which is EF BF BD in
  // UTF-8.
  EXPECT_EQ(db::path_for_display(app.database().path()), "/data/\xE5\xAF\x84\xEF\xBF\xBD/parcelory/history.db");
}

TEST(HistoryRepository, SixteenThreadsOpeningABrandNewDatabaseAllSucceed) {
  TempDir dir;
  const HistoryRepository repository(dir.path() / "parcelory" / "history.db");
  std::vector<std::string> outcomes(16);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    // Each thread writes only its own slot of a vector that is never resized, so no lock is
    // needed. The index is captured by value because the loop goes on changing it.
    threads.emplace_back([&, i] {
      // An exception that leaves a thread function ends the whole process, so it is turned into
      // that thread's outcome.
      try {
        auto db = repository.connection();
        outcomes[i] = "v" + std::to_string(migrations::user_version(db)) + " " + database_uuid(db);
      } catch (const std::exception& e) {
        outcomes[i] = e.what();
      }
    });
  }
  for (auto& t : threads) t.join();
  // Equal outcomes show that all threads saw one UUID. The check after it is needed too, since
  // sixteen identical error messages would also be equal.
  for (const auto& outcome : outcomes) EXPECT_EQ(outcome, outcomes.front());
  EXPECT_EQ(outcomes.front().rfind("v23 ", 0), 0u) << outcomes.front();
}

TEST(Transaction, RollsBackUnlessCommittedAndOnlyWhileOpen) {
  TempDir dir;
  auto db = HistoryRepository(dir.path() / "history.db").connection();
  db.exec("CREATE TABLE t(x)");
  {
    // Immediate takes the write lock at BEGIN instead of at the first write. Leaving the scope
    // without commit() must undo the insert.
    Transaction tx{db, Transaction::Immediate};
    db.exec("INSERT INTO t VALUES (1)");
  }
  EXPECT_FALSE(db::in_transaction(db));
  EXPECT_EQ(db.execAndGet("SELECT count(*) FROM t").getInt(), 0);
  {
    Transaction tx{db};
    db.exec("INSERT INTO t VALUES (2)");
    tx.commit();
  }
  EXPECT_EQ(db.execAndGet("SELECT count(*) FROM t").getInt(), 1);
  {
    Transaction tx{db};
    db.exec("INSERT INTO t VALUES (3)");
    db.exec("ROLLBACK");  // ended by someone else: the destructor must not fail or roll back again
  }
  // Still only row 2: the explicit ROLLBACK removed row 3, and the guard's destructor found no
  // open transaction.
  EXPECT_EQ(db.execAndGet("SELECT count(*) FROM t").getInt(), 1);
}

}  // namespace
}  // namespace parcelory::storage
