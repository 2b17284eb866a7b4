/*
 * Checks the backup format, the export and the restore down to the bytes. A backup is a header
 * with JSON metadata followed by a SQLite image; the container tests feed such strings directly to
 * the decoder, while the fixture tests run whole exports and restores against a repository in a
 * temporary directory. Successful restores are judged by comparing dumps of the tables. Refused
 * ones are judged by the exact message, by the live database staying as it was and by no working
 * files being left in the data folder.
 */
#include "workbench/backup.h"

#include "common/command_error.h"
#include "support/errors.h"
#include "team/identity.h"
#include "platform/files.h"
#include "storage/db.h"
#include "storage/migrations.h"
#include "support/temp_dir.h"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>

namespace parcelory::workbench {
namespace {

using testing::error_of;
using testing::kNoError;

using storage::Connection;
using storage::HistoryRepository;
namespace migrations = storage::migrations;

namespace fs = std::filesystem;
using json::Json;

// What the restore command keeps: this computer's identity rows.
const CarryOver kKeepIdentity = team_exchange::carry_workstation_rows;

// An unreadable file gives a marker instead of a failure, so a companion file that is absent both
// before and after a refused restore compares equal.
std::string read_bytes(const fs::path& path) {
  std::error_code error;
  auto bytes = files::read_text(path, error);
  return bytes ? *bytes : "(unreadable)";
}

// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// read on the next line. Existing content is truncated.
void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  // Drops the file type bits, so the result compares directly with a value such as 0600, which is
  // read and write for the owner alone.
  return info.st_mode & 0777;
}

// Directory iteration has no specified order; sorting makes the lists comparable.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Files other than the database and its companions.
std::vector<std::string> working_files_in(const fs::path& folder) {
  // The prefix also covers the -wal and -shm files. What remains is an automatic backup or a
  // temporary file that was not removed.
  auto names = names_in(folder);
  std::erase_if(names, [](const std::string& name) { return name.starts_with("history.db"); });
  return names;
}

// Does not check its arguments, so tests can wrap broken metadata or a broken image in an
// otherwise regular header.
std::string container(std::string_view metadata, std::string_view image) {
  return backup::container_header(metadata) + std::string(image);
}

// Every row of every table, each row as its quoted values, rows sorted.
std::map<std::string, std::vector<std::string>> table_dump(Connection& db) {
  std::map<std::string, std::vector<std::string>> dump;
  // Tables with the sqlite_ prefix are SQLite's own bookkeeping and are left out.
  SQLite::Statement tables(db, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'");
  while (tables.executeStep()) {
    const auto table = tables.getColumn(0).getString();
    SQLite::Statement rows(db, "SELECT * FROM \"" + table + "\"");
    // The entry is created before any row is read, so an empty table still appears in the dump and
    // differs from a missing one.
    auto& out = dump[table];
    while (rows.executeStep()) {
      std::string row;
      for (int i = 0; i < rows.getColumnCount(); ++i) {
        const auto column = rows.getColumn(i);
        // The type number keeps equal-looking values apart: the integer 1 becomes "1:1" and the
        // text 1 becomes "3:1". NULL has no number.
        row += column.isNull() ? "NULL" : std::to_string(column.getType()) + ":" + column.getString();
        row += "|";
      }
      out.push_back(row);
    }
    // Without ORDER BY the row order is not guaranteed, so rows are sorted before two dumps are
    // compared.
    std::sort(out.begin(), out.end());
  }
  return dump;
}

// The match is case-sensitive and looks at the file name's extension only. A name that is nothing
// but .velto-backup counts as a stem without extension, and a trailing slash leaves no file name
// at all.
TEST(BackupExtension, OnlyTheExactExtensionOfTheFileNamePasses) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"/tmp/寄单匣本地备份.velto-backup", true},
      {"/tmp/a.b.velto-backup", true},
      {"relative.velto-backup", true},
      {"/tmp/a.VELTO-BACKUP", false},
      {"/tmp/a.velto-backup.bak", false},
      {"/tmp/.velto-backup", false},
      {"/tmp/velto-backup", false},
      {"/tmp/a.velto-backup/", false},
      {"/tmp/a.sqlite", false},
  };
  for (const auto& [path, passes] : cases)
    EXPECT_EQ(error_of([&] { backup::validate_backup_extension(path); }),
              passes ? kNoError : "请选择 .velto-backup 文件")
        << path;
}

