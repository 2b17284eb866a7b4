/*
 * Checks how a workspace is decoded from JSON, saved to the workspace_state row and loaded back.
 * Input passes through decode_workspace_input and save_workspace, then returns through
 * load_workspace or load_workspace_text. The Store fixture gives each test its own database in a
 * temporary directory, and its raw SQL helpers reach the row directly, so a load can meet text
 * that a save would not produce. Tests that alter the row with UPDATE save first, since an UPDATE
 * on an empty table changes nothing.
 */
#include "workbench/workspace.h"

#include "common/command_error.h"
#include "support/errors.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace parcelory::workbench {
namespace {

using testing::error_of;

using storage::HistoryRepository;

using json::Json;

// Holds just the keys the decoder insists on. The time of 100 comes back in later checks of the
// stored row.
Json minimal_input() {
  return {{"records", Json::array()}, {"mode", "rule"}, {"accumulate", false}, {"updatedAtMs", 100}};
}

// Turns the outcome into text so accepted and refused inputs fit one table. Any exception other
// than DecodeError escapes and fails the test.
std::string refusal(const Json& value) {
  try {
    decode_workspace_input(value);
  } catch (const json::DecodeError& e) {
    return e.what();
  }
  return "(accepted)";
}

struct Store : ::testing::Test {
  // Must stay above repository: members are built in order and destroyed in reverse, so the
  // directory exists before the database and outlives it.
  testing::TempDir dir;
  HistoryRepository repository{dir.path() / "parcelory" / "history.db"};

