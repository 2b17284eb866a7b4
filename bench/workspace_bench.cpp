// Saving and loading a workbench of 5,000 records, as the autosave and the start-up restore do.
// Save covers decoding the command argument, encoding the records and the upsert; load covers
// reading the row, parsing the records, the recognition-source completion and writing the reply.
//
//   build/bench/workspace_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only

#include "support/temp_dir.h"
#include "workbench/workspace.h"

#include <benchmark/benchmark.h>

namespace {

using parcelory::json::Json;
namespace workspace = parcelory::workbench;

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

void BM_SaveWorkspace5000(benchmark::State& state) {
  parcelory::testing::TempDir dir;
  const parcelory::storage::HistoryRepository repository(dir.path() / "parcelory" / "history.db");
  const auto argument = workspace_argument(5000);
  for (auto _ : state) {
    workspace::save_workspace(repository, workspace::decode_workspace_input(argument));
  }
}
BENCHMARK(BM_SaveWorkspace5000)->Unit(benchmark::kMillisecond);

void BM_LoadWorkspace5000(benchmark::State& state) {
  parcelory::testing::TempDir dir;
  const parcelory::storage::HistoryRepository repository(dir.path() / "parcelory" / "history.db");
  workspace::save_workspace(repository, workspace::decode_workspace_input(workspace_argument(5000)));
  for (auto _ : state) {
    auto loaded = workspace::load_workspace(repository);
    benchmark::DoNotOptimize(loaded->dump());
  }
}
BENCHMARK(BM_LoadWorkspace5000)->Unit(benchmark::kMillisecond);

}  // namespace
