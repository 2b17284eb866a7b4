// Backing up and restoring the local database, each beside its anchor in the same run:
//
//   export    beside  VACUUM INTO alone, and VACUUM INTO plus a plain copy of its file (flushed)
//   restore   beside  the same steps done with plain file copies: the image copied out of the
//                     container, its integrity check, the automatic backup as VACUUM INTO plus a
//                     plain copy, and the swap by rename
//
//   cmake --build build --target backup_bench && build/bench/backup_bench 500
//
// The argument is the database size in MB (50 when missing); Google Benchmark's own flags may
// follow. The database is generated into a scratch folder (BACKUP_BENCH_DIR, else the temp folder)
// and removed at the end. BACKUP_BENCH_CONTAINER names a container made elsewhere (by an older
// build, say) to restore instead of the one the run exports. peak_mb is the resident-set high-water mark of the process during the
// operation (reset before it through /proc/self/clear_refs). The machine's load average is printed
// before and after, since the figures depend on what else runs.

#include "storage/db.h"
#include "support/temp_dir.h"
#include "team/identity.h"
#include "workbench/backup.h"

#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using parcelory::storage::HistoryRepository;

int database_mb = 50;

struct Scratch {
  fs::path root;
  std::optional<parcelory::testing::TempDir> temp;
  HistoryRepository repository{""};
  fs::path backup;
  std::optional<fs::path> restore_source;  // a container made elsewhere, restored in place of ours

  const fs::path& container() {
    if (restore_source) return *restore_source;
    if (!fs::exists(backup)) parcelory::workbench::export_backup(repository, backup);
    return backup;
  }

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
    if (const char* given = std::getenv("BACKUP_BENCH_CONTAINER")) restore_source = given;
    // Rows of a 64,000-character value: about 16 to the MB.
    const int rows = database_mb * 1024 * 1024 / 64000;
    auto db = repository.connection();
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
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

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string text;
  std::getline(in, text);
  return text;
}

// Mean seconds per iteration of each benchmark, for the ratios printed at the end.
std::map<std::string, double>& seconds_of() {
  static std::map<std::string, double> figures;
  return figures;
}

// Times each iteration by hand and keeps the mean under `name`; `cleanup` runs after each one,
// outside the timing.
template <class Body, class Cleanup>
void measure(benchmark::State& state, const std::string& name, Body body, Cleanup cleanup) {
  double total = 0;
  double peak = 0;
  for (auto _ : state) {
    reset_peak_memory();
    const auto start = std::chrono::steady_clock::now();
    body();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    peak = std::max(peak, peak_memory_mb());
    state.PauseTiming();
    cleanup();
    state.ResumeTiming();
  }
  seconds_of()[name] = total / static_cast<double>(state.iterations());
  state.counters["peak_mb"] = peak;
}

void vacuum_into(const fs::path& target) {
  auto db = scratch().repository.connection();
  db.exec("PRAGMA wal_checkpoint(TRUNCATE);");
  SQLite::Statement vacuum(db, "VACUUM INTO ?1");
  vacuum.bind(1, target.string());
  vacuum.exec();
}

// A plain copy of a file from `offset` on, flushed to the disk like the backup files are.
void plain_copy(const fs::path& from, const fs::path& to, std::uint64_t offset = 0) {
  {
    std::ifstream in(from, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
  }
  const int fd = ::open(to.c_str(), O_WRONLY | O_CLOEXEC);
  ::fdatasync(fd);
  ::close(fd);
}

void BM_VacuumInto(benchmark::State& state) {
  const auto snapshot = scratch().root / "anchor.sqlite";
  measure(state, "vacuum", [&] { vacuum_into(snapshot); }, [&] { fs::remove(snapshot); });
}

void BM_VacuumIntoPlusCopy(benchmark::State& state) {
  const auto snapshot = scratch().root / "anchor.sqlite";
  const auto copy = scratch().root / "anchor-copy.sqlite";
  measure(
      state, "vacuum+copy",
      [&] {
        vacuum_into(snapshot);
        plain_copy(snapshot, copy);
        fs::remove(snapshot);
      },
      [&] { fs::remove(copy); });
}

void BM_ExportBackup(benchmark::State& state) {
  auto& s = scratch();
  measure(state, "export", [&] { parcelory::workbench::export_backup(s.repository, s.backup); }, [] {});
  state.counters["image_mb"] = size_mb(s.backup);
}

void BM_RestoreWithPlainCopies(benchmark::State& state) {
  auto& s = scratch();
  const auto& container = s.container();
  const auto folder = s.repository.path().parent_path();
  const auto incoming = folder / "anchor-incoming.sqlite";
  std::string head;
  {
    std::ifstream in(container, std::ios::binary);
    head.resize(parcelory::workbench::backup::kHeaderSize);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
  }
  const auto image_offset = parcelory::workbench::backup::kHeaderSize + parcelory::workbench::backup::metadata_length(head);
  const auto automatic = folder / "anchor-automatic.sqlite";
  const auto automatic_copy = folder / "anchor-automatic-copy.sqlite";
  const auto swapped = folder / "anchor-swapped.sqlite";
  measure(
      state, "restore-anchor",
      [&] {
        plain_copy(container, incoming, image_offset);
        {
          SQLite::Database image(incoming.string(), SQLite::OPEN_READWRITE);
          SQLite::Statement check(image, "PRAGMA integrity_check");
          check.executeStep();
        }
        vacuum_into(automatic);
        plain_copy(automatic, automatic_copy);
        fs::remove(automatic);
        fs::rename(incoming, swapped);
      },
      [&] {
        for (const auto& path : {automatic_copy, swapped}) fs::remove(path);
      });
}

void BM_RestoreBackup(benchmark::State& state) {
  auto& s = scratch();
  const auto& container = s.container();
  fs::path automatic;
  measure(
      state, "restore",
      [&] {
        automatic =
            parcelory::workbench::restore_backup(s.repository, container, parcelory::team_exchange::carry_workstation_rows);
      },
      [&] { fs::remove(automatic); });
  state.counters["image_mb"] = size_mb(container);
}

BENCHMARK(BM_VacuumInto)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_VacuumIntoPlusCopy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ExportBackup)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RestoreWithPlainCopies)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RestoreBackup)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void print_ratio(const char* figure, const char* anchor) {
  const auto& figures = seconds_of();
  const auto a = figures.find(figure);
  const auto b = figures.find(anchor);
  if (a == figures.end() || b == figures.end() || b->second <= 0) return;
  std::printf("%-8s %9.3f s   %-15s %9.3f s   ratio %.2f\n", figure, a->second, anchor, b->second,
              a->second / b->second);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && argv[1][0] != '-') {
    database_mb = std::max(1, std::atoi(argv[1]));
    for (int i = 1; i + 1 < argc; ++i) argv[i] = argv[i + 1];
    --argc;
  }
  std::printf("database %d MB, load average before: %s\n", database_mb, load_average().c_str());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("load average after: %s\n", load_average().c_str());
  print_ratio("export", "vacuum");
  print_ratio("export", "vacuum+copy");
  print_ratio("restore", "restore-anchor");
  return 0;
}