  void save(const Json& input) { save_workspace(repository, decode_workspace_input(input)); }
  // Reads only the first column of the first row, so callers join several columns with || into one
  // expression. The text goes into the SQL unescaped and must be a valid column expression.
  std::string row(const std::string& columns) {
    auto db = repository.connection();
    SQLite::Statement query(db, "SELECT " + columns + " FROM workspace_state");
    return query.executeStep() ? query.getColumn(0).getString() : "(no row)";
  }
  void exec(const std::string& sql) { repository.connection().exec(sql); }
};

TEST(WorkspaceInputDecoding, RefusesMissingRequiredKeysAndBadLengths) {
  struct Case {
    Json input;
    std::string error;
  };
  auto without = [](const char* key) {
    auto input = minimal_input();
    input.erase(key);
    return input;
  };
  // The positional form of the input: the thirteen values in field order, with records at index 1,
  // mode at 2, accumulate at 3 and updatedAtMs at 12.
  Json full_sequence = Json::parse(R"(["", [], "rule", false, true, "", [], null, null, null, null, "", 5])");
  Json too_long = full_sequence;
  too_long.push_back(1);
  Json no_update_time = full_sequence;
  no_update_time.erase(12);
  // For a short array the reported length is the index of the first required element that is
  // absent, not the array's size. An empty array may default index 0 but not records, giving 1;
  // four elements cover the early required ones, and indexes 4 to 11 have defaults, giving 12. In
  // the object cases, 0 is not taken as false, and 2147483648 is one above the largest i32.
  const Case cases[] = {
      {minimal_input(), "(accepted)"},
      {without("records"), "missing field `records`"},
      {without("mode"), "missing field `mode`"},
      {without("accumulate"), "missing field `accumulate`"},
      {without("updatedAtMs"), "missing field `updatedAtMs`"},
      {full_sequence, "(accepted)"},
      {Json::parse(R"(["", [], "rule", false])"), "invalid length 12, expected struct WorkspaceInput with 13 elements"},
      {no_update_time, "invalid length 12, expected struct WorkspaceInput with 13 elements"},
      {Json::array(), "invalid length 1, expected struct WorkspaceInput with 13 elements"},
      {too_long, "invalid length 14, expected fewer elements in array"},
      {Json::parse(R"({"records":[{"remark":"x"}],"mode":"rule","accumulate":false,"updatedAtMs":1})"),
       "missing field `id`"},
      {Json::parse(R"({"records":[],"mode":"rule","accumulate":0,"updatedAtMs":1})"),
       "invalid type: integer `0`, expected a boolean"},
      {Json::parse(R"({"records":[],"mode":"rule","accumulate":true,"updatedAtMs":1,"timezoneOffsetMinutes":2147483648})"),
       "invalid value: integer `2147483648`, expected i32"},
      {"workspace", R"(invalid type: string "workspace", expected struct WorkspaceInput)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.dump());
    EXPECT_EQ(refusal(c.input), c.error);
  }
}

// No row is reported as nullopt, which callers can tell apart from a saved workspace with empty
// records.
TEST_F(Store, LoadWithoutASavedWorkspaceGivesNothing) { EXPECT_EQ(load_workspace(repository), std::nullopt); }

TEST_F(Store, SaveFillsDefaultsAndLoadGivesTheThirteenKeysBack) {
  save(minimal_input());
  // In SQL one NULL operand makes the whole concatenation NULL, so the nullable columns go through
  // quote(), which yields the word NULL. The expected text shows that oneBoxPerRow defaults to 1
  // and the sender to empty text.
  EXPECT_EQ(row("source_text || '|' || records_json || '|' || one_box_per_row || '|' || default_sender_id || '|' ||"
                " current_batch_ids_json || '|' || quote(imported_at_ms) || '|' || quote(input_method) || '|' ||"
                " session_id || '|' || updated_at_ms"),
            "|[]|1||[]|NULL|NULL||100");

  const Json input = {{"sourceText", "张三 13800000000"}, {"records", Json::parse(R"([{"id":"r1"}])")},
                      {"mode", "ai"},     {"accumulate", true},
                      {"oneBoxPerRow", false}, {"defaultSenderId", "s1"},
                      {"currentBatchIds", {"b1", "b2"}}, {"importedAtMs", 5},
                      {"timezoneOffsetMinutes", -480}, {"inputMethod", "system_paste"},
                      {"sourceBatchId", "b0"},       {"sessionId", "sess"},
                      {"updatedAtMs", 200},           {"unknown", "ignored"}};
  // Saves over the row left by the first save. The key "unknown" is accepted by the decoder and is
  // absent from what a load returns.
  save(input);
  const auto loaded = load_workspace(repository);
  ASSERT_TRUE(loaded);
  auto expected = input;
  expected.erase("unknown");
  expected["records"] = Json::array({Json::parse(R"({"id":"r1"})")});
  // Records are compared apart because a record sent with only an id comes back with its defaults
  // filled in, such as quantity "1". They are then removed from both sides so the other twelve
  // keys can be compared exactly.
  auto loaded_records = (*loaded)["records"];
  ASSERT_EQ(loaded_records.size(), 1u);
  EXPECT_EQ(loaded_records[0].size(), 54u) << "every key of the record is stored";
  EXPECT_EQ(loaded_records[0]["quantity"], "1");
  auto rest = *loaded;
  rest.erase("records");
  expected.erase("records");
  EXPECT_EQ(rest, expected);
}

TEST_F(Store, LoadCompletesTheRecognitionSourceFromTheImportBatchOnly) {
  struct Case {
    Json record;
    Json source;
  };
  // A null or absent source is filled from the batch's parse_mode: ai gives "ai", rule gives
  // "local", ocr gives nothing. A history_restore batch gives nothing even though its parse mode
  // is ai. A source that is already a string is kept, including the empty one in record g.
  const Case cases[] = {
      {{{"id", "a"}, {"batchId", "ai-batch"}}, "ai"},
      {{{"id", "b"}, {"batchId", "rule-batch"}}, "local"},
      {{{"id", "c"}, {"batchId", "restored"}}, nullptr},
      {{{"id", "d"}, {"batchId", "ocr-batch"}}, nullptr},
      {{{"id", "e"}, {"batchId", "no-such-batch"}}, nullptr},
      {{{"id", "f"}}, nullptr},
      {{{"id", "g"}, {"batchId", "ai-batch"}, {"recognitionSource", ""}}, ""},
      {{{"id", "h"}, {"batchId", "ai-batch"}, {"recognitionSource", "local"}}, "local"},
  };
  exec(R"sql(
INSERT INTO import_batches(id, imported_at_ms, timezone_offset_minutes, input_method, parse_mode, source_text,
  parse_started_at_ms, parsed_at_ms, finished_at_ms, created_at_ms, updated_at_ms)
VALUES ('ai-batch', 0, 0, 'system_paste', 'ai', '', 0, 0, 0, 0, 0),
       ('rule-batch', 0, 0, 'system_paste', 'rule', '', 0, 0, 0, 0, 0),
       ('restored', 0, 0, 'history_restore', 'ai', '', 0, 0, 0, 0, 0),
       ('ocr-batch', 0, 0, 'image_ocr', 'ocr', '', 0, 0, 0, 0, 0);
)sql");
  auto input = minimal_input();
  for (const auto& c : cases) input["records"].push_back(c.record);
  save(input);
  // Taken before the first load, so the last check can show that the completed sources exist only
  // in the loaded value and are worked out again on each load.
  const auto stored = row("records_json");

  const auto first = load_workspace(repository);
  ASSERT_TRUE(first);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].record.dump());
    EXPECT_EQ((*first)["records"][i]["recognitionSource"], cases[i].source);
  }
  EXPECT_EQ(load_workspace(repository), first);
  EXPECT_EQ(row("records_json"), stored) << "a load never rewrites the row";
}

