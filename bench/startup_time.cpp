// Start-up time: from process start to the main window's page finishing its load, under a
// display (re-runs itself under xvfb-run when DISPLAY is unset). Each iteration starts a fresh
// process with an empty data directory; the parent times it from spawn to the child's "loaded".
//   make bench && build/bench/startup_time [--benchmark_repetitions=5]
#include "app/assets.h"
#include "shell/run.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

extern char** environ;

namespace {

std::string self_path;

int child_main(const char* data_dir) {
  parcelory::shell::RunOptions options;
  options.data_dir = std::filesystem::path(data_dir);
  options.on_main_loaded = [] {
    std::fputs("loaded\n", stdout);
    std::fflush(stdout);
    std::_Exit(0);
  };
  return parcelory::shell::run_desktop(parcelory::app::embedded_assets(), options);
}

double one_start() {
  char data_template[] = "/tmp/parcelory-bench-XXXXXX";
  const std::string data_dir = mkdtemp(data_template);
  int out[2];
  if (pipe(out) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const char* argv[] = {self_path.c_str(), "--child", data_dir.c_str(), nullptr};
  pid_t pid = 0;
  const auto begin = std::chrono::steady_clock::now();
  if (posix_spawn(&pid, self_path.c_str(), &actions, nullptr, const_cast<char**>(argv), environ) != 0) std::abort();
  close(out[1]);
  char buffer[64];
  const auto got = read(out[0], buffer, sizeof buffer);
  const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  close(out[0]);
  waitpid(pid, nullptr, 0);
  posix_spawn_file_actions_destroy(&actions);
  std::filesystem::remove_all(data_dir);
  if (got <= 0) std::abort();  // the child never loaded the page
  return elapsed;
}

void BM_ProcessStartToPageLoaded(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(one_start());
}
BENCHMARK(BM_ProcessStartToPageLoaded)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--child") return child_main(argv[2]);
  self_path = std::filesystem::canonical("/proc/self/exe").string();
  if (!std::getenv("DISPLAY")) {
    std::vector<char*> args{const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), self_path.data()};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("xvfb-run", args.data());
    std::perror("xvfb-run");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
