// Start-up time of the program beside a blank WebKitGTK window, measured in the same run, under a
// display (re-runs itself under xvfb-run when DISPLAY is unset). Each start is a fresh process
// with an empty data directory; the parent times it from spawn to two moments the child reports:
//   first paint  the first frame drawn with the view in it: for the program the frame (sidebar,
//                page title and the ready line), for the blank window its one line of text;
//   loaded       the page's load-finished.
// Each first paint is split in three: the shell's own start (process, configuration, window and
// web view, up to asking for the page), WebKit's start of the page (web process and navigation)
// and the page's own work up to the paint ("in page"), which is split again at the moment the page
// had arrived and the moment what the paint shows was in the document.
// The blank window is the floor: WebKit's own start (web process, network process, first layout).
// "blank scheme" serves the same blank page from a custom URI scheme, as the program serves its
// interface, so the cost of the scheme shows apart from the cost of our code.
//   make bench && build/bench/startup_time [--busy=N] [--settle-ms=N] [--benchmark_repetitions=3]
//   (--benchmark_filter=Memory for the memory figures alone)
// --busy=N keeps N processes spinning during the run, for the figures under heavy load.
//
// Memory after start: the program and the blank window are started again, each left running for
// --settle-ms (3000 unless given) after its paint and load, and then the proportional set size
// (PSS: shared pages split between their users) and the resident set of every process of it are
// summed: the shell, WebKit's web process and network process.
#include "app/assets.h"
#include "shell/run.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string self_path;

// Reports "painted <ms> <sent> <arrived> <ready>" once the page shows what `ready` looks for; all
// are the page's own clock, which starts when WebKit begins to load the page. <arrived> is the end
// of the page's response (0 for a page handed over as text), <ready> when what `ready` looks for
// was first in the document. <ms> is the page's first contentful paint when what `ready` looks for
// was already in the document then (a page that draws it from its HTML); otherwise one frame after
// the frame that showed it (a frame callback runs before its paint, so the next one runs after
// it). Scripts can hold that next frame back long after the paint, so the parent takes
// <sent> - <ms> off the time the report reached it.
std::string paint_probe(const std::string& ready) {
  return "(() => {"
         "  const ready = () => " + ready + ";"
         "  let readyAt = null;"
         "  const stamp = () => { if (readyAt === null && ready()) readyAt = performance.now(); };"
         "  new MutationObserver(stamp).observe(document, { subtree: true, childList: true, characterData: true });"
         "  const report = () => {"
         "    stamp();"
         "    const fcp = performance.getEntriesByName('first-contentful-paint')[0];"
         "    const now = performance.now();"
         "    const paint = fcp && readyAt !== null && fcp.startTime >= readyAt ? fcp.startTime : now;"
         "    const arrived = performance.getEntriesByType('navigation')[0]?.responseEnd || 0;"
         "    const line = ['painted', paint, now, arrived, readyAt].map((v) => typeof v === 'number' ? Math.round(v) : v).join(' ');"
         "    window.webkit.messageHandlers.benchPaint.postMessage(line);"
         "  };"
         "  const tick = () => requestAnimationFrame(ready() ? report : tick);"
         "  tick();"
         "})();";
}

// The child's stdout carries one line per moment; it exits after the paint and the load unless
// it is held for a memory reading.
struct ChildReports {
  bool painted = false;
  bool loaded = false;
  bool hold = false;
  // The view exists and its page is asked for; the time is the steady clock, which parent and
  // child share.
  void page_requested() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::printf("requested %.3f\n", std::chrono::duration<double, std::milli>(now).count());
    std::fflush(stdout);
  }
  void line(const std::string& text, bool is_paint) {
    std::fputs((text + "\n").c_str(), stdout);
    std::fflush(stdout);
    (is_paint ? painted : loaded) = true;
    if (painted && loaded && !hold) std::_Exit(0);
  }
};
ChildReports reports;