TEST(BackupContainer, EveryDamageHasItsSentence) {
  const std::string good = R"({"createdAtMs":1,"format":"velto-backup","formatVersion":1,"includesSecrets":false,"schemaVersion":23})";
  std::string wrong_magic = container(good, "IMAGE");
  wrong_magic[0] = 'v';
  std::string huge_length = container(good, "IMAGE");
  // Bytes 13 to 16 hold the metadata length, high byte first. All 0xFF claims 4294967295 bytes,
  // which must be reported as incomplete content and not read past the end.
  huge_length[13] = huge_length[14] = huge_length[15] = huge_length[16] = '\xFF';

  // The fixed part is 17 bytes, 13 of signature and 4 of length, so the 16-byte case is one short.
  // Valid JSON that is not an object counts as an unsupported format, as does a formatVersion of
  // 1.0 or "1", because only the integer 1 is accepted. The schema version 18446744073709551615 is
  // the largest unsigned 64-bit value; read as signed it would become -1 and pass as old.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "不是有效的寄单匣备份"},
      {std::string("VELTO-BACKUP\n\0\0\0", 16), "不是有效的寄单匣备份"},
      {wrong_magic, "不是有效的寄单匣备份"},
      {std::string("VELTO-BACKUP\r\0\0\0\2{}x", 20), "不是有效的寄单匣备份"},
      {container(good, ""), "备份内容不完整"},
      {huge_length, "备份内容不完整"},
      {container("{\"format\":", "IMAGE"), "备份元数据损坏"},
      {container("{\"format\":\"velto-backup\"}{}", "IMAGE"), "备份元数据损坏"},
      {container("{\"format\":\"\xFF\"}", "IMAGE"), "备份元数据损坏"},
      {container("[\"velto-backup\",1]", "IMAGE"), "当前软件不支持这个备份格式"},
      {container(R"({"format":"velto-export","formatVersion":1})", "IMAGE"), "当前软件不支持这个备份格式"},
      {container(R"({"formatVersion":1})", "IMAGE"), "当前软件不支持这个备份格式"},
      {container(R"({"format":"velto-backup"})", "IMAGE"), "当前软件不支持这个备份格式"},
      {container(R"({"format":"velto-backup","formatVersion":1.0})", "IMAGE"), "当前软件不支持这个备份格式"},
      {container(R"({"format":"velto-backup","formatVersion":"1"})", "IMAGE"), "当前软件不支持这个备份格式"},
      {container(R"({"format":"velto-backup","formatVersion":2})", "IMAGE"), "当前软件不支持这个备份格式"},
      {container(R"({"format":"velto-backup","formatVersion":1,"schemaVersion":24})", "IMAGE"),
       "备份来自更新版本的软件，请先升级应用"},
      {container(R"({"format":"velto-backup","formatVersion":1,"schemaVersion":18446744073709551615})", "IMAGE"),
       "备份来自更新版本的软件，请先升级应用"},
  };
  // Some cases hold bytes that are not UTF-8, on which a plain dump would throw, so the failure
  // text replaces them. It shows the first 60 bytes only.
  for (const auto& [bytes, message] : cases)
    EXPECT_EQ(error_of([&] { backup::decode_backup(bytes); }), message) << json::Json(bytes.substr(0, 60)).dump(
        -1, ' ', false, json::Json::error_handler_t::replace);
}

