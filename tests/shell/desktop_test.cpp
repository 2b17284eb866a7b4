// The real WebKit bridge under Xvfb: a tiny page served by the shell's scheme talks to the
// command handler and the shell functions, receives events and channel messages, and reports
// what it saw as events that the test records.
#include "shell/desktop.h"
#include "app/assets.h"
#include "app/command_registry.h"
#include "app/startup.h"
#include "capture/clipboard_monitor.h"
#include "capture/overlay_windows.h"
#include "common/ids.h"
#include "fakes/memory_secret_store.h"
#include "fakes/shell_fakes.h"
#include "identity/update/guard.h"
#include "platform/secret_store.h"
#include "shell/gtk_pasteboard.h"
#include "shell/main_thread.h"
#include "support/temp_dir.h"
#include "workbench/workspace.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <regex>
#include <thread>

namespace parcelory::shell {
namespace {

using nlohmann::json;
using testing::RecordingOpener;

std::vector<std::uint8_t> brotli(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

constexpr std::string_view kPage =
    R"(<!doctype html><html><head><meta charset="utf-8"><script type="module" src="/probe.js"></script></head><body></body></html>)";

// Reports go to the test as events named "report:<what>".
constexpr std::string_view kProbe = R"JS(
const bridge = window.__PARCELORY_BRIDGE__;
const settle = (promise) => promise.then((ok) => ({ ok }), (error) => ({ error }));
const report = (what, data) =>
  bridge.label === "main"
    ? bridge.invoke("shell:event.emit", { event: `report:${what}`, payload: data })
    : bridge.invoke("shell:event.emit_to", { target: "main", event: `report:${what}`, payload: data });

if (bridge.label === "main") {
  bridge.listen("probe", (data) => report("probe", data));
  const received = [];
  const channel = bridge.channel((message) => {
    received.push(message);
    if (received.length === 100) report("channel", received);
  });
  await report("channel-ready", channel);
  await bridge.invoke("shell:event.emit", { event: "probe", payload: ["q\"'</script>\u2028\u2029\\", { k: "寄单" }] });
  await report("confirm", [window.confirm("继续？"), window.confirm("放弃？")]);
  await report("command", await settle(bridge.invoke("set_app_update_guard", { key: "", active: false })));
  await report("unknown", await settle(bridge.invoke("no_such_command", {})));
  // A message nested deeper than any page would send, posted as raw text past the bridge object.
  const deep = "[".repeat(100000) + "]".repeat(100000);
  const deepMessage = `{"name":"set_app_update_guard","args":{"key":"x","active":${deep}}}`;
  await report("deep", JSON.parse(await window.webkit.messageHandlers.parcelory.postMessage(deepMessage)));
  await report("open", await settle(bridge.invoke("shell:opener.open_url", { url: "https://evil.example/" })));
  // A link under the pointer that the test clicks with the window system's mouse, once per case.
  const link = document.createElement("a");
  link.textContent = "link";
  link.style.cssText = "position:fixed;inset:0;display:block";
  document.body.append(link);
  document.addEventListener("click", () => report("clicked", link.href));
  const linksDone = new Promise((resolve) => bridge.listen("links-done", resolve));
  bridge.listen("link", ({ href, target }) => {
    link.href = href;
    link.target = target;
    report("link-set", href);
  });
  await report("links-ready", null);
  await linksDone;
  await report("links", location.href);
  // The policy comes with the response header only (this page has no policy of its own).
  const violation = new Promise((resolve) =>
    document.addEventListener("securitypolicyviolation", (event) => resolve(event.effectiveDirective), { once: true }));
  const blobImage = await new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve("loaded");
    image.onerror = () => resolve("refused");
    image.src = URL.createObjectURL(
      new Blob(['<svg xmlns="http://www.w3.org/2000/svg" width="1" height="1"/>'], { type: "image/svg+xml" }));
  });
  const outside = await fetch("http://127.0.0.1:9/").then(() => "reached", () => "refused");
  await report("policy", { blobImage, outside, violated: await violation });
} else {
  await report("overlay-command", await settle(bridge.invoke("set_app_update_guard", { key: "x", active: true })));
  await report("overlay-dialog", await settle(bridge.invoke("shell:dialog.message", { message: "x" })));
}
)JS";

// Records every event and passes it on to the pages. It passes the event on first: a test may
// end its window as soon as it has seen the event, and the worker thread must be done with the
// window by then.
class Recorder : public EventSink {
 public:
  explicit Recorder(Desktop& desktop) : desktop_(desktop) {}
  void emit_to(std::string_view label, std::string_view event, const json& payload) override {
    desktop_.emit_to(label, event, payload);
    record(event, payload);
  }
  void emit_all(std::string_view event, const json& payload) override {
    desktop_.emit_all(event, payload);
    record(event, payload);
  }
  std::function<void(std::string_view, const json&)> on_event;

