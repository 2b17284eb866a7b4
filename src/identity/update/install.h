#pragma once

// Installing the pending update: download with progress events and up to three attempts, cancel,
// size and SHA-256 checks, then the installer and a restart. Every step is recorded in the update
// state file and reported as an AppUpdateEvent on the caller's progress channel.

#include "common/json.h"
#include "identity/update/check.h"
#include "identity/update/pending_update.h"
#include "identity/update/state.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace parcelory::identity::update {

inline constexpr std::uint8_t kMaxDownloadAttempts = 3;

namespace event {
struct Started {
  std::optional<std::uint64_t> content_length;
};
struct Progress {
  std::uint64_t chunk_length = 0;
  std::uint64_t downloaded = 0;
};
struct Retrying {
  std::uint8_t attempt = 0;
  std::uint8_t max_attempts = 0;
  std::string message;
};
struct Cancelled {};
struct Downloaded {};
struct Verified {
  std::string sha256;
};
struct Preparing {};
struct Installing {};
struct Failed {
  std::string message;
};
}  // namespace event

using AppUpdateEvent = std::variant<event::Started, event::Progress, event::Retrying, event::Cancelled,
                                    event::Downloaded, event::Verified, event::Preparing, event::Installing,
                                    event::Failed>;

// {"event":"<variant>"} or {"event":"<variant>","data":{...}} with the data fields in order.
json::OrderedJson to_json(const AppUpdateEvent& event);

// Sends one event to the interface; a failed send is the sender's to ignore.
using AppUpdateEventSink = std::function<void(const AppUpdateEvent&)>;

// The package's SHA-256 (lower-case hex) when its size and digest match the manifest; otherwise
// throws CommandError with the size or SHA-256 message.
std::string verify_downloaded_package(std::string_view package, const ValidatedUpdateManifest& manifest);

// Records phase "installing" unless busy keys are held. Throws CommandError: the busy message or
// the save error.
AppUpdateState prepare_app_for_update(const Context& context);

// Waits `delay` or until a cancel request raises the generation above `generation`, whichever
// comes first; true for a cancel. A wake-up that is not a cancel is ignored, and a cancel that
// came before the wait began is not missed.
bool cancel_requested_during_delay(PendingAppUpdate& pending, std::uint64_t generation,
                                   std::chrono::milliseconds delay);

// The command's body. Returns only when the installed program did not take over the process (an
// injected restarter in tests); otherwise throws CommandError with the user's message.
void install_app_update(const Context& context, const AppUpdateEventSink& send);

}  // namespace parcelory::identity::update