TEST(BackupContainer, SchemaVersionsThatAreNotNewerPassAndTheImageRunsToTheEnd) {
  // Only an integer above 23 marks a backup as too new. A missing version, the text "99", 24.5 and
  // null do not stop the decoder, and neither do zero or a negative number.
  for (const std::string schema : {"", R"(,"schemaVersion":23)", R"(,"schemaVersion":0)", R"(,"schemaVersion":-5)",
                                   R"(,"schemaVersion":"99")", R"(,"schemaVersion":24.5)", R"(,"schemaVersion":null)"}) {
    const auto bytes = container(R"({"format":"velto-backup","formatVersion":1)" + schema + "}", "I\0MAGE");
    EXPECT_EQ(backup::decode_backup(bytes), "I") << schema;  // the literal stops at the NUL
  }
  // The explicit length keeps the NUL bytes: 15 characters, a NUL, a newline, 0xFF and the
  // literal's own terminator make 19. The metadata below also lists its keys in the other order,
  // which must not matter.
  const std::string image("SQLite format 3\0\n\xFF", 19);
  EXPECT_EQ(backup::decode_backup(container(R"({"formatVersion":1,"format":"velto-backup"})", image)), image);
}

// Building the repository does not create the database file; that happens on first use. The
// integrity check test relies on this when it expects no file after a refused restore.
struct Backups : ::testing::Test {
  testing::TempDir dir;
  HistoryRepository repository{dir.path() / "data" / "history.db"};
  fs::path data_folder = dir.path() / "data";

  void put(std::string_view key, std::string_view value) {
    auto db = repository.connection();
    team_exchange::put_setting(db, key, value);
  }
  std::map<std::string, std::vector<std::string>> dump() {
    auto db = repository.connection();
    return table_dump(db);
  }
};

TEST_F(Backups, AFreshExportHoldsTheFiveKeysInOrderAndAnOwnerOnlyImage) {
  put("team", R"({"teamId":"t1"})");
  const auto target = dir.path() / "out.velto-backup";
  // The target exists beforehand with ordinary permissions, so the test covers replacing a file as
  // well as the permissions of the result.
  write_bytes(target, "an older backup that the export replaces");
  export_backup(repository, target);

  const auto bytes = read_bytes(target);
  ASSERT_GT(bytes.size(), backup::kHeaderSize);
  EXPECT_EQ(bytes.substr(0, 13), "VELTO-BACKUP\n");
  // Each byte passes through uint8_t first, because a plain char can be negative and would fill
  // the upper bits when widened. The bytes 0, 0, 1, 2 give 258.
  const auto length = (std::uint32_t(std::uint8_t(bytes[13])) << 24) | (std::uint32_t(std::uint8_t(bytes[14])) << 16) |
                      (std::uint32_t(std::uint8_t(bytes[15])) << 8) | std::uint32_t(std::uint8_t(bytes[16]));
  const auto metadata = bytes.substr(17, length);
  std::vector<std::string> keys;
  const auto parsed = Json::parse(metadata);
  for (const auto& [key, value] : parsed.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"createdAtMs", "format", "formatVersion", "includesSecrets", "schemaVersion"}));
  // The text is compared from "format" onward because createdAtMs, which comes first, changes with
  // each run. This also fixes the order of the last four keys as written in the file.
  EXPECT_EQ(metadata.substr(metadata.find("\"format\"")),
            R"("format":"velto-backup","formatVersion":1,"includesSecrets":false,"schemaVersion":23})");
  // The bound is in milliseconds; a present-day timestamp in seconds would be about a thousand
  // times smaller and fail.
  EXPECT_GT(parsed["createdAtMs"].get<std::int64_t>(), 1700000000000);
  // A SQLite file starts with this 16-byte string, including its NUL, so the image must begin
  // right after the metadata.
  EXPECT_EQ(bytes.substr(17 + length, 16), std::string("SQLite format 3\0", 16));
  EXPECT_EQ(mode_of(target), 0600u);
  // The listing proves that no temporary file stays beside the target.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"data", "out.velto-backup"}));
  EXPECT_EQ(working_files_in(data_folder), std::vector<std::string>{});
}