 private:
  void record(std::string_view event, const json& payload) {
    post_to_main([this, event = std::string(event), payload] { on_event(event, payload); });
  }
  Desktop& desktop_;
};

std::pair<int, int> window_size(GtkWindow* window) {
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  return {width, height};
}

// Asks for a size and waits until the window system has answered with the size it gave.
std::pair<int, int> resize_and_wait(GtkWindow* window, int width, int height) {
  const auto quit = +[](GtkWidget*, GdkEvent*, gpointer) -> gboolean { return gtk_main_quit(), FALSE; };
  const gulong configured = g_signal_connect(window, "configure-event", G_CALLBACK(quit), nullptr);
  const guint bound = g_timeout_add_seconds(30, [](gpointer) { return gtk_main_quit(), G_SOURCE_REMOVE; }, nullptr);
  gtk_window_resize(window, width, height);
  gtk_main();
  g_source_remove(bound);
  g_signal_handler_disconnect(window, configured);
  return window_size(window);
}

bool feature_enabled(WebKitWebView* view, std::string_view identifier) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  WebKitFeatureList* features = webkit_settings_get_all_features();
  std::optional<bool> enabled;
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (webkit_feature_get_identifier(feature) == identifier)
      enabled = webkit_settings_get_feature_enabled(settings, feature);
  }
  webkit_feature_list_unref(features);
  EXPECT_TRUE(enabled) << "WebKit has no feature " << identifier;
  return enabled.value_or(true);
}

// Clicks the primary button inside the view, clear of the overlay window at the top left, through
// the X server and with the given modifier keys held, as a person would.
void click(WebKitWebView* view, const std::vector<KeySym>& keys) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view));
  Display* display = GDK_WINDOW_XDISPLAY(window);
  int x = 0, y = 0;
  gdk_window_get_origin(window, &x, &y);
  XTestFakeMotionEvent(display, -1, x + 400, y + 300, CurrentTime);
  for (const auto key : keys) XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), True, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  for (const auto key : keys) XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), False, CurrentTime);
  XFlush(display);
}

constexpr std::string_view kHome = "https://page.cainiao.com/waybill/cloud_printing/home.html";
struct LinkCase {
  std::string href;
  std::string target;
  std::vector<KeySym> keys;
};
// A new-window link or a Control or Shift click goes to the system browser within the scope; a
// plain link, an Alt click or an address outside the scope opens nothing.
const LinkCase kLinkCases[] = {
    {"https://evil.example/", "_blank", {}},
    {std::string(kHome), "_blank", {}},
    {std::string(kHome) + "?alt", "_blank", {XK_Alt_L}},
    {std::string(kHome) + "?plain", "", {}},
    {std::string(kHome) + "?control", "", {XK_Control_L}},
    {std::string(kHome) + "?shift", "", {XK_Shift_L}},
};

