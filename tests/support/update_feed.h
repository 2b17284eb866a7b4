#pragma once

// An application wired to the fake control center's update feed: its own signing key (the
// updater trusts only that key), an installed application folder in a temporary directory, a
// restarter and a back-off wait that only record what they were asked.

#include "app/application.h"
#include "fakes/fake_control_center.h"
#include "fakes/update_packages.h"
#include "identity/update/guard.h"
#include "identity/update/pending_update.h"
#include "identity/update/self_updater.h"
#include "support/recording_reply.h"
#include "support/temp_dir.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <vector>

namespace parcelory::testing {

class UpdateFeedFixture {
 public:
  UpdateFeedFixture() {
    std::filesystem::create_directories(install_dir() / "lib");
    write(install_dir() / "parcelory", "old program");
    write(install_dir() / "lib" / "libparcelory.so.1", "old library");

  }

  // The server settings of the fake, and updater settings that trust the test key and record
  // restarts and back-off waits.
  void use_fakes(app::Services& services) {
    services.server = control_center.settings();
    auto& updater_settings = *services.updater;
    updater_settings.public_key = key.public_key();
    updater_settings.install_dir = install_dir();
    updater_settings.restart = [this](const std::filesystem::path& program) {
      std::lock_guard lock(mutex);
      restarted.push_back(program);
    };
    updater_settings.wait_before_retry = [this](identity::update::PendingAppUpdate& pending, std::uint64_t generation,
                                                std::chrono::milliseconds delay) {
      {
        std::lock_guard lock(mutex);
        waits.push_back(delay);
      }
      return on_wait ? on_wait(pending, generation) : false;
    };
  }

  // Publishes a signed package of `version` (made by make_app_package unless given).
  FakeRelease publish(std::string version, std::string package = {}) {
    if (package.empty()) package = make_app_package(version);
    FakeRelease release{.version = version, .notes = "修复若干问题", .package = package, .signature = key.sign(package)};
    control_center.publish_update(release);
    return release;
  }

  std::filesystem::path install_dir() const { return dir.path() / "opt" / "parcelory"; }
  identity::update::PendingAppUpdate& pending() { return *app->pending_update(); }
  identity::update::AppUpdateGuard& guard() { return *app->update_guard(); }

  static void write(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  }
  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  TempDir dir;
  FakeControlCenter control_center;
  UpdateSigningKey key;
  std::unique_ptr<app::Application> app =
      make_test_application(dir.path() / "data", [this](app::Services& services) { use_fakes(services); });

  std::mutex mutex;
  std::vector<std::filesystem::path> restarted;
  std::vector<std::chrono::milliseconds> waits;
  // What a back-off wait does besides being recorded; true reports a cancel.
  std::function<bool(identity::update::PendingAppUpdate&, std::uint64_t generation)> on_wait;
};

}  // namespace parcelory::testing
