#pragma once

// The application every command receives, built once at start-up: where the data lives, the clock
// and id source, the secret store, the maker's server, updater, AI and cloud-print settings, the
// services of the desktop shell, the few pieces of process state, and the runtime.
//
// Everything is named and required. The program builds it with the real services
// (production_services in app/startup.h); tests and the end-to-end host build it with fakes. A
// service left out is a programming error reported when the application is built: nothing falls
// back to the real secret store or the maker's server.

#include "app/runtime.h"
#include "capture/ai.h"
#include "capture/ai_gateway.h"
#include "capture/clipboard_monitor.h"
#include "common/clock.h"
#include "common/ids.h"
#include "identity/control_center.h"
#include "identity/update/guard.h"
#include "identity/update/pending_update.h"
#include "identity/update/self_updater.h"
#include "platform/secret_store.h"
#include "platform/shell_services.h"
#include "platform/text_recognition.h"
#include "shipping/cloud_print.h"
#include "storage/db.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace parcelory::app {

struct Services {
  // The application data directory, or nothing when it cannot be located (commands that need it
  // then fail with their own message).
  std::optional<std::filesystem::path> data_dir;
  const Clock* clock = nullptr;
  IdSource* ids = nullptr;
  std::shared_ptr<platform::SecretStore> secrets;
  std::optional<identity::control_center::Settings> server;
  std::optional<identity::update::Settings> updater;
  std::optional<ai::Settings> ai;
  std::optional<shipping::Settings> cloud_print;
  platform::ShellServices shell;
  // Makes one text-recognition engine per screenshot task.
  std::shared_ptr<platform::TextRecognition> text_recognition;
  // Process state, made empty at start-up (register_startup_state in app/startup.h). Without
  // them the commands that need them answer that the runtime is not ready.
  std::shared_ptr<clipboard_monitor::Monitor> clipboard_monitor;
  std::shared_ptr<identity::update::PendingAppUpdate> pending_update;
  std::shared_ptr<identity::update::AppUpdateGuard> update_guard;
  std::shared_ptr<ai::SessionKey> ai_session_key;
  std::shared_ptr<ai_gateway::SharedClient> ai_gateway_client;
};

class Application {
 public:
  // Throws std::logic_error naming the first required service that is missing.
  explicit Application(Services services);
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  const std::optional<std::filesystem::path>& data_dir() const { return services_.data_dir; }
  const Clock& clock() const { return *services_.clock; }
  IdSource& ids() const { return *services_.ids; }
  platform::SecretStore& secret_store() const { return *services_.secrets; }
  const identity::control_center::Settings& server_settings() const { return *services_.server; }
  const identity::update::Settings& updater_settings() const { return *services_.updater; }
  const ai::Settings& ai_settings() const { return *services_.ai; }
  const shipping::Settings& cloud_print_settings() const { return *services_.cloud_print; }
  const platform::ShellServices& shell() const { return services_.shell; }
  const platform::TextRecognition& text_recognition() const { return *services_.text_recognition; }

  // The local database in the data directory, dated by the application's clock.
  // "无法定位应用数据目录" when there is no data directory.
  storage::HistoryRepository database() const { return storage::db::repository(data_dir(), clock()); }

  // The process state, or nullptr when the application was built without it.
  clipboard_monitor::Monitor* clipboard_monitor() const { return services_.clipboard_monitor.get(); }
  identity::update::PendingAppUpdate* pending_update() const { return services_.pending_update.get(); }
  identity::update::AppUpdateGuard* update_guard() const { return services_.update_guard.get(); }
  ai::SessionKey* ai_session_key() const { return services_.ai_session_key.get(); }
  ai_gateway::SharedClient* ai_gateway_client() const { return services_.ai_gateway_client.get(); }
  Runtime& runtime() { return runtime_; }

  // The same monitor, shared: for the thread that polls for the rest of the process.
  std::shared_ptr<clipboard_monitor::Monitor> shared_clipboard_monitor() const { return services_.clipboard_monitor; }

 private:
  Services services_;
  Runtime runtime_;  // last: its workers stop before the state they use goes away
};

}  // namespace parcelory::app
