#include "app/ports.h"

#include "app/app_config.h"
#include "identity/device_id.h"

namespace parcelory::app {

std::string device_id(const Application& app) { return device_id::stable_device_id(app.data_dir(), app.secret_store()); }

account::Installation account_installation(const Application& app) {
  return {app.server_settings(), app.data_dir(), app.secret_store(), std::string(kVersion)};
}

team_exchange::Workstation team_workstation(const Application& app) {
  return {app.database(), [&app] { return device_id(app); }};
}

}  // namespace parcelory::app