TEST(Desktop, CarriesCallsEventsChannelsAndDialogsThroughWebKit) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (run under xvfb-run)";
  mark_main_thread();

  const auto page = brotli(kPage), probe = brotli(kProbe);
  const app::EmbeddedAsset assets[] = {{"/index.html", page.data(), page.size()},
                                       {"/probe.js", probe.data(), probe.size()}};
  const auto context = app::build_app_context(assets);
  Desktop desktop(context, std::nullopt);
  auto recorder = std::make_shared<Recorder>(desktop);
  auto opener = std::make_shared<RecordingOpener>();
  app::Application application(app::production_services(
      std::nullopt,
      Services{recorder, desktop.dialogs(), opener, std::shared_ptr<Channels>(&desktop, [](Channels*) {})}));
  const auto registry = app::build_command_registry();
  app::CommandHandler handler(application, registry);
  desktop.attach(application, handler);
  std::vector<MessageBox> asked;
  // The first confirmation is answered OK once the signal has returned, as a person would; the
  // second is answered Cancel at once.
  desktop.ask_page_dialog = [&](const MessageBox& box, std::function<void(std::string)> done) {
    asked.push_back(box);
    if (asked.size() > 1) return done("Cancel");
    post_to_main([done] { done("Ok"); });
  };

  std::map<std::string, json> reports;
  std::size_t next_link = 0;
  std::thread sender;
  recorder->on_event = [&](std::string_view event, const json& payload) {
    if (event.substr(0, 7) != "report:") return;
    const std::string what(event.substr(7));
    reports[what] = payload;
    // Each link case: set the link, click it with the case's keys, and go on once the page saw it.
    if (what == "links-ready" || what == "clicked") {
      if (next_link < std::size(kLinkCases))
        desktop.emit_to("main", "link", {{"href", kLinkCases[next_link].href}, {"target", kLinkCases[next_link].target}});
      else
        desktop.emit_to("main", "links-done", nullptr);
    }
    if (what == "link-set") click(desktop.find_window("main")->view, kLinkCases[next_link++].keys);
    if (what == "channel-ready") {
      auto channel = desktop.open("main", payload);
      sender = std::thread([channel] {
        for (int i = 0; i < 100; ++i) channel->send({{"n", i}});
      });
    }
    if (reports.size() == 15) gtk_main_quit();
  };
  const guint bound = g_timeout_add_seconds(90, [](gpointer) { return gtk_main_quit(), G_SOURCE_REMOVE; }, nullptr);

  desktop.create_window(context.config.main_window);
  auto overlay = context.config.main_window;
  overlay.label = "auto-capture";
  overlay.width = 320;
  overlay.height = 120;
  overlay.min_width = overlay.min_height = 0;
  desktop.create_window(overlay);
  gtk_main();
  g_source_remove(bound);
  if (sender.joinable()) sender.join();

  EXPECT_EQ(reports["probe"], json::parse(R"(["q\"'</script>\u2028\u2029\\", {"k": "寄单"}])"));
  json expected_channel = json::array();
  for (int i = 0; i < 100; ++i) expected_channel.push_back({{"n", i}});
  EXPECT_EQ(reports["channel"], expected_channel);
  EXPECT_EQ(reports["confirm"], json({true, false}));
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].message, "继续？");
  EXPECT_EQ(reports["command"], json({{"ok", nullptr}}));
  EXPECT_EQ(reports["unknown"], json({{"error", "Command no_such_command not found"}}));
  EXPECT_EQ(reports["deep"], json({{"error", "invalid message"}}));
  EXPECT_EQ(reports["open"], json({{"error", "Not allowed to open url https://evil.example/"}}));
  EXPECT_EQ(reports["links"], "parcelory://localhost/index.html");
  EXPECT_EQ(opener->urls(), (std::vector<std::string>{std::string(kHome), std::string(kHome) + "?control",
                                                      std::string(kHome) + "?shift"}));
  EXPECT_EQ(reports["policy"], json({{"blobImage", "loaded"}, {"outside", "refused"}, {"violated", "connect-src"}}));
  EXPECT_EQ(reports["overlay-command"], json({{"error", "该窗口无业务命令权限"}}));
  EXPECT_EQ(reports["overlay-dialog"], json({{"error", "dialog.message not allowed on window \"auto-capture\""}}));
  EXPECT_TRUE(application.update_guard()->held().empty());

  // The main window as configured: its size, a minimum that a smaller request cannot undercut,
  // and timers of its page that keep running while the window is hidden or minimised.
  GtkWindow* main = GTK_WINDOW(desktop.find_window("main")->window);
  EXPECT_EQ(window_size(main), std::pair(1440, 900));
  EXPECT_EQ(resize_and_wait(main, 500, 400), std::pair(980, 680));
  EXPECT_FALSE(feature_enabled(desktop.find_window("main")->view, "HiddenPageDOMTimerThrottling"));
}

// Runs `work` on a thread of its own while the main loop turns, as a command task would.
void off_main(const std::function<void()>& work) {
  std::thread worker([&] {
    work();
    post_to_main([] { gtk_main_quit(); });
  });
  gtk_main();
  worker.join();
}

