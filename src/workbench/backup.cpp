#include "workbench/backup.h"

#include "common/command_error.h"
#include "common/ids.h"
#include "common/json.h"
#include "platform/files.h"
#include "storage/db.h"
#include "storage/migrations.h"

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace parcelory::workbench {
namespace {

namespace fs = std::filesystem;
namespace db = storage::db;
namespace migrations = storage::migrations;
namespace sql = storage::sql;
using storage::Connection;

constexpr int kSwapAttempts = 4;
constexpr std::chrono::milliseconds kSwapRetryPause{150};

[[noreturn]] void fail(const char* text) { throw CommandError(text); }

void remove_quietly(const fs::path& path) { (void)files::remove_if_exists(path); }

// Removes a working file when the operation ends before the file has been moved into place.
class WorkingFile {
 public:
  explicit WorkingFile(fs::path path) : path_(std::move(path)) {}
  ~WorkingFile() {
    if (armed_) remove_quietly(path_);
  }
  WorkingFile(const WorkingFile&) = delete;
  WorkingFile& operator=(const WorkingFile&) = delete;

  const fs::path& path() const { return path_; }
  void keep() { armed_ = false; }

 private:
  fs::path path_;
  bool armed_ = true;
};

bool present(const fs::path& path) {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(path, ignored));
}

// A new file, owner-only and exclusive (it holds every customer's name, phone and address).
files::File create_private_file(const fs::path& path) {
  std::error_code error;
  auto file = files::create_new(path, 0600, error);
  if (error || !file.is_open()) return files::File();
  return file;
}

// Flushes the file to the disk and closes it.
bool finish_file(files::File& file) { return !files::sync_data(file) && !file.close(); }

// Steps after the connection is open: checkpoint, VACUUM INTO a snapshot, container into a
// temporary file beside the target, renamed over the target. The old target stays intact until
// the rename replaces it in one step. The snapshot is copied in the kernel or in fixed chunks,
// never held in memory whole.
void write_backup(Connection& db, const fs::path& data_folder, const fs::path& target, std::int64_t created_at_ms) {
  sql::exec(db, "PRAGMA wal_checkpoint(TRUNCATE);", "无法整理本地数据库，请稍后重试");

  std::optional<WorkingFile> snapshot;
  snapshot.emplace(data_folder / ("backup-snapshot-" + ids::new_uuid_v4() + ".sqlite"));
  {
    sql::Query vacuum(db, "VACUUM INTO ?1", "无法生成一致的数据库备份");
    vacuum.bind(1, snapshot->path().string()).run();
  }
  std::uint64_t image_size = 0;
  std::error_code error;
  const auto image = files::open_regular_file(snapshot->path(), image_size, error);
  if (error) fail("无法读取数据库备份");

  std::string metadata;
  try {
    metadata = backup::metadata_json(created_at_ms);
  } catch (const std::exception&) {
    fail("无法创建备份元数据");
  }
  if (metadata.size() > 0xFFFFFFFFull) fail("备份元数据异常");

  WorkingFile temporary(target.parent_path() / (".velto-backup-" + ids::new_uuid_v4() + ".tmp"));
  {
    auto container = create_private_file(temporary.path());
    if (!container.is_open() || files::write_all(container, backup::container_header(metadata)))
      fail("无法写入本地备份");
    if (const auto failure = files::copy_bytes(image, 0, image_size, container))
      fail(failure->side == files::CopySide::Read ? "无法读取数据库备份" : "无法写入本地备份");
    if (!finish_file(container)) fail("无法写入本地备份");
  }
  snapshot.reset();  // read to the end
  fs::rename(temporary.path(), target, error);
  if (error) fail("无法完成本地备份");
  temporary.keep();
  db::harden_file_permissions(target);
}

// Checks the container at `source` and copies its image into the new file `incoming`, the bytes
// passing in the kernel or in fixed chunks whatever the image's size.
void extract_image(const fs::path& source, const fs::path& folder, const fs::path& incoming) {
  std::uint64_t size = 0;
  std::error_code error;
  const auto file = files::open_regular_file(source, size, error);
  if (error) fail("无法读取所选备份文件");

  std::string head;
  if (files::read_exactly(file, 0, static_cast<std::size_t>(std::min<std::uint64_t>(size, backup::kHeaderSize)), head))
    fail("无法读取所选备份文件");
  const auto metadata_end = backup::kHeaderSize + backup::metadata_length(head);
  if (metadata_end < size && files::read_exactly(file, 0, static_cast<std::size_t>(metadata_end), head))
    fail("无法读取所选备份文件");
  const auto image_offset = backup::decode_backup_head(head, size);
  const auto image_size = size - image_offset;

  std::string image_start;
  if (files::read_exactly(file, image_offset,
                          static_cast<std::size_t>(std::min<std::uint64_t>(image_size, backup::kImageHeaderSize)),
                          image_start))
    fail("无法读取所选备份文件");
  backup::check_image_length(image_start, image_size);

  if (folder.empty()) fail("本地数据目录无效");
  fs::create_directories(folder, error);
  if (error) fail("无法创建本地数据目录");

  auto target = create_private_file(incoming);
  if (!target.is_open()) fail("无法准备恢复数据库");
  if (const auto failure = files::copy_bytes(file, image_offset, image_size, target))
    fail(failure->side == files::CopySide::Read ? "无法读取所选备份文件" : "无法准备恢复数据库");
  if (!finish_file(target)) fail("无法准备恢复数据库");
}

// The image from a backup, opened with nothing of the normal connection set-up and without
// trusting anything its schema could make our statements run.
Connection open_incoming(const fs::path& path) {
  auto opened = sql::open(path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, "备份中的数据库无法打开");
  auto* handle = opened.getHandle();
  if (sqlite3_db_config(handle, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) != SQLITE_OK ||
      sqlite3_exec(handle, "PRAGMA trusted_schema=OFF;", nullptr, nullptr, nullptr) != SQLITE_OK)
    fail("备份中的数据库无法打开");
  return opened;
}

void check_integrity(Connection& incoming) {
  sql::Query check(incoming, "PRAGMA integrity_check", "无法校验备份数据库");
  const std::string verdict = check.step() ? check.statement().getColumn(0).getString() : "";
  if (verdict != "ok") fail("备份数据库完整性校验失败，当前数据未改动");
}

// Everything the restored file holds must be in the file itself when it is renamed: an image
// whose header asks for a write-ahead log would keep the migration's writes in a companion file
// that the swap leaves behind.
void use_rollback_journal(Connection& incoming) {
  sql::Query mode(incoming, "PRAGMA journal_mode=DELETE", "无法准备恢复数据库");
  if (mode.step() && mode.statement().getColumn(0).getString() == "delete") return;
  fail("无法准备恢复数据库");
}

}  // namespace

