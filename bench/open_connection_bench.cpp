// The cost of opening a connection to an up-to-date history.db, which every storage operation
// pays: folder and file modes, the settings, and the runner's checks on a current file.
//
//   build/bench/open_connection_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only

#include "storage/db.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>

namespace {

void BM_OpenUpToDateConnection(benchmark::State& state) {
  parcelory::testing::TempDir dir;
  const parcelory::storage::HistoryRepository repository(dir.path() / "parcelory" / "history.db");
  repository.connection();  // creates and migrates the file once
  for (auto _ : state) {
    auto db = repository.connection();
    benchmark::DoNotOptimize(db.getHandle());
  }
}
BENCHMARK(BM_OpenUpToDateConnection)->Unit(benchmark::kMicrosecond);

// The same while another connection stays open, as when commands run side by side: the -wal and
// -shm files then exist and are narrowed on every open.
void BM_OpenWhileAnotherConnectionIsOpen(benchmark::State& state) {
  parcelory::testing::TempDir dir;
  const parcelory::storage::HistoryRepository repository(dir.path() / "parcelory" / "history.db");
  auto holder = repository.connection();
  for (auto _ : state) {
    auto db = repository.connection();
    benchmark::DoNotOptimize(db.getHandle());
  }
}
BENCHMARK(BM_OpenWhileAnotherConnectionIsOpen)->Unit(benchmark::kMicrosecond);

}  // namespace
