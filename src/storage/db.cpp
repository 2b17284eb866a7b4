#include "storage/db.h"

#include "common/command_error.h"
#include "storage/migrations.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>

namespace parcelory::storage {
namespace {

constexpr int kBusyTimeoutMs = 3000;

[[noreturn]] void fail(const char* text) { throw CommandError(text); }

bool set_mode(const std::filesystem::path& path, mode_t mode) { return ::chmod(path.c_str(), mode) == 0; }

// A companion file (-wal, -shm) is narrowed when it is there; when it is not, nothing happens.
void harden_companion(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return;
  db::harden_file_permissions(path);
}

// Replaces every byte sequence that is not well-formed UTF-8 with U+FFFD.
std::string valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead < 0x80) length = 1;
    else if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    std::size_t good = length == 0 ? 0 : 1;
    for (std::size_t k = 1; k < length && i + k < bytes.size(); ++k) {
      const auto c = static_cast<unsigned char>(bytes[i + k]);
      if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) break;
      ++good;
    }
    if (length != 0 && good == length) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out += "\xEF\xBF\xBD";  // one replacement per maximal invalid prefix
      i += good == 0 ? 1 : good;
    }
  }
  return out;
}

bool written_by_newer_release(Connection& db) {
  try {
    return migrations::user_version(db) > migrations::kCurrentVersion;
  } catch (const SQLite::Exception&) {
    return false;  // the settings and the runner report an unreadable file with their own texts
  }
}

}  // namespace

Connection HistoryRepository::connection() const {
  const auto folder = path_.parent_path();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) fail("无法创建本地历史目录");
  if (!set_mode(folder, 0700)) fail("无法保护本地历史目录");

  constexpr int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  Connection db = sql::open(path_.string(), flags, "无法打开本地历史数据库");
  db::harden_file_permissions(path_);

  if (sqlite3_busy_timeout(db.getHandle(), kBusyTimeoutMs) != SQLITE_OK) fail("无法配置本地历史数据库");
  // A file from a newer release is refused before anything, the journal mode included, is written.
  if (written_by_newer_release(db)) fail("本地历史数据库版本高于当前软件支持版本");
  // trusted_schema off: a schema written by someone else cannot make our statements call functions
  // with side effects through views, triggers or defaults.
  // The page size only takes on a new file, before its first table and its switch to WAL.
  // Connections of this process apply the settings one at a time: while one connection switches a
  // new file to WAL, another doing the same can fail at once with SQLITE_BUSY, without waiting.
  // Another process can hit the same moment; SQLite then answers SQLITE_BUSY without calling the
  // busy handler, so the settings are tried again until the busy time-out has passed.
  static std::mutex settings_mutex;
  std::unique_lock settings_lock(settings_mutex);
  const auto give_up_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  static const std::string settings_sql = "PRAGMA page_size=" + std::to_string(kNewFilePageSize) +
                                          ";"
                                          "PRAGMA foreign_keys=ON;"
                                          "PRAGMA journal_mode=WAL;"
                                          "PRAGMA synchronous=NORMAL;"
                                          "PRAGMA trusted_schema=OFF;";
  int settings = SQLITE_OK;
  for (;;) {
    settings = sqlite3_exec(db.getHandle(), settings_sql.c_str(), nullptr, nullptr, nullptr);
    const int primary = settings & 0xff;
    if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) || std::chrono::steady_clock::now() >= give_up_at) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  settings_lock.unlock();
  if (settings != SQLITE_OK) fail("无法配置本地历史数据库");

  harden_companion(path_.string() + "-wal");
  harden_companion(path_.string() + "-shm");

  migrations::migrate(db);
  return db;
}

namespace db {

HistoryRepository repository(const std::optional<std::filesystem::path>& data_dir, const Clock& clock) {
  if (!data_dir || data_dir->empty()) fail("无法定位应用数据目录");
  return HistoryRepository(*data_dir / "parcelory" / "history.db", clock);
}

void harden_file_permissions(const std::filesystem::path& file) {
  if (!set_mode(file, 0600)) fail("无法保护本地历史数据库");
}

std::string path_for_display(const std::filesystem::path& path) { return valid_utf8(path.string()); }

std::optional<std::string> database_uuid(Connection& db) {
  try {
    SQLite::Statement select(db, "SELECT value FROM history_meta WHERE key='database_uuid'");
    if (select.executeStep()) {
      const auto column = select.getColumn(0);
      if (column.isText()) return column.getString();
    }
  } catch (const SQLite::Exception&) {
  }
  return std::nullopt;
}

bool in_transaction(Connection& db) { return sqlite3_get_autocommit(db.getHandle()) == 0; }

}  // namespace db
}  // namespace parcelory::storage
