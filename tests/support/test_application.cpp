/*
 * Builds the service set for tests and, from it, an application. Services are filled in first,
 * then the start-up state is registered, then the test's adjustment runs, and only then does the
 * application take ownership of them.
 */
#include "support/test_application.h"

#include "app/app_config.h"
#include "app/startup.h"
#include "fakes/memory_secret_store.h"
#include "fakes/scripted_text_recognition.h"

namespace parcelory::testing {

app::Services test_services(std::optional<std::filesystem::path> data_dir) {
  app::Services services{.data_dir = std::move(data_dir),
                         .clock = &system_clock(),
                         .ids = &random_ids(),
                         .secrets = std::make_shared<MemorySecretStore>(),
                         .server = identity::control_center::Settings{.origin = "https://127.0.0.1:9"},
                         .updater = identity::update::Settings{.public_key = std::string(app::updater_public_key())},
                         .ai = ai::Settings{.official_base_url = "https://127.0.0.1:9"},
                         .cloud_print = shipping::Settings{.port = 9},
                         .shell = {},
                         .text_recognition = std::make_shared<ScriptedTextRecognition>()};
  // Restarting is replaced by a no-op, so an update that asks for it leaves the test process
  // running.
  services.updater->restart = [](const std::filesystem::path&) {};
  app::register_startup_state(services);
  return services;
}

std::unique_ptr<app::Application> make_test_application(std::optional<std::filesystem::path> data_dir,
                                                        const std::function<void(app::Services&)>& adjust) {
  auto services = test_services(std::move(data_dir));
  // The default adjust is an empty std::function, and calling one throws std::bad_function_call,
  // hence the check.
  if (adjust) adjust(services);
  return std::make_unique<app::Application>(std::move(services));
}

}  // namespace parcelory::testing
