#pragma once

#include "app/startup.h"

#include <filesystem>
#include <functional>
#include <optional>

typedef struct _WebKitWebView WebKitWebView;

namespace parcelory {

// Starts the desktop application and runs its event loop; returns the process exit status.
int run();

namespace shell {

// What tests and benchmarks may vary; the program itself uses the defaults.
struct RunOptions {
  std::optional<std::filesystem::path> data_dir;  // default: the application data directory
  app::ContextBuilder build_context = app::build_app_context;
  app::ThreadStarter start_thread = app::start_joined_thread;
  std::function<void()> on_main_loaded;  // the main window's page finished loading
  std::function<void(WebKitWebView*)> on_main_view;  // the main window's web view, before its page loads
};

// The start-up sequence: the context on its own thread, the application with its state objects
// and command handler, the main window, the setup step, the event loop. Every failure before the
// event loop ends in kStartupFailureStatus with a message on standard error.
int run_desktop(app::AssetTable assets, const RunOptions& options);

}  // namespace shell
}  // namespace parcelory
