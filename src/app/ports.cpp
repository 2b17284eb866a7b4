#include "app/ports.h"

#include "app/app_config.h"
#include "identity/device_id.h"

namespace parcelory::app {

std::string device_id(const Application& app) {
  return device_id::stable_device_id(app.data_dir(), app.secret_store());
}

account::Installation account_installation(const Application& app) {
  return {app.server_settings(), app.data_dir(), app.secret_store(), std::string(kVersion)};
}

team_exchange::Workstation team_workstation(const Application& app) {
  return {app.database(), [&app] { return device_id(app); }};
}

updater::Context updater_context(const Application& app) {
  return {app.data_dir(),        app.pending_update(),   app.update_guard(),
          app.server_settings(), app.updater_settings(), std::string(kVersion)};
}

}  // namespace parcelory::app
