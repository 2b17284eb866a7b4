#pragma once

// The client of the Cainiao cloud-print component, the separate program on this computer that
// prints and previews waybills. Every request opens its own TCP connection, performs the WebSocket
// opening handshake, sends one JSON request as one text frame, reads messages until the reply that
// answers this request arrives or the exchange's one deadline passes, and closes the connection.
// Nothing is kept between calls. Every operation blocks its thread; errors are the sentences the
// user reads, thrown as CommandError.

#include "common/json.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace parcelory::shipping {

// Where the component listens and how long its socket waits. The program uses the defaults; tests
// and the end-to-end host point the port at a fake and may set the clock that deadlines are read
// from.
struct Settings {
  std::string host = "127.0.0.1";
  std::uint16_t port = 13528;
  std::chrono::milliseconds socket_timeout{3000};        // read and write, set after connecting
  std::chrono::milliseconds preview_download_timeout{20'000};  // a preview PDF, connection to last byte
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

// The connection probe's time-out: the component is on this computer, so it answers at once or not at all.
inline constexpr std::chrono::milliseconds kProbeTimeout{800};
inline constexpr std::size_t kMaxDocumentsPerTask = 10;

// An open connection to the component; closed on destruction.
class Connection {
 public:
  Connection() = default;
  explicit Connection(int fd) : fd_(fd) {}
  Connection(Connection&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Connects within `timeout`, then sets the settings' read and write time-outs (errors in setting
// them are ignored). Throws "打印组件地址无效" or the connection message.
Connection ws_connect(const Settings& settings, std::chrono::nanoseconds timeout);

// Fills `out` with exactly `count` bytes before `deadline` (read on the settings' clock).
void read_ws_bytes(const Settings& settings, const Connection& connection, char* out, std::size_t count,
                   std::chrono::steady_clock::time_point deadline);

// One whole exchange with a reply deadline of `timeout` from the moment the connection is made.
// Returns the reply that answers the request.
json::Json ws_request(const Settings& settings, const json::Json& request, std::chrono::seconds timeout);

json::Json get_status(const Settings& settings);    // getAgentInfo, 3 s
json::Json get_printers(const Settings& settings);  // getPrinters, 3 s
// getTaskStatus, 5 s; a blank identifier is refused before connecting.
json::Json get_task_status(const Settings& settings, const std::string& task_id);

// Checks and sends one print (or preview) task of 1 to 10 documents; every check runs before
// connecting. The reply carries the task's identifier under `taskID`, added when the component
// left it out.
json::Json submit_documents(const Settings& settings, const std::vector<json::Json>& documents,
                            const std::string& printer, bool preview, const std::string& preview_type);

// The reply deadline of a print task: 3 s a document and 10 s, or 25 s for a preview.
std::chrono::seconds print_timeout(std::size_t documents, bool preview);

// Whether an object carries a preview address: a non-blank `previewURL` or `previewUrl`, or a
// non-blank string in `urls`.
bool matched_response(const json::Json& value);

// Whether `reply` answers `request` (by requestID, else by the task's taskID); a reply with a
// foreign requestID never does.
bool reply_matches(const json::Json& request, const json::Json& reply);

// "corvane_" and 16 lower-case hex digits: the first 8 bytes of a fresh version-4 UUID.
std::string new_request_id();

// A message's text (checked as UTF-8 already) as the reply's JSON value. Throws
// "打印组件返回了无法识别的 JSON 响应".
json::Json parse_reply(std::string_view message);

}  // namespace parcelory::shipping
