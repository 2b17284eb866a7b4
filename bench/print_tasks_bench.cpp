// Print tasks and today's counts on generated waybill histories of 100,000 and 500,000 events
// (4,000 and 20,000 print tasks of five orders each, over 400 days): the first and the last page
// of 50 tasks, and the five counts of the last day. Each is measured beside its anchor, the bare
// statements it runs (same text, rows stepped and left unread), and each opens its connection
// as the command does. Aims at 500,000 events: a page under 300 ms, the counts under 20 ms.
//
//   make bench && build/bench/print_tasks_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only

#include "shipping/print_tasks.h"
#include "storage/db.h"
#include "storage/page_cache.h"
#include "support/temp_dir.h"

#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// As the program does at its start, before any connection opens.
const bool huge_page_cache = parcelory::storage::use_huge_page_cache();

namespace storage = parcelory::storage;
namespace print_tasks = parcelory::print_tasks;

constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kFirstDay = 1'750'000'000'000;
constexpr std::int64_t kDays = 400;
constexpr std::int64_t kEventsPerTask = 25;  // five orders of five events, three of them print events
constexpr std::int64_t kLastDay = kFirstDay + (kDays - 1) * kDay;

// One task after another, spread evenly over the days; each order is taken, submitted, reported
// pending and then confirmed (one in twenty fails instead).
void generate(storage::Connection& db, std::int64_t events) {
  const auto tasks = events / kEventsPerTask;
  db.exec("BEGIN");
  SQLite::Statement insert(db,
                           "INSERT INTO waybill_events(id,record_id,global_order_id,event_type,status_before,"
                           "status_after,cp_code,courier_name,tracking_number,print_task_id,printer_name,error_code,"
                           "safe_error_message,operator,created_at_ms,metadata_json) VALUES(?1,?2,?3,?4,'','',"
                           "'YTO','圆通速递',?5,?6,?7,?8,?9,'小王',?10,?11)");
  std::int64_t n = 0;
  const auto add = [&](const std::string& record, const char* type, const std::string& tracking,
                       const std::string& task, std::int64_t at, bool failed = false) {
    char id[64];
    std::snprintf(id, sizeof id, "wbe-%08llx-0000-4000-8000-%012lld", static_cast<unsigned long long>(n),
                  static_cast<long long>(n));
    ++n;
    insert.bind(1, id);
    insert.bind(2, record);
    insert.bind(3, "g-" + record);
    insert.bind(4, type);
    insert.bind(5, tracking);
    insert.bind(6, task);
    insert.bind(7, task.empty() ? "" : "Deli DL-888T");
    insert.bind(8, failed ? "PRINTER_OFFLINE" : "");
    insert.bind(9, failed ? "打印机离线" : "");
    insert.bind(10, at);
    insert.bind(11, task.empty() ? "{}" : R"({"documentId":")" + tracking + "\"}");
    insert.exec();
    insert.reset();
  };
  for (std::int64_t t = 0; t < tasks; ++t) {
    const auto at = kFirstDay + t * (kDays * kDay) / tasks;
    char task[64];
    std::snprintf(task, sizeof task, "task-%08llx-1111-4000-8000-%012lld", static_cast<unsigned long long>(t),
                  static_cast<long long>(t));
    for (int o = 0; o < 5; ++o) {
      const auto order = t * 5 + o;
      char record[64];
      std::snprintf(record, sizeof record, "%08llx-2222-4000-8000-%012lld", static_cast<unsigned long long>(order),
                    static_cast<long long>(order));
      const auto tracking = "YT" + std::to_string(7'000'000'000'000 + order);
      add(record, "acquire_started", "", "", at + o);
      add(record, "acquired", tracking, "", at + o + 1);
      add(record, "print_submitted", tracking, task, at + 100);
      add(record, "print_pending", tracking, task, at + 200 + o);
      const bool failed = order % 20 == 0;
      add(record, failed ? "print_failed" : "print_confirmed", tracking, task, at + 3000 + o, failed);
    }
  }
  db.exec("COMMIT");
  db.exec("ANALYZE");
}

struct History {
  parcelory::testing::TempDir dir;
  storage::HistoryRepository repository{dir.path() / "parcelory" / "history.db"};
  explicit History(std::int64_t events) {
    auto db = repository.connection();
    generate(db, events);
  }
};

History& history(std::int64_t events) {
  static std::map<std::int64_t, std::unique_ptr<History>> histories;
  auto& found = histories[events];
  if (!found) found = std::make_unique<History>(events);
  return *found;
}

void build_history(const benchmark::State& state) { history(state.range(0)); }

const std::string kWhere(print_tasks::kPrintTaskEventsWhere);

