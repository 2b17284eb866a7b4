/*
 * Plays the server end of a WebSocket connection over plain sockets. The constructor starts an
 * acceptor thread, which starts a thread running `serve` for each accepted client; `serve` answers
 * the handshake, records the request frame and runs a script or the standard reply. The threads
 * and the test share `State` under its mutex, and `changed` wakes waiters when a request arrives,
 * on release and at shutdown. Sessions only shut a socket down; `serve` closes the descriptor at
 * its end. The destructor wakes the threads first and then joins them, so the fake must outlive
 * its scripts.
 */
#include "fakes/fake_cloud_print.h"

#include "common/digest.h"
#include "shipping/websocket.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

namespace parcelory::testing {

using nlohmann::json;

// The mutex guards the fields that change while threads run. `listen_fd` is set before the
// acceptor starts and closed after it is joined, so the acceptor reads it without the lock.
struct FakeCloudPrint::State {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  int listen_fd = -1;
  std::thread acceptor;
  std::vector<std::thread> sessions;
  // Sockets of sessions that haven't finished, kept so that the destructor can wake threads
  // blocked in `recv`.
  std::set<int> open_fds;
  // Stays true once set, so a later `hold` returns at once.
  bool released = false;
  bool stopping = false;
  Handshake handshake = Handshake::Upgrade;
  std::deque<CloudPrintScript> queued;
  CloudPrintScript standing;
  std::string preview_base = "http://127.0.0.1:9/preview";
  std::function<json(const std::string&)> task_status;
  // Document ids by task id: a print reply fills it and a later getTaskStatus reply reads it.
  std::map<std::string, std::vector<std::string>> task_documents;
  std::vector<json> requests;
  std::vector<WireFrame> frames;
  std::size_t connections = 0;
};

namespace {

// Without this flag, writing to a connection the client has closed would raise SIGPIPE, which by
// default ends the whole test process.
constexpr int kSendFlags = MSG_NOSIGNAL;

// `send` may take only part of the bytes, so the loop drops what was taken and goes on with the
// rest. The session's methods ignore a false result; a broken connection shows at their next read.
bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto sent = ::send(fd, bytes.data(), bytes.size(), kSendFlags);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// The search starts at the first line break, so the request line is passed over. The name must
// match in exact case, and a missing header gives an empty string.
std::string header_value(std::string_view block, std::string_view name) {
  std::size_t start = 0;
  while ((start = block.find("\r\n", start)) != std::string_view::npos) {
    start += 2;
    const auto end = block.find("\r\n", start);
    const auto line = block.substr(start, end - start);
    const auto colon = line.find(':');
    if (colon != std::string_view::npos && line.substr(0, colon) == name) {
      auto value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      return std::string(value);
    }
  }
  return {};
}

std::string handshake_reply(FakeCloudPrint::Handshake kind, std::string_view key) {
  using H = FakeCloudPrint::Handshake;
  const auto accept = shipping::websocket::accept_value(key);
  const std::string upgrade = "Upgrade: websocket\r\nConnection: Upgrade\r\n";
  switch (kind) {
    case H::Upgrade:
      // The lower-case name and the spaces around the value are valid HTTP, so a client has to
      // ignore case and trim before it compares.
      return "HTTP/1.1 101 Switching Protocols\r\n" + upgrade + "sec-websocket-accept:  " + accept + " \r\n\r\n";
    case H::Http10Upgrade:
      return "HTTP/1.0 101 Switching Protocols\r\n" + upgrade + "Sec-WebSocket-Accept: " + accept + "\r\n\r\n";
    case H::NotUpgraded:
      // The accept value is right here, so the status code alone tells the client that nothing was
      // upgraded.
      return "HTTP/1.1 200 OK\r\n" + upgrade + "Sec-WebSocket-Accept: " + accept + "\r\n\r\n";
    case H::WrongAccept:
      return "HTTP/1.1 101 Switching Protocols\r\n" + upgrade +
             "Sec-WebSocket-Accept: " + shipping::websocket::accept_value("other") + "\r\n\r\n";
    case H::NoAccept:
      return "HTTP/1.1 101 Switching Protocols\r\n" + upgrade + "\r\n";
    case H::Oversized:
      // No blank line within the first 16,384 bytes; one comes later.
      return "HTTP/1.1 101 Switching Protocols\r\nX-Filler: " + std::string(20000, 'a') + "\r\n\r\n";
    case H::ExactLimit: {
      std::string head = "HTTP/1.1 101 Switching Protocols\r\n" + upgrade + "Sec-WebSocket-Accept: " + accept +
                         "\r\nX-Filler: ";
      // The 4 is the closing blank line's "\r\n\r\n", which makes the whole head exactly the
      // limit: with a limit of 16,384 and 150 bytes so far, the filler is 16,230 bytes.
      const std::size_t filler = shipping::websocket::kMaxHandshakeBytes - head.size() - 4;
      return head + std::string(filler, 'b') + "\r\n\r\n";
    }
    case H::Silent:
      return {};
  }
  return {};
}

}  // namespace

// The session's side.

bool CloudPrintSession::read_exact(char* out, std::size_t count) {
  std::size_t held = 0;
  while (held < count) {
    const auto got = ::recv(fd_, out + held, count - held, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    held += static_cast<std::size_t>(got);
  }
  return true;
}

void CloudPrintSession::send_raw(std::string_view bytes) { send_all(fd_, bytes); }

void CloudPrintSession::send_frame(std::uint8_t first_byte, std::string_view payload, int length_form) {
  std::string frame(1, static_cast<char>(first_byte));
  const std::size_t length = payload.size();
  // The limits are those of the protocol: 125 bytes still fit the 7-bit form, 126 to 65,535 take
  // 16 bits, and 65,536 takes 64. A form given by the caller isn't checked against the length; 16
  // with a 5-byte payload writes 126, 0, 5, a longer form than needed.
  if (length_form == 0) length_form = length < 126 ? 7 : length < 65536 ? 16 : 64;
  if (length_form == 7) {
    frame += static_cast<char>(length);
  } else if (length_form == 16) {
    // 126 announces two length bytes, high byte first: 300 is written as 1, 44. The mask bit stays
    // clear, as a server's frames are unmasked.
    frame += static_cast<char>(126);
    frame += static_cast<char>(length >> 8);
    frame += static_cast<char>(length & 0xFF);
  } else {
    frame += static_cast<char>(127);
    // Eight bytes, highest first. The cast to 64 bits keeps the shift by 56 defined where `size_t`
    // is narrower.
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((std::uint64_t(length) >> shift) & 0xFF);
  }
  frame += payload;
  send_all(fd_, frame);  // in one piece: a small frame reaches the client as one segment
}

// 0x81 is the final-frame bit plus the text opcode.
void CloudPrintSession::send_text(const json& message) { send_frame(0x81, message.dump()); }

void CloudPrintSession::send_fragmented(std::string_view text, std::size_t parts, std::optional<std::string> ping_payload) {
  // Rounds up, so `parts` must be at least 1. Ten bytes in 4 parts give 3, 3, 3 and 1. Cuts fall
  // between bytes and can split a UTF-8 character.
  const std::size_t size = (text.size() + parts - 1) / parts;
  for (std::size_t i = 0; i < parts; ++i) {
    // Five bytes in 4 parts give a size of 2, so the last part would start at 6; `min` holds it at
    // 5, where `substr` gives an empty part instead of throwing.
    const auto part = text.substr(std::min(text.size(), i * size), size);
    // The first frame names the type and the others are continuations, with the final bit on the
    // last: three parts send 0x01, 0x00, 0x80.
    const std::uint8_t opcode = i == 0 ? 0x1 : 0x0;
    send_frame(static_cast<std::uint8_t>(opcode | (i + 1 == parts ? 0x80 : 0)), part);
    if (i == 0 && ping_payload) send_frame(0x89, *ping_payload);
  }
}

// Returns one frame as sent, without joining fragments or answering pings. An end of the
// connection anywhere inside a frame gives nothing.
std::optional<WireFrame> CloudPrintSession::read_frame() {
  unsigned char head[2];
  if (!read_exact(reinterpret_cast<char*>(head), 2)) return std::nullopt;
  WireFrame frame;
  frame.first_byte = head[0];
  frame.masked = (head[1] & 0x80) != 0;
  std::uint64_t length = head[1] & 0x7F;
  frame.length_form = 7;
  // 126 and 127 aren't lengths but say that 2 or 8 length bytes follow, highest first.
  if (length == 126 || length == 127) {
    const int bytes = length == 126 ? 2 : 8;
    frame.length_form = length == 126 ? 16 : 64;
    unsigned char extended[8];
    if (!read_exact(reinterpret_cast<char*>(extended), bytes)) return std::nullopt;
    length = 0;
    for (int i = 0; i < bytes; ++i) length = length << 8 | extended[i];
  }
  unsigned char mask[4] = {};
  if (frame.masked && !read_exact(reinterpret_cast<char*>(mask), 4)) return std::nullopt;
  frame.payload.resize(length);
  if (length > 0 && !read_exact(frame.payload.data(), length)) return std::nullopt;
  if (frame.masked)
    for (std::size_t i = 0; i < frame.payload.size(); ++i) frame.payload[i] = static_cast<char>(frame.payload[i] ^ mask[i % 4]);
  return frame;
}

void CloudPrintSession::answer() { send_text(owner_.standard_reply(request_)); }

// SIOCOUTQ gives the bytes sent but not yet acknowledged. A failing `ioctl` also ends the wait.
void CloudPrintSession::wait_until_delivered() {
  int unacknowledged = 0;
  while (::ioctl(fd_, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged > 0) std::this_thread::yield();
}

void CloudPrintSession::hold() {
  auto& state = *owner_.state_;
  std::unique_lock lock(state.mutex);
  // `stopping` is part of the condition because the destructor joins this thread and would
  // otherwise wait for ever.
  state.changed.wait(lock, [&] { return state.released || state.stopping; });
  ::shutdown(fd_, SHUT_RDWR);
}

// Shuts down without closing, so the descriptor stays valid until `serve` closes it; the reads in
// `serve` then come to an end.
void CloudPrintSession::close() { ::shutdown(fd_, SHUT_RDWR); }

// The server's side.

FakeCloudPrint::FakeCloudPrint() : state_(std::make_shared<State>()) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The port was left at 0, so the system picks a free one and `getsockname` reads it back. Since
  // `listen` is done here, a client can connect as soon as the constructor returns.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("the fake cloud-print component cannot listen");
  }
  port_ = ntohs(address.sin_port);
  state_->listen_fd = fd;
  state_->acceptor = std::thread([this] {
    for (;;) {
      const int client = ::accept4(state_->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      std::lock_guard lock(state_->mutex);
      // A client accepted just as the fake stops isn't in `open_fds`, so it is closed here and
      // gets no thread.
      if (state_->stopping) {
        if (client >= 0) ::close(client);
        return;
      }
      if (client < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      ++state_->connections;
      // Listed under the same lock that the `stopping` test ran under, so the destructor either
      // finds this socket to shut down or the acceptor sees `stopping`.
      state_->open_fds.insert(client);
      state_->sessions.emplace_back([this, client] { serve(client); });
    }
  });
}

FakeCloudPrint::~FakeCloudPrint() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    ::shutdown(state_->listen_fd, SHUT_RDWR);
    for (int fd : state_->open_fds) ::shutdown(fd, SHUT_RDWR);
  }
  state_->changed.notify_all();
  // The acceptor goes first, since it could still add sessions. Its socket is closed only
  // afterwards, so the number can't be reused while `accept4` may use it.
  state_->acceptor.join();
  ::close(state_->listen_fd);
  // The threads are moved out and joined without the lock, because an ending session needs that
  // lock to remove its socket.
  std::vector<std::thread> sessions;
  {
    std::lock_guard lock(state_->mutex);
    sessions.swap(state_->sessions);
  }
  for (auto& session : sessions) session.join();
}

shipping::Settings FakeCloudPrint::settings() const {
  shipping::Settings settings;
  settings.port = port_;
  return settings;
}

void FakeCloudPrint::set_handshake(Handshake handshake) {
  std::lock_guard lock(state_->mutex);
  state_->handshake = handshake;
}

void FakeCloudPrint::script(CloudPrintScript script) {
  std::lock_guard lock(state_->mutex);
  state_->queued.push_back(std::move(script));
}

void FakeCloudPrint::on_request(CloudPrintScript script) {
  std::lock_guard lock(state_->mutex);
  state_->standing = std::move(script);
}

void FakeCloudPrint::set_preview_base(std::string base) {
  std::lock_guard lock(state_->mutex);
  state_->preview_base = std::move(base);
}

void FakeCloudPrint::set_task_status(std::function<json(const std::string&)> entries) {
  std::lock_guard lock(state_->mutex);
  state_->task_status = std::move(entries);
}

// Returns a copy, so the caller can read it while sessions add more.
std::vector<json> FakeCloudPrint::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

std::vector<WireFrame> FakeCloudPrint::request_frames() const {
  std::lock_guard lock(state_->mutex);
  return state_->frames;
}

std::size_t FakeCloudPrint::connections() const {
  std::lock_guard lock(state_->mutex);
  return state_->connections;
}

bool FakeCloudPrint::wait_for_requests(std::size_t count) const {
  std::unique_lock lock(state_->mutex);
  // Gives false if 30 seconds pass first. A count already reached returns at once.
  return state_->changed.wait_for(lock, std::chrono::seconds(30), [&] { return state_->requests.size() >= count; });
}

void FakeCloudPrint::release() {
  {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
  }
  state_->changed.notify_all();
}

// Takes the lock, so a caller must not hold it. A command not listed below gets just the echoed
// ids and "success".
json FakeCloudPrint::standard_reply(const json& request) const {
  const auto cmd = request.value("cmd", "");
  json reply = {{"cmd", cmd}, {"requestID", request.value("requestID", "")}, {"status", "success"}};
  std::lock_guard lock(state_->mutex);
  if (cmd == "getAgentInfo") {
    reply["version"] = "6.9.1";
  } else if (cmd == "getPrinters") {
    reply["defaultPrinter"] = "测试打印机 A";
    reply["printers"] = json::array({{{"name", "测试打印机 A"}}, {{"name", "测试打印机 B"}}});
  } else if (cmd == "print") {
    const auto& task = request.at("task");
    const auto task_id = task.value("taskID", "");
    std::vector<std::string> ids;
    for (const auto& document : task.value("documents", json::array())) ids.push_back(document.value("documentID", ""));
    // A second print with the same task id replaces the first one's documents.
    state_->task_documents[task_id] = ids;
    reply["taskID"] = task_id;
    if (task.value("preview", false)) reply["previewURL"] = state_->preview_base + "/" + task_id + ".pdf";
  } else if (cmd == "getTaskStatus") {
    // The status request carries its ids in an array, of which the first is used; a missing or
    // empty array gives an empty id.
    const auto task_id = request.contains("taskID") && request["taskID"].is_array() && !request["taskID"].empty()
                             ? request["taskID"][0].get<std::string>()
                             : std::string();
    json entries = json::array();
    if (state_->task_status) {
      // Runs with the lock held, so the callback must not call methods of this fake that lock it
      // too.
      entries = state_->task_status(task_id);
    } else {
      json documents = json::array();
      for (const auto& id : state_->task_documents[task_id])
        documents.push_back({{"documentID", id}, {"status", "printed"}, {"msg", ""}});
      entries.push_back({{"taskID", task_id}, {"detailStatus", documents}});
    }
    reply["printStatus"] = entries;
  }
  return reply;
}

void FakeCloudPrint::serve(int fd) {
  CloudPrintSession session(*this, fd);
  // Removing and closing happen under one lock: the destructor shuts down the numbers in
  // `open_fds`, and a closed number left there could already belong to another socket.
  const auto finish = [&] {
    std::lock_guard lock(state_->mutex);
    state_->open_fds.erase(fd);
    ::close(fd);
  };
  // The opening request.
  std::string block;
  char byte = 0;
  // Reads byte by byte so as to stop right after the blank line; a larger read could swallow the
  // start of the client's first frame.
  while (!(block.size() >= 4 && block.ends_with("\r\n\r\n")) && block.size() < 65536 && session.read_exact(&byte, 1))
    block += byte;
  session.handshake_ = block;
  Handshake kind;
  {
    std::lock_guard lock(state_->mutex);
    kind = state_->handshake;
  }
  const auto reply = handshake_reply(kind, header_value(block, "Sec-WebSocket-Key"));
  if (kind == Handshake::Silent) {
    session.hold();
    return finish();
  }
  session.send_raw(reply);
  if (kind != Handshake::Upgrade && kind != Handshake::Http10Upgrade && kind != Handshake::ExactLimit) {
    // The client gives up; wait for it to close.
    while (session.read_exact(&byte, 1)) {
    }
    return finish();
  }
  // A client that leaves before sending a frame counts as a connection but not as a request.
  const auto frame = session.read_frame();
  if (!frame) return finish();
  session.request_frame_ = *frame;
  session.request_ = json::parse(frame->payload, nullptr, false);
  CloudPrintScript script;
  {
    std::lock_guard lock(state_->mutex);
    // Request and frame are added together, so the same index in both lists means the same
    // message. This comes before the reply, so `wait_for_requests` can return while the client is
    // still waiting for its answer.
    state_->requests.push_back(session.request_);
    state_->frames.push_back(*frame);
    if (!state_->queued.empty()) {
      // A queued script is moved out as it serves once; the standing one is copied for later
      // connections. Either runs after the lock is released, since `answer` and `hold` lock it
      // themselves.
      script = std::move(state_->queued.front());
      state_->queued.pop_front();
    } else {
      script = state_->standing;
    }
  }
  state_->changed.notify_all();
  if (script) {
    script(session);
  } else {
    session.answer();
  }
  // Wait for the client to close its side, so every byte sent is read before the socket goes.
  while (session.read_frame()) {
  }
  finish();
}

}  // namespace parcelory::testing
