/*
 * Watches the clipboard from a detached background thread and sends newly copied text to the main
 * window. The thread sleeps, then has one check run under the monitor's lock; the check compares
 * change counts, reads the text, stamps it with the current session and sender, and emits it.
 * Failures are counted in the shared state, and too many of them switch capture off.
 */
#include "capture/clipboard_monitor.h"

#include "common/clock.h"
#include "common/ids.h"
#include "common/text.h"

#include <cassert>
#include <chrono>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace parcelory::clipboard_monitor {
namespace {

constexpr std::string_view kMainWindow = "main";

// Turns a missing event sink and a throwing one into false, so neither can end the polling thread
// with an uncaught exception.
bool send(const Devices& devices, std::string_view event, const Capture& capture) {
  if (!devices.events) return false;
  try {
    devices.events->emit_to(kMainWindow, event, to_json(capture));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

// The ordered type keeps the members in the order written here, and "error" is present even when
// it is null.
json::OrderedJson to_json(const Capture& capture) {
  json::OrderedJson out;
  out["id"] = capture.id;
  out["sessionId"] = capture.session_id;
  out["capturedAt"] = capture.captured_at;
  out["text"] = capture.text;
  out["senderId"] = capture.sender_id;
  out["sender"] = capture.sender;
  out["error"] = capture.error ? json::OrderedJson(*capture.error) : json::OrderedJson(nullptr);
  return out;
}

Capture make_capture(const Devices& devices, const Monitor::State& state, std::string text,
                     std::optional<std::string> error) {
  assert(devices.clock && devices.ids);
  Capture capture;
  capture.id = devices.ids->new_id();
  capture.session_id = state.capture_session;
  capture.captured_at = clock::since_epoch_ms(*devices.clock);
  capture.text = std::move(text);
  // The sender can be any JSON value. For {"id": 7} sender_id stays empty, because 7 is not a
  // string, while the whole object is still passed on.
  if (state.sender.is_object()) {
    const auto id = state.sender.find("id");
    if (id != state.sender.end() && id->is_string()) capture.sender_id = id->get<std::string>();
  }
  capture.sender = state.sender;
  capture.error = std::move(error);
  return capture;
}

Devices devices_of(const platform::ShellServices& shell, const Clock& clock, IdSource& ids) {
  return {shell.pasteboard, shell.events, &clock, &ids};
}

std::optional<std::string> capture(const Devices& devices, Monitor::State& state) {
  if (!state.enabled) return std::nullopt;
  auto* pasteboard = devices.pasteboard.get();
  const auto before = pasteboard ? pasteboard->change_count() : std::nullopt;
  if (!before) return std::string(kPasteboardUnavailable);
  if (*before == state.last_change_count) return std::nullopt;

  auto text = pasteboard->read_text();
  const auto after = pasteboard->change_count();
  if (!after) return std::string(kPasteboardUnavailable);
  // Copied again while we read: leave the baseline, so the next check reads the newer text.
  if (*after != *before) return std::nullopt;

  state.last_change_count = *before;
  state.consecutive_failures = 0;
  if (!text || text::is_blank(*text)) return std::nullopt;

  // The baseline stays moved when sending fails: the same text is not sent twice.
  const bool too_long = text->size() > kMaxTextBytes;
  // Only the message travels for over-long text; the text itself is left out of the event.
  auto found = too_long ? make_capture(devices, state, "", std::string(kTextTooLong))
                        : make_capture(devices, state, std::move(*text), {});
  if (!send(devices, kClipboardEvent, found)) return std::string(kSendFailed);
  return std::nullopt;
}

void report_failure(const Devices& devices, const Monitor::State& state) {
  send(devices, kMonitorErrorEvent, make_capture(devices, state, "", std::string(kMonitorStopped)));
}

void poll_once(const Devices& devices, Monitor& monitor) {
  // The lock is held through reading and sending, so the session and sender cannot change halfway
  // through a check.
  std::lock_guard lock(monitor.lock);
  auto& state = monitor.state;
  if (!capture(devices, state)) return;
  // Capture is off after the fifth failure, so later checks fail no more and the count stays.
  ++state.consecutive_failures;
  // Counts 1 to 4 leave capture on and 5 ends it. With 40 ms between checks, five immediate
  // failures take little more than 200 ms.
  if (state.consecutive_failures > kFailuresTolerated) {
    state.enabled = false;
    report_failure(devices, state);
  }
}

void start(std::shared_ptr<Monitor> monitor, Devices devices) {
  if (!monitor) throw std::logic_error("the clipboard monitor is not registered");
  try {
    // The thread is detached and outlives this call, so it holds its own copies of both shared
    // objects and not references.
    std::thread([monitor, devices] {
      for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds));
        const auto check = [&] { poll_once(devices, *monitor); };
        // Without a pasteboard the check runs on this thread; if capture is on, it counts as a
        // failure.
        if (devices.pasteboard) devices.pasteboard->run_on_home_thread(check);
        else check();
      }
    }).detach();
  } catch (const std::system_error&) {
    throw std::runtime_error("failed to spawn thread");
  }
}

}  // namespace parcelory::clipboard_monitor