void watch_paint(WebKitWebView* view, const std::string& ready) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  WebKitUserScript* script = webkit_user_script_new(paint_probe(ready).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler(content, "benchPaint");
  g_signal_connect(content, "script-message-received::benchPaint",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
                     char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
                     reports.line(text, true);
                     g_free(text);
                   }),
                   nullptr);
}

int program_child(const char* data_dir) {
  parcelory::shell::RunOptions options;
  options.data_dir = std::filesystem::path(data_dir);
  options.on_main_view = [](WebKitWebView* view) {
    reports.page_requested();
    watch_paint(view, "document.querySelector('.app-shell .sidebar nav') !== null"
                      " && (document.querySelector('.app-shell [role=status]')?.textContent ?? '') !== ''");
  };
  options.on_main_loaded = [] { reports.line("loaded", false); };
  return parcelory::shell::run_desktop(parcelory::app::embedded_assets(), options);
}

constexpr char kBlankPage[] =
    "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"UTF-8\"><title>blank</title></head>"
    "<body><p id=\"line\">就绪</p></body></html>";

int blank_child(const char* data_dir, bool through_scheme) {
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  const auto base = (std::filesystem::path(data_dir) / "webview").string();
  const auto cache = (std::filesystem::path(data_dir) / "webview-cache").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                                                   "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  if (through_scheme) {
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "blank");
    webkit_web_context_register_uri_scheme(
        context, "blank",
        [](WebKitURISchemeRequest* request, gpointer) {
          GInputStream* stream = g_memory_input_stream_new_from_data(kBlankPage, sizeof kBlankPage - 1, nullptr);
          webkit_uri_scheme_request_finish(request, stream, sizeof kBlankPage - 1, "text/html");
          g_object_unref(stream);
        },
        nullptr, nullptr);
  }
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  watch_paint(view, "document.getElementById('line') !== null");
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_FINISHED) reports.line("loaded", false);
                   }),
                   nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  reports.page_requested();
  if (through_scheme)
    webkit_web_view_load_uri(view, "blank://localhost/index.html");
  else
    webkit_web_view_load_html(view, kBlankPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

struct Start {
  double painted_ms = 0;
  double loaded_ms = 0;
  double page_ms = 0;       // the page's own time at the paint: what happened inside the page
  double arrived_ms = 0;    // the page's own time when its response had arrived
  double ready_ms = 0;      // the page's own time when what the paint shows was in the document
  double requested_ms = 0;  // the shell asked for the page
};

Start one_start(const char* kind) {
  char data_template[] = "/tmp/parcelory-bench-XXXXXX";
  const std::string data_dir = mkdtemp(data_template);
  int out[2];
  if (pipe(out) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const char* argv[] = {self_path.c_str(), kind, data_dir.c_str(), nullptr};
  pid_t pid = 0;
  const auto begin = std::chrono::steady_clock::now();
  if (posix_spawn(&pid, self_path.c_str(), &actions, nullptr, const_cast<char**>(argv), environ) != 0) std::abort();
  close(out[1]);
  Start start;
  std::string pending;
  char buffer[4096];
  while (start.painted_ms == 0 || start.loaded_ms == 0) {
    const auto got = read(out[0], buffer, sizeof buffer);
    if (got <= 0) std::abort();  // the child died before reporting both moments
    const double now = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    pending.append(buffer, static_cast<std::size_t>(got));
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (line.rfind("painted", 0) == 0) {
        double paint = 0, sent = 0;
        std::sscanf(line.c_str(), "painted %lf %lf %lf %lf", &paint, &sent, &start.arrived_ms, &start.ready_ms);
        start.painted_ms = now - (sent - paint);
        start.page_ms = paint;
      } else if (line.rfind("requested", 0) == 0) {
        double at = 0;
        std::sscanf(line.c_str(), "requested %lf", &at);
        start.requested_ms = at - std::chrono::duration<double, std::milli>(begin.time_since_epoch()).count();
      } else if (line == "loaded") {
        start.loaded_ms = now;
      }
    }
  }
  close(out[0]);
  waitpid(pid, nullptr, 0);
  posix_spawn_file_actions_destroy(&actions);
  std::filesystem::remove_all(data_dir);
  return start;
}

// What the processes of one start hold, in kB.
struct Memory {
  double pss_kb = 0;
  double rss_kb = 0;
  std::map<std::string, double> pss_by_process;  // by command name, for the summary
};

pid_t parent_of(pid_t pid) {
  std::FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!file) return 0;
  char buffer[1024] = {};
  const auto got = std::fread(buffer, 1, sizeof buffer - 1, file);
  std::fclose(file);
  // The command name is in parentheses and may hold spaces; the parent follows the state.
  const char* end = std::strrchr(buffer, ')');
  if (got == 0 || !end) return 0;
  char state = 0;
  int parent = 0;
  return std::sscanf(end + 1, " %c %d", &state, &parent) == 2 ? parent : 0;
}

