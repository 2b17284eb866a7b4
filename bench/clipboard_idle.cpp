// Idle CPU of the clipboard monitor: the process's CPU time while the GTK main loop runs with
// nobody copying, as a share of one core. The anchor is the same loop before the monitor's thread
// starts; then the thread polls with capture off, then with capture on (a change-count read every
// 40 ms, handed to the main thread). Needs a display (re-runs itself under xvfb-run when DISPLAY
// is unset).
//   make bench && build/bench/clipboard_idle
#include "capture/clipboard_monitor.h"
#include "fakes/shell_fakes.h"
#include "shell/gtk_pasteboard.h"
#include "shell/main_thread.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace parcelory;

constexpr guint kIdleSeconds = 2;

std::shared_ptr<clipboard_monitor::Monitor> monitor;
clipboard_monitor::Devices devices;

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs the main loop for kIdleSeconds; answers the share of one core the process used.
double idle_share() {
  const auto cpu_before = cpu_seconds();
  const auto begin = std::chrono::steady_clock::now();
  g_timeout_add_seconds(kIdleSeconds, [](gpointer) { return gtk_main_quit(), G_SOURCE_REMOVE; }, nullptr);
  gtk_main();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  return (cpu_seconds() - cpu_before) / wall;
}

void measure(benchmark::State& state) {
  double share = 0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    share = idle_share();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
  }
  state.counters["cpu_percent_of_one_core"] = share * 100;
}

void BM_MainLoopWithoutMonitor(benchmark::State& state) { measure(state); }

void BM_MonitorCaptureOff(benchmark::State& state) {
  static const bool started = (clipboard_monitor::start(monitor, devices), true);
  (void)started;
  measure(state);
}

void BM_MonitorCaptureOn(benchmark::State& state) {
  {
    std::lock_guard lock(monitor->lock);
    monitor->state.last_change_count = devices.pasteboard->change_count().value_or(0);
    monitor->state.enabled = true;
  }
  measure(state);
}

BENCHMARK(BM_MainLoopWithoutMonitor)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_MonitorCaptureOff)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_MonitorCaptureOn)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) {
    std::string self = std::filesystem::canonical("/proc/self/exe").string();
    std::vector<char*> args{const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), self.data()};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("xvfb-run", args.data());
    std::perror("xvfb-run");
    return 1;
  }
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  shell::mark_main_thread();
  monitor = std::make_shared<clipboard_monitor::Monitor>();
  devices = {.pasteboard = std::make_shared<shell::GtkPasteboard>(),
             .events = std::make_shared<testing::RecordingEvents>()};
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::_Exit(0);
}
