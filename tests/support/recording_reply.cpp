#include "support/recording_reply.h"

#include "identity/update_guard.h"

namespace parcelory::testing {

std::unique_ptr<app::Application> make_test_application() {
  auto app = std::make_unique<app::Application>(std::nullopt, shell::Services{});
  app->manage(std::make_shared<updater::AppUpdateGuard>());
  return app;
}

CallResult call(app::CommandHandler& handler, std::string name, nlohmann::json args, std::string window_label) {
  auto reply = std::make_shared<RecordingReply>();
  const bool handled = handler.handle_command({std::move(name), std::move(window_label), std::move(args), reply});
  return {handled, reply};
}

}  // namespace parcelory::testing