// The process and every process below it.
std::vector<pid_t> process_tree(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::atoi(name.c_str());
    children.emplace(parent_of(pid), pid);
  }
  std::vector<pid_t> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    const auto [first, last] = children.equal_range(tree[i]);
    for (auto it = first; it != last; ++it) tree.push_back(it->second);
  }
  return tree;
}

std::string command_name(pid_t pid) {
  char comm[64] = {};
  if (std::FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/comm").c_str(), "r")) {
    if (std::fgets(comm, sizeof comm, file)) comm[std::strcspn(comm, "\n")] = 0;
    std::fclose(file);
  }
  return comm;
}

Memory read_memory(pid_t root) {
  Memory memory;
  for (const pid_t pid : process_tree(root)) {
    const std::string dir = "/proc/" + std::to_string(pid);
    std::FILE* rollup = std::fopen((dir + "/smaps_rollup").c_str(), "r");
    if (!rollup) continue;
    char line[256];
    double pss = 0, rss = 0;
    while (std::fgets(line, sizeof line, rollup)) {
      double kb = 0;
      if (std::sscanf(line, "Pss: %lf kB", &kb) == 1) pss = kb;
      if (std::sscanf(line, "Rss: %lf kB", &kb) == 1) rss = kb;
    }
    std::fclose(rollup);
    memory.pss_kb += pss;
    memory.rss_kb += rss;
    // The shell is this very program started as a child; it is named for its part.
    memory.pss_by_process[pid == root ? "shell" : command_name(pid)] += pss;
  }
  return memory;
}

// Starts `kind` held open, waits for its paint and load and `settle_ms` more, reads what its
// processes hold, and ends them.
Memory memory_after_start(const char* kind, int settle_ms) {
  char data_template[] = "/tmp/parcelory-bench-XXXXXX";
  const std::string data_dir = mkdtemp(data_template);
  int out[2];
  if (pipe(out) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const char* argv[] = {self_path.c_str(), kind, data_dir.c_str(), "--hold", nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, self_path.c_str(), &actions, nullptr, const_cast<char**>(argv), environ) != 0) std::abort();
  close(out[1]);
  bool painted = false, loaded = false;
  std::string pending;
  char buffer[4096];
  while (!painted || !loaded) {
    const auto got = read(out[0], buffer, sizeof buffer);
    if (got <= 0) std::abort();  // the child died before reporting both moments
    pending.append(buffer, static_cast<std::size_t>(got));
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      painted = painted || line.rfind("painted", 0) == 0;
      loaded = loaded || line == "loaded";
    }
  }
  usleep(static_cast<useconds_t>(settle_ms) * 1000);
  const Memory memory = read_memory(pid);
  std::vector<std::pair<pid_t, std::string>> helpers;
  for (const pid_t helper : process_tree(pid))
    if (helper != pid) helpers.emplace_back(helper, command_name(helper));
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  // WebKit's helpers leave once the shell is gone; any still there after a moment (the same
  // process id under the same name) are ended.
  usleep(300 * 1000);
  for (const auto& [helper, name] : helpers)
    if (command_name(helper) == name) kill(helper, SIGKILL);
  close(out[0]);
  posix_spawn_file_actions_destroy(&actions);
  std::filesystem::remove_all(data_dir);
  return memory;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Series {
  std::vector<double> painted, loaded, page, requested, webkit, arrived, ready;
};
std::map<std::string, Series> results;

