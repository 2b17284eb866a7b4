/*
 * Runs the service bundle through one check before storing it, so the accessors of a constructed
 * Application can dereference the required services without testing them at each call.
 */
#include "app/application.h"

#include <stdexcept>
#include <string>

namespace parcelory::app {
namespace {

Services checked(Services services) {
  const auto require = [](bool present, const char* name) {
    if (!present) throw std::logic_error(std::string("the application was built without ") + name);
  };
  // With several services missing, this order decides which is named. The data directory, shell
  // and process state are not checked.
  require(services.clock != nullptr, "a clock");
  require(services.ids != nullptr, "an id source");
  require(services.secrets != nullptr, "a secret store");
  require(services.server.has_value(), "server settings");
  require(services.updater.has_value(), "updater settings");
  require(services.ai.has_value(), "AI settings");
  require(services.cloud_print.has_value(), "cloud-print settings");
  require(services.text_recognition != nullptr, "text recognition");
  return services;
}

}  // namespace

Application::Application(Services services) : services_(checked(std::move(services))) {}

}  // namespace parcelory::app
