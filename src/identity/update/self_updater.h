#pragma once

// The self-updater of the desktop program on Linux: asks the update feed for an offer, downloads
// a package with progress and a minisign signature check, installs it over the application folder
// and restarts into it. The update flow (update_check.h, update_install.h) drives it and decides
// what each outcome means for the user; this layer only talks to the feed and the file system.
//
// What it may be given in place of the program's own values lives in `update::Settings`, which
// tests and the end-to-end host register on the application; the feed's origin and trust anchors
// are those of the control center (control_center::Settings).

#include "identity/control_center.h"
#include "identity/update/minisign.h"
#include "identity/update/pending_update.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace parcelory::identity::update {

// The processor architecture this program was built for ("x86_64" here).
std::string_view build_architecture();

// The self-updater's name for an architecture ("x86_64" for x86_64, x64 and amd64; "aarch64" for
// aarch64 and arm64, in any case and with white space around), or nothing.
std::optional<std::string> updater_architecture(std::string_view name);

struct Settings {
  std::string public_key;  // base64 of a minisign key file: the build's own in the program
  std::string target = "linux";
  std::string architecture = std::string(build_architecture());
  std::chrono::milliseconds request_timeout{20'000};
  // The folder the application is installed in; by default the folder of the running program.
  std::optional<std::filesystem::path> install_dir;
  // Starts the given program in place of this process; by default an exec that does not return.
  std::function<void(const std::filesystem::path& program)> restart;
  // Waits out the pause before another download attempt; true when a cancel arrived meanwhile.
  // By default cancel_requested_during_delay (update_install.h).
  std::function<bool(PendingAppUpdate&, std::uint64_t generation, std::chrono::milliseconds delay)> wait_before_retry;
};

// The installed application folder: the setting, or the folder of the running program.
std::filesystem::path install_dir(const Settings& settings);

// A failure of the self-updater; the text is its own short description.
class SelfUpdaterError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class DownloadFailure {
  Transport,  // no complete response: connection, time-out, a body that broke off
  Status,     // the package request was answered with a status other than 2xx
  Other,      // everything else, a signature that does not hold among them
};

struct DownloadError {
  DownloadFailure kind;
  std::string text;
};

struct DownloadCallbacks {
  // Every received part: its length and the response's announced length, if any.
  std::function<void(std::uint64_t chunk_length, std::optional<std::uint64_t> content_length)> on_chunk;
  // Once, when the whole body has arrived (before the signature is checked).
  std::function<void()> on_finish;
};

using DownloadResult = std::variant<std::string, DownloadError>;

class SelfUpdater {
 public:
  // `endpoint` is the feed address with its {{target}}, {{arch}} and {{current_version}}
  // placeholders. Throws SelfUpdaterError when the key or the HTTP client cannot be set up.
  SelfUpdater(std::string endpoint, Settings settings, const control_center::Settings& server);

  // Asks the feed. Nothing when it offers no update (204); throws SelfUpdaterError when it cannot
  // be asked or its answer cannot be read.
  std::optional<AppUpdate> check(std::string_view current_version);

  // Downloads the package and checks its signature. `max_bytes` bounds the body (the manifest's
  // size): a longer one is stopped and refused. `should_stop` is asked at every part and about
  // once a second; when it answers true the transfer ends as a transport failure.
  DownloadResult download(const AppUpdate& update, std::uint64_t max_bytes, const DownloadCallbacks& callbacks,
                          const std::function<bool()>& should_stop);

  // Installs the package over the application folder; throws SelfUpdaterError.
  void install(std::string_view package);

  // Starts the installed program in place of this one. Returns only when the restarter does (in
  // tests); throws SelfUpdaterError when it cannot start.
  void restart();

 private:
  std::string endpoint_;
  Settings settings_;
  control_center::Settings server_;
  minisign::PublicKey key_;
};

}  // namespace parcelory::identity::update