// The overlay windows through the shell's window operations: both appear with their sizes and
// the statistics window 12 pixels right of the capture window, and carry the icon like the main
// window; a close request only hides one, and showing it again brings back the same page.
TEST(Desktop, OpensTheOverlayWindowsBesideEachOtherAndHidesThemOnClose) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (run under xvfb-run)";
  mark_main_thread();
  const auto page = brotli(kPage);
  const app::EmbeddedAsset assets[] = {{"/index.html", page.data(), page.size()}};
  const auto context = app::build_app_context(assets);
  Desktop desktop(context, std::nullopt);
  namespace overlays = capture::overlay_windows;
  desktop.create_window(context.config.main_window);

  off_main([&] { overlays::set_visible(&desktop, "all", true); });
  auto* capture = desktop.find_window(overlays::kCaptureLabel);
  auto* stats = desktop.find_window(overlays::kStatsLabel);
  ASSERT_TRUE(capture && stats);
  const auto wait_mapped = [](GtkWidget* window) {
    for (int i = 0; i < 500 && !gtk_widget_get_mapped(window); ++i) gtk_main_iteration();
  };
  wait_mapped(capture->window);
  wait_mapped(stats->window);
  EXPECT_EQ(window_size(GTK_WINDOW(capture->window)), std::pair(440, 740));
  EXPECT_EQ(window_size(GTK_WINDOW(stats->window)), std::pair(360, 480));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(capture->window)), "自动采集助手");
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(stats->window)), "采集数据与规格统计");
  for (auto* window : {capture->window, stats->window}) {
    EXPECT_FALSE(gtk_window_get_decorated(GTK_WINDOW(window)));
    EXPECT_FALSE(gtk_window_get_focus_on_map(GTK_WINDOW(window)));
  }
  // Every window carries the program's icon.
  for (auto* window : {desktop.find_window("main")->window, capture->window, stats->window}) {
    GdkPixbuf* icon = gtk_window_get_icon(GTK_WINDOW(window));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(icon), 512);
    EXPECT_EQ(gdk_pixbuf_get_height(icon), 512);
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(icon));
  }
  EXPECT_EQ(std::string(webkit_web_view_get_uri(stats->view)),
            "parcelory://localhost/index.html?window=auto-capture-stats");

  platform::ScreenPoint capture_at, stats_at;
  platform::ScreenSize capture_size;
  std::optional<platform::MonitorArea> monitor;
  off_main([&] {
    capture_at = desktop.outer_position(overlays::kCaptureLabel);
    capture_size = desktop.outer_size(overlays::kCaptureLabel);
    stats_at = desktop.outer_position(overlays::kStatsLabel);
    monitor = desktop.current_monitor(overlays::kStatsLabel);
  });
  EXPECT_EQ(capture_size, (platform::ScreenSize{440, 740}));
  EXPECT_EQ(stats_at, (platform::ScreenPoint{capture_at.x + 440 + 12, capture_at.y}));
  ASSERT_TRUE(monitor);
  EXPECT_GT(monitor->size.width, 0);

  WebKitWebView* stats_view = stats->view;
  gtk_window_close(GTK_WINDOW(stats->window));
  for (int i = 0; i < 50 && gtk_widget_get_visible(stats->window); ++i) gtk_main_iteration_do(FALSE);
  ASSERT_EQ(desktop.find_window(overlays::kStatsLabel), stats) << "closing keeps the window";
  EXPECT_FALSE(gtk_widget_get_visible(stats->window));
  off_main([&] { overlays::set_visible(&desktop, "stats", true); });
  EXPECT_TRUE(gtk_widget_get_visible(stats->window));
  EXPECT_EQ(stats->view, stats_view) << "the same page comes back";

  off_main([&] { overlays::set_visible(&desktop, "all", false); });
  EXPECT_FALSE(gtk_widget_get_visible(capture->window));
  EXPECT_FALSE(gtk_widget_get_visible(stats->window));
  std::string refused;
  off_main([&] {
    try {
      desktop.outer_position("nowhere");
    } catch (const std::runtime_error& e) {
      refused = e.what();
    }
  });
  EXPECT_EQ(refused, "no window labelled nowhere");
}

// The page's local storage and indexed database live in the data directory and outlast the
// program: a second start over the same directory reads what the first one wrote.
// Events, channel messages and window actions are posted to the main loop; those still pending
// when the desktop goes away must not touch it (a memory checker sees it if they do).
TEST(Desktop, DropsPostedWorkThatOutlivesIt) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (run under xvfb-run)";
  mark_main_thread();
  const auto page = brotli(kPage);
  const app::EmbeddedAsset assets[] = {{"/index.html", page.data(), page.size()}};
  const auto context = app::build_app_context(assets);
  auto desktop = std::make_unique<Desktop>(context, std::nullopt);
  desktop->create_window(context.config.main_window);
  desktop->emit_all("late", json::object());
  desktop->emit_to("main", "late", json::object());
  desktop->hide_window("main");
  desktop->close_window("main");
  desktop.reset();
  while (gtk_events_pending()) gtk_main_iteration();
  SUCCEED();
}

// Another program's copy on the X11 clipboard.
void copy_elsewhere(const std::string& text) {
  const std::string command = "printf '%s' '" + text + "' | xclip -selection clipboard -loops 1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::string read_x11_clipboard() {
  std::string text;
  FILE* pipe = popen("xclip -selection clipboard -o", "r");
  if (!pipe) return "(xclip did not start)";
  char buffer[256];
  for (std::size_t read; (read = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, read);
  pclose(pipe);
  return text;
}

// The real clipboard monitor against the X server's CLIPBOARD selection: copies made with xclip
// reach the page as captures; the page's own copy lands on the X11 clipboard and is never captured.
TEST(Desktop, CapturesTheX11ClipboardButNotItsOwnCopies) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (run under xvfb-run)";
  mark_main_thread();
  constexpr std::string_view kCapturePage = R"(<!doctype html><html><head><meta charset="utf-8">
<script type="module" src="/capture.js"></script></head><body></body></html>)";
  constexpr std::string_view kCaptureProbe = R"JS(
