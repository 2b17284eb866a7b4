#pragma once

// Process start-up, the part that needs no display: the state objects in their order, the
// application context built on a thread of its own with an 8 MiB stack, and the setup step run
// once the main window exists. The shell (src/shell/run.cpp) drives these around its event loop.

#include "app/app_config.h"
#include "app/application.h"
#include "app/assets.h"
#include "app/capabilities.h"

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace parcelory::app {

inline constexpr int kStartupFailureStatus = 101;
inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// Everything the shell needs to build the application, made once at start-up.
struct AppContext {
  AppConfig config;
  PackageInfo package;
  AssetTable assets;
  AccessList access;
};

// Builds the context from the built-in configuration; throws only on invalid built-in data.
AppContext build_app_context(AssetTable assets);

using ContextBuilder = std::function<AppContext(AssetTable)>;
// Starts a thread with the given stack size running `body`; returns 0 or an errno value.
using ThreadStarter = std::function<int(std::size_t stack_size, std::function<void()> body)>;

// The standard starter: a joined pthread with the requested stack size.
int start_joined_thread(std::size_t stack_size, std::function<void()> body);

// Runs `build` on a thread with an 8 MiB stack and waits for it. On failure writes the start-up
// message to `err` and returns nothing; the caller then exits with kStartupFailureStatus.
std::optional<AppContext> build_context_on_thread(AssetTable assets, std::ostream& err,
                                                  const ContextBuilder& build = build_app_context,
                                                  const ThreadStarter& start = start_joined_thread);

// Makes the clipboard monitor, the pending update, the busy guard, the AI key of the run and the
// AI gateway's client slot, empty. Throws std::logic_error when any of them is there already.
void register_startup_state(Services& services);

// The real services: the system clock, random ids, the Secret Service, the maker's server, the
// updater's, the AI provider's and the cloud-print component's built-in settings, and the start-up
// state.
Services production_services(std::optional<std::filesystem::path> data_dir, platform::ShellServices shell);

// Called once, on the main thread, after the main window exists: starts the clipboard monitor,
// then repairs an update state left unfinished by a previous run. Throws std::runtime_error
// ("failed to spawn thread") only when the monitor's thread cannot be started.
void run_setup_step(Application& app);

// The application data directory: $XDG_DATA_HOME (or ~/.local/share) / the identifier. Nothing
// when neither variable leads to an absolute path.
std::optional<std::filesystem::path> default_data_dir();

}  // namespace parcelory::app