// The bare statement: rows stepped, nothing read.
void run_bare(SQLite::Statement& statement) {
  while (statement.executeStep()) benchmark::DoNotOptimize(statement.getColumn(0).getType());
  statement.reset();
}
void run_bare(storage::Connection& db, const std::string& sql, std::optional<std::int64_t> parameter = std::nullopt) {
  SQLite::Statement statement(db, sql);
  if (parameter) statement.bind(1, *parameter);
  run_bare(statement);
}

// The first page's statements: every task's events in the index, the events of the page's 50
// tasks, the oldest event.
void BM_Anchor_FirstPageStatements(benchmark::State& state) {
  const auto& repository = history(state.range(0)).repository;
  std::vector<std::string> page_tasks;
  {
    auto db = repository.connection();
    for (const auto& task : print_tasks::list_print_tasks(db, 50, 0)["tasks"]) page_tasks.push_back(task["taskId"]);
  }
  for (auto _ : state) {
    auto db = repository.connection();
    run_bare(db, "SELECT print_task_id,created_at_ms,rowid FROM waybill_events WHERE " + kWhere);
    SQLite::Statement events(db,
                             "SELECT print_task_id,record_id,tracking_number,event_type,printer_name,cp_code,"
                             "courier_name,error_code,safe_error_message,created_at_ms FROM waybill_events WHERE "
                             "print_task_id=?1 AND " +
                                 kWhere + " ORDER BY created_at_ms DESC,rowid DESC");
    for (const auto& task : page_tasks) {
      events.bind(1, task);
      run_bare(events);
    }
    run_bare(db, "SELECT MIN(created_at_ms) FROM waybill_events WHERE " + kWhere);
  }
}
BENCHMARK(BM_Anchor_FirstPageStatements)
    ->Setup(build_history)
    ->Arg(100'000)
    ->Arg(500'000)
    ->Unit(benchmark::kMillisecond);

void list_page(benchmark::State& state, bool last) {
  const auto& repository = history(state.range(0)).repository;
  const auto tasks = state.range(0) / kEventsPerTask;
  const auto offset = last ? (tasks - 1) / 50 * 50 : 0;
  for (auto _ : state) {
    auto db = repository.connection();
    const auto page = print_tasks::list_print_tasks(db, 50, offset);
    if (page["total"] != tasks || page["tasks"].empty()) state.SkipWithError("wrong page");
    benchmark::DoNotOptimize(page);
  }
}

void BM_FirstPage(benchmark::State& state) { list_page(state, false); }
BENCHMARK(BM_FirstPage)->Setup(build_history)->Arg(100'000)->Arg(500'000)->Unit(benchmark::kMillisecond);

void BM_LastPage(benchmark::State& state) { list_page(state, true); }
BENCHMARK(BM_LastPage)->Setup(build_history)->Arg(100'000)->Arg(500'000)->Unit(benchmark::kMillisecond);

void BM_Anchor_TodayCounts(benchmark::State& state) {
  const auto& repository = history(state.range(0)).repository;
  for (auto _ : state) {
    auto db = repository.connection();
    for (const char* types : {"'acquired'", "'discarded'", "'print_confirmed','reprint_succeeded'",
                              "'print_failed','reprint_failed'", "'acquire_failed'"})
      run_bare(
          db,
          "SELECT COUNT(*) FROM waybill_events WHERE created_at_ms>=?1 AND event_type IN (" + std::string(types) + ")",
          kLastDay);
  }
}
BENCHMARK(BM_Anchor_TodayCounts)->Setup(build_history)->Arg(100'000)->Arg(500'000)->Unit(benchmark::kMillisecond);

void BM_TodayCounts(benchmark::State& state) {
  const auto& repository = history(state.range(0)).repository;
  for (auto _ : state) {
    auto db = repository.connection();
    const auto counts = print_tasks::local_today_metrics(db, kLastDay);
    if (counts["printSucceeded"] == 0) state.SkipWithError("no events on the last day");
    benchmark::DoNotOptimize(counts);
  }
}
BENCHMARK(BM_TodayCounts)->Setup(build_history)->Arg(100'000)->Arg(500'000)->Unit(benchmark::kMillisecond);

// Only opening the connection, which every command above pays first.
void BM_Anchor_OpenConnection(benchmark::State& state) {
  const auto& repository = history(state.range(0)).repository;
  for (auto _ : state) {
    auto db = repository.connection();
    run_bare(db, "SELECT 1");
  }
}
BENCHMARK(BM_Anchor_OpenConnection)->Setup(build_history)->Arg(100'000)->Arg(500'000)->Unit(benchmark::kMillisecond);

}  // namespace