namespace backup {

std::int64_t data_version(Connection& db) {
  SQLite::Statement query(db, "PRAGMA data_version");
  query.executeStep();
  return query.getColumn(0).getInt64();
}

bool settled_for_swap(Connection& current, std::int64_t version_before_backup) {
  try {
    SQLite::Statement checkpoint(current, "PRAGMA wal_checkpoint(TRUNCATE)");
    if (!checkpoint.executeStep()) return false;
    const bool busy = checkpoint.getColumn(0).getInt() != 0;
    const bool log_left = checkpoint.getColumn(1).getInt() > 0;
    checkpoint.reset();
    return !busy && !log_left && data_version(current) == version_before_backup;
  } catch (const SQLite::Exception&) {
    return false;
  }
}

void settle_for_swap(Connection& current, std::int64_t version_before_backup) {
  if (!settled_for_swap(current, version_before_backup)) fail(kStillWritten);
}

void validate_backup_extension(const fs::path& path) {
  const auto name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || std::string_view(name).substr(dot + 1) != kExtension)
    fail("请选择 .velto-backup 文件");
}

std::string metadata_json(std::int64_t created_at_ms) {
  // Written from an in-memory object, so the keys come out in ascending order.
  const json::Json metadata = {{"createdAtMs", created_at_ms},
                               {"format", kFormat},
                               {"formatVersion", kFormatVersion},
                               {"includesSecrets", false},
                               {"schemaVersion", migrations::kCurrentVersion}};
  return metadata.dump();
}