const bridge = window.__PARCELORY_BRIDGE__;
const settle = (promise) => promise.then((ok) => ({ ok }), (error) => ({ error }));
const report = (what, data) => bridge.invoke("shell:event.emit", { event: `report:${what}`, payload: data });
bridge.listen("auto-capture:clipboard", (capture) => report("capture", capture));
bridge.listen("copy", async (text) => report("copied", await settle(bridge.invoke("clipboard_write_local", { text }))));
await report("enabled", await settle(bridge.invoke("clipboard_monitor_enable", { enabled: true, session: "x11", sender: { id: "c-9" } })));
)JS";
  const auto page = brotli(kCapturePage), probe = brotli(kCaptureProbe);
  const app::EmbeddedAsset assets[] = {{"/index.html", page.data(), page.size()},
                                       {"/capture.js", probe.data(), probe.size()}};
  const auto context = app::build_app_context(assets);
  Desktop desktop(context, std::nullopt);
  auto recorder = std::make_shared<Recorder>(desktop);
  app::Application application(app::production_services(
      std::nullopt, Services{recorder, desktop.dialogs(), std::make_shared<RecordingOpener>(),
                             std::shared_ptr<Channels>(&desktop, [](Channels*) {}), std::make_shared<GtkPasteboard>()}));
  const auto registry = app::build_command_registry();
  app::CommandHandler handler(application, registry);
  desktop.attach(application, handler);

  std::vector<json> captures;
  json enabled, copied;
  std::string on_x11;
  std::vector<std::thread> helpers;
  recorder->on_event = [&](std::string_view event, const json& payload) {
    if (event == "report:enabled") {
      enabled = payload;
      helpers.emplace_back([] { copy_elsewhere("王五 13700137000 北京市朝阳区"); });
    } else if (event == "report:capture") {
      captures.push_back(payload);
      if (captures.size() == 1) desktop.emit_to("main", "copy", "张三\t1");
      else gtk_main_quit();
    } else if (event == "report:copied") {
      copied = payload;
      helpers.emplace_back([&] {
        auto text = read_x11_clipboard();
        post_to_main([&, text] { on_x11 = text; });
        copy_elsewhere("第三条 13600136000");
      });
    }
  };
  const guint bound = g_timeout_add_seconds(60, [](gpointer) { return gtk_main_quit(), G_SOURCE_REMOVE; }, nullptr);
  desktop.create_window(context.config.main_window);
  app::run_setup_step(application);
  gtk_main();
  g_source_remove(bound);
  for (auto& helper : helpers) helper.join();
  while (gtk_events_pending()) gtk_main_iteration();

  EXPECT_EQ(enabled, json({{"ok", nullptr}}));
  EXPECT_EQ(copied, json({{"ok", nullptr}}));
  EXPECT_EQ(on_x11, "张三\t1");
  ASSERT_EQ(captures.size(), 2u);
  EXPECT_EQ(captures[0]["text"], "王五 13700137000 北京市朝阳区");
  EXPECT_EQ(captures[0]["sessionId"], "x11");
  EXPECT_EQ(captures[0]["senderId"], "c-9");
  EXPECT_EQ(captures[1]["text"], "第三条 13600136000") << "the program's own copy is not captured";
  // The monitor's thread outlives this test; with capture off it touches nothing of it.
  std::lock_guard lock(application.clipboard_monitor()->lock);
  application.clipboard_monitor()->state.enabled = false;
}

TEST(Desktop, KeepsThePageStorageAcrossRestarts) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (run under xvfb-run)";
  mark_main_thread();
  constexpr std::string_view kStoragePage = R"(<!doctype html><html><head><meta charset="utf-8">
<script type="module" src="/storage.js"></script></head><body></body></html>)";
  constexpr std::string_view kStorageProbe = R"JS(