// One iteration starts the blank window, the blank window over a scheme and the program, one
// after the other, so all three see the same load; the iteration's time is the program's paint.
void BM_FirstPaintAndLoaded(benchmark::State& state) {
  for (auto _ : state) {
    double program_paint = 0;
    for (const char* kind : {"--blank", "--blank-scheme", "--program"}) {
      const Start start = one_start(kind);
      auto& series = results[kind];
      series.painted.push_back(start.painted_ms);
      series.loaded.push_back(start.loaded_ms);
      series.page.push_back(start.page_ms);
      series.requested.push_back(start.requested_ms);
      series.webkit.push_back(start.painted_ms - start.page_ms - start.requested_ms);
      series.arrived.push_back(start.arrived_ms);
      series.ready.push_back(start.ready_ms);
      if (std::strcmp(kind, "--program") == 0) program_paint = start.painted_ms;
    }
    state.SetIterationTime(program_paint / 1000);
  }
  auto& program = results["--program"];
  auto& blank = results["--blank"];
  auto& scheme = results["--blank-scheme"];
  state.counters["program_paint_ms"] = median(program.painted);
  state.counters["blank_paint_ms"] = median(blank.painted);
  state.counters["paint_ratio"] = median(program.painted) / median(blank.painted);
  state.counters["program_loaded_ms"] = median(program.loaded);
  state.counters["blank_loaded_ms"] = median(blank.loaded);
  state.counters["loaded_ratio"] = median(program.loaded) / median(blank.loaded);
  state.counters["scheme_paint_ms"] = median(scheme.painted);
}
BENCHMARK(BM_FirstPaintAndLoaded)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int settle_ms = 3000;
std::map<std::string, std::vector<Memory>> memories;

// One iteration reads the blank window and then the program, so both see the same load.
void BM_MemoryAfterStart(benchmark::State& state) {
  for (auto _ : state) {
    for (const char* kind : {"--blank", "--program"}) memories[kind].push_back(memory_after_start(kind, settle_ms));
  }
  const auto pss = [](const char* kind) {
    std::vector<double> values;
    for (const auto& memory : memories[kind]) values.push_back(memory.pss_kb);
    return median(values);
  };
  state.counters["program_pss_mb"] = pss("--program") / 1024;
  state.counters["blank_pss_mb"] = pss("--blank") / 1024;
  state.counters["pss_ratio"] = pss("--program") / pss("--blank");
}
BENCHMARK(BM_MemoryAfterStart)->Unit(benchmark::kMillisecond)->Iterations(3);

void print_memory_summary() {
  if (memories["--program"].empty()) return;
  std::printf("\nmemory %.1f s after the paint and load, all processes, medians of %zu starts (MB):\n",
              settle_ms / 1000.0, memories["--program"].size());
  std::printf("  %-24s %10s %10s   PSS by process\n", "", "PSS", "RSS");
  const std::pair<const char*, const char*> rows[] = {{"--program", "program"}, {"--blank", "blank WebKitGTK window"}};
  std::map<std::string, double> totals;
  for (const auto& [kind, name] : rows) {
    std::vector<double> pss, rss;
    std::map<std::string, std::vector<double>> parts;
    for (const auto& memory : memories[kind]) {
      pss.push_back(memory.pss_kb / 1024);
      rss.push_back(memory.rss_kb / 1024);
      for (const auto& [process, kb] : memory.pss_by_process) parts[process].push_back(kb / 1024);
    }
    totals[kind] = median(pss);
    std::string by_process;
    for (const auto& [process, values] : parts) {
      char part[96];
      std::snprintf(part, sizeof part, "  %s %.1f", process.c_str(), median(values));
      by_process += part;
    }
    std::printf("  %-24s %10.1f %10.1f %s\n", name, median(pss), median(rss), by_process.c_str());
  }
  std::printf("  %-24s %9.2fx\n", "program / blank", totals["--program"] / totals["--blank"]);
}

