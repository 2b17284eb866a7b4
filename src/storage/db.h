#pragma once

// The one local database, history.db, and the way every storage operation reaches it.
//
// There is no pool and no long-lived connection: each operation builds a `HistoryRepository`
// (just the file path), opens its own connection with `connection()`, runs its statements and
// drops the connection. Opening protects the folder and files (0700 / 0600), applies the
// connection settings and brings the schema to the current version before any statement of the
// caller runs. Failures are `CommandError`s with the text the user sees.
//
//     auto db = storage::db::repository(data_dir, clock).connection();
//     storage::Transaction tx{db, storage::Transaction::Immediate, "无法开始保存"};
//     sql::Query select{db, "SELECT value FROM history_meta WHERE key = ?1", "无法读取本地数据库身份"};
//     ...
//     tx.commit("无法提交保存");

#include "common/clock.h"
#include "storage/sql.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace parcelory::storage {

// The page size of the files this program creates: an order's row is about 4 KiB, so a large
// export or re-match changes a quarter of the pages it would with one row to a page. Files of
// earlier releases keep their 4 KiB pages: WAL files cannot change their page size.
inline constexpr std::size_t kNewFilePageSize = 16384;
inline constexpr std::size_t kEarlierFilePageSize = 4096;

class HistoryRepository {
 public:
  // `clock` dates backups; it must outlive the repository.
  explicit HistoryRepository(std::filesystem::path database_path, const Clock& clock = system_clock())
      : path_(std::move(database_path)), clock_(&clock) {}

  const std::filesystem::path& path() const { return path_; }
  const Clock& clock() const { return *clock_; }

  // Opens a new connection: folder created and set to 0700, file opened read-write (created when
  // missing) and set to 0600, busy timeout 3 s, foreign keys on, WAL, synchronous NORMAL,
  // trusted_schema off, existing -wal/-shm set to 0600, then the migration runner.
  Connection connection() const;
  Connection connect() const { return connection(); }

 private:
  std::filesystem::path path_;
  const Clock* clock_;
};

namespace db {

// The file the handle points at: <data dir>/parcelory/history.db, dated by `clock` (which must
// outlive it). Touches no file. "无法定位应用数据目录" when there is no data directory.
HistoryRepository repository(const std::optional<std::filesystem::path>& data_dir, const Clock& clock);

// Sets the file to mode 0600; "无法保护本地历史数据库" on failure.
void harden_file_permissions(const std::filesystem::path& file);

// A path as display text; bytes that are not valid UTF-8 become U+FFFD.
std::string path_for_display(const std::filesystem::path& path);

// The database's own id, written once per file by the migration runner; none when the row is
// missing, not text or cannot be read. Callers say in their own words what could not be done
// without it.
std::optional<std::string> database_uuid(Connection& db);

// True while a transaction is open on the connection.
bool in_transaction(Connection& db);

}  // namespace db
}  // namespace parcelory::storage