TEST_F(Backups, RefusedOrFailedExportsLeaveTheOldTargetAlone) {
  put("team", "x");
  // The extension is checked in exact case, even though the path is otherwise usable.
  EXPECT_EQ(error_of([&] { export_backup(repository, dir.path() / "out.VELTO-BACKUP"); }), "请选择 .velto-backup 文件");

  // The temporary file cannot be created in a folder that does not exist.
  EXPECT_EQ(error_of([&] { export_backup(repository, dir.path() / "missing" / "out.velto-backup"); }), "无法写入本地备份");

  // A folder at the target cannot be replaced by the file: the rename fails and nothing is lost.
  const auto occupied = dir.path() / "occupied.velto-backup";
  // The folder is not empty, so a rename over it cannot succeed.
  fs::create_directories(occupied / "inside");
  EXPECT_EQ(error_of([&] { export_backup(repository, occupied); }), "无法完成本地备份");
  EXPECT_TRUE(fs::is_directory(occupied / "inside"));
  // The temporary file of the failed rename has been removed again.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"data", "occupied.velto-backup"}));
}

TEST_F(Backups, RoundTripBringsEveryTableBackAndKeepsThisWorkstation) {
  // The keys cover the cases the restore tells apart: the team row follows the backup, while
  // station and operator rows follow the live database, whichever computer they name.
  put("team", R"({"teamId":"backed-up-team"})");
  put("station:this-pc", "前台电脑");
  put("operator:this-pc", "op-1");
  put("station:other-pc", "仓库电脑");
  {
    auto db = repository.connection();
    db.exec("INSERT INTO history_meta(key, value) VALUES ('note', '备份前')");
    db.exec("INSERT INTO shipping_cache_meta(merchant_context_id, token_fingerprint, subscription_fetched_at_ms) "
            "VALUES ('m1', 'fp', 12), ('m2', '', NULL)");
  }
  // Taken before the export, this is what the restore must reproduce outside team_settings.
  const auto backed_up = dump();
  const auto target = dir.path() / "full.velto-backup";
  export_backup(repository, target);

  // Afterwards this computer is renamed, its team changes and other data moves on.
  put("team", R"({"teamId":"later-team"})");
  put("station:this-pc", "收银台");
  put("operator:this-pc", "op-2");
  put("operator:third-pc", "op-3");
  {
    auto db = repository.connection();
    db.exec("DELETE FROM shipping_cache_meta WHERE merchant_context_id='m1'");
    db.exec("DELETE FROM team_settings WHERE key='station:other-pc'");
    db.exec("UPDATE history_meta SET value='备份后' WHERE key='note'");
  }
  // The state the automatic backup has to preserve, compared at the end of the test.
  const auto before_restore = dump();

  // The returned path is that of the backup made from the live database before it was replaced.
  const auto automatic = restore_backup(repository, target, kKeepIdentity);
  EXPECT_EQ(automatic.parent_path(), data_folder);
  EXPECT_TRUE(automatic.filename().string().starts_with("恢复前自动备份-")) << automatic;
  EXPECT_TRUE(automatic.filename().string().ends_with(".velto-backup")) << automatic;
  EXPECT_EQ(mode_of(repository.path()), 0600u);
  // Only the automatic backup may remain next to the database; the files used during the restore
  // are gone.
  EXPECT_EQ(working_files_in(data_folder), std::vector<std::string>{automatic.filename().string()});

  auto restored = dump();
  auto expected = backed_up;
  // The identity rows are this computer's as they were just before the restore.
  expected["team_settings"] = {};
  {
    auto db = repository.connection();
    SQLite::Statement rows(db, "SELECT key, value FROM team_settings ORDER BY key");
    std::vector<std::string> settings;
    while (rows.executeStep()) settings.push_back(rows.getColumn(0).getString() + "=" + rows.getColumn(1).getString());
    // op-3 was never in the backup and survives. station:other-pc was in the backup but had been
    // deleted since, so it stays deleted: identity rows are replaced as a set, not merged. Only
    // the team value goes back to the backed-up one.
    EXPECT_EQ(settings, (std::vector<std::string>{"operator:third-pc=op-3", "operator:this-pc=op-2",
                                                  "station:this-pc=收银台", R"(team={"teamId":"backed-up-team"})"}));
  }
  // This table mixes both sources and was checked by hand above, so it is left out of the
  // comparison with the dump.
  restored.erase("team_settings");
  expected.erase("team_settings");
  EXPECT_EQ(restored, expected);

  // The automatic backup brings the replaced database back.
  restore_backup(repository, automatic, kKeepIdentity);
  // The whole dump can match here, team_settings included: the identity rows did not change during
  // the first restore, and the team row returns with the automatic backup.
  EXPECT_EQ(dump(), before_restore);
}

