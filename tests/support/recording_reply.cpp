#include "support/recording_reply.h"

#include "capture/clipboard_monitor.h"
#include "fakes/memory_secret_store.h"
#include "identity/pending_update.h"
#include "identity/update_guard.h"

namespace parcelory::testing {

std::unique_ptr<app::Application> make_test_application(std::optional<std::filesystem::path> data_dir) {
  auto app = std::make_unique<app::Application>(std::move(data_dir), shell::Services{});
  app->manage(std::make_shared<clipboard_monitor::Monitor>());
  app->manage(std::make_shared<updater::PendingAppUpdate>());
  app->manage(std::make_shared<updater::AppUpdateGuard>());
  app->manage<platform::SecretStore>(std::make_shared<MemorySecretStore>());
  return app;
}

CallResult call(app::CommandHandler& handler, std::string name, nlohmann::json args, std::string window_label) {
  auto reply = std::make_shared<RecordingReply>();
  const bool handled = handler.handle_command({std::move(name), std::move(window_label), std::move(args), reply});
  return {handled, reply};
}

}  // namespace parcelory::testing
