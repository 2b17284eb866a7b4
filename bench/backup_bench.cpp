// Backing up and restoring a 500 MB database: time and peak memory of each. The database is
// generated on the first run into a scratch folder (BACKUP_BENCH_DIR, else the temp folder) and
// removed at the end; nothing of it is kept in the repository.
//
//   cmake --build build --target backup_bench && build/bench/backup_bench
//
// peak_mb is the resident-set high-water mark during the operation (reset before it through
// /proc/self/clear_refs); the image is held in memory whole, at most twice.

#include "storage/db.h"
#include "support/temp_dir.h"
#include "team/identity.h"
#include "workbench/backup.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using parcelory::storage::HistoryRepository;

constexpr int kRows = 8000;  // 8000 rows of a 64,000-character value: about 500 MB

struct Scratch {
  fs::path root;
  std::optional<parcelory::testing::TempDir> temp;
  HistoryRepository repository{""};
  fs::path backup;

  Scratch() {
    if (const char* chosen = std::getenv("BACKUP_BENCH_DIR")) {
      root = fs::path(chosen) / "parcelory-backup-bench";
      fs::create_directories(root);
    } else {
      temp.emplace();
      root = temp->path();
    }
    repository = HistoryRepository(root / "data" / "history.db");
    backup = root / "bench.velto-backup";
    auto db = repository.connection();
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kRows) +
            ") INSERT OR REPLACE INTO history_meta(key, value) SELECT 'bench-' || i, hex(randomblob(32000)) FROM n");
  }
  ~Scratch() {
    std::error_code ignored;
    if (!temp) fs::remove_all(root, ignored);
  }
};

Scratch& scratch() {
  static Scratch instance;
  return instance;
}

void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

double peak_memory_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;  // kB
  return 0;
}

double size_mb(const fs::path& path) { return static_cast<double>(fs::file_size(path)) / (1024.0 * 1024.0); }

void BM_ExportBackup(benchmark::State& state) {
  auto& s = scratch();
  double peak = 0;
  for (auto _ : state) {
    reset_peak_memory();
    parcelory::workbench::export_backup(s.repository, s.backup);
    peak = std::max(peak, peak_memory_mb());
  }
  state.counters["image_mb"] = size_mb(s.backup);
  state.counters["peak_mb"] = peak;
  state.counters["peak_per_image"] = peak / size_mb(s.backup);
}

void BM_RestoreBackup(benchmark::State& state) {
  auto& s = scratch();
  if (!fs::exists(s.backup)) parcelory::workbench::export_backup(s.repository, s.backup);
  double peak = 0;
  for (auto _ : state) {
    reset_peak_memory();
    const auto automatic = parcelory::workbench::restore_backup(s.repository, s.backup, parcelory::team_exchange::carry_workstation_rows);
    peak = std::max(peak, peak_memory_mb());
    state.PauseTiming();
    fs::remove(automatic);
    state.ResumeTiming();
  }
  state.counters["image_mb"] = size_mb(s.backup);
  state.counters["peak_mb"] = peak;
  state.counters["peak_per_image"] = peak / size_mb(s.backup);
}

BENCHMARK(BM_ExportBackup)->Unit(benchmark::kSecond)->Iterations(2);
BENCHMARK(BM_RestoreBackup)->Unit(benchmark::kSecond)->Iterations(2);

}  // namespace
