/*
 * Covers recognition batches on three levels: decoding the JSON input, judging how confident a
 * record is, and storing batches with their records. The storage tests call the repository
 * functions directly and read the tables back with SQL, while the command tests go through the
 * handler and also check the texts of refusals. A batch has to be created before records can be
 * saved to it. Saving replaces the whole record list together with the summary columns on the
 * batch row, and a failed save must leave both untouched.
 */
#include "history/recognition_batches.h"

#include "app/application.h"
#include "app/command_handler.h"
#include "history/history_database.h"
#include "identity/update/guard.h"
#include "storage/sql.h"
#include "support/errors.h"
#include "support/recording_reply.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace parcelory::history {
namespace {

using json::Json;
using storage::record::RecordSnapshot;
using testing::error_of;

// A complete, valid batch in object form. Tests copy it and change or erase single keys, so a
// refusal can only come from that change.
Json batch_json(const std::string& id) {
  return {{"id", id},
          {"importedAtMs", 10},
          {"timezoneOffsetMinutes", -480},
          {"inputMethod", "system_paste"},
          {"parseMode", "rule"},
          {"sourceText", "张三 13800138000 北京市朝阳区"},
          {"parseStartedAtMs", 20},
          {"parsedAtMs", 30},
          {"finishedAtMs", 30}};
}

// The defaults describe a confident record. Passing a confidence below 0.75 or the region status
// `ambiguous` makes it a low one.
RecordSnapshot record(const std::string& id, const std::string& confidence = "0.95",
                      const std::string& region_status = "exact") {
  return storage::record::decode_record(Json{{"id", id}, {"confidence", confidence}, {"regionStatus", region_status}});
}

// Only a `DecodeError` is turned into text; an exception of another type escapes and fails the
// test.
std::string refusal(const Json& value) {
  try {
    decode_batch_input(value);
  } catch (const json::DecodeError& e) {
    return e.what();
  }
  return "(accepted)";
}

TEST(BatchInputDecoding, NamesTheFirstMissingKeyAndTakesTheShortSequence) {
  // Two keys are removed and the message must name `parseMode`, so the order in which the decoder
  // checks its keys is fixed too.
  auto without_mode = batch_json("b1");
  without_mode.erase("parseMode");
  without_mode.erase("sourceText");
  EXPECT_EQ(refusal(without_mode), "missing field `parseMode`");
  // Eight elements are one short of the nine that the array form needs, although the message
  // speaks of the full 16.
  EXPECT_EQ(refusal(Json::parse(R"(["b",1,0,"manual_input","rule","t",1,2])")),
            "invalid length 8, expected struct BatchInput with 16 elements");
  // Here `true` sits in the sixteenth and last place, so the final 1 is the seventeenth element
  // and one too many.
  EXPECT_EQ(refusal(Json::parse(R"(["b",1,0,"m","rule","t",1,2,3,"","","","","","",true,1])")),
            "invalid length 17, expected fewer elements in array");
  auto bad_type = batch_json("b1");
  bad_type["sourceText"] = nullptr;
  EXPECT_NE(refusal(bad_type), "(accepted)");

  // Nine elements are enough. What follows them takes its default, which for `one_box_per_row` is
  // true.
  const auto short_form = decode_batch_input(Json::parse(R"(["b",1,-480,"manual_input","ai","t",1,2,3])"));
  EXPECT_EQ(short_form.parse_mode, "ai");
  EXPECT_EQ(short_form.timezone_offset_minutes, -480);
  EXPECT_TRUE(short_form.one_box_per_row);
  // Unknown keys are ignored in the object form, and an explicit false wins over the default of
  // true.
  auto extra = batch_json("b1");
  extra["unknown"] = 1;
  extra["oneBoxPerRow"] = false;
  EXPECT_FALSE(decode_batch_input(extra).one_box_per_row);
}

TEST(LowConfidence, CountsOnlyCompleteNumbersAtOrAboveThreeQuartersAsConfident) {
  struct Case {
    const char* confidence;
    const char* region;
    bool low;
  };
  // The whole text must be a number, so a blank on either side or an unfinished exponent makes the
  // record low. `NaN` counts as confident, which a `>= 0.75` test would turn round, because that
  // comparison is false for NaN. `1e400` is too large for a double and counts as confident like
  // infinity, while `1E-400` is next to zero and therefore low. The region status is compared with
  // its case, so `Ambiguous` has no effect.
  const Case cases[] = {
      {"0.75", "exact", false},  {"0.7499", "exact", true},     {"", "exact", true},          {" 0.9", "exact", true},
      {"0.9 ", "exact", true},   {"abc", "exact", true},        {"-1", "exact", true},        {"NaN", "exact", false},
      {"inf", "exact", false},   {"+Infinity", "exact", false}, {"-inf", "exact", true},      {"1e400", "exact", false},
      {"1E-400", "exact", true}, {".8", "exact", false},        {"8.", "exact", false},       {"1e", "exact", true},
      {"０.９", "exact", true},  {"0.99", "ambiguous", true},   {"0.99", "Ambiguous", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.confidence) + " / " + c.region);
    EXPECT_EQ(is_low_confidence(record("r", c.confidence, c.region)), c.low);
  }
}