TEST_F(Store, LoadPassesStoredRecordsOnAsTheyAreAndRewritesOnlyThoseItCompletes) {
  exec(R"sql(
INSERT INTO import_batches(id, imported_at_ms, timezone_offset_minutes, input_method, parse_mode, source_text,
  parse_started_at_ms, parsed_at_ms, finished_at_ms, created_at_ms, updated_at_ms)
VALUES ('ai-batch', 0, 0, 'system_paste', 'ai', '', 0, 0, 0, 0, 0);
)sql");
  save(minimal_input());
  // Spacing, number forms and key order that a parse and a new dump would change.
  const std::string kept_a = R"({"id":"a", "recognitionSource" : "ai","extra":1.50,"deep":[{"recognitionSource":null}]})";
  // Has a null source, but no batch row matches, so nothing can be completed and its text must
  // stay byte for byte.
  const std::string kept_b = R"({"id":"b","batchId":"no-such-batch","recognitionSource":null})";
  const std::string kept_c = R"(["c","ai-batch"])";
  // Six elements, of which only the object with id d, at index 4, needs completing. Its last
  // values are a null source and ai-batch, so it becomes "ai"; going by the first values, "local"
  // and x, would leave it alone.
  const std::string stored = "[ " + kept_a + " ,\n" + kept_b + ",\t" + kept_c + R"(,"text",)" +
                             // The last of a repeated key counts, as in a parsed value.
                             R"({"id":"d","batchId":"x","recognitionSource":"local","recognitionSource":null,"batchId":"ai-batch"}, 1e2 ])";
  {
    auto db = repository.connection();
    SQLite::Statement update(db, "UPDATE workspace_state SET records_json = ?1");
    update.bind(1, stored);
    update.exec();
  }
  const auto text = load_workspace_text(repository);
  ASSERT_TRUE(text);
  // Searches the raw text, since parsing would hide changed spacing or number forms. The fragment
  // "1e2 ]" also covers the space before the closing bracket.
  for (const auto& kept : {kept_a, kept_b, kept_c, std::string(R"("text")"), std::string("1e2 ]")})
    EXPECT_NE(text->find(kept), std::string::npos) << kept;
  const auto loaded = Json::parse(*text);
  EXPECT_EQ(loaded["records"][4], Json::parse(R"({"id":"d","batchId":"ai-batch","recognitionSource":"ai"})"));
  EXPECT_EQ(loaded["records"][1]["recognitionSource"], nullptr);
  EXPECT_EQ(loaded["records"].size(), 6u);
  EXPECT_EQ(load_workspace(repository), loaded);
  EXPECT_EQ(row("records_json"), stored) << "a load never rewrites the row";
}

TEST_F(Store, LoadReadsStoredTextByItsRules) {
  struct Case {
    const char* records_json;
    Json records;
  };
  // Text that does not parse becomes an empty array, while valid JSON passes through even when it
  // is not an array or holds elements that are not records.
  const Case cases[] = {
      {"not json", Json::array()},
      {R"({"id":"x","batchId":"b"})", Json::parse(R"({"id":"x","batchId":"b"})")},
      {R"([1,"x",{"id":"r"}])", Json::parse(R"([1,"x",{"id":"r"}])")},
  };
  save(minimal_input());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.records_json);
    auto db = repository.connection();
    SQLite::Statement update(db, "UPDATE workspace_state SET records_json = ?1, current_batch_ids_json = 'bad'");
    update.bind(1, c.records_json);
    update.exec();
    const auto loaded = load_workspace(repository);
    ASSERT_TRUE(loaded);
    EXPECT_EQ((*loaded)["records"], c.records);
    EXPECT_EQ((*loaded)["currentBatchIds"], Json::array());
  }
  // Unlike malformed JSON, which falls back to an empty array, a value of the wrong storage type
  // fails the whole load.
  exec("UPDATE workspace_state SET mode = x'37'");  // a blob where text belongs
  EXPECT_EQ(error_of([&] { load_workspace(repository); }), "无法恢复工作台");
}

