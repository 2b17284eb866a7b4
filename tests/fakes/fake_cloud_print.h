#pragma once

// A scripted cloud-print component: a raw TCP server on 127.0.0.1 with an ephemeral port that
// speaks the component's WebSocket by hand, so a test can send whatever a real one might, faults
// included (bad handshakes, reserved bits, masked or oversized frames, fragments with pings
// between them, foreign replies, a close frame, silence).
//
// Each connection is served on a thread of its own: the fake reads the opening request, answers
// it, reads the client's request frame and hands the session to the next queued script (`script`,
// each used once), else to the standing script (`on_request`), else to the standard replies
// (`answer`). A session that holds (`hold`) waits until `release` or the fake's end; nothing
// sleeps, so the client's own deadline or the test decides how long anything lasts.

#include "shipping/cloud_print.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parcelory::testing {

// One frame as it crossed the wire, its payload unmasked.
struct WireFrame {
  std::uint8_t first_byte = 0;
  int length_form = 0;  // 7, 16 or 64: the length field the sender used
  bool masked = false;
  std::string payload;
};

class FakeCloudPrint;

// One connection, from the script's side.
class CloudPrintSession {
 public:
  const std::string& handshake() const { return handshake_; }  // the client's opening request
  const WireFrame& request_frame() const { return request_frame_; }
  const nlohmann::json& request() const { return request_; }  // its payload parsed (null if not JSON)

  void send_raw(std::string_view bytes);
  // An unmasked frame with the length in its shortest form (or the form given: 16 or 64).
  void send_frame(std::uint8_t first_byte, std::string_view payload, int length_form = 0);
  void send_text(const nlohmann::json& message);
  // A text message split into `parts` frames, with a ping of `ping_payload` after the first.
  void send_fragmented(std::string_view text, std::size_t parts, std::optional<std::string> ping_payload = {});
  // The next frame from the client (a pong, say); nothing when the connection ended.
  std::optional<WireFrame> read_frame();
  // The standard reply to the request (see FakeCloudPrint::standard_reply).
  void answer();
  // Waits until the client's side has taken in every byte sent (acknowledged them), so that a
  // read of the client finds them there however short its time-out.
  void wait_until_delivered();
  // Waits without sending until the fake is released or destroyed, then ends the connection.
  void hold();
  // Ends the connection at once.
  void close();

 private:
  friend class FakeCloudPrint;
  CloudPrintSession(FakeCloudPrint& owner, int fd) : owner_(owner), fd_(fd) {}
  bool read_exact(char* out, std::size_t count);

  FakeCloudPrint& owner_;
  int fd_;
  std::string handshake_;
  WireFrame request_frame_;
  nlohmann::json request_;
};

using CloudPrintScript = std::function<void(CloudPrintSession&)>;

class FakeCloudPrint {
 public:
  // How the fake answers the opening request.
  enum class Handshake { Upgrade, Http10Upgrade, NotUpgraded, WrongAccept, NoAccept, Oversized, ExactLimit, Silent };

  // Starts listening at once; throws std::runtime_error when it cannot.
  FakeCloudPrint();
  ~FakeCloudPrint();
  FakeCloudPrint(const FakeCloudPrint&) = delete;
  FakeCloudPrint& operator=(const FakeCloudPrint&) = delete;

  std::uint16_t port() const { return port_; }
  // Client settings that reach this fake, with the real clock.
  shipping::Settings settings() const;

  void set_handshake(Handshake handshake);
  void script(CloudPrintScript script);       // the next connection's, used once
  void on_request(CloudPrintScript script);   // every connection's without a queued one
  // Where preview replies point: `base` + "/" + taskID + ".pdf" (default http://127.0.0.1:9/preview).
  void set_preview_base(std::string base);
  // The entries of `printStatus` in getTaskStatus replies for a task (default: every document
  // of that task "printed").
  void set_task_status(std::function<nlohmann::json(const std::string& task_id)> entries);

  // The requests received so far, in order, and every client handshake.
  std::vector<nlohmann::json> requests() const;
  std::vector<WireFrame> request_frames() const;
  std::size_t connections() const;
  // Waits (up to a bound only a broken build reaches) until `count` requests have arrived.
  bool wait_for_requests(std::size_t count) const;
  // Lets every holding session end (its connection is closed).
  void release();

  // The standard replies: getAgentInfo gives a version, getPrinters two printers, print the task
  // taken (and, for a preview, its address), getTaskStatus the task's entries.
  nlohmann::json standard_reply(const nlohmann::json& request) const;

 private:
  friend class CloudPrintSession;
  struct State;
  void serve(int fd);

  std::shared_ptr<State> state_;
  std::uint16_t port_ = 0;
};

}  // namespace parcelory::testing