struct RecognitionBatches : testing::HistoryDatabaseTest {
  void create(const Json& batch) { create_batch(repository, decode_batch_input(batch)); }
  // `column` is pasted into the statement, so callers can pass a whole SQL expression that joins
  // several columns; only the id is bound.
  std::string batch_column(const std::string& column, const std::string& id) {
    return scalar("SELECT " + column + " FROM import_batches WHERE id=?1", id);
  }
  // The inner query sorts the rows before they are joined as `id:order_index:updated_at_ms`.
  // Without rows `group_concat` yields NULL, which the tests see as `<null>`.
  std::string records_of(const std::string& id) {
    return scalar(
        "SELECT group_concat(id || ':' || order_index || ':' || updated_at_ms, ',') FROM "
        "(SELECT * FROM batch_records WHERE batch_id=?1 ORDER BY order_index)",
        id);
  }
};

TEST_F(RecognitionBatches, CreatingTheSameBatchTwiceKeepsTheFirstValues) {
  create(batch_json("b1"));
  auto changed = batch_json("b1");
  changed["sourceText"] = "另一段";
  changed["parseMode"] = "ai";
  // The second call must neither fail nor overwrite: the text and the mode of the first call stay,
  // and no second row appears.
  create(changed);
  EXPECT_EQ(batch_column("source_text || '|' || parse_mode", "b1"), "张三 13800138000 北京市朝阳区|rule");
  EXPECT_EQ(scalar("SELECT count(*) FROM import_batches"), "1");
}

TEST_F(RecognitionBatches, StoresDerivedColumnsOnCreation) {
  create(batch_json("b1"));
  auto derived = batch_json("b2");
  // The parse time is put after the finish time on purpose. Both stored times must be 100, not the
  // 90 of `finishedAtMs` nor the 10 of `importedAtMs`.
  derived["parsedAtMs"] = 100;
  derived["finishedAtMs"] = 90;
  // The source batch `b1` already exists at this point, which is why the link is kept.
  derived["sourceBatchId"] = "b1";
  derived["oneBoxPerRow"] = false;
  create(derived);
  auto orphan = batch_json("b3");
  // A source that does not exist is stored as NULL and does not make the creation fail.
  orphan["sourceBatchId"] = "missing";
  create(orphan);
  EXPECT_EQ(batch_column("created_at_ms || ',' || updated_at_ms || ',' || one_box_per_row", "b2"), "100,100,0");
  EXPECT_EQ(batch_column("source_batch_id", "b2"), "b1");
  EXPECT_EQ(batch_column("source_batch_id", "b1"), "<null>");
  EXPECT_EQ(batch_column("source_batch_id", "b3"), "<null>");
  EXPECT_EQ(batch_column("one_box_per_row || ',' || record_count || ',' || default_sender_snapshot_json", "b1"),
            "1,0,");
}