std::string container_header(std::string_view metadata) {
  std::string header(kMagic);
  const auto length = static_cast<std::uint32_t>(metadata.size());
  for (int shift = 24; shift >= 0; shift -= 8) header += static_cast<char>((length >> shift) & 0xFF);
  header.append(metadata);
  return header;
}

void check_image_length(std::string_view image) { check_image_length(image, image.size()); }

void check_image_length(std::string_view image_start, std::uint64_t image_size) {
  constexpr std::string_view kSqliteMagic{"SQLite format 3\0", 16};
  if (image_start.substr(0, kSqliteMagic.size()) != kSqliteMagic) return;
  if (image_size < kImageHeaderSize || image_start.size() < kImageHeaderSize) fail("备份内容不完整");
  const auto big_endian = [&](std::size_t offset, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = (value << 8) | static_cast<unsigned char>(image_start[offset + i]);
    return value;
  };
  const auto page_size = big_endian(16, 2) == 1 ? 65536 : big_endian(16, 2);
  const bool power_of_two = page_size >= 512 && page_size <= 65536 && (page_size & (page_size - 1)) == 0;
  if (!power_of_two) return;  // no database header: the integrity check refuses it
  // The page count is valid only while the change counter agrees with its "valid for" copy;
  // every image VACUUM INTO writes has both.
  const auto page_count = big_endian(28, 4);
  if (page_count == 0 || big_endian(24, 4) != big_endian(92, 4) || page_count * page_size != image_size)
    fail("备份内容不完整");
}