void print_summary() {
  print_memory_summary();
  if (results["--program"].painted.empty()) return;
  std::printf(
      "\nmedians of %zu starts (ms): from process start to the first paint with the view and to\n"
      "the page's load-finished; the first paint's parts: \"shell\" up to asking for the page\n"
      "(process, configuration, window, web view), \"WebKit\" from there until the page began\n"
      "loading (web process, navigation), \"in page\" the page's own work up to the paint:\n",
      results["--program"].painted.size());
  std::printf("  %-24s %12s %12s %12s %12s %12s\n", "", "first paint", "loaded", "shell", "WebKit", "in page");
  const std::pair<const char*, const char*> rows[] = {
      {"--program", "program"}, {"--blank", "blank WebKitGTK window"}, {"--blank-scheme", "blank over a URI scheme"}};
  for (const auto& [kind, name] : rows) {
    const auto& series = results[kind];
    std::printf("  %-24s %12.0f %12.0f %12.0f %12.0f %12.0f\n", name, median(series.painted), median(series.loaded),
                median(series.requested), median(series.webkit), median(series.page));
  }
  const auto& program = results["--program"];
  const auto& blank = results["--blank"];
  std::printf("  %-24s %11.2fx %11.2fx\n", "program / blank", median(program.painted) / median(blank.painted),
              median(program.loaded) / median(blank.loaded));
  std::printf(
      "\n\"in page\" in parts (medians, ms): until the page had arrived, then until what the paint shows\n"
      "was in the document (parsing, the scripts that hold parsing back), then until the paint:\n");
  std::printf("  %-24s %12s %12s %12s\n", "", "arrived", "in document", "painted");
  for (const auto& [kind, name] : rows) {
    const auto& series = results[kind];
    std::vector<double> parsing, painting;
    for (std::size_t i = 0; i < series.page.size(); ++i) {
      parsing.push_back(series.ready[i] - series.arrived[i]);
      painting.push_back(series.page[i] - series.ready[i]);
    }
    std::printf("  %-24s %12.0f %12.0f %12.0f\n", name, median(series.arrived), median(parsing), median(painting));
  }
}

// Keeps `count` processes spinning until the returned processes are stopped.
std::vector<pid_t> start_busy(int count) {
  std::vector<pid_t> spinners;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      std::atomic<unsigned long> n = 0;
      for (;;) n.fetch_add(1, std::memory_order_relaxed);
    }
    if (pid > 0) spinners.push_back(pid);
  }
  return spinners;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[3], "--hold") == 0) {
    reports.hold = true;
    argc = 3;
  }
  if (argc == 3 && std::strcmp(argv[1], "--program") == 0) return program_child(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--blank") == 0) return blank_child(argv[2], false);
  if (argc == 3 && std::strcmp(argv[1], "--blank-scheme") == 0) return blank_child(argv[2], true);
  self_path = std::filesystem::canonical("/proc/self/exe").string();
  if (!std::getenv("DISPLAY")) {
    std::vector<char*> args{const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), self_path.data()};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("xvfb-run", args.data());
    std::perror("xvfb-run");
    return 1;
  }
  int busy = 0;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--busy=", 7) == 0)
      busy = std::atoi(argv[i] + 7);
    else if (std::strncmp(argv[i], "--settle-ms=", 12) == 0) settle_ms = std::atoi(argv[i] + 12);
    else
      rest.push_back(argv[i]);
  }
  int rest_count = static_cast<int>(rest.size());
  const auto spinners = start_busy(busy);
  if (busy) std::printf("with %d spinning processes\n", busy);
  benchmark::Initialize(&rest_count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const pid_t pid : spinners) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  print_summary();
  return 0;
}