TEST_F(RecognitionBatches, SavingReplacesTheRecordsAndTheSummary) {
  create(batch_json("b1"));
  // Two of these records are low: `r2` by its 0.5 and `r3` by its region. The next save makes `r3`
  // exact, so the count must fall to 1, which shows that it is worked out anew and not added up.
  save_batch_records(repository, "b1", {record("r1"), record("r2", "0.5"), record("r3", "0.9", "ambiguous")}, 40);
  save_batch_records(repository, "b1", {record("r1"), record("r2", "0.5"), record("r3")}, 50);
  EXPECT_EQ(records_of("b1"), "r1:0:50,r2:1:50,r3:2:50");
  EXPECT_EQ(batch_column("record_count || ',' || low_confidence_count || ',' || updated_at_ms", "b1"), "3,1,50");
  // An empty list is a valid save: it removes the records and sets both counts to 0, but still
  // moves the update time to 60.
  save_batch_records(repository, "b1", {}, 60);
  EXPECT_EQ(records_of("b1"), "<null>");
  EXPECT_EQ(batch_column("record_count || ',' || low_confidence_count || ',' || updated_at_ms", "b1"), "0,0,60");
}

TEST_F(RecognitionBatches, AFailedSaveLeavesTheBatchAsItWas) {
  create(batch_json("b1"));
  create(batch_json("b2"));
  save_batch_records(repository, "b1", {record("r1"), record("r2", "0.1")}, 40);
  save_batch_records(repository, "b2", {record("other")}, 40);
  struct Case {
    std::string batch;
    std::vector<RecordSnapshot> records;
  };
  // In the first two cases `r9` is acceptable by itself and the second record causes the failure,
  // so keeping the old state means undoing work already begun.
  const Case cases[] = {
      {"b1", {record("r9"), record("r9")}},     // the same id twice
      {"b1", {record("r9"), record("other")}},  // an id of another batch
      {"never", {record("r9")}},                // a batch that was never created
  };
  for (const auto& c : cases) {
    // The time 99 is used nowhere else in a stored row, so any part of a failed save that stayed
    // behind would show in the checks below.
    EXPECT_EQ(error_of([&] { save_batch_records(repository, c.batch, c.records, 99); }), "无法保存批次地址快照");
  }
  EXPECT_EQ(records_of("b1"), "r1:0:40,r2:1:40");
  EXPECT_EQ(batch_column("record_count || ',' || low_confidence_count || ',' || updated_at_ms", "b1"), "2,1,40");
  save_batch_records(repository, "never", {}, 99);  // nothing to write, nothing to fail
  EXPECT_EQ(scalar("SELECT count(*) FROM import_batches WHERE id='never'"), "0");
}

struct RecognitionBatchCommands : ::testing::Test {
  testing::TempDir dir;
  std::unique_ptr<app::Application> app = testing::make_test_application(dir.path());
  app::CommandRegistry registry = app::build_command_registry();
  app::CommandHandler handler{*app, registry};

  testing::Answer call(const std::string& name, Json args) {
    return testing::call(handler, name, std::move(args)).reply->wait();
  }
};

TEST_F(RecognitionBatchCommands, CreateAndSaveAnswerNullAndRefuseBadArguments) {
  auto created = call("history_create_batch", {{"batch", batch_json("b1")}});
  ASSERT_TRUE(created.ok) << created.value;
  EXPECT_TRUE(created.value.is_null());
  // A record with nothing but an id is accepted; the other fields may be left out.
  auto saved = call("history_save_batch_records",
                    {{"batchId", "b1"}, {"records", Json::array({{{"id", "r1"}}})}, {"updatedAtMs", 5}});
  ASSERT_TRUE(saved.ok) << saved.value;
  EXPECT_TRUE(saved.value.is_null());

  auto missing = batch_json("b2");
  missing.erase("parseMode");
  const auto refused = call("history_create_batch", {{"batch", missing}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "invalid args `batch` for command `history_create_batch`: missing field `parseMode`");
  // These arguments decode without trouble and the failure comes from storage, so the answer is
  // the plain sentence without the `invalid args` prefix.
  const auto unknown = call("history_save_batch_records",
                            {{"batchId", "nope"}, {"records", Json::array({{{"id", "r2"}}})}, {"updatedAtMs", 5}});
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.value, "无法保存批次地址快照");
}

