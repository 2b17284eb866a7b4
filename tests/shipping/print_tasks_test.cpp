/*
 * Exercises the print task listing and the counts of a day against a SQLite history file filled
 * with hand-made events. No task is seeded as such: events sharing a print_task_id are grouped
 * when they are read, and status, names and times come from those events. The fixture writes rows
 * straight into waybill_events and reads them back on a connection opened per call. Seeding order
 * matters, because events with equal times are ranked by which was appended later.
 */
#include "shipping/print_tasks.h"

#include "storage/db.h"
#include "support/errors.h"
#include "support/temp_dir.h"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace parcelory::print_tasks {
namespace {

using json::Json;
using testing::error_of;

// One waybill event as the interface records it; the empty texts are the table's defaults.
struct Event {
  std::string task;
  std::string record;
  std::string type;
  std::int64_t at;
  std::string code = "";
  std::string text = "";
  std::string tracking = "";
  std::string printer = "";
  std::string cp = "";
  std::string courier = "";
};

class PrintTasksTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  storage::HistoryRepository repository{dir.path() / "parcelory" / "history.db"};
  // Goes on counting through clear(), so the event ids stay unique over the cases of one test.
  int appended = 0;

  void seed(const std::vector<Event>& events) {
    auto db = repository.connection();
    SQLite::Statement insert(db,
                             "INSERT INTO waybill_events(id,record_id,event_type,print_task_id,created_at_ms,"
                             "error_code,safe_error_message,tracking_number,printer_name,cp_code,courier_name) "
                             "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11)");
    for (const auto& e : events) {
      insert.bind(1, "wbe-" + std::to_string(++appended));
      int column = 2;
      for (const auto* text : {&e.record, &e.type, &e.task}) insert.bind(column++, *text);
      insert.bind(column++, e.at);
      for (const auto* text : {&e.code, &e.text, &e.tracking, &e.printer, &e.cp, &e.courier})
        insert.bind(column++, *text);
      insert.exec();
      // SQLite refuses new bindings on a statement that has been stepped until it is reset. The
      // old values need no clearing, as the next pass binds the eleven parameters again.
      insert.reset();
    }
  }
  void clear() { repository.connection().exec("DELETE FROM waybill_events"); }
  Json page(std::int64_t limit = 50, std::int64_t offset = 0) {
    auto db = repository.connection();
    return list_print_tasks(db, limit, offset);
  }
  Json today(std::int64_t day_start) {
    auto db = repository.connection();
    return local_today_metrics(db, day_start);
  }
  // "record:status" of each document, in the order listed.
  static std::string documents(const Json& task) {
    std::string out;
    for (const auto& d : task["documents"])
      out += (out.empty() ? "" : " ") + d["recordId"].get<std::string>() + ":" + d["status"].get<std::string>();
    return out;
  }
  static std::string task_ids(const Json& page) {
    std::string out;
    for (const auto& task : page["tasks"]) out += (out.empty() ? "" : " ") + task["taskId"].get<std::string>();
    return out;
  }
};

