// Saving and loading a workbench of 5,000 and 20,000 records, as the autosave and the start-up
// restore do, each beside its anchor in the same run:
//
//   save   (decoding the command argument, writing the records' text, the upsert)
//          beside the bare upsert of the same records text
//   load   (reading the row, checking the records text, the recognition-source completion,
//          the reply's text) beside the bare read of the same text
//
//   cmake --build build --target workspace_bench && build/bench/workspace_bench
//
// The machine's load average is printed before and after, since the figures depend on what else
// runs; the ratios come last.

#include "storage/sql.h"
#include "support/temp_dir.h"
#include "workbench/workspace.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

namespace {

using parcelory::json::Json;
namespace workspace = parcelory::workbench;
namespace sql = parcelory::storage::sql;

// Builds the argument the save benchmarks decode. Records differ only in the last digit of the id,
// and `i % 10` keeps that to one character, so each record takes the same room and the text grows
// evenly with `count`. Ids therefore repeat: records 0 and 10 share one.
Json workspace_argument(std::size_t count) {
  Json records = Json::array();
  for (std::size_t i = 0; i < count; ++i) {
    records.push_back({{"id", "0b1c2d3e-4f50-4617-8283-94a5b6c7d8e" + std::to_string(i % 10)},
                       {"batchId", "batch-1"},
                       {"sourceText", "张三 138 0000 0000 浙江省杭州市西湖区文一西路 100 号 红色 L 两件"},
                       {"recipientName", "张三"},
                       {"phone", "13800000000"},
                       {"province", "浙江省"},
                       {"city", "杭州市"},
                       {"district", "西湖区"},
                       {"provinceCode", "330000"},
                       {"cityCode", "330100"},
                       {"districtCode", "330106"},
                       {"regionStatus", "exact"},
                       {"detailAddress", "文一西路 100 号"},
                       {"specName", "红色 L"},
                       {"quantity", "2"},
                       {"confidence", "0.95"},
                       {"importedAtMs", 1765843200000LL},
                       {"parsedAtMs", 1765843200100LL},
                       {"importedTimezoneOffsetMinutes", -480},
                       {"inputMethod", "system_paste"}});
  }
  return {{"sourceText", "消息"}, {"records", records}, {"mode", "rule"}, {"accumulate", false},
          {"sessionId", "session-1"}, {"updatedAtMs", 1}};
}

// Returns the first line of the file. Where it cannot be opened, `getline` leaves `text` empty and
// main prints a blank figure instead of failing.
std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string text;
  std::getline(in, text);
  return text;
}

// Mean milliseconds per iteration of each benchmark, for the ratios printed at the end.
std::map<std::string, double>& milliseconds_of() {
  // Created on the first call and shared from then on: `measure` fills it, `print_ratio` reads it.
  // Keys join name and record count, as in "save/5000".
  static std::map<std::string, double> figures;
  return figures;
}

// Times `body` with its own clock beside the library's timing, so that main can work with the
// figures afterwards. Locals of `body` are destroyed before the second clock reading, so closing a
// connection opened there counts too.
template <class Body>
void measure(benchmark::State& state, const std::string& name, Body body) {
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    body();
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  // Assigned, not added: the library may call a benchmark several times while it settles the
  // iteration count, and the last call's mean stays. A total of 120 ms over 4 iterations is stored
  // as 30.
  milliseconds_of()[name + "/" + std::to_string(state.range(0))] = total / static_cast<double>(state.iterations());
}

// The state a benchmark starts from, built before its timed loop. `dir` is declared ahead of
// `repository` so that the directory exists first and is removed last.
struct Saved {
  parcelory::testing::TempDir dir;
  parcelory::storage::HistoryRepository repository{dir.path() / "parcelory" / "history.db"};
  Json argument;
  std::string records_text;

  explicit Saved(std::size_t count) : argument(workspace_argument(count)) {
    const auto decoded = workspace::decode_workspace_argument(argument);
    // Kept so that the bare upsert writes the very text the decoder produced, which makes the two
    // figures comparable.
    records_text = decoded.records_text;
    // Gives the load and read benchmarks a stored workspace to fetch.
    workspace::save_workspace(repository, decoded);
  }
};

void BM_SaveWorkspace(benchmark::State& state) {
  Saved saved(static_cast<std::size_t>(state.range(0)));
  measure(state, "save", [&] {
    workspace::save_workspace(saved.repository, workspace::decode_workspace_argument(saved.argument));
  });
}

void BM_BareUpsert(benchmark::State& state) {
  Saved saved(static_cast<std::size_t>(state.range(0)));
  measure(state, "upsert", [&] {
    auto db = saved.repository.connection();
    // On a conflict only `records_json` is replaced; the other columns keep what the row already
    // held.
    sql::Query upsert(db,
                      "INSERT INTO workspace_state (singleton_id, records_json, mode, accumulate, updated_at_ms)"
                      " VALUES (1, ?1, 'rule', 0, 1) ON CONFLICT(singleton_id) DO UPDATE SET"
                      " records_json = excluded.records_json",
                      "upsert");
    // The text is bound without a copy, so it must outlive the query; `saved` lives outside the
    // lambda and does.
    upsert.bind_no_copy(1, saved.records_text).run();
  });
}

void BM_LoadWorkspace(benchmark::State& state) {
  Saved saved(static_cast<std::size_t>(state.range(0)));
  measure(state, "load", [&] {
    auto loaded = workspace::load_workspace_text(saved.repository);
    // Keeps the compiler from dropping a result nobody reads.
    benchmark::DoNotOptimize(loaded);
  });
}

void BM_BareRead(benchmark::State& state) {
  Saved saved(static_cast<std::size_t>(state.range(0)));
  measure(state, "read", [&] {
    auto db = saved.repository.connection();
    sql::Query select(db, "SELECT records_json FROM workspace_state WHERE singleton_id = 1", "read");
    select.step();
    auto text = select.row().text(0);
    benchmark::DoNotOptimize(text);
  });
}

// The argument reaches the benchmark as `state.range(0)` and becomes part of the key in
// `milliseconds_of`. The sizes here and in main's loop must agree, or no ratio is printed for
// them.
BENCHMARK(BM_SaveWorkspace)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareUpsert)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadWorkspace)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareRead)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Prints one line comparing a benchmark with its anchor: 30 ms against 20 ms gives a ratio of
// 1.50.
void print_ratio(const std::string& figure, const std::string& anchor, int records) {
  const auto& figures = milliseconds_of();
  const auto a = figures.find(figure + "/" + std::to_string(records));
  const auto b = figures.find(anchor + "/" + std::to_string(records));
  // A benchmark left out by a command-line filter has no entry, so its pair is skipped; the last
  // test prevents a division by zero.
  if (a == figures.end() || b == figures.end() || b->second <= 0) return;
  std::printf("%6d records  %-5s %8.1f ms   %-7s %8.1f ms   ratio %.2f\n", records, figure.c_str(), a->second,
              anchor.c_str(), b->second, a->second / b->second);
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("load average before: %s\n", load_average().c_str());
  // Takes the library's own flags out of `argv`, so it has to come before the run.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("load average after: %s\n", load_average().c_str());
  // Runs after the benchmarks, since only they fill the figures.
  for (const int records : {5000, 20000}) {
    print_ratio("save", "upsert", records);
    print_ratio("load", "read", records);
  }
  return 0;
}