const bridge = window.__PARCELORY_BRIDGE__;
const stored = localStorage.getItem("kept");
localStorage.setItem("kept", "寄单");
const database = await new Promise((resolve, reject) => {
  const request = indexedDB.open("kept", 1);
  request.onupgradeneeded = () => request.result.createObjectStore("items");
  request.onsuccess = () => resolve(request.result);
  request.onerror = () => reject(request.error);
});
const store = (mode) => database.transaction("items", mode).objectStore("items");
const item = await new Promise((resolve) => { const request = store("readonly").get("k"); request.onsuccess = () => resolve(request.result ?? null); });
await new Promise((resolve) => { const transaction = database.transaction("items", "readwrite"); transaction.objectStore("items").put("单", "k"); transaction.oncomplete = resolve; });
await bridge.invoke("shell:event.emit", { event: "stored", payload: { stored, item } });
)JS";
  const auto page = brotli(kStoragePage), probe = brotli(kStorageProbe);
  const app::EmbeddedAsset assets[] = {{"/index.html", page.data(), page.size()},
                                       {"/storage.js", probe.data(), probe.size()}};
  const auto context = app::build_app_context(assets);
  const auto data_dir = std::filesystem::temp_directory_path() / ("parcelory-storage-" + ids::random_hex(8));

  const auto start = [&] {
    auto desktop = std::make_unique<Desktop>(context, data_dir);
    auto recorder = std::make_shared<Recorder>(*desktop);
    app::Application application(app::production_services(
        data_dir, Services{recorder, desktop->dialogs(), std::make_shared<RecordingOpener>(),
                           std::shared_ptr<Channels>(desktop.get(), [](Channels*) {})}));
    const auto registry = app::build_command_registry();
    app::CommandHandler handler(application, registry);
    desktop->attach(application, handler);
    json seen;
    recorder->on_event = [&](std::string_view event, const json& payload) {
      if (event == "stored") seen = payload, gtk_main_quit();
    };
    const guint bound = g_timeout_add_seconds(90, [](gpointer) { return gtk_main_quit(), G_SOURCE_REMOVE; }, nullptr);
    desktop->create_window(context.config.main_window);
    gtk_main();
    g_source_remove(bound);
    // As the program does when its window closes.
    desktop.reset();
    while (gtk_events_pending()) gtk_main_iteration();
    return seen;
  };
  EXPECT_EQ(start(), json({{"stored", nullptr}, {"item", nullptr}}));
  EXPECT_EQ(start(), json({{"stored", "寄单"}, {"item", "单"}}));
  // WebKit's storage process may still be removing its own files.
  std::error_code ignored;
  std::filesystem::remove_all(data_dir, ignored);
}

// Runs a script in the page and gives its result as text ("" for undefined, null or a failure).
std::string evaluate(WebKitWebView* view, const std::string& script) {
  struct Result {
    std::string text;
    bool done = false;
  } result;
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* answer, gpointer data) {
        auto* result = static_cast<Result*>(data);
        GError* error = nullptr;
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), answer, &error)) {
          if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
            gchar* text = jsc_value_to_string(value);
            result->text = text;
            g_free(text);
          }
          g_object_unref(value);
        }
        if (error) g_error_free(error);
        result->done = true;
      },
      &result);
  while (!result.done) gtk_main_iteration();
  return result.text;
}

// Lets the main loop run for about the given time.
void run_loop_for(std::chrono::milliseconds time) {
  const auto until = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < until) {
    while (gtk_events_pending()) gtk_main_iteration();
    g_usleep(10'000);
  }
}

// Waits (up to a bound only a broken build reaches) until `done` holds.
bool wait_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    run_loop_for(std::chrono::milliseconds(100));
  }
  return false;
}

// The real interface over a data directory whose saved workspace holds `records`: once the page has
// restored it and holds close requests, the window system's close of "main" either opens
// "未保存的工作台" and keeps the window, or lets the window go.
TEST(Desktop, ClosingTheMainWindowAsksOnlyWhileTheWorkbenchHoldsRecords) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (run under xvfb-run)";
  mark_main_thread();
  const auto context = app::build_app_context(app::embedded_assets());
  for (const bool with_records : {true, false}) {
    SCOPED_TRACE(with_records ? "with records" : "without records");
    testing::TempDir dir;
    if (with_records) {
      workbench::WorkspaceInput workspace;
      storage::record::RecordSnapshot record;
      record.id = "r1";
      record.recipient_name = "张三";
      workspace.records = {record};
      workspace.mode = "rule";
      workspace.session_id = "session-1";
      workspace.updated_at_ms = 1;
      workbench::save_workspace(storage::HistoryRepository(dir.path() / "parcelory" / "history.db"), workspace);
    }
    auto desktop = std::make_unique<Desktop>(context, dir.path());
    auto services =
        app::production_services(dir.path(), Services{std::shared_ptr<EventSink>(desktop.get(), [](EventSink*) {}),
                                                      desktop->dialogs(), std::make_shared<RecordingOpener>(),
                                                      std::shared_ptr<Channels>(desktop.get(), [](Channels*) {})});
    // The page asks for the device id at start; no keyring runs here.
    services.secrets = std::make_shared<testing::MemorySecretStore>();
    app::Application application(std::move(services));
    const auto registry = app::build_command_registry();
    app::CommandHandler handler(application, registry);
    desktop->attach(application, handler);
    bool closed = false;
    desktop->on_main_closed = [&] { closed = true; };
    desktop->create_window(context.config.main_window);
    WebKitWebView* view = desktop->find_window("main")->view;

    const std::string status = with_records ? "已恢复上次未完成的工作台。" : "就绪。规则识别完全离线。";
    ASSERT_TRUE(wait_until([&] {
      return desktop->holds_close_requests("main") &&
             evaluate(view, "document.querySelector('[role=status]')?.textContent") == status;
    }));
    gtk_window_close(GTK_WINDOW(desktop->find_window("main")->window));
    if (with_records) {
      EXPECT_TRUE(wait_until([&] {
        return evaluate(view, "document.querySelector('[role=dialog]')?.getAttribute('aria-label')") ==
               "未保存的工作台";
      }));
      run_loop_for(std::chrono::milliseconds(500));
      EXPECT_FALSE(closed);
      ASSERT_NE(desktop->find_window("main"), nullptr);
      EXPECT_TRUE(gtk_widget_get_visible(desktop->find_window("main")->window));
    } else {
      EXPECT_TRUE(wait_until([&] { return closed; }));
      EXPECT_EQ(desktop->find_window("main"), nullptr);
    }
    desktop.reset();
    while (gtk_events_pending()) gtk_main_iteration();
  }
}

