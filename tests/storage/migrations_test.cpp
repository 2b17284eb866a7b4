/*
 * Checks that a history file at any version from -1 to 22 ends up with the same schema as a new
 * one, keeping its rows and its UUID. Most tests build a file at an older version with migrate_to,
 * add rows or damage, run migrate, and then compare single values or a dump of the schema. The
 * dump of a fresh file is made once per process and is itself compared with a golden text file,
 * which anchors the other comparisons. Further tests cover steps that are repeated or fail
 * halfway, the data each backfill derives, and the constraints of the finished schema.
 */
#include "storage/migrations.h"

#include "common/command_error.h"
#include "common/ids.h"
#include "storage/schema_dump.h"
#include "support/errors.h"
#include "support/temp_dir.h"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

namespace parcelory::storage::migrations {
namespace {

using testing::error_of;
using testing::kNoError;

using testing::schema_dump;
using testing::TempDir;

// A bare file opened as the application opens it, but without running the runner, so a test can
// build it at any older version first.
struct File {
  // Members are destroyed in reverse order, so the connection declared below closes before its
  // folder is removed. Keep dir first.
  TempDir dir;
  Connection db{(dir.path() / "history.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE};
  // Foreign keys are off by default in SQLite and are set per connection, and the cascade and
  // restrict checks further down depend on them. With synchronous=OFF nothing waits for the disk,
  // which costs only durability after a crash, and these files do not outlive the test.
  File() { db.exec("PRAGMA foreign_keys=ON; PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF"); }
  explicit File(int version) : File() { migrate_to(db, version); }
};

// Reads the first column of the first row as text, so counts are compared as "0" or "1". The two
// markers keep a missing row, a NULL and an empty string apart in the assertions.
std::string text(Connection& db, const std::string& sql) {
  SQLite::Statement query(db, sql);
  if (!query.executeStep()) return "(no row)";
  return query.getColumn(0).isNull() ? "(null)" : query.getColumn(0).getString();
}

// When the row is absent this returns "(no row)", which is 8 characters long, so the tests that
// expect a size of 36 fail as they should.
std::string database_uuid(Connection& db) {
  return text(db, "SELECT value FROM history_meta WHERE key = 'database_uuid'");
}

std::string fresh_schema() {
  // Built on the first call and reused, since every comparison needs the same dump. The file is
  // gone once the lambda returns, and only the string is kept.
  static const std::string dump = [] {
    File file;
    migrate(file.db);
    return schema_dump(file.db);
  }();
  return dump;
}

// Rows a file may hold at any version from 1 on: one recognition batch with one record, one
// export with one item. Only step-1 columns are named.
void seed_step1_rows(Connection& db) {
  // Parents are inserted before children because foreign keys are enforced. The sender 'c1' on the
  // record is what the later customer step turns into a customer id.
  db.exec(R"sql(
INSERT INTO import_batches(id, imported_at_ms, timezone_offset_minutes, input_method, parse_mode, source_text,
  parse_started_at_ms, parsed_at_ms, finished_at_ms, default_sender_id, created_at_ms, updated_at_ms)
VALUES ('b1', 1000, -480, 'paste', 'ai', '张三 13800000000', 1, 2, 3, 'c1', 4, 5);
INSERT INTO batch_records(id, batch_id, order_index, recipient_name, sender_id, sender_name, created_at_ms, updated_at_ms)
VALUES ('r1', 'b1', 0, '张三', 'c1', '寄件人', 6, 7);
INSERT INTO export_events(event_id, requested_at_ms, units, outcome, format, scope, created_at_ms)
VALUES ('e1', 8, 1, 'saved', 'xlsx', 'all', 9);
INSERT INTO export_items(export_event_id, batch_id, record_id, order_index, recipient_name, sender_id)
VALUES ('e1', 'b1', 'r1', 0, '张三', 'c1');
)sql");
}

// ---- the whole schema -------------------------------------------------------------------------

TEST(Migrate, FreshFileMatchesTheGoldenSchema) {
  const auto golden_path = std::filesystem::path(PARCELORY_TESTS_DIR) / "storage" / "golden" / "schema_v23.txt";
  // With the variable set, the golden file is rewritten before it is read, so that run compares
  // the schema with itself. The temporary stream is closed at the end of the statement, which
  // flushes it in time. If the file cannot be read, golden stays empty and the comparison fails.
  if (std::getenv("PARCELORY_UPDATE_GOLDEN")) std::ofstream(golden_path) << fresh_schema();
  std::ifstream in(golden_path);
  const std::string golden{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(fresh_schema(), golden);
}

TEST(Migrate, EveryOlderVersionReachesTheSameSchemaAndKeepsItsRows) {
  // Starts below zero to cover a negative user_version, then visits each older version. The seed
  // rows need the tables of step 1 and are therefore added only from version 1 on.
  for (int version = -1; version <= 22; ++version) {
    SCOPED_TRACE("from version " + std::to_string(version));
    File file;
    if (version < 0) file.db.exec("PRAGMA user_version=-1");  // treated like a new file
    migrate_to(file.db, version);
    if (version >= 1) seed_step1_rows(file.db);
    migrate(file.db);
    EXPECT_EQ(user_version(file.db), 23);
    EXPECT_EQ(schema_dump(file.db), fresh_schema());
    EXPECT_EQ(database_uuid(file.db).size(), 36u);
    EXPECT_EQ(text(file.db, "SELECT count(*) FROM warehouse_settings WHERE stock_deduction_mode = 'manual'"), "1");
    // The parts are joined as 'unknown', 1 and the customer id, which gives "unknown1c1" or
    // "unknown1". In SQL a NULL in any part would make the whole result NULL, so this also shows
    // that none of the three columns is NULL.
    if (version >= 1) {
      // Rows written before step 17 get their customer from the sender; later ones keep the default.
      EXPECT_EQ(text(file.db, "SELECT region_status || quantity || customer_id FROM batch_records"),
                version < 17 ? "unknown1c1" : "unknown1");
      // The seed gives this row a sender id but neither a sender name nor an alias, so the
      // customer name ends up as an empty string, not as NULL.
      EXPECT_EQ(text(file.db, "SELECT customer_name FROM export_items"), "");
    }
  }
}

TEST(Migrate, CurrentCompleteFileIsLeftAsItIs) {
  File file;
  migrate(file.db);
  const auto uuid = database_uuid(file.db);
  migrate(file.db);
  EXPECT_EQ(user_version(file.db), 23);
  EXPECT_EQ(database_uuid(file.db), uuid);
  EXPECT_EQ(schema_dump(file.db), fresh_schema());
}

TEST(Migrate, MissingDatabaseUuidIsAddedOnceAndThenKept) {
  File file;
  migrate(file.db);
  // The version stays at 23, so no numbered step is due. The UUID has to be checked on each run
  // apart from the version, and the third call shows that the new value is then left alone.
  file.db.exec("DELETE FROM history_meta");
  migrate(file.db);
  const auto uuid = database_uuid(file.db);
  EXPECT_TRUE(ids::is_uuid_v4(uuid)) << uuid;
  migrate(file.db);
  EXPECT_EQ(database_uuid(file.db), uuid);
}

TEST(Migrate, ReadIndexesReachAVersion23FileWithoutRaisingItsVersion) {
  File file;
  // Stopping at 23 leaves out the read indexes, which migrate adds without a version of their own.
  // A file already at 23 has no step left to run, so they cannot depend on one.
  migrate_to(file.db, 23);  // as a build before the read indexes left it
  const auto count = [&] {
    return text(file.db,
                "SELECT count(*) FROM sqlite_master WHERE name IN "
                "('idx_dc_records_summary','idx_dc_records_saved_summary','idx_dc_records_saved_order',"
                "'idx_dc_waybill_cp_code','idx_export_items_contact','idx_waybill_events_print_tasks',"
                "'idx_waybill_events_time_type','idx_dc_records_search','idx_dc_records_spec_groups')");
  };
  EXPECT_EQ(count(), "0");
  migrate(file.db);
  EXPECT_EQ(count(), "9");
  EXPECT_EQ(user_version(file.db), 23);
  EXPECT_EQ(schema_dump(file.db), fresh_schema());
}

TEST(Migrate, NewerFileIsRefusedBeforeAnythingIsWritten) {
  File file;
  file.db.exec("CREATE TABLE future(x); INSERT INTO future VALUES (1); PRAGMA user_version=24");
  // Taken after the newer file is set up. The last assertion names history_meta because creating
  // that table would be an easy way to write to the file before its version is looked at.
  const auto before = schema_dump(file.db);
  EXPECT_EQ(error_of([&] { migrate(file.db); }), "本地历史数据库版本高于当前软件支持版本");
  EXPECT_EQ(user_version(file.db), 24);
  EXPECT_EQ(schema_dump(file.db), before);
  EXPECT_EQ(text(file.db, "SELECT count(*) FROM sqlite_master WHERE name = 'history_meta'"), "0");
}

// ---- self-checks and repairs of the code steps ------------------------------------------------

TEST(Migrate, IncompleteCodeStepsAreRunAgainOnOpen) {
  struct Case {
    const char* name;
    int version;
    const char* damage;
    std::vector<bool> checks;  // v18 .. v23 after the damage
  };
  // Each check covers only what its own step is responsible for. In the first row the dropped
  // index fails v20 while v21 still passes, and v22 and v23 are false simply because those steps
  // have not run yet. In the second row the index and the column exist by version 19, yet it is
  // the v20 check that misses them. In the third row the version is already 23, so the number
  // alone does not prove that a file is complete.
  const Case cases[] = {
      {"v21 without the waybill object index", 21, "DROP INDEX idx_dc_waybill_object",
       {true, true, false, true, false, false}},
      {"v19 without the print data column and object index", 19,
       "DROP INDEX idx_dc_waybill_object; ALTER TABLE data_center_records DROP COLUMN waybill_print_data",
       {true, true, false, false, false, false}},
      {"v23 without the tracking index", 23, "DROP INDEX idx_dc_tracking", {false, true, true, true, true, true}},
      {"v22 without the template cache", 22, "DROP TABLE shipping_templates_cache",
       {true, true, true, true, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    File file(c.version);
    // The damage leaves user_version as it is, so only the completeness checks can notice it.
    file.db.exec(c.damage);
    const std::vector<bool> checks = {v18_schema_complete(file.db), v19_schema_complete(file.db),
                                      v20_schema_complete(file.db), v21_schema_complete(file.db),
                                      v22_schema_complete(file.db), v23_schema_complete(file.db)};
    EXPECT_EQ(checks, c.checks);
    migrate(file.db);
    // A step run on its own writes its own number, as migrate_v18 does with 18, so after repairing
    // an old step the runner has to bring the version back up to 23.
    EXPECT_EQ(user_version(file.db), 23);
    EXPECT_EQ(schema_dump(file.db), fresh_schema());
  }
}

// SQLite resolves column and index names without regard to ASCII case, so an object that another
// tool created in another case is the step's object: the step must not add it again (which fails)
// nor find it missing after creating it "if not exists" (which would fail the check every open).
TEST(Migrate, ObjectsNamedInAnotherCaseCountAsPresent) {
  struct Case {
    const char* name;
    int version;
    const char* prepare;
  };
  // In the first row the column exists in capitals before step 21 would add it, and SQLite refuses
  // a second column whose name differs only in case. In the second row an index that belongs to a
  // finished step has been recreated in capitals. The schema dump is not compared here, because
  // the foreign spelling stays in the file.
  const Case cases[] = {
      {"print count column in capitals before step 21", 20,
       R"(ALTER TABLE data_center_records ADD COLUMN "PRINT_COUNT" INTEGER)"},
      {"waybill object index in capitals at step 20", 20,
       "DROP INDEX idx_dc_waybill_object;"
       "CREATE INDEX IDX_DC_WAYBILL_OBJECT ON data_center_records(waybill_object_id) WHERE waybill_object_id <> ''"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    File file(c.version);
    file.db.exec(c.prepare);
    EXPECT_EQ(error_of([&] { migrate(file.db); }), kNoError);
    EXPECT_EQ(user_version(file.db), 23);
    // The second run would fail if the check looked for the lower-case name only and found its
    // object missing each time.
    EXPECT_EQ(error_of([&] { migrate(file.db); }), kNoError) << "and every later open";
    // Comparing lower-cased names counts every spelling, so a result of 1 means the column was
    // neither duplicated nor lost.
    EXPECT_EQ(text(file.db, "SELECT count(*) FROM pragma_table_info('data_center_records')"
                            " WHERE lower(name) = 'print_count'"),
              "1");
    EXPECT_EQ(text(file.db, "SELECT count(*) FROM sqlite_master WHERE lower(name) = 'idx_dc_waybill_object'"), "1");
  }
}

TEST(Migrate, CodeStepRunAgainOnACurrentFileChangesOnlyTheVersion) {
  File file;
  migrate(file.db);
  file.db.exec(R"sql(
INSERT INTO export_events(event_id, requested_at_ms, units, outcome, format, scope, created_at_ms)
VALUES ('e1', 1, 1, 'saved', 'xlsx', 'all', 1);
INSERT INTO export_business_items(export_event_id, order_index, record_id, match_status, created_at_ms, global_order_id)
VALUES ('e1', 0, 'r1', 'matched', 1, '["t","w","r1"]');
)sql");
  const auto uuid = database_uuid(file.db);
  // Called directly, because migrate has nothing to repeat on a complete file. The step sets the
  // version to 18 even though the file was at 23, and leaves the UUID, the filled order id and the
  // schema untouched.
  migrate_v18(file.db);
  EXPECT_EQ(user_version(file.db), 18);
  EXPECT_EQ(database_uuid(file.db), uuid);
  EXPECT_EQ(text(file.db, "SELECT global_order_id FROM export_business_items"), R"(["t","w","r1"])");
  EXPECT_EQ(schema_dump(file.db), fresh_schema());
}

// ---- failures ---------------------------------------------------------------------------------

TEST(Migrate, FailedStepLeavesVersionAndTablesAsTheyWere) {
  struct Case {
    int version;
    const char* prepare;
    std::string message;  // a trailing "*" matches any engine text
  };
  // Each row makes the very next step fail in its own way: a column or table that already exists,
  // a row whose JSON cannot be parsed, or a table that is gone. The tables prepared at versions 20
  // to 22 lack required columns. Most of them get as far as the schema self-check, while the one
  // with only an id already fails during creation and reports the engine's text.
  const Case cases[] = {
      {1, "ALTER TABLE batch_records ADD COLUMN city_code TEXT", "无法升级本地历史数据库"},
      {9, "CREATE TABLE team_settings(key TEXT)", "无法升级本地历史数据库到 v10"},
      {12,
       "INSERT INTO data_center_batches(id, saved_at_ms) VALUES ('d1', 1);"
       "INSERT INTO data_center_records(id, data_center_batch_id, saved_at_ms, updated_at_ms, record_json)"
       " VALUES ('o1', 'd1', 1, 1, 'not json')",
       "无法升级正式订单快照到 v13"},
      {16,
       "INSERT INTO finance_dashboards(id, global_filters_json, created_at_ms, updated_at_ms)"
       " VALUES ('f1', '{broken', 1, 1)",
       "无法升级独立客户归属到 v17"},
      {17, "DROP TABLE team_business_items", "无法升级数据库到 v18：补字段失败：*"},
      {20, "CREATE TABLE waybill_events(id TEXT PRIMARY KEY, record_id TEXT, created_at_ms INTEGER, tracking_number TEXT)",
       "无法升级数据库到 v21：schema 自检失败：必要字段缺失"},
      {21, "CREATE TABLE shipping_templates_cache(cp_code TEXT, standard_waybill_type TEXT, template_url TEXT)",
       "无法升级数据库到 v22：schema 自检失败：必要字段缺失"},
      {22, "CREATE TABLE corvane_print_template_items(id TEXT, template_id TEXT, z_index INTEGER)",
       "无法升级数据库到 v23：schema 自检失败：必要字段缺失"},
      {22, "CREATE TABLE corvane_print_template_items(id TEXT)", "无法升级数据库到 v23：创建设计器模板表失败：*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    File file(c.version);
    file.db.exec(c.prepare);
    // Taken after the obstacle is in place, so the comparison below expects the obstacle to
    // survive and everything the failed step did to be gone.
    const auto before = schema_dump(file.db);
    const auto error = error_of([&] { migrate(file.db); });
    if (c.message.back() == '*') {
      // With a start position of 0, rfind can match only at the beginning, so this tests for the
      // label as a prefix without its "*".
      EXPECT_EQ(error.rfind(c.message.substr(0, c.message.size() - 1), 0), 0u) << error;
      EXPECT_GT(error.size(), c.message.size()) << "the engine's text follows the label";
    } else {
      EXPECT_EQ(error, c.message);
    }
    // The failing step is the first one due, so a full rollback returns exactly to the starting
    // version. The number has to be written in the same transaction as the tables, or the file
    // would claim a step it does not have.
    EXPECT_EQ(user_version(file.db), c.version);
    EXPECT_EQ(schema_dump(file.db), before);
    // A transaction left open would make the next BEGIN on this connection fail and would keep its
    // locks.
    EXPECT_FALSE(db::in_transaction(file.db));
  }
}

// ---- backfills --------------------------------------------------------------------------------

void add_batch(Connection& db, const std::string& id, const std::string& parse_mode, const std::string& input_method,
               const std::string& sender, const std::string& snapshot, std::int64_t imported_at) {
  // Only these six values matter to the backfills and the rest are fixed. The batch's
  // imported_at_ms tells an older sender snapshot from a newer one. An empty sender is stored as
  // an empty string, not as NULL.
  SQLite::Statement insert(db, R"sql(
INSERT INTO import_batches(id, imported_at_ms, timezone_offset_minutes, input_method, parse_mode, source_text,
  parse_started_at_ms, parsed_at_ms, finished_at_ms, default_sender_id, default_sender_snapshot_json,
  created_at_ms, updated_at_ms)
VALUES (?1, ?2, 0, ?3, ?4, '', 0, 0, 0, ?5, ?6, 0, 0))sql");
  insert.bind(1, id);
  insert.bind(2, imported_at);
  insert.bind(3, input_method);
  insert.bind(4, parse_mode);
  insert.bind(5, sender);
  insert.bind(6, snapshot);
  insert.exec();
}

TEST(Migrate, StepElevenRecordsTheRecognitionSourceOfRecordedModesOnly) {
  struct Case {
    const char* parse_mode;
    const char* input_method;
    const char* metadata;
  };
  // The mode 'ai' is recorded as "ai" and 'rule' as "local". A batch restored from history gets {}
  // even with mode 'ai', and so does a mode outside those two, here 'ocr'. The source is left open
  // where it cannot be told for certain.
  const Case cases[] = {
      {"ai", "paste", R"({"recognitionSource":"ai"})"},
      {"rule", "clipboard", R"({"recognitionSource":"local"})"},
      {"ai", "history_restore", "{}"},
      {"ocr", "paste", "{}"},
  };
  File file(10);
  // The item 'loose' names no batch, so there is nothing to derive its source from and it must
  // stay {}. Its order index 99 keeps clear of the 0 to 3 used in the loop.
  file.db.exec(
      "INSERT INTO export_events(event_id, requested_at_ms, units, outcome, format, scope, created_at_ms)"
      " VALUES ('e1', 1, 1, 'saved', 'xlsx', 'all', 1);"
      "INSERT INTO export_items(export_event_id, record_id, order_index) VALUES ('e1', 'loose', 99)");
  int index = 0;
  for (const auto& c : cases) {
    const auto n = std::to_string(index);
    add_batch(file.db, "b" + n, c.parse_mode, c.input_method, "", "{}", 0);
    // The export item points to the same batch and record, so the snapshot line and the live
    // record must come out with the same metadata.
    file.db.exec("INSERT INTO batch_records(id, batch_id, order_index, created_at_ms, updated_at_ms) VALUES ('r" + n +
                 "', 'b" + n + "', 0, 0, 0);" + "INSERT INTO export_items(export_event_id, batch_id, record_id, "
                 "order_index) VALUES ('e1', 'b" + n + "', 'r" + n + "', " + n + ")");
    ++index;
  }
  // Runs every step from 11 to 23, so the assertions also show that no later step overwrites the
  // metadata.
  migrate(file.db);
  index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.parse_mode) + " " + c.input_method);
    const auto n = std::to_string(index++);
    EXPECT_EQ(text(file.db, "SELECT recognition_metadata_json FROM batch_records WHERE id = 'r" + n + "'"), c.metadata);
    EXPECT_EQ(text(file.db, "SELECT recognition_metadata_json FROM export_items WHERE record_id = 'r" + n + "'"),
              c.metadata);
  }
  EXPECT_EQ(text(file.db, "SELECT recognition_metadata_json FROM export_items WHERE record_id = 'loose'"), "{}");
}

TEST(Migrate, StepThirteenCopiesTheFormalOrderSnapshot) {
  File file(12);
  // The snapshot has a sender id and a recognition source but no calibration time or quality
  // status, so it covers both copied values and missing ones.
  const std::string record = R"({"id":"o1","senderId":"s1","recognitionSource":"ai","senderName":"寄件人"})";
  file.db.exec("INSERT INTO data_center_batches(id, saved_at_ms) VALUES ('d1', 1)");
  SQLite::Statement insert(file.db,
                           "INSERT INTO data_center_records(id, data_center_batch_id, saved_at_ms, updated_at_ms,"
                           " sender_customer, record_json) VALUES ('o1', 'd1', 1, 1, '客户别名', ?1)");
  insert.bind(1, record);
  insert.exec();
  // Stops at 13, because step 17 rewrites the customer fields and would hide what this step
  // stored.
  migrate_to(file.db, 13);
  // quote() turns the missing calibration time into the text NULL. Without it the NULL would
  // swallow the whole joined string.
  EXPECT_EQ(text(file.db,
                 "SELECT sender_id || '|' || recognition_source || '|' || quote(ai_calibrated_at_ms) || '|' ||"
                 " quality_status FROM data_center_records"),
            "s1|ai|NULL|unknown");
  // The original is kept as exactly the same text, not as JSON that was parsed and written again.
  EXPECT_EQ(text(file.db, "SELECT original_saved_record_json FROM data_center_records"), record);

  migrate(file.db);  // step 17 then separates customer and sender
  // Before step 17 sender_customer held the customer's label. That label moves to customer_name,
  // and sender_customer takes the sender's name from the record JSON instead.
  EXPECT_EQ(text(file.db, "SELECT customer_id || '|' || customer_name || '|' || sender_customer FROM data_center_records"),
            "s1|客户别名|寄件人");
  EXPECT_EQ(text(file.db, "SELECT json_extract(record_json, '$.customerId') || '|' ||"
                          " json_extract(record_json, '$.customerCode') || '|' ||"
                          " json_extract(record_json, '$.customerName') FROM data_center_records"),
            "s1||客户别名");
  // The original snapshot gets its customer from its own content. It has no alias, so its
  // senderName is used, and the label in the table column does not reach it.
  EXPECT_EQ(text(file.db, "SELECT json_extract(original_saved_record_json, '$.customerId') || '|' ||"
                          " json_extract(original_saved_record_json, '$.customerName') FROM data_center_records"),
            "s1|寄件人");
}

TEST(Migrate, StepSeventeenTakesTheCustomerFromTheNewestBatchSnapshot) {
  struct Case {
    const char* record_id;
    const char* sender_id;  // nullptr for NULL
    const char* alias;
    const char* newer_snapshot;
    const char* customer;  // customer_id|customer_code|customer_name afterwards
  };
  // The name comes from the first of these that is not empty: the row's own alias, the snapshot's
  // alias, the snapshot's name, the row's sender name. The code is taken from the snapshot even
  // when the name is not, as in r4. In r5 the newer snapshot is unreadable, and the older one with
  // code A01 is not used in its place. In r6 there is no sender, so there is no customer id or
  // code either.
  const Case cases[] = {
      {"r1", "c1", "", R"({"customerCode":"A02","customerAlias":"新别名","name":"新名"})", "c1|A02|新别名"},
      {"r2", "c2", "", R"({"customerCode":"A02","customerAlias":"","name":"新名"})", "c2|A02|新名"},
      {"r3", "c3", "", R"({"customerCode":"A02"})", "c3|A02|寄件人N"},
      {"r4", "c4", "自带别名", R"({"customerCode":"A02","customerAlias":"新别名"})", "c4|A02|自带别名"},
      {"r5", "c5", "", "not json", "c5||寄件人N"},
      {"r6", nullptr, "", R"({"customerCode":"A02"})", "||寄件人N"},
  };
  File file(16);
  file.db.exec("INSERT INTO export_events(event_id, requested_at_ms, units, outcome, format, scope, created_at_ms)"
               " VALUES ('e1', 1, 1, 'saved', 'xlsx', 'all', 1)");
  int index = 0;
  for (const auto& c : cases) {
    const std::string sender = c.sender_id ? c.sender_id : "";
    // Each record below belongs to this older batch, yet the values of the newer one are expected:
    // the snapshot is found by sender and import time, 200 against 100, not by the record's batch.
    // For r6 both batches have an empty sender, and the row without a sender must not match them.
    add_batch(file.db, std::string("old-") + c.record_id, "rule", "paste", sender,
              R"({"customerCode":"A01","customerAlias":"旧别名","name":"旧名"})", 100);
    add_batch(file.db, std::string("new-") + c.record_id, "rule", "paste", sender, c.newer_snapshot, 200);
    // The same case is stored in all three tables that carry a customer, since the same precedence
    // has to hold in each of them.
    for (const char* table : {"batch_records", "export_items", "export_business_items"}) {
      const std::string t = table;
      std::string sql = t == "batch_records"
                            ? "INSERT INTO batch_records(id, batch_id, order_index, sender_id, sender_name,"
                              " sender_customer_alias, created_at_ms, updated_at_ms) VALUES (?1, 'old-" +
                                  std::string(c.record_id) + "', 0, ?2, '寄件人N', ?3, 0, 0)"
                        : t == "export_items"
                            ? "INSERT INTO export_items(export_event_id, record_id, order_index, sender_id, sender_name,"
                              " sender_customer_alias) VALUES ('e1', ?1, " + std::to_string(index) + ", ?2, '寄件人N', ?3)"
                            : "INSERT INTO export_business_items(export_event_id, order_index, record_id, sender_id,"
                              " sender_name, sender_customer_alias, match_status, created_at_ms) VALUES ('e1', " +
                                  std::to_string(index) + ", ?1, COALESCE(?2, ''), '寄件人N', ?3, 'matched', 0)";
      SQLite::Statement insert(file.db, sql);
      insert.bind(1, c.record_id);
      // A parameter that is never bound is NULL in SQLite, which is how r6 gets its missing
      // sender. The business items turn it into an empty string with COALESCE.
      if (c.sender_id) insert.bind(2, c.sender_id);
      insert.bind(3, c.alias);
      insert.exec();
    }
    ++index;
  }
  migrate(file.db);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record_id);
    for (const char* table : {"batch_records", "export_items", "export_business_items"}) {
      // Batch records have their own id, while both export tables refer to the record through
      // record_id.
      const std::string key = std::string(table) == "batch_records" ? "id" : "record_id";
      EXPECT_EQ(text(file.db, std::string("SELECT customer_id || '|' || customer_code || '|' || customer_name FROM ") +
                                  table + " WHERE " + key + " = '" + c.record_id + "'"),
                c.customer)
          << table;
    }
  }
}

TEST(Migrate, StepSeventeenRemapsDashboardCustomerFiltersToIdentifiers) {
  struct Case {
    const char* id;
    const char* filters;
    const char* after;
  };
  // In f1 two items share the label L and the customer c9, so the id appears once. In f2 the ids
  // come out as c7, c9 although the labels stood the other way round. The label in f3 belongs to
  // an item without a sender id, so a placeholder takes its place: dropping it would leave an
  // empty list that looks like f4. A filter without the key does not gain one, and other keys are
  // kept.
  const Case cases[] = {
      {"f1", R"({"customers":["L"],"range":"month"})", R"({"customers":["c9"],"range":"month"})"},
      {"f2", R"({"customers":["L","寄件人M"]})", R"({"customers":["c7","c9"]})"},
      {"f3", R"({"customers":["无人"]})", R"({"customers":["legacy-unresolved-customer"]})"},
      {"f4", R"({"customers":[]})", R"({"customers":[]})"},
      {"f5", R"({"range":"week"})", R"({"range":"week"})"},
  };
  File file(16);
  // An item's label is its alias, or its sender name when the alias is empty. That is why the
  // third row answers to its sender name and the first two to L, not to x or y.
  file.db.exec(R"sql(
INSERT INTO export_events(event_id, requested_at_ms, units, outcome, format, scope, created_at_ms)
VALUES ('e1', 1, 1, 'saved', 'xlsx', 'all', 1);
INSERT INTO export_business_items(export_event_id, order_index, record_id, sender_id, sender_customer_alias,
  sender_name, match_status, created_at_ms)
VALUES ('e1', 0, 'r0', 'c9', 'L', 'x', 'matched', 0),
       ('e1', 1, 'r1', 'c9', 'L', 'y', 'matched', 0),
       ('e1', 2, 'r2', 'c7', '', '寄件人M', 'matched', 0),
       ('e1', 3, 'r3', '', '', '无人', 'matched', 0);
)sql");
  for (const auto& c : cases) {
    SQLite::Statement insert(file.db,
                             "INSERT INTO finance_dashboards(id, global_filters_json, created_at_ms, updated_at_ms)"
                             " VALUES (?1, ?2, 0, 0)");
    insert.bind(1, c.id);
    insert.bind(2, c.filters);
    insert.exec();
  }
  migrate(file.db);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(text(file.db, std::string("SELECT global_filters_json FROM finance_dashboards WHERE id = '") + c.id + "'"),
              c.after);
  }
}

TEST(Migrate, StepSeventeenGivesWorkspaceRecordsTheirCustomerInOrder) {
  struct Case {
    const char* records;
    const char* after;
  };
  // The new keys are appended behind the existing ones and the array keeps its order. The result
  // is compared as text, so the order of keys matters too. Record a takes its id and name from its
  // sender. Record b has no sender id and gets an empty one, and its alias wins over the sender
  // name.
  const Case cases[] = {
      {"[]", "[]"},
      {R"([{"id":"a","senderId":"s1","senderName":"N"},{"id":"b","senderCustomerAlias":"别名","senderName":"N"}])",
       R"([{"id":"a","senderId":"s1","senderName":"N","customerId":"s1","customerCode":"","customerName":"N"},)"
       R"({"id":"b","senderCustomerAlias":"别名","senderName":"N","customerId":"","customerCode":"","customerName":"别名"}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.records);
    // Each case needs a file of its own, because workspace_state holds a single row with
    // singleton_id 1.
    File file(16);
    SQLite::Statement insert(file.db,
                             "INSERT INTO workspace_state(singleton_id, records_json, updated_at_ms) VALUES (1, ?1, 0)");
    insert.bind(1, c.records);
    insert.exec();
    migrate(file.db);
    EXPECT_EQ(text(file.db, "SELECT records_json FROM workspace_state"), c.after);
  }
}

TEST(Migrate, StepEighteenFillsGlobalOrderIdsInTheirFourForms) {
  File file(17);
  file.db.exec(R"sql(
INSERT INTO export_events(event_id, requested_at_ms, units, outcome, format, scope, created_at_ms)
VALUES ('e1', 1, 1, 'saved', 'xlsx', 'all', 1);
INSERT INTO export_business_items(export_event_id, order_index, record_id, origin_json, match_status, created_at_ms)
VALUES ('e1', 0, 'r1', '{"teamId":"t","workstationId":"w"}', 'matched', 0),
       ('e1', 1, 'r2', '{"teamId":"t","workstationId":""}', 'matched', 0),
       ('e1', 2, 'r3', '{"teamId":"t","workstationId":null}', 'matched', 0),
       ('e1', 3, '', '{"teamId":"t","workstationId":"w"}', 'matched', 0),
       ('e1', 4, 'r4', 'not json', 'matched', 0),
       ('e1', 5, 'r5', NULL, 'matched', 0);
INSERT INTO team_business_items(global_item_id, team_id, origin_workstation_id, origin_export_event_id,
  origin_order_index, origin_created_at_ms, first_seen_at_ms, first_seen_package_id, first_imported_by_workstation_id)
VALUES ('g1', 't2', 'w2', 'e9', 7, 0, 0, 'p1', 'w0');
)sql");
  migrate(file.db);
  // Read after the migration, since the UUID is created by it and is part of most of the ids
  // expected below.
  const auto uuid = database_uuid(file.db);
  // Stops the test here if the UUID is missing, because every legacy id would then differ for that
  // one reason.
  ASSERT_EQ(uuid.size(), 36u);
  const std::pair<int, std::string> expected[] = {
      {0, R"(["t","w","r1"])"},
      {1, R"(["legacy-export",")" + uuid + R"(","r2"])"},
      {2, R"(["legacy-export",")" + uuid + R"(","r3"])"},
      {3, R"(["legacy-export-item",")" + uuid + R"(","e1",3])"},
      {4, R"(["legacy-export",")" + uuid + R"(","r4"])"},
      {5, R"(["legacy-export",")" + uuid + R"(","r5"])"},
  };
  for (const auto& [index, id] : expected) {
    SCOPED_TRACE(index);
    EXPECT_EQ(text(file.db, "SELECT global_order_id FROM export_business_items WHERE order_index = " +
                                std::to_string(index)),
              id);
  }
  // The fourth form, for team items, is built from columns instead of JSON: team, workstation,
  // export event and order index.
  EXPECT_EQ(text(file.db, "SELECT global_order_id FROM team_business_items"), R"(["t2","w2","e9",7])");

  // A filled id is never overwritten; an empty one is filled when the step runs again.
  file.db.exec("UPDATE export_business_items SET global_order_id = 'kept' WHERE order_index = 0;"
               "UPDATE export_business_items SET global_order_id = '' WHERE order_index = 1");
  // Called directly, so that the step runs again on a file that has already passed it. The emptied
  // line gets the same id as before, because the id depends only on the stored UUID and the record
  // id.
  migrate_v18(file.db);
  EXPECT_EQ(text(file.db, "SELECT global_order_id FROM export_business_items WHERE order_index = 0"), "kept");
  EXPECT_EQ(text(file.db, "SELECT global_order_id FROM export_business_items WHERE order_index = 1"),
            R"(["legacy-export",")" + uuid + R"(","r2"])");
}

// ---- constraints the schema enforces ----------------------------------------------------------

TEST(Schema, ConstraintsRefuseWhatTheyMust) {
  struct Case {
    const char* sql;
    bool accepted;
  };
  // The statements run in order on one file, and each relies on what earlier ones left. SKU codes
  // are unique regardless of case, so 'aB-1' collides with 'Ab-1'. SKU k1 cannot be deleted while
  // a binding refers to it, but can be once the bindings are gone. The update would give two lines
  // the same item id and is refused. Empty session ids may repeat, while 's1' may occur only once.
  // New rows belong where the state they need exists.
  const Case cases[] = {
      {"INSERT INTO warehouse_skus(id, sku_code, created_at_ms, updated_at_ms) VALUES ('k1', 'Ab-1', 0, 0)", true},
      {"INSERT INTO warehouse_skus(id, sku_code, created_at_ms, updated_at_ms) VALUES ('k2', 'aB-1', 0, 0)", false},
      {"INSERT INTO warehouse_sender_prices VALUES ('c1', 'k1', 100, 0)", true},
      {"INSERT INTO warehouse_stock_bindings VALUES ('r1', 'k1', 0, 'held', 0)", false},
      {"INSERT INTO warehouse_stock_bindings VALUES ('r1', 'k1', 1, 'held', 0)", true},
      {"DELETE FROM warehouse_skus WHERE id = 'k1'", false},  // still bound
      {"DELETE FROM warehouse_stock_bindings", true},
      {"DELETE FROM warehouse_skus WHERE id = 'k1'", true},
      {"INSERT INTO team_transfer_logs(id, direction, package_id, occurred_at_ms, local_workstation_id,"
       " package_creator_workstation_id) VALUES ('l1', 'sideways', 'p', 0, 'w', 'w')",
       false},
      {"INSERT INTO export_events(event_id, requested_at_ms, units, outcome, format, scope, created_at_ms)"
       " VALUES ('e1', 0, 0, 'saved', 'xlsx', 'all', 0)",
       true},
      {"INSERT INTO export_business_items(export_event_id, order_index, record_id, match_status, created_at_ms)"
       " VALUES ('e1', 0, 'r', 'm', 0), ('e1', 1, 'r', 'm', 0)",
       true},  // NULL global item ids coexist
      {"UPDATE export_business_items SET global_item_id = 'g'", false},
      {"INSERT INTO data_center_batches(id, saved_at_ms, source_workspace_session_id) VALUES ('d1', 0, ''),"
       " ('d2', 0, ''), ('d3', 0, 's1')",
       true},
      {"INSERT INTO data_center_batches(id, saved_at_ms, source_workspace_session_id) VALUES ('d4', 0, 's1')", false},
      {"INSERT INTO workspace_state(singleton_id, updated_at_ms) VALUES (2, 0)", false},
      {"DELETE FROM export_events", true},
  };
  File file;
  migrate(file.db);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    bool accepted = true;
    try {
      // Outside a transaction a refused statement is undone as a whole, so a rejected case leaves
      // nothing behind for the following ones.
      file.db.exec(c.sql);
    } catch (const SQLite::Exception&) {
      accepted = false;
    }
    EXPECT_EQ(accepted, c.accepted);
  }
  // The price for k1 was accepted above and must have gone with its SKU, since no statement
  // deletes prices. The same holds for the two export lines and their event. Both rely on foreign
  // keys being enabled on this connection.
  EXPECT_EQ(text(file.db, "SELECT count(*) FROM warehouse_sender_prices"), "0") << "prices follow their SKU";
  EXPECT_EQ(text(file.db, "SELECT count(*) FROM export_business_items"), "0") << "lines follow their export";
}

// ---- the two shared helpers -------------------------------------------------------------------

TEST(ColumnHelpers, QuoteNamesAndLeaveExistingColumnsAlone) {
  File file;
  // The apostrophe would end a quoted SQL string early, so these names work only if the helpers
  // quote them properly.
  file.db.exec(R"(CREATE TABLE "it's" (a TEXT); CREATE TABLE plain (b INTEGER))");
  EXPECT_TRUE(column_exists(file.db, "it's", "a"));
  // This helper compares names exactly, unlike SQLite itself. A step that has to accept objects in
  // another case cannot rely on this answer alone.
  EXPECT_FALSE(column_exists(file.db, "it's", "A")) << "case matters";
  // A table that does not exist gives false, not an error.
  EXPECT_FALSE(column_exists(file.db, "missing", "a"));

  add_column_if_missing(file.db, "it's", "c", "TEXT NOT NULL DEFAULT ''");
  EXPECT_TRUE(column_exists(file.db, "it's", "c"));
  // Only the name decides: the call asks for TEXT, but the existing INTEGER column is neither
  // changed nor reported as a conflict.
  add_column_if_missing(file.db, "plain", "b", "TEXT NOT NULL DEFAULT ''");
  EXPECT_EQ(text(file.db, "SELECT type FROM pragma_table_info('plain') WHERE name = 'b'"), "INTEGER");
}

}  // namespace
}  // namespace parcelory::storage::migrations