void check_own_schema(Connection& incoming) {
  std::int64_t version = 0;
  try {
    version = migrations::user_version(incoming);
  } catch (const SQLite::Exception&) {
    fail("无法校验备份数据库");
  }
  if (version < 1) fail("备份内容不完整");
  if (version > migrations::kCurrentVersion) return;

  // The tables of that version, as the steps up to it create them in an empty database.
  std::vector<std::string> wanted;
  try {
    Connection reference(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    migrations::migrate_to(reference, static_cast<int>(version));
    SQLite::Statement tables(
        reference, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite!_%' ESCAPE '!'");
    while (tables.executeStep()) wanted.push_back(tables.getColumn(0).getString());
  } catch (const std::exception&) {
    fail("无法校验备份数据库");
  }
  for (const auto& table : wanted) {
    bool found = false;
    try {
      SQLite::Statement query(incoming,
                              "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE");
      query.bind(1, table);
      found = query.executeStep();
    } catch (const SQLite::Exception&) {
      fail("无法校验备份数据库");
    }
    if (!found) fail("备份内容不完整");
  }
}

std::uint64_t metadata_length(std::string_view head) {
  if (head.size() < kHeaderSize) return 0;
  std::uint64_t length = 0;
  for (std::size_t i = kMagic.size(); i < kHeaderSize; ++i) length = (length << 8) | static_cast<unsigned char>(head[i]);
  return length;
}

std::string_view decode_backup(std::string_view bytes) { return bytes.substr(decode_backup_head(bytes, bytes.size())); }

std::uint64_t decode_backup_head(std::string_view head, std::uint64_t file_size) {
  if (file_size < kHeaderSize || head.substr(0, kMagic.size()) != kMagic) fail("不是有效的寄单匣备份");
  const std::uint64_t length = metadata_length(head);
  if (kHeaderSize + length >= file_size) fail("备份内容不完整");
  assert(head.size() >= kHeaderSize + length);

  json::Json metadata;
  try {
    metadata = json::parse(head.substr(kHeaderSize, length));
  } catch (const json::DecodeError&) {
    fail("备份元数据损坏");
  }

  const auto field = [&](const char* key) -> const json::Json* {
    if (!metadata.is_object()) return nullptr;
    const auto found = metadata.find(key);
    return found == metadata.end() ? nullptr : &*found;
  };
  const auto* format = field("format");
  const auto* version = field("formatVersion");
  const bool supported = format && format->is_string() && format->get<std::string>() == kFormat && version &&
                         version->is_number_integer() && *version == kFormatVersion;
  if (!supported) fail("当前软件不支持这个备份格式");

  if (const auto* schema = field("schemaVersion")) {
    const bool newer = (schema->is_number_unsigned() && schema->get<std::uint64_t>() > migrations::kCurrentVersion) ||
                       (schema->is_number_integer() && !schema->is_number_unsigned() &&
                        schema->get<std::int64_t>() > migrations::kCurrentVersion);
    if (newer) fail("备份来自更新版本的软件，请先升级应用");
  }
  return kHeaderSize + length;
}

}  // namespace backup

void export_backup(const storage::HistoryRepository& repository, const fs::path& target) {
  backup::validate_backup_extension(target);
  auto db = repository.connection();
  write_backup(db, repository.path().parent_path(), target, clock::since_epoch_ms(repository.clock()));
}

fs::path restore_backup(const storage::HistoryRepository& repository, const fs::path& source, const CarryOver& carry_over) {
  backup::validate_backup_extension(source);
  const auto& database = repository.path();
  const auto folder = database.parent_path();

  WorkingFile incoming_file(folder / ("restore-incoming-" + ids::new_uuid_v4() + ".sqlite"));
  extract_image(source, folder, incoming_file.path());

  std::optional<Connection> current;
  {
    auto incoming = open_incoming(incoming_file.path());
    check_integrity(incoming);
    backup::check_own_schema(incoming);
    use_rollback_journal(incoming);
    migrations::migrate(incoming);
    current.emplace(repository.connection());
    carry_over(*current, incoming);
  }

  const auto now_ms = clock::since_epoch_ms(repository.clock());
  const auto automatic = folder / ("恢复前自动备份-" + std::to_string(now_ms) + ".velto-backup");
  // A commit landing while the automatic backup is written (a workbench autosave, a reader
  // holding the log) only means taking the backup again; a steady writer still cancels.
  for (int attempt = 1;; ++attempt) {
    std::int64_t version_before_backup = 0;
    try {
      version_before_backup = backup::data_version(*current);
    } catch (const SQLite::Exception&) {
      fail("无法整理本地数据库，请稍后重试");
    }
    if (present(database)) write_backup(*current, folder, automatic, now_ms);
    if (backup::settled_for_swap(*current, version_before_backup)) break;
    if (attempt == kSwapAttempts) {
      remove_quietly(automatic);  // nothing was replaced; the stale copy would only mislead
      fail(backup::kStillWritten);
    }
    std::this_thread::sleep_for(kSwapRetryPause * attempt);
  }
  current.reset();

  const auto previous = folder / ("restore-previous-" + ids::new_uuid_v4() + ".sqlite");
  // Empty now: the log was folded in and truncated with no writer in between.
  remove_quietly(database.string() + "-wal");
  remove_quietly(database.string() + "-shm");

  std::error_code error;
  const bool had_current = present(database);
  if (had_current) {
    fs::rename(database, previous, error);
    if (error) fail("无法暂存当前数据库，恢复已取消");
  }
  fs::rename(incoming_file.path(), database, error);
  if (error) {
    std::error_code ignored;
    if (had_current) fs::rename(previous, database, ignored);
    fail("无法替换本地数据库，已保留恢复前数据");
  }
  incoming_file.keep();
  remove_quietly(previous);

  db::harden_file_permissions(database);
  (void)repository.connection();
  return automatic;
}

}  // namespace parcelory::workbench