TEST_F(Backups, ADatabaseOfSeveralMegabytesGoesOutAndComesBackWhole) {
  // Larger than the chunk that copies between files pass through when the kernel cannot copy.
  {
    auto db = repository.connection();
    // Each of the 60 rows holds 32000 random bytes as 64000 hex characters, about 3.84 million in
    // all, which is above the 3 MiB (3145728 bytes) expected below.
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60) "
            "INSERT INTO history_meta(key, value) SELECT 'filler-' || i, hex(randomblob(32000)) FROM n");
  }
  const auto backed_up = dump();
  const auto target = dir.path() / "large.velto-backup";
  export_backup(repository, target);
  const auto bytes = read_bytes(target);
  EXPECT_GT(bytes.size(), 3u << 20);
  // The length check that refuses cut or extended images must accept a whole one of this size.
  EXPECT_NO_THROW(backup::check_image_length(backup::decode_backup(bytes)));

  {
    auto db = repository.connection();
    db.exec("DELETE FROM history_meta WHERE key LIKE 'filler-%'");
  }
  restore_backup(repository, target, kKeepIdentity);
  // Nothing in team_settings changed between export and restore, so the full dumps can be
  // compared.
  EXPECT_EQ(dump(), backed_up);
}

TEST_F(Backups, AnImageThatIsNoDatabaseLeavesTheLiveFileByteForByte) {
  put("team", "live");
  const auto live = read_bytes(repository.path());
  // In WAL mode a committed change may still be in this file and not in the main one, so both are
  // captured to prove that the live data is untouched.
  const auto live_wal = read_bytes(repository.path().string() + "-wal");
  const auto source = dir.path() / "bad.velto-backup";
  const auto metadata = backup::metadata_json(1);

  // The second image carries the real SQLite signature and is 16 + 4080 = 4096 bytes long, but the
  // rest is filler. Its page size field reads 0x0707, or 1799, which is not a power of two, so
  // SQLite cannot open it as a database.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not a database at all, just text", "无法校验备份数据库"},
      {std::string("SQLite format 3\0", 16) + std::string(4080, '\x07'), "无法校验备份数据库"},
  };
  for (const auto& [image, message] : cases) {
    write_bytes(source, container(metadata, image));
    EXPECT_EQ(error_of([&] { restore_backup(repository, source, kKeepIdentity); }), message);
    EXPECT_EQ(read_bytes(repository.path()), live);
    EXPECT_EQ(read_bytes(repository.path().string() + "-wal"), live_wal);
    EXPECT_EQ(working_files_in(data_folder), std::vector<std::string>{});
  }

  EXPECT_EQ(error_of([&] { restore_backup(repository, dir.path() / "missing.velto-backup", kKeepIdentity); }), "无法读取所选备份文件");
  // This is the 13-byte signature alone, without a length, so it is refused as a container before
  // an image is looked at.
  write_bytes(source, "VELTO-BACKUP\n");
  EXPECT_EQ(error_of([&] { restore_backup(repository, source, kKeepIdentity); }), "不是有效的寄单匣备份");
  EXPECT_EQ(read_bytes(repository.path()), live);
}