// A saved workspace is loaded at every start; one nested too deeply to copy (a restored
// database, a damaged file) must answer the load's message, not end the program.
TEST_F(Store, StoredJsonNestedTooDeeplyAnswersTheLoadMessage) {
  // The brackets balance, so this is well-formed JSON whose only trouble is its depth of 100000.
  // It must therefore end in an error, not in the empty array given for text that does not parse.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "[";
  for (int i = 0; i < 100000; ++i) deep += "]";
  const std::string cases[] = {
      "records_json = '[{\"id\":\"r1\",\"aiCalibration\":' || ?1 || '}]'",
      "records_json = '[{\"id\":\"r1\",\"warehouseSpecSnapshot\":' || ?1 || '}]'",
      "records_json = '[{\"id\":\"r1\",\"regionCandidates\":' || ?1 || '}]'",
      "records_json = ?1",
      "current_batch_ids_json = ?1",
  };
  for (const auto& assignment : cases) {
    SCOPED_TRACE(assignment);
    // Resets the row each round, so only the column named by the current case holds the deep
    // value.
    save(minimal_input());
    {
      auto db = repository.connection();
      SQLite::Statement update(db, "UPDATE workspace_state SET " + assignment);
      update.bind(1, deep);
      update.exec();
    }
    EXPECT_EQ(error_of([&] { load_workspace(repository); }), "无法恢复工作台");
  }
}

TEST_F(Store, EmptiedByTheOrderCenterLoadsWithItsSwitchesKept) {
  auto input = minimal_input();
  input["records"] = Json::parse(R"([{"id":"r1"}])");
  input["sourceText"] = "text";
  input["sessionId"] = "s";
  input["accumulate"] = true;
  input["oneBoxPerRow"] = false;
  input["defaultSenderId"] = "sender";
  input["mode"] = "ai";
  save(input);
  // Leaves out mode, accumulate, one_box_per_row and default_sender_id, so those keep their saved
  // values. The row itself remains, and the load returns a workspace instead of nullopt.
  exec("UPDATE workspace_state SET source_text = '', session_id = '', records_json = '[]',"
       " current_batch_ids_json = '[]', imported_at_ms = NULL, timezone_offset_minutes = NULL,"
       " input_method = NULL, source_batch_id = NULL, updated_at_ms = 300");
  const auto loaded = load_workspace(repository);
  ASSERT_TRUE(loaded);
  EXPECT_EQ((*loaded)["records"], Json::array());
  EXPECT_EQ((*loaded)["sourceText"], "");
  EXPECT_EQ((*loaded)["sessionId"], "");
  EXPECT_EQ((*loaded)["mode"], "ai");
  EXPECT_EQ((*loaded)["accumulate"], true);
  EXPECT_EQ((*loaded)["oneBoxPerRow"], false);
  EXPECT_EQ((*loaded)["defaultSenderId"], "sender");
}

TEST_F(Store, FailedWriteLeavesThePreviousWorkspace) {
  save(minimal_input());
  // Created after the first save, so that one succeeds and the trigger aborts the second when it
  // updates the existing row.
  exec("CREATE TRIGGER refuse BEFORE UPDATE ON workspace_state BEGIN SELECT RAISE(ABORT, 'no'); END");
  auto changed = minimal_input();
  changed["sourceText"] = "new";
  EXPECT_EQ(error_of([&] { save(changed); }), "无法保存工作台");
  // Empty source text joined to 100 gives "100"; had the new text been stored, this would read
  // "new100".
  EXPECT_EQ(row("source_text || updated_at_ms"), "100");
}

}  // namespace
}  // namespace parcelory::workbench