// The real interface with the real clipboard monitor and overlay windows: once 浮窗模式 is on, a
// copy made with xclip in another program becomes a record in the parser page's table, the
// recent result of the capture overlay and a count of the statistics overlay, and that count
// clicked shows the records on the parser page.
TEST(Desktop, TurnsAnX11CopyIntoRecordsOnTheParserPageAndInTheOverlays) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (run under xvfb-run)";
  mark_main_thread();
  namespace overlays = capture::overlay_windows;
  const auto context = app::build_app_context(app::embedded_assets());
  testing::TempDir dir;
  auto desktop = std::make_unique<Desktop>(context, dir.path());
  auto services = app::production_services(
      dir.path(),
      Services{std::shared_ptr<EventSink>(desktop.get(), [](EventSink*) {}), desktop->dialogs(),
               std::make_shared<RecordingOpener>(), std::shared_ptr<Channels>(desktop.get(), [](Channels*) {}),
               std::make_shared<GtkPasteboard>(),
               std::shared_ptr<platform::WindowOperations>(desktop.get(), [](platform::WindowOperations*) {})});
  services.secrets = std::make_shared<testing::MemorySecretStore>();
  app::Application application(std::move(services));
  const auto registry = app::build_command_registry();
  app::CommandHandler handler(application, registry);
  desktop->attach(application, handler);
  // However the test ends: the monitor's thread outlives it, and with capture off it touches
  // nothing of it; the windows go before the application.
  const std::shared_ptr<void> at_end(nullptr, [&](void*) {
    {
      std::lock_guard lock(application.clipboard_monitor()->lock);
      application.clipboard_monitor()->state.enabled = false;
    }
    desktop.reset();
    while (gtk_events_pending()) gtk_main_iteration();
  });
  desktop->create_window(context.config.main_window);
  app::run_setup_step(application);
  WebKitWebView* main = desktop->find_window("main")->view;
  const auto text_in = [&](WebKitWebView* view, const std::string& selector) {
    return evaluate(view, "[...document.querySelectorAll(" + json(selector).dump() +
                              ")].map((e) => e instanceof HTMLInputElement ? e.value : e.textContent).join('|')");
  };

  // The ready line shows first in the starting frame; the workbench's controls once the window has
  // loaded the division dataset.
  ASSERT_TRUE(wait_until([&] {
    return text_in(main, "[role=status]").starts_with("就绪。规则识别完全离线。") &&
           !text_in(main, ".message-controls label").empty();
  }))
      << text_in(main, "[role=status]") << evaluate(main, "document.body.innerText.slice(0, 300)");
  evaluate(main,
           "[...document.querySelectorAll('.message-controls label')].find((l) => l.textContent === '浮窗模式')"
           ".querySelector('input').click()");
  ASSERT_TRUE(wait_until([&] { return text_in(main, ".auto-capture-line > span").starts_with("自动采集：运行中"); }))
      << text_in(main, "[role=status]");
  ASSERT_TRUE(wait_until(
      [&] { return desktop->find_window(overlays::kCaptureLabel) && desktop->find_window(overlays::kStatsLabel); }));
  const auto* capture = desktop->find_window(overlays::kCaptureLabel);
  const auto* stats = desktop->find_window(overlays::kStatsLabel);
  ASSERT_TRUE(wait_until([&] { return text_in(capture->view, ".overlay-drag strong") == "● 采集中"; }));

  const std::string order = "张伟 13812345678 广东省深圳市南山区科技园科苑路15号 5斤苹果 2箱";
  std::thread copier([&] { copy_elsewhere(order); });
  const bool in_table = wait_until([&] {
    return text_in(main, ".results-table td[data-grid-column='phone']").find("13812345678") != std::string::npos;
  });
  copier.join();
  ASSERT_TRUE(in_table) << text_in(main, "[role=status]") << "\n"
                        << text_in(main, ".auto-capture-bar") << "\n"
                        << evaluate(main, "document.querySelector('.results-table')?.innerText.slice(0, 500)") << "\n"
                        << text_in(capture->view, ".overlay-recent");
  // "2箱" may be split into one row per box; every row is the copied order.
  EXPECT_TRUE(std::regex_match(text_in(main, ".results-table td[data-grid-column='recipient_name']"),
                               std::regex("张伟(\\|张伟)*")));
  EXPECT_TRUE(wait_until([&] {
    return text_in(capture->view, ".overlay-recent input[aria-label='手机号']") == "13812345678";
  })) << text_in(capture->view, ".overlay-recent");
  EXPECT_EQ(text_in(capture->view, ".overlay-recent input[aria-label='收件人']"), "张伟");
  const auto rows = evaluate(main, "document.querySelectorAll(\".results-table td[data-grid-column='phone']\").length");
  EXPECT_TRUE(wait_until([&] {
    return text_in(stats->view, ".overlay-counts button").find("生成记录数" + rows) != std::string::npos;
  })) << text_in(stats->view, ".overlay-counts button");

  // A count in the statistics window shows its records on the parser page.
  evaluate(stats->view,
           "[...document.querySelectorAll('.overlay-counts button')]"
           ".find((b) => b.textContent.startsWith('生成记录数')).click()");
  EXPECT_TRUE(wait_until([&] {
    return text_in(main, ".auto-capture-view strong") == "本次采集明细 · " + rows + " 条记录";
  })) << text_in(main, ".auto-capture-bar");
}