// Images and paths that SQLite or the file system would take without complaint, but that are not
// a whole backup of this program's database. Each would otherwise replace the live data.
TEST_F(Backups, DamagedOrForeignBackupsAreRefusedAndTheLiveFileStaysByteForByte) {
  put("team", "live");
  // Builds a SQLite file with the given steps and returns its bytes. The inner block closes the
  // database first, so the file is complete when it is read.
  const auto image_of = [&](const std::string& name, const std::function<void(Connection&)>& build) {
    const auto path = dir.path() / name;
    {
      SQLite::Database image(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
      build(image);
    }
    return read_bytes(path);
  };
  const auto ours = image_of("ours.sqlite", [](Connection& db) { migrations::migrate(db); });
  // Bytes 16 and 17 of a SQLite header give the page size, high byte first: 0x10 and 0x00 make
  // 4096. The format writes 65536 as 1, which the assertion below would stop.
  const auto page_size = std::size_t(std::uint8_t(ours[16])) << 8 | std::uint8_t(ours[17]);
  ASSERT_GE(page_size, 512u);
  ASSERT_EQ(ours.size() % page_size, 0u);

  struct Case {
    const char* name;
    std::string image;
  };
  // The two files with a plausible version but the wrong tables show that user_version alone is
  // not enough. The others break the length: one page or 100 bytes missing, a cut at byte 60
  // inside the 100-byte header, and 4 extra bytes at the end.
  const Case cases[] = {
      {"a single byte", "S"},
      {"a foreign SQLite file", image_of("foreign.sqlite", [](Connection& db) { db.exec("CREATE TABLE notes(x)"); })},
      {"a foreign file that claims the current version",
       image_of("claims.sqlite", [](Connection& db) { db.exec("CREATE TABLE notes(x); PRAGMA user_version=23"); })},
      {"a version-5 file without its workspace table", image_of("v5.sqlite", [](Connection& db) {
         migrations::migrate_to(db, 5);
         db.exec("DROP TABLE workspace_state");
       })},
      {"our image without its last page", ours.substr(0, ours.size() - page_size)},
      {"our image cut inside a page", ours.substr(0, ours.size() - 100)},
      {"our image cut inside its header", ours.substr(0, 60)},
      {"our image with bytes after its last page", ours + "tail"},
  };
  const auto live = read_bytes(repository.path());
  const auto live_wal = read_bytes(repository.path().string() + "-wal");
  const auto source = dir.path() / "damaged.velto-backup";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(source);
    // The metadata is well formed in each case, so the refusal comes from the check of the image
    // and not from the decoder.
    write_bytes(source, container(backup::metadata_json(1), c.image));
    EXPECT_EQ(error_of([&] { restore_backup(repository, source, kKeepIdentity); }), "备份内容不完整");
    EXPECT_EQ(read_bytes(repository.path()), live);
    EXPECT_EQ(read_bytes(repository.path().string() + "-wal"), live_wal);
    EXPECT_EQ(working_files_in(data_folder), std::vector<std::string>{});
  }

  // Paths that are no regular file: a FIFO would block the read for good, a device never ends.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo.velto-backup").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir.path() / "zero.velto-backup");
  fs::create_directory(dir.path() / "folder.velto-backup");
  for (const char* name : {"fifo.velto-backup", "zero.velto-backup", "folder.velto-backup"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(error_of([&] { restore_backup(repository, dir.path() / name, kKeepIdentity); }), "无法读取所选备份文件");
    EXPECT_EQ(read_bytes(repository.path()), live);
    EXPECT_EQ(working_files_in(data_folder), std::vector<std::string>{});
  }

  // A link to a good backup is followed.
  export_backup(repository, dir.path() / "good.velto-backup");
  fs::create_symlink(dir.path() / "good.velto-backup", dir.path() / "link.velto-backup");
  EXPECT_NO_THROW(restore_backup(repository, dir.path() / "link.velto-backup", kKeepIdentity));
}

TEST_F(Backups, ADamagedDatabaseImageFailsItsIntegrityCheck) {
  const auto image_path = dir.path() / "image.sqlite";
  {
    SQLite::Database image(image_path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // Small pages spread the 200 rows and their index over several pages, so part of the file can
    // be damaged while the start stays readable.
    image.exec("PRAGMA page_size=1024; CREATE TABLE t(x TEXT); CREATE INDEX t_x ON t(x);");
    image.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
               "INSERT INTO t SELECT 'row ' || i FROM n");
  }
  auto image = read_bytes(image_path);
  // With more than four pages of 1024 bytes, overwriting inside the last two leaves the header and
  // the first pages intact. The file keeps its size, so the length check has nothing to object to.
  ASSERT_GT(image.size(), 4096u);
  // Scribble over the index pages only, so the file still opens but the index disagrees.
  for (std::size_t i = image.size() - 2048 + 100; i < image.size() - 100; ++i) image[i] = 'z';
  const auto source = dir.path() / "damaged.velto-backup";
  write_bytes(source, container(backup::metadata_json(1), image));
  const auto message = error_of([&] { restore_backup(repository, source, kKeepIdentity); });
  // SQLite may list the damage as a result of the integrity check or fail with an error while
  // reading it, so either sentence is accepted.
  EXPECT_TRUE(message == "备份数据库完整性校验失败，当前数据未改动" || message == "无法校验备份数据库") << message;
  EXPECT_FALSE(fs::exists(repository.path())) << "the restore stops before touching the database";
  // The data folder exists by now but is empty: the working copy of the image has been removed.
  EXPECT_EQ(names_in(data_folder), std::vector<std::string>{});
}

TEST_F(Backups, AnOlderImageIsMigratedAndANewerOneRefused) {
  const auto image_at = [&](const std::string& name, const std::function<void(Connection&)>& build) {
    const auto path = dir.path() / name;
    {
      SQLite::Database image(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
      build(image);
    }
    return read_bytes(path);
  };
  const auto old_image = image_at("v5.sqlite", [](Connection& db) {
    migrations::migrate_to(db, 5);
    db.exec("INSERT INTO history_meta(key, value) VALUES ('note', 'from version 5')");
  });
  // The tables are those of version 23 and only the number is raised to 24, so the version alone
  // causes the refusal.
  const auto new_image = image_at("v24.sqlite", [](Connection& db) {
    migrations::migrate_to(db, 23);
    db.exec("PRAGMA user_version=24");
  });

  put("team", "current");
  const auto source = dir.path() / "in.velto-backup";
  // The decoder lets this metadata pass, so it is the image's own user_version that gets it
  // refused.
  write_bytes(source, container(backup::metadata_json(1), new_image));
  EXPECT_EQ(error_of([&] { restore_backup(repository, source, kKeepIdentity); }), "本地历史数据库版本高于当前软件支持版本");
  {
    // The refused restore must leave the live settings readable and unchanged.
    auto db = repository.connection();
    EXPECT_EQ(team_exchange::get_setting(db, "team"), "current");
  }

  // The metadata names no schema version. The restore takes it from the image and migrates from 5
  // to 23.
  write_bytes(source, container(R"({"format":"velto-backup","formatVersion":1})", old_image));
  restore_backup(repository, source, kKeepIdentity);
  auto db = repository.connection();
  EXPECT_EQ(migrations::user_version(db), 23);
  SQLite::Statement note(db, "SELECT value FROM history_meta WHERE key='note'");
  ASSERT_TRUE(note.executeStep());
  EXPECT_EQ(note.getColumn(0).getString(), "from version 5");
  // The carried rows do not include the team. The old image has none, so the live value "current"
  // must disappear and not linger.
  EXPECT_EQ(team_exchange::get_setting(db, "team"), std::nullopt) << "the backup's team replaces this one";
}

TEST_F(Backups, TheSwapIsRefusedWhenAnotherConnectionCommittedAfterTheAutomaticBackup) {
  put("team", "x");
  // This connection stays open for the whole test, because the version is compared on the same
  // connection before and after the other one commits.
  auto current = repository.connection();
  const auto version = backup::data_version(current);
  // Nothing was committed since the version was read, so settling succeeds.
  EXPECT_NO_THROW(backup::settle_for_swap(current, version));

  // Goes through a second connection, as a write from another part of the program would during a
  // restore.
  put("team", "a commit the automatic backup does not hold");
  EXPECT_EQ(error_of([&] { backup::settle_for_swap(current, version); }),
            "恢复期间本地数据库仍有写入，恢复已取消，请稍后重试");
  // Once settled, the log is empty, so deleting the companion files loses nothing.
  EXPECT_NO_THROW(backup::settle_for_swap(current, backup::data_version(current)));
  // The file still exists because the connection is open, but it has been cut to zero bytes, so
  // the commits are in the main file.
  EXPECT_EQ(fs::file_size(repository.path().string() + "-wal"), 0u);
}

}  // namespace
}  // namespace parcelory::workbench
