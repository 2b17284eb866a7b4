#pragma once

// The desktop shell: windows by label, each with one web view labelled like it; the
// application's own scheme serving the embedded interface with the content-security policy; the
// bridge between pages and the command handler; events and progress channels; the page's alert
// and confirmation as native boxes. Lives on the GTK main thread.

#include "app/command_handler.h"
#include "app/shell_functions.h"
#include "app/startup.h"
#include "shell/frame_fonts.h"
#include "shell/gtk_services.h"

#include <map>
#include <memory>
#include <string>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkWidget GtkWidget;

namespace parcelory::shell {

struct DesktopWindow {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};

class Desktop : public EventSink, public Channels, public app::WindowHost, public platform::WindowOperations {
 public:
  Desktop(const app::AppContext& context, std::optional<std::filesystem::path> data_dir);
  ~Desktop() override;
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // Wires the command handler and the application; call before the event loop runs, since
  // pages call them only from it.
  void attach(app::Application& app, app::CommandHandler& handler);

  // Creates a window with its web view and loads the application page; a window configured
  // visible is shown once the event loop is idle. Main thread.
  DesktopWindow& create_window(const app::WindowConfig& config);
  DesktopWindow* find_window(std::string_view label);

  // Called once when the main window's page has finished loading, and when the main window is gone.
  std::function<void()> on_main_loaded;
  std::function<void()> on_main_closed;
  // Called with the main window's web view after it is made and before its page starts loading.
  std::function<void(WebKitWebView*)> on_main_view;
  void main_page_finished();
  // Takes the label by value: callers pass the label of the entry that this erases.
  void forget_window(std::string label);

  std::shared_ptr<GtkDialogs> dialogs() const { return dialogs_; }

  // Asks the native box of the page's alert and confirmation (main thread); tests script it.
  std::function<void(const MessageBox&, std::function<void(std::string)>)> ask_page_dialog;

  // EventSink, Channels, WindowHost: from any thread.
  void emit_to(std::string_view window_label, std::string_view event, const nlohmann::json& payload) override;
  void emit_all(std::string_view event, const nlohmann::json& payload) override;
  std::shared_ptr<Channel> open(std::string_view window_label, const nlohmann::json& value) override;
  void hold_close_requests(std::string_view label, bool hold) override;
  void close_window(std::string_view label) override;
  void destroy_window(std::string_view label) override;
  void hide_window(std::string_view label) override;
  void set_window_size(std::string_view label, int width, int height) override;
  void start_dragging(std::string_view label) override;

  // WindowOperations: from any thread but the main thread, which they wait for.
  bool exists(std::string_view label) override;
  void create(const platform::NewWindow& window) override;
  void unminimize(std::string_view label) override;
  void show(std::string_view label) override;
  void hide(std::string_view label) override;
  void focus(std::string_view label) override;
  platform::ScreenPoint outer_position(std::string_view label) override;
  platform::ScreenSize outer_size(std::string_view label) override;
  std::optional<platform::MonitorArea> current_monitor(std::string_view label) override;

  // Main thread, on a request to close the window: true when its page holds close requests, after
  // sending it the request; false lets the window close. A page that starts loading anew holds
  // nothing until it asks again, so a page that failed or went away never keeps a window open.
  bool send_close_request(const std::string& label);
  void release_close_requests(const std::string& label) { close_holds_.erase(label); }
  bool holds_close_requests(std::string_view label) const {
    const auto found = close_holds_.find(label);
    return found != close_holds_.end() && found->second > 0;
  }

  // Main thread: true when the view shows one of the application's own pages.
  static bool shows_app_page(WebKitWebView* view);

  // Main thread: hands a page's message to the handler or a shell function; `reply` takes the
  // JSON text answer ({"ok": value} or {"error": text}).
  void receive(const std::string& label, bool from_app_page, std::string_view message,
               std::function<void(std::string)> reply);

  const app::AppContext& context() const { return context_; }
  FrameFonts& frame_fonts() { return frame_fonts_; }
  app::Application* application() const { return app_; }

  // Work posted to the main thread holds this and does nothing once the desktop is gone: posted
  // work may still be pending when the desktop is destroyed and the loop drained.
  std::weak_ptr<const bool> liveness() const { return alive_; }

 private:
  void show_when_idle(DesktopWindow& window);
  void deliver(std::string label, std::string kind, std::string name, std::string data);

  const app::AppContext& context_;
  WebKitWebContext* web_context_ = nullptr;
  FrameFonts frame_fonts_;
  std::shared_ptr<GtkDialogs> dialogs_;
  app::Application* app_ = nullptr;
  app::CommandHandler* handler_ = nullptr;
  std::map<std::string, std::unique_ptr<DesktopWindow>, std::less<>> windows_;
  bool main_loaded_ = false;
  // Per window label: how many registrations of its page hold close requests. Main thread.
  std::map<std::string, int, std::less<>> close_holds_;
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace parcelory::shell
