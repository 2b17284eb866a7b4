/*
 * Gathers what the application needs around the moment its main window appears: the built-in
 * configuration, the service objects, the setup step and the data directory's path.
 * build_context_on_thread hands a builder to a thread starter and gets the result or the failure
 * text back through its own locals, which works because the starter returns only after the body
 * has ended. production_services fills in the settings and then registers the shared state
 * objects. run_setup_step needs those objects, so it comes after both.
 */
#include "app/startup.h"

#include "app/app_config.h"
#include "app/ports.h"

#include "capture/clipboard_monitor.h"
#include "identity/secure_store.h"
#include "identity/update/guard.h"
#include "identity/update/pending_update.h"
#include "identity/update/state.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <ostream>
#include <stdexcept>

namespace parcelory::app {
namespace {

// Entry point in the form pthread_create wants. `body` points at the parameter of
// start_joined_thread, which stays alive until the join. An exception leaving this function would
// end the process, so the body has to catch its own, as the one in build_context_on_thread does.
void* run_body(void* body) {
  (*static_cast<std::function<void()>*>(body))();
  return nullptr;
}

}  // namespace

AppContext build_app_context(AssetTable assets) {
  AppContext context{.config = {}, .package = {}, .assets = assets, .access = build_access_list()};
  context.config.product_name = kProductName;
  context.config.version = kVersion;
  context.config.identifier = kIdentifier;
  context.config.main_window = main_window_config();
  context.config.csp = content_security_policy();
  context.config.update_endpoint = update_endpoint_template();
  context.config.updater_pubkey = updater_public_key();
  context.package = PackageInfo{.name = std::string(kProductName),
                                .version = parse_semantic_version(kVersion),
                                .authors = "Brenmoor",
                                .description = std::string(kProductName),
                                .crate_name = "parcelory"};
  return context;
}

// Returns the code of the first pthread call that fails. These calls return the error number
// instead of setting errno, which is why the caller can pass the result to strerror.
int start_joined_thread(std::size_t stack_size, std::function<void()> body) {
  pthread_attr_t attributes;
  if (const int error = pthread_attr_init(&attributes)) return error;
  // A size the system refuses, such as one below its minimum stack, skips the creation but still
  // reaches the destroy call below.
  int error = pthread_attr_setstacksize(&attributes, stack_size);
  pthread_t thread;
  if (!error) error = pthread_create(&thread, &attributes, run_body, &body);
  pthread_attr_destroy(&attributes);
  if (error) return error;
  // Linux allows 15 characters for a thread name and this one has 13; a longer one would be
  // refused unnoticed, as the result is not read. The handle stays valid until the join even if
  // the body has already finished.
  pthread_setname_np(thread, "ctx-generated");
  pthread_join(thread, nullptr);
  return 0;
}

std::optional<AppContext> build_context_on_thread(AssetTable assets, std::ostream& err, const ContextBuilder& build,
                                                  const ThreadStarter& start) {
  // Both locals are written by the other thread and read here without a lock; the join inside the
  // starter orders the two. Another ThreadStarter must also finish the body before it returns.
  std::optional<AppContext> context;
  std::string failure;
  const int error = start(kContextThreadStack, [&] {
    try {
      context = build(assets);
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown error";
    }
  });
  // A start error means the body never ran, so it is reported before the context is looked at. An
  // empty context after a successful start means that `build` threw.
  if (error) {
    err << "unable to create thread with 8MiB stack: " << std::strerror(error) << '\n';
    return std::nullopt;
  }
  if (!context) {
    err << "the generated application context panicked during its creation: " << failure << '\n';
    return std::nullopt;
  }
  return context;
}

void register_startup_state(Services& services) {
  // All five are checked before the first is assigned, so a throw leaves the services as they
  // were.
  if (services.clipboard_monitor || services.pending_update || services.update_guard || services.ai_session_key ||
      services.ai_gateway_client)
    throw std::logic_error("start-up state registered twice");
  services.clipboard_monitor = std::make_shared<clipboard_monitor::Monitor>();
  services.pending_update = std::make_shared<identity::update::PendingAppUpdate>();
  services.update_guard = std::make_shared<identity::update::AppUpdateGuard>();
  services.ai_session_key = std::make_shared<ai::SessionKey>();
  services.ai_gateway_client = std::make_shared<ai_gateway::SharedClient>();
}

Services production_services(std::optional<std::filesystem::path> data_dir, platform::ShellServices shell) {
  Services services{.data_dir = std::move(data_dir),
                    .clock = &system_clock(),
                    .ids = &random_ids(),
                    .secrets = platform::make_system_secret_store(std::string(identity::kSecretService)),
                    .server = identity::control_center::Settings{.origin = std::string(server_origin())},
                    .updater = identity::update::Settings{.public_key = std::string(updater_public_key())},
                    .ai = ai::Settings{},
                    .cloud_print = shipping::Settings{},
                    .shell = std::move(shell),
                    .text_recognition = platform::make_tesseract_recognition(platform::default_tessdata_dir())};
  register_startup_state(services);
  return services;
}

void run_setup_step(Application& app) {
  // If the monitor cannot be started, the exception leaves here and the update state is not
  // touched.
  clipboard_monitor::start(app.shared_clipboard_monitor(),
                           clipboard_monitor::devices_of(app.shell(), app.clock(), app.ids()));
  identity::update::normalize_app_update_state_on_startup(updater_context(app));
}

std::optional<std::filesystem::path> default_data_dir() {
  std::filesystem::path base;
  // A relative or empty value counts as unset and HOME is tried next: "data" with HOME "/home/u"
  // gives "/home/u/.local/share" plus the identifier. The path is only named here, not created.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    return std::nullopt;
  }
  return base / std::string(kIdentifier);
}

}  // namespace parcelory::app