// A document with a success among its events is a success, even if a failure follows; else a
// failure makes it failed, and otherwise it is unconfirmed. The task is pending while nothing is
// decided, partial_pending when part of it is, and partial_failed once its documents are decided
// with mixed results.
TEST_F(PrintTasksTest, EachDocumentAndTaskTakesTheStatusItsEventsGive) {
  struct Case {
    const char* name;
    std::vector<Event> events;
    const char* status;
    const char* documents;  // newest event first
    std::int64_t succeeded, failed, unconfirmed;
  };
  // In the second case the newest events are b at 3, a at 2 and c at 1, hence the order b, a, c.
  // The open document c outranks the failure, giving partial_pending. In the third case its
  // confirmation at 4 moves it to the front and turns the task to partial_failed.
  const Case cases[] = {
      {"only submitted",
       {{"t", "a", "print_submitted", 1}, {"t", "b", "print_submitted", 2}, {"t", "b", "print_pending", 3}},
       "pending",
       "b:unconfirmed a:unconfirmed",
       0,
       0,
       2},
      {"one confirmed, one failed, one only submitted",
       {{"t", "a", "print_submitted", 1},
        {"t", "b", "print_submitted", 1},
        {"t", "c", "print_submitted", 1},
        {"t", "a", "print_confirmed", 2},
        {"t", "b", "print_failed", 3}},
       "partial_pending",
       "b:failed a:success c:unconfirmed",
       1,
       1,
       1},
      {"the third confirmed too",
       {{"t", "a", "print_submitted", 1},
        {"t", "b", "print_submitted", 1},
        {"t", "c", "print_submitted", 1},
        {"t", "a", "print_confirmed", 2},
        {"t", "b", "print_failed", 3},
        {"t", "c", "print_confirmed", 4}},
       "partial_failed",
       "c:success b:failed a:success",
       2,
       1,
       0},
      {"all confirmed",
       {{"t", "a", "print_confirmed", 2}, {"t", "b", "reprint_succeeded", 3}, {"t", "c", "print_confirmed", 4}},
       "success",
       "c:success b:success a:success",
       3,
       0,
       0},
      {"all failed",
       {{"t", "a", "print_failed", 2}, {"t", "b", "reprint_failed", 3}, {"t", "c", "print_failed", 4}},
       "failed",
       "c:failed b:failed a:failed",
       0,
       3,
       0},
      {"failed, then confirmed",
       {{"t", "a", "print_failed", 2, "E1", "缺纸"}, {"t", "a", "print_confirmed", 3}},
       "success",
       "a:success",
       1,
       0,
       0},
      {"confirmed, then failed",
       {{"t", "a", "print_confirmed", 2}, {"t", "a", "print_failed", 3, "E2", "卡纸"}, {"t", "a", "print_pending", 4}},
       "success",
       "a:success",
       1,
       0,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share the task id t, so rows left from the one before would join the next task.
    clear();
    seed(c.events);
    const auto result = page();
    ASSERT_EQ(result["tasks"].size(), 1u);
    const auto& task = result["tasks"][0];
    EXPECT_EQ(task["status"], c.status);
    EXPECT_EQ(documents(task), c.documents);
    EXPECT_EQ(task["documentCount"], task["documents"].size());
    EXPECT_EQ(task["succeeded"], c.succeeded);
    EXPECT_EQ(task["failed"], c.failed);
    EXPECT_EQ(task["unconfirmed"], c.unconfirmed);
  }
  // A success keeps the code and text of a failure recorded after it.
  EXPECT_EQ(page()["tasks"][0]["documents"][0]["errorCode"], "E2");
  // Both checks read the rows of the last case, which the loop leaves in the table, so that case
  // has to stay last.
  EXPECT_EQ(page()["tasks"][0]["documents"][0]["safeErrorMessage"], "卡纸");
}

// Code and text are picked apart from each other, each from the oldest failure that gives one.
// With text 旧 and no code at time 1, and code A without text at time 2, the document reports A
// together with 旧. Values on a mere submission are ignored.
TEST_F(PrintTasksTest, AFailedDocumentKeepsTheOldestCodeAndTextThatWereGiven) {
  struct Case {
    const char* name;
    std::vector<Event> events;  // oldest first
    const char* code;
    const char* text;
  };
  const Case cases[] = {
      {"newer A, older B",
       {{"t", "a", "print_failed", 1, "B", "旧"}, {"t", "a", "print_failed", 2, "A", "新"}},
       "B",
       "旧"},
      {"the older without a code",
       {{"t", "a", "print_failed", 1, "", "旧"}, {"t", "a", "print_failed", 2, "A", ""}},
       "A",
       "旧"},
      {"the newer without a code", {{"t", "a", "print_failed", 1, "B", ""}, {"t", "a", "reprint_failed", 2}}, "B", ""},
      {"same time, appended later wins as newer",
       {{"t", "a", "print_failed", 5, "B", "先"}, {"t", "a", "print_failed", 5, "A", "后"}},
       "B",
       "先"},
      {"submitted only", {{"t", "a", "print_submitted", 1, "X", "不是失败"}}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear();
    seed(c.events);
    // Copied, because page() returns a temporary and a reference into it would dangle after this
    // statement.
    const auto document = page()["tasks"][0]["documents"][0];
    EXPECT_EQ(document["errorCode"], c.code);
    EXPECT_EQ(document["safeErrorMessage"], c.text);
  }
}

// Each name is looked up on its own from the newest event back, skipping empty values. The printer
// is empty at 300 and found at 200, while the courier is first found at 100. The failure without a
// record id still counts as a document, named by the empty id.
TEST_F(PrintTasksTest, TasksAndDocumentsTakeTheirNamesFromTheNewestEventThatHasOne) {
  seed({
      {"t1", "a", "print_submitted", 100, "", "", "YT-OLD", "旧打印机", "YTO", "圆通"},
      {"t1", "b", "print_submitted", 100, "", "", "YT-B"},
      {"t1", "a", "print_confirmed", 300, "", "", "YT-NEW", "", "", ""},
      {"t1", "a", "print_pending", 200, "", "", "", "新打印机"},
      {"t1", "", "print_failed", 150, "E", "无单号"},
      // Same time as b's only event, appended later: met first.
      {"t1", "c", "print_submitted", 100},
  });
  const auto task = page()["tasks"][0];
  EXPECT_EQ(task["taskId"], "t1");
  EXPECT_EQ(task["createdAtMs"], 300);
  EXPECT_EQ(task["printerName"], "新打印机");
  EXPECT_EQ(task["cpCode"], "YTO");
  EXPECT_EQ(task["courierName"], "圆通");
  // The newest events are a at 300, the unnamed one at 150, then c and b, both at 100.
  EXPECT_EQ(documents(task), "a:success :failed c:unconfirmed b:unconfirmed");
  const auto& a = task["documents"][0];
  EXPECT_EQ(a["trackingNumber"], "YT-NEW");
  EXPECT_EQ(a["lastEventAtMs"], 300);
  EXPECT_EQ(task["documents"][1]["lastEventAtMs"], 150);
  EXPECT_EQ(task["documents"][3]["trackingNumber"], "YT-B");
  EXPECT_EQ(task["documents"][2]["trackingNumber"], "");
  EXPECT_EQ(task["status"], "partial_pending");
}

// Three filters meet here: the task id must not be empty, the type must be a print type, and types
// are compared with case, so PRINT_CONFIRMED leaves the document unconfirmed. Task t2 has nothing
// but acquire_failed and so does not appear.
TEST_F(PrintTasksTest, OnlyPrintEventsWithATaskIdFormOrChangeATask) {
  seed({
      {"", "a", "print_failed", 10},
      {"t1", "a", "acquired", 900, "", "", "YT9", "取号机"},
      {"t1", "b", "discarded", 901},
      {"t2", "a", "acquire_failed", 50},
      {"t1", "a", "print_submitted", 20},
      {"t1", "a", "PRINT_CONFIRMED", 30},
  });
  const auto result = page();
  EXPECT_EQ(task_ids(result), "t1");
  EXPECT_EQ(result["total"], 1);
  EXPECT_EQ(result["firstTaskAtMs"], 20);
  const auto& task = result["tasks"][0];
  EXPECT_EQ(task["createdAtMs"], 20);
  EXPECT_EQ(task["printerName"], "");
  EXPECT_EQ(documents(task), "a:unconfirmed");
  EXPECT_EQ(task["documents"][0]["trackingNumber"], "");
}

// Documents are kept apart by task and record together: record a is failed in t1 and a success in
// t2. In t1 both documents end at 20, and b comes first because its event was appended later.
TEST_F(PrintTasksTest, AReprintIsANewTaskAndLeavesTheOldFailuresFailed) {
  seed({
      {"t1", "a", "print_submitted", 10},
      {"t1", "b", "print_submitted", 10},
      {"t1", "a", "print_failed", 20, "E1", "缺纸"},
      {"t1", "b", "print_confirmed", 20},
      {"t2", "a", "reprint_submitted", 30},
      {"t2", "a", "reprint_succeeded", 40},
  });
  const auto result = page();
  EXPECT_EQ(task_ids(result), "t2 t1");
  EXPECT_EQ(result["tasks"][0]["status"], "success");
  EXPECT_EQ(documents(result["tasks"][1]), "b:success a:failed");
  EXPECT_EQ(result["tasks"][1]["status"], "partial_failed");
}

TEST_F(PrintTasksTest, PagesAreBoundedAndTheTotalAndFirstTimeCoverEveryTask) {
  EXPECT_EQ(page(), (Json{{"tasks", Json::array()}, {"total", 0}, {"firstTaskAtMs", nullptr}}));

  // Task k has its newest event at 1000 + k; tasks 0..204, newest first is t204.
  std::vector<Event> events;
  for (int k = 0; k < 205; ++k) {
    const auto id = "t" + std::to_string(k);
    events.push_back({id, "a", "print_submitted", 500 + k});
    events.push_back({id, "a", "print_confirmed", 1000 + k});
  }
  // Two tasks whose newest events share a time: the one appended later comes first.
  events.push_back({"tie-first", "a", "print_submitted", 5000});
  events.push_back({"tie-second", "a", "print_submitted", 5000});
  seed(events);

  struct Case {
    std::int64_t limit, offset;
    std::size_t size;
    const char* first;
  };
  // The limit is held to 1..200 and a negative offset counts as 0. With 205 + 2 = 207 tasks,
  // offsets 0 and 1 are the tied pair, and offset n from 2 on is task 206 - n: offset 200 starts
  // at t6 and leaves 7. The INT64 extremes must not overflow on the way.
  const Case cases[] = {
      {50, 0, 50, "tie-second"},
      {0, 0, 1, "tie-second"},
      {-5, 0, 1, "tie-second"},
      {500, 0, 200, "tie-second"},
      {50, -5, 50, "tie-second"},
      {3, 2, 3, "t204"},
      {50, 200, 7, "t6"},
      {50, 207, 0, nullptr},
      {50, 208, 0, nullptr},
      {INT64_MAX, INT64_MAX, 0, nullptr},
      {INT64_MIN, INT64_MIN, 1, "tie-second"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.limit) + " at " + std::to_string(c.offset));
    const auto result = page(c.limit, c.offset);
    EXPECT_EQ(result["total"], 207);
    // The oldest event overall, t0's submission at 500, and not the 1000 that ranks t0 in the
    // list.
    EXPECT_EQ(result["firstTaskAtMs"], 500);
    ASSERT_EQ(result["tasks"].size(), c.size);
    // A null name marks a page beyond the end, where there is no first task to index.
    if (c.first) {
      EXPECT_EQ(result["tasks"][0]["taskId"], c.first);
    }
  }
  EXPECT_EQ(task_ids(page(3, 0)), "tie-second tie-first t204");
  EXPECT_EQ(task_ids(page(2, 205)), "t1 t0");
}

// Pins the query plans. The statements are spelled out here and share just the WHERE text with the
// header, so a query reworded elsewhere has to be matched by hand.
TEST_F(PrintTasksTest, TheReadsUseTheIndexesOfPrintTasksAndOfEventKindsInsteadOfTheWholeHistory) {
  seed({{"t1", "a", "print_submitted", 1}, {"", "a", "acquired", 2}});
  const std::string where(kPrintTaskEventsWhere);
  struct Case {
    std::string sql;
    // Text that must occur in the plan. COVERING means the index alone answers the query, without
    // reading table rows.
    const char* plan;
  };
  const Case cases[] = {
      {"SELECT print_task_id,created_at_ms,rowid FROM waybill_events WHERE " + where,
       "COVERING INDEX idx_waybill_events_print_tasks"},
      {"SELECT record_id,event_type FROM waybill_events WHERE print_task_id=?1 AND " + where +
           " ORDER BY created_at_ms DESC,rowid DESC",
       "INDEX idx_waybill_events_print_tasks (print_task_id=?)"},
      {"SELECT COUNT(*) FROM waybill_events WHERE created_at_ms>=?1 AND event_type IN "
       "('print_failed','reprint_failed')",
       "COVERING INDEX idx_waybill_events_time_type (created_at_ms>?)"},
  };
  auto db = repository.connection();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    // Explaining does not run the query, so the parameters can stay unbound.
    SQLite::Statement plan(db, "EXPLAIN QUERY PLAN " + c.sql);
    std::string steps;
    while (plan.executeStep()) steps += plan.getColumn(3).getString() + "\n";
    EXPECT_NE(steps.find(c.plan), std::string::npos) << steps;
  }
}

