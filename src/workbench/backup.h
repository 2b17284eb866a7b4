#pragma once

// Backup files of the whole local database, and putting one back in place of the database.
//
// A backup is one container file:
//
//   offset  size  content
//   0       13    "VELTO-BACKUP\n"
//   13      4     N, the metadata length, unsigned big-endian
//   17      N     compact JSON {createdAtMs, format, formatVersion, includesSecrets, schemaVersion}
//   17 + N  rest  a complete SQLite image made by VACUUM INTO (at least one byte)
//
// Writing (export_backup) and restoring (restore_backup) work on the repository's file; the
// container itself is in namespace backup. Failures are CommandErrors with the sentence the user
// sees.

#include "storage/db.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace parcelory::workbench {

// Writes a backup file of the whole database to `target`.
void export_backup(const storage::HistoryRepository& repository, const std::filesystem::path& target);

// What a restore keeps of the current database: given the current connection and the restored,
// migrated one (before the swap), copies what must survive into the restored one.
using CarryOver = std::function<void(storage::Connection& current, storage::Connection& incoming)>;

// Checks the backup at `source`, lets `carry_over` keep what the caller owns (this workstation's
// identity rows), saves the current database as an automatic backup in the data folder and swaps
// the files. Gives back the automatic backup's path. Nothing of the current database changes
// unless the swap happens.
std::filesystem::path restore_backup(const storage::HistoryRepository& repository, const std::filesystem::path& source,
                                     const CarryOver& carry_over);

namespace backup {

inline constexpr std::string_view kMagic = "VELTO-BACKUP\n";
inline constexpr std::string_view kFormat = "velto-backup";
inline constexpr std::string_view kExtension = "velto-backup";
inline constexpr int kFormatVersion = 1;
inline constexpr std::size_t kHeaderSize = 17;  // magic and the metadata length
inline constexpr std::size_t kImageHeaderSize = 100;  // SQLite's own header at the image's start

// Refuses a path whose file name does not end in ".velto-backup" exactly (case included; a name
// that is only ".velto-backup" has no extension): "请选择 .velto-backup 文件".
void validate_backup_extension(const std::filesystem::path& path);

// The metadata text of a backup written now.
std::string metadata_json(std::int64_t created_at_ms);

// The magic, the metadata length and the metadata: everything in front of the image.
std::string container_header(std::string_view metadata);

// Checks the container and its metadata and gives back the image, a view into `bytes`.
std::string_view decode_backup(std::string_view bytes);

// N, the metadata length, from the first kHeaderSize bytes of a file; 0 when `head` is shorter.
std::uint64_t metadata_length(std::string_view head);

// decode_backup's checks on the front of a file without the rest: `head` holds the first
// kHeaderSize bytes and then the metadata, as far as the file of `file_size` bytes has them
// before its last byte. Gives back the offset at which the image starts.
std::uint64_t decode_backup_head(std::string_view head, std::uint64_t file_size);

// Refuses ("备份内容不完整") an image that carries SQLite's header but is not exactly as long as
// the header says (page size times page count): a cut image would otherwise be read as a smaller
// database. An image without SQLite's header is left to the integrity check.
void check_image_length(std::string_view image);

// The same check from the image's first kImageHeaderSize bytes (fewer only when the image is
// shorter) and its whole length.
void check_image_length(std::string_view image_start, std::uint64_t image_size);

// Refuses ("备份内容不完整") a database that is not one this program wrote: a schema version
// below 1 (an empty or foreign file, which SQLite opens happily) or a table missing that the
// file's version has. A version above the current one is left to the migration, which refuses it.
void check_own_schema(storage::Connection& incoming);

// PRAGMA data_version of the connection: changes whenever another connection commits.
std::int64_t data_version(storage::Connection& db);

inline constexpr const char* kStillWritten = "恢复期间本地数据库仍有写入，恢复已取消，请稍后重试";

// The last check before a restore swaps the files: folds the write-ahead log into the database
// file and answers false when the log could not be emptied or another connection committed since
// `version_before_backup` was read, since the swap would drop a commit that the automatic backup
// lacks.
bool settled_for_swap(storage::Connection& current, std::int64_t version_before_backup);

// The same, refusing with kStillWritten.
void settle_for_swap(storage::Connection& current, std::int64_t version_before_backup);

}  // namespace backup
}  // namespace parcelory::workbench
