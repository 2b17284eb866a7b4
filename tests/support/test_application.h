#pragma once

// The application that tests build: every service present and none of them real. The secret
// store is in memory (a MemorySecretStore), the maker's server and the cloud-print component are
// addresses where nothing listens, the clock and ids are the system's unless a test swaps them, text recognition finds
// no text (a ScriptedTextRecognition), and the start-up state is there, empty.

#include "app/application.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace parcelory::testing {

// The services described above; a test changes what it needs before building the application.
app::Services test_services(std::optional<std::filesystem::path> data_dir = std::nullopt);

// An application of test_services, after `adjust` has had its say.
std::unique_ptr<app::Application> make_test_application(
    std::optional<std::filesystem::path> data_dir = std::nullopt,
    const std::function<void(app::Services&)>& adjust = {});

}  // namespace parcelory::testing