TEST_F(PrintTasksTest, ADamagedRowFailsTheWholeListing) {
  seed({{"t1", "a", "print_submitted", 1}, {"t2", "a", "print_submitted", 2}});
  // SQLite stores text in a column meant for numbers, so the row exists but its time cannot be
  // read as one.
  repository.connection().exec("UPDATE waybill_events SET created_at_ms='昨天' WHERE print_task_id='t1'");
  // Outside the page too: no page is answered from part of the history.
  EXPECT_EQ(error_of([&] { page(1, 0); }), "无法读取打印任务");

  // A database without tables: the statements cannot even be prepared, and the two reads answer
  // with their own messages.
  storage::Connection bare(":memory:", SQLite::OPEN_READWRITE);
  EXPECT_EQ(error_of([&] { list_print_tasks(bare, 50, 0); }), "无法读取打印任务");
  EXPECT_EQ(error_of([&] { local_today_metrics(bare, 0); }), "无法统计本机今日记录");
}

// The day start is inclusive and there is no upper end, so an event 30 days ahead counts as
// today's. First prints and reprints are summed: one print_confirmed and one reprint_succeeded
// give 2. acquire_started and the capitalised Acquired count nowhere.
TEST_F(PrintTasksTest, TodaysCountsTakeEveryEventFromTheDayStartOn) {
  constexpr std::int64_t kDay = 1'765'000'000'000;
  seed({
      {"", "a", "acquired", kDay - 1},
      {"", "a", "acquired", kDay},
      {"", "b", "acquired", kDay + 86'400'000 * 30LL},  // stamped far in the future
      {"", "b", "discarded", kDay + 5},
      {"t1", "a", "print_confirmed", kDay + 6},
      {"t2", "b", "reprint_succeeded", kDay + 7},
      {"t1", "c", "print_failed", kDay + 8},
      {"t2", "c", "reprint_failed", kDay + 9},
      {"t1", "c", "reprint_failed", kDay - 9},
      {"", "d", "acquire_failed", kDay + 10},
      {"", "d", "acquire_started", kDay + 11},
      {"", "d", "Acquired", kDay + 12},
  });
  EXPECT_EQ(today(kDay), (Json{{"dayStartMs", kDay},
                               {"acquired", 2},
                               {"discarded", 1},
                               {"printSucceeded", 2},
                               {"printFailed", 2},
                               {"acquireFailed", 1}}));
  // Later than the event 30 days ahead, so nothing matches; the keys are still there with 0.
  const auto later = kDay + 86'400'000 * 365LL;
  EXPECT_EQ(today(later), (Json{{"dayStartMs", later},
                                {"acquired", 0},
                                {"discarded", 0},
                                {"printSucceeded", 0},
                                {"printFailed", 0},
                                {"acquireFailed", 0}}));
  // Lowering the start to the minimum takes in the failure at kDay - 9, making 2 + 1 = 3.
  EXPECT_EQ(today(INT64_MIN)["printFailed"], 3);
}

}  // namespace
}  // namespace parcelory::print_tasks