// The real interface with the real Secret Service client, on a session bus where none runs (see
// no_secret_service.conf): the account loads, and the data section shows the workstation ID,
// has its buttons enabled and exports a backup through the scripted save dialog.
TEST(Desktop, WorksWithoutASecretService) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (run under xvfb-run)";
  mark_main_thread();
  ASSERT_EQ(platform::make_system_secret_store(std::string(app::kIdentifier))
                ->read("stable-device-id", platform::Prompting::Forbidden)
                .status,
            platform::SecretStatus::Unavailable)
      << "a Secret Service answers on this session bus";
  const auto context = app::build_app_context(app::embedded_assets());
  testing::TempDir dir;
  auto desktop = std::make_unique<Desktop>(context, dir.path());
  auto dialogs = std::make_shared<testing::ScriptedDialogs>();
  const auto backup = dir.path() / "本地备份.velto-backup";
  dialogs->answer_save(backup);
  app::Application application(
      app::production_services(dir.path(), Services{std::shared_ptr<EventSink>(desktop.get(), [](EventSink*) {}),
                                                    dialogs, std::make_shared<RecordingOpener>(),
                                                    std::shared_ptr<Channels>(desktop.get(), [](Channels*) {})}));
  const auto registry = app::build_command_registry();
  app::CommandHandler handler(application, registry);
  desktop->attach(application, handler);
  desktop->create_window(context.config.main_window);
  WebKitWebView* view = desktop->find_window("main")->view;
  const auto text_of = [&](const std::string& selector) {
    return evaluate(view, "document.querySelector(" + json(selector).dump() + ")?.textContent");
  };

  ASSERT_TRUE(wait_until([&] { return !text_of(".account-card").empty(); }));
  evaluate(view, "document.querySelector(\"button[aria-label='设置']\").click()");
  ASSERT_TRUE(wait_until([&] { return !text_of(".settings-navigation").empty(); }));
  evaluate(view, "[...document.querySelectorAll('.settings-nav-item')].find((b) => b.textContent === '本地数据与备份').click()");
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  const std::string facts = "[...document.querySelectorAll('.settings-page-panel:not([hidden]) .settings-facts code')]"
                            ".map((c) => c.textContent).join('|')";
  ASSERT_TRUE(wait_until([&] {
    const auto shown = evaluate(view, facts);
    const auto bar = shown.find('|');
    return bar != std::string::npos && shown.find("history.db") < bar &&
           std::regex_match(shown.substr(bar + 1), uuid);
  })) << evaluate(view, facts);
  const std::string buttons = "JSON.stringify([...document.querySelectorAll('.settings-page-panel:not([hidden]) "
                              ".settings-actions button')].map((b) => [b.textContent, b.disabled]))";
  EXPECT_EQ(json::parse(evaluate(view, buttons)),
            json::parse(R"([["打开数据目录",false],["导出本地备份",false],["恢复本地备份",false]])"));
  EXPECT_EQ(text_of(".account-card .account-name"), "登录 / 注册");
  EXPECT_EQ(evaluate(view, "document.body.textContent.includes('初始化失败')"), "false");

  evaluate(view, "[...document.querySelectorAll('.settings-actions button')].find((b) => b.textContent === '导出本地备份').click()");
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(backup); }));
  EXPECT_TRUE(wait_until([&] {
    return evaluate(view, "document.body.textContent").find("本地备份已导出：") != std::string::npos;
  }));
  desktop.reset();
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace
}  // namespace parcelory::shell