TEST_F(RecognitionBatchCommands, SaveTakesEachSourceTextOnceAndRefusesABadIndexWhole) {
  ASSERT_TRUE(call("history_create_batch", {{"batch", batch_json("b1")}}).ok);
  // Joins the stored texts in record order. `coalesce` turns the NULL of an empty batch into an
  // empty string, so "nothing stored" can be compared like any other result.
  const auto stored_texts = [&] {
    auto db = app->database().connection();
    storage::sql::Query texts(db,
                              "SELECT coalesce(group_concat(id || '=' || source_text, ','), '') FROM "
                              "(SELECT * FROM batch_records WHERE batch_id='b1' ORDER BY order_index)",
                              "read");
    texts.step();
    return texts.row().text(0);
  };
  // Indexes count from 0, so with one source text only 0 is valid and the 1 of `r2` is refused.
  // `r1` is valid, yet it must not be stored either.
  const auto refused = call("history_save_batch_records",
                            {{"batchId", "b1"},
                             {"sourceTexts", Json::array({"整段"})},
                             {"records", Json::array({{{"id", "r1"}, {"sourceTextIndex", 0}},
                                                      {{"id", "r2"}, {"sourceTextIndex", 1}}})},
                             {"updatedAtMs", 5}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value,
            "invalid args `records` for command `history_save_batch_records`: `sourceTextIndex` 1 names none of "
            "the 1 source texts");
  EXPECT_EQ(stored_texts(), "");

  // `r1` and `r2` share text 0, `r3` takes text 1, and `r4` brings its own `sourceText` without an
  // index. After saving, each row holds its full text and no longer depends on the list.
  const auto saved = call("history_save_batch_records",
                          {{"batchId", "b1"},
                           {"sourceTexts", Json::array({"整段", "另一段"})},
                           {"records", Json::array({{{"id", "r1"}, {"sourceTextIndex", 0}},
                                                    {{"id", "r2"}, {"sourceTextIndex", 0}},
                                                    {{"id", "r3"}, {"sourceTextIndex", 1}},
                                                    {{"id", "r4"}, {"sourceText", "自带"}}})},
                           {"updatedAtMs", 5}});
  ASSERT_TRUE(saved.ok) << saved.value;
  EXPECT_EQ(stored_texts(), "r1=整段,r2=整段,r3=另一段,r4=自带");
}

TEST_F(RecognitionBatchCommands, SaveHoldsItsBusyKeyUntilTheWriteIsDone) {
  ASSERT_TRUE(call("history_create_batch", {{"batch", batch_json("b1")}}).ok);
  auto blocker = app->database().connection();
  // Takes SQLite's write lock, so the save below cannot finish while the test looks at the guard.
  blocker.exec("BEGIN IMMEDIATE");
  // The reply is not awaited here, because the command would be waiting for the lock that this
  // test holds.
  auto pending = testing::call(handler, "history_save_batch_records",
                               {{"batchId", "b1"}, {"records", Json::array({{{"id", "r1"}}})}, {"updatedAtMs", 5}});
  auto* guard = app->update_guard();
  ASSERT_NE(guard, nullptr);
  // The key may appear a moment after the call returns, so the test polls for it. The limit of ten
  // seconds turns a key that never appears into a failed check instead of an endless loop.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (guard->held().empty() && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  EXPECT_EQ(guard->held(), std::vector<std::string>{"识别结果保存"});
  // Has to come before the wait below, since only the end of this transaction lets the save write.
  blocker.exec("COMMIT");
  EXPECT_TRUE(pending.reply->wait().ok);
  // The key must already be released when the reply arrives, so that whoever sees the answer no
  // longer finds the guard busy.
  EXPECT_TRUE(guard->held().empty());
}

}  // namespace
}  // namespace parcelory::history
