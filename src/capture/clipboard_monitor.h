#pragma once

// The clipboard monitor: a thread checks the clipboard every 40 ms and, while capture is on,
// sends each newly copied plain text to the main window as "auto-capture:clipboard", tagged with
// the capture session and the sender the interface chose. The three clipboard commands share
// its state under one lock.
//
// One check, with the state locked:
//   capture off                         -> nothing
//   change count equals the last one    -> nothing (the usual case: one count read)
//   count moved while the text was read -> nothing stored; the next check reads it again
//   no plain text, or only white space  -> the count becomes the baseline, nothing sent
//   text over 256,000 bytes             -> a capture with empty text and the over-limit message
//   otherwise                           -> a capture with the text as read
// The thread counts failed checks; the fifth in a row switches capture off and reports once.
//
// Threads: the desktop clipboard belongs to the event loop's thread, where the commands run too,
// so the thread hands each check to the pasteboard's home thread and waits without holding the
// lock; a check and a command therefore never interleave.

#include "common/clock.h"
#include "common/ids.h"
#include "common/json.h"
#include "platform/pasteboard.h"
#include "platform/shell_services.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace parcelory::clipboard_monitor {

inline constexpr std::size_t kMaxTextBytes = 256'000;
inline constexpr int kPollMilliseconds = 40;
inline constexpr std::uint8_t kFailuresTolerated = 4;

inline constexpr std::string_view kClipboardEvent = "auto-capture:clipboard";
inline constexpr std::string_view kMonitorErrorEvent = "auto-capture:monitor-error";
inline constexpr std::string_view kPasteboardUnavailable = "剪贴板不可用";
inline constexpr std::string_view kTextTooLong = "剪贴板文字超过 256KB，请分段复制";
inline constexpr std::string_view kSendFailed = "无法向主窗口发送采集事件";
inline constexpr std::string_view kMonitorStopped = "自动采集已停止：剪贴板读取失败，请检查权限后重新开启。";

class Monitor {
 public:
  struct State {
    std::string capture_session;       // "" until the interface enables capture
    nlohmann::json sender = nullptr;   // whatever the interface passed, null allowed
    std::int64_t last_change_count = 0;
    bool enabled = false;
    std::uint8_t consecutive_failures = 0;
  };

  std::mutex lock;
  State state;
};

// The payload of both events.
struct Capture {
  std::string id;
  std::string session_id;
  std::int64_t captured_at = 0;
  std::string text;
  std::string sender_id;  // the sender's `id` when it is a string
  nlohmann::json sender = nullptr;
  std::optional<std::string> error;
};
json::OrderedJson to_json(const Capture& capture);

// What a check reaches. The thread keeps its own copy, so it never needs the application; the
// clock and the id source stamp captures and must outlive every check.
struct Devices {
  std::shared_ptr<platform::Pasteboard> pasteboard;
  std::shared_ptr<platform::EventSink> events;
  const Clock* clock = nullptr;
  IdSource* ids = nullptr;
};
Devices devices_of(const platform::ShellServices& shell, const Clock& clock, IdSource& ids);

// A capture of the current session and sender, with a new id and the current time.
Capture make_capture(const Devices& devices, const Monitor::State& state, std::string text,
                     std::optional<std::string> error);

// One check (see above) with the state locked by the caller; the error text when it failed.
std::optional<std::string> capture(const Devices& devices, Monitor::State& state);

// Sends "auto-capture:monitor-error" for the current session; a failure to send is ignored.
void report_failure(const Devices& devices, const Monitor::State& state);

// One turn of the thread: locks, checks, counts a failure, and switches capture off with one
// report on the fifth failure in a row.
void poll_once(const Devices& devices, Monitor& monitor);

// Starts the thread that polls for the rest of the process. Throws std::logic_error without a
// monitor, and std::runtime_error("failed to spawn thread") when the thread cannot be started.
void start(std::shared_ptr<Monitor> monitor, Devices devices);

}  // namespace parcelory::clipboard_monitor
