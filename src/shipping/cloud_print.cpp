/*
 * Carries a request to the local print component and brings back the reply that belongs to it. The
 * public calls (status, printers, task status, submitting documents) build an envelope and choose
 * a time budget, then all go through ws_request. There ws_connect opens the socket, a SocketStream
 * lends that socket and the deadline to the WebSocket functions, and incoming text passes through
 * parse_reply and reply_matches before it is returned. A preview stays in the read loop longer,
 * until matched_response finds an address or the component reports a failure. Transport problems
 * and unusable input surface as CommandError with a sentence for the user.
 */
#include "shipping/cloud_print.h"

#include "common/command_error.h"
#include "common/digest.h"
#include "common/ids.h"
#include "common/json_scan.h"
#include "common/text.h"
#include "shipping/websocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace parcelory::shipping {
namespace {

using Clock = std::chrono::steady_clock;

// The message names the default address whatever port the settings give: it is the one users install.
constexpr const char* kCannotConnect = "无法连接菜鸟云打印组件，请确认已安装并启动（127.0.0.1:13528）";
constexpr const char* kTimedOut = "等待打印组件响应超时";
constexpr const char* kVersion = "1.0";

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;  // a closed peer must not end the process with SIGPIPE
#else
constexpr int kSendFlags = 0;
#endif

// Splits the wait because tv_usec must stay below one million: 2,500,000 µs becomes 2 s and
// 500,000 µs.
timeval to_timeval(std::chrono::microseconds wait) {
  timeval value{};
  value.tv_sec = static_cast<time_t>(wait.count() / 1'000'000);
  value.tv_usec = static_cast<suseconds_t>(wait.count() % 1'000'000);
  return value;
}

// `option` is SO_RCVTIMEO or SO_SNDTIMEO. A wait of zero tells the socket to block without limit,
// so a caller that computes the wait from a remaining time must keep it above zero.
bool set_timeout(int fd, int option, std::chrono::microseconds wait) {
  const auto value = to_timeval(wait);
  return setsockopt(fd, SOL_SOCKET, option, &value, sizeof value) == 0;
}

// The storage has room for either address family; `length` tells connect how much of it is in use.
struct Address {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

std::optional<Address> parse_address(const Settings& settings) {
  Address address;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address.storage);
  if (inet_pton(AF_INET, settings.host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(settings.port);
    address.length = sizeof(sockaddr_in);
    return address;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
  if (inet_pton(AF_INET6, settings.host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(settings.port);
    address.length = sizeof(sockaddr_in6);
    return address;
  }
  return std::nullopt;
}

// Connects without blocking and waits for the outcome at most `timeout`.
bool connect_within(int fd, const Address& address, std::chrono::nanoseconds timeout) {
  // The original flags are kept because the later send and recv calls rely on a blocking socket
  // with time-outs. On a failing path the flags are not restored, since ws_connect then throws and
  // closes the socket.
  const int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return false;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0) {
    // EINPROGRESS is the normal start of a non-blocking connect; another error is final.
    if (errno != EINPROGRESS) return false;
    const auto until = Clock::now() + timeout;
    for (;;) {
      // Rounded up so that a remainder below a millisecond still polls: 0.3 ms left becomes 1 ms,
      // while a passed deadline gives zero or less and ends the wait.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0) return false;
      pollfd waiting{fd, POLLOUT, 0};
      // The cap keeps the count within int when it is narrowed for poll.
      const int ready = poll(&waiting, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      // poll only says that the attempt has ended, and a refused connection wakes it too. SO_ERROR
      // tells success (0) from failure.
      int error = 0;
      socklen_t size = sizeof error;
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return false;
      break;
    }
  }
  return fcntl(fd, F_SETFL, flags) == 0;
}

// The exchange's stream: every read against the one deadline, every write bounded by the
// socket's write time-out.
class SocketStream final : public websocket::Stream {
 public:
  // Settings and connection are held by reference, so both must outlive the stream; in ws_request
  // all of them live in the same call.
  SocketStream(const Settings& settings, const Connection& connection, Clock::time_point deadline)
      : settings_(settings), connection_(connection), deadline_(deadline) {}

  void read_exact(char* out, std::size_t count) override {
    read_ws_bytes(settings_, connection_, out, count, deadline_);
  }

  // send may accept only part of the data, so the loop drops what was taken and sends the rest. A
  // failure, including the write time-out, returns false instead of throwing, which lets
  // ws_request name the stage that failed.
  bool write_all(std::string_view data) override {
    while (!data.empty()) {
      const auto written = send(connection_.fd(), data.data(), data.size(), kSendFlags);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
  }

 private:
  const Settings& settings_;
  const Connection& connection_;
  Clock::time_point deadline_;
};

// A non-object, a missing key and a value that is not a string all give the empty string, which
// the callers treat as "not given".
std::string string_member(const json::Json& value, const char* key) {
  if (!value.is_object()) return {};
  const auto found = value.find(key);
  return found != value.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::string task_id_of(const json::Json& value) {
  if (!value.is_object()) return {};
  const auto task = value.find("task");
  return task == value.end() ? std::string() : string_member(*task, "taskID");
}

// Compares the whole word with ASCII letters lowered: "FAILED" matches, "print failed" does not.
bool is_failure_status(const json::Json& value) {
  if (!value.is_string()) return false;
  std::string status = value.get<std::string>();
  for (auto& c : status)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return status == "error" || status == "failed" || status == "failure" || status == "canceled" ||
         status == "cancelled";
}

// Looks at the reply's own status members and at its printStatus list, where one failed entry is
// enough: statuses "success" and "Failed" together count as a failure.
bool reports_failure(const json::Json& reply) {
  if (!reply.is_object()) return false;
  for (const char* key : {"status", "taskStatus"}) {
    const auto found = reply.find(key);
    if (found != reply.end() && is_failure_status(*found)) return true;
  }
  const auto statuses = reply.find("printStatus");
  if (statuses == reply.end() || !statuses->is_array()) return false;
  return std::any_of(statuses->begin(), statuses->end(), [](const json::Json& entry) {
    if (!entry.is_object()) return false;
    const auto status = entry.find("status");
    return status != entry.end() && is_failure_status(*status);
  });
}

bool is_non_blank_string(const json::Json& value) {
  return value.is_string() && !text::is_blank(value.get_ref<const std::string&>());
}

std::string preview_unfinished(std::string_view reason) {
  return "PDF 预览未完成：" + std::string(reason) + "。本次未执行打印或重新取号，可重试预览。";
}

// Each envelope gets a fresh requestID, the value by which reply_matches recognises the answer.
json::Json envelope(const char* cmd) { return {{"cmd", cmd}, {"requestID", new_request_id()}, {"version", kVersion}}; }

// Returns a rebuilt document holding just the trimmed documentID and the contents; other members
// the caller sent are dropped. The first rule that is broken decides the message.
json::Json checked_document(const json::Json& document) {
  const auto id = text::trim(string_member(document, "documentID"));
  if (id.empty()) throw CommandError("打印数据缺少单号");
  const json::Json* contents = nullptr;
  if (document.is_object()) {
    const auto found = document.find("contents");
    if (found != document.end()) contents = &*found;
  }
  if (!contents || !contents->is_array() || contents->empty())
    throw CommandError("打印数据缺少 contents（菜鸟返回的面单内容对象）");
  for (const auto& content : *contents) {
    if (!content.is_object()) throw CommandError("打印内容必须是一个对象");
    const auto data = content.find("data");
    const auto encrypted = content.find("encryptedData");
    // One of the two is enough. A null `data` counts as missing but another value, even an empty
    // object, passes, whereas `encryptedData` must be a non-blank string.
    const bool has_data = data != content.end() && !data->is_null();
    const bool has_encrypted = encrypted != content.end() && is_non_blank_string(*encrypted);
    if (!has_data && !has_encrypted) throw CommandError("打印内容缺少 data / encryptedData，直接打印只会得到空白模板");
    const auto template_url = content.find("templateURL");
    if (template_url == content.end() || !is_non_blank_string(*template_url))
      throw CommandError("打印内容缺少 templateURL");
  }
  return {{"documentID", id}, {"contents", *contents}};
}

// The members of a reply's top-level object as the scan reports them, a later key replacing an
// earlier one as the parser does.
class ReplyMembers final : public json::ObjectVisitor {
 public:
  json::Json value = json::Json::object();

  void member(std::string_view key, std::string_view written) override {
    value[std::string(key)] = written.front() == '"' ? json::Json(json::unquote(written)) : json::parse(written);
  }

  // Whether the text the scan accepted is an object, so that its members make the whole value.
  static bool whole_text_is_object(std::string_view text) {
    // Skips a UTF-8 byte order mark before looking for the first character that is not JSON white
    // space. Text such as "[1]" answers false and is parsed as a whole instead.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const auto first = text.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && text[first] == '{';
  }
};

}  // namespace

// The old descriptor is closed first so it does not leak, and the source is set to -1 so that its
// destructor does not close the moved one. Without the self-check, assigning an object to itself
// would close its own socket.
Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Connection::~Connection() {
  if (fd_ >= 0) close(fd_);
}

Connection ws_connect(const Settings& settings, std::chrono::nanoseconds timeout) {
  const auto address = parse_address(settings);
  if (!address) throw CommandError("打印组件地址无效");
  // The descriptor is owned from here on, so the throw below also closes it. SOCK_CLOEXEC keeps
  // programs started by this process from inheriting it.
  Connection connection(socket(address->storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (connection.fd() < 0 || !connect_within(connection.fd(), *address, timeout)) throw CommandError(kCannotConnect);
#ifdef SO_NOSIGPIPE
  const int on = 1;
  setsockopt(connection.fd(), SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
  // The read time-out set here is a starting value: read_ws_bytes replaces it before each recv.
  // The write time-out stays and bounds each send.
  const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(settings.socket_timeout);
  set_timeout(connection.fd(), SO_RCVTIMEO, wait);
  set_timeout(connection.fd(), SO_SNDTIMEO, wait);
  return connection;
}

// The deadline covers the whole count, not each recv, so a peer that sends one byte at a time
// cannot stretch the wait. With 5 s allowed and 2 s gone, the next recv waits at most 3 s.
void read_ws_bytes(const Settings& settings, const Connection& connection, char* out, std::size_t count,
                   Clock::time_point deadline) {
  std::size_t held = 0;
  while (held < count) {
    const auto left = deadline - settings.now();
    if (left <= Clock::duration::zero()) throw CommandError(kTimedOut);
    // The conversion truncates, so 400 ns left would become 0 µs, which the socket reads as "wait
    // for ever". The floor of 1 ms prevents that.
    const auto wait = std::max(std::chrono::duration_cast<std::chrono::microseconds>(left),
                               std::chrono::microseconds(std::chrono::milliseconds(1)));
    if (!set_timeout(connection.fd(), SO_RCVTIMEO, wait)) throw CommandError("无法设置组件响应超时");
    const auto got = recv(connection.fd(), out + held, count - held, 0);
    if (got > 0) {
      held += static_cast<std::size_t>(got);
      continue;
    }
    // At least one byte is being asked for, so zero can only mean that the peer closed its side.
    if (got == 0) throw CommandError("打印组件关闭了连接");
    // An expired SO_RCVTIMEO shows up as one of these codes and gets the same message as a passed
    // deadline.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ETIMEDOUT) throw CommandError(kTimedOut);
    throw CommandError("读取打印组件响应中断");
  }
}

// Connecting may use up to `timeout` before the deadline starts, so with 3 s a slow connection and
// a slow reply can add up to about 6 s. The same deadline then covers the handshake reply and all
// messages read afterwards.
json::Json ws_request(const Settings& settings, const json::Json& request, std::chrono::seconds timeout) {
  const Connection connection = ws_connect(settings, timeout);
  const auto deadline = settings.now() + timeout;
  std::string payload;
  try {
    payload = request.dump();
  } catch (const std::exception&) {
    throw CommandError("打印命令序列化失败");
  }
  // The key: the 16 bytes of a fresh version-4 UUID.
  std::string key_bytes;
  // `high` holds the first digit of a pair, or -1 when none is pending. The 32 hex digits left
  // without dashes give 16 bytes: "3f" becomes 3 << 4 | 15, which is 0x3f.
  int high = -1;
  for (char c : ids::new_uuid_v4()) {
    if (c == '-') continue;
    const int digit = c <= '9' ? c - '0' : c - 'a' + 10;
    if (high < 0) {
      high = digit;
    } else {
      key_bytes += static_cast<char>(high << 4 | digit);
      high = -1;
    }
  }
  const auto key = digest::base64_encode(key_bytes);

  SocketStream stream(settings, connection, deadline);
  const auto host = settings.host + ":" + std::to_string(settings.port);
  // The opening handshake must be complete before a frame may be sent. The same key goes to the
  // reply check because the server's accept value is derived from it.
  if (!stream.write_all(websocket::handshake_request(host, key))) throw CommandError("组件握手失败");
  websocket::check_handshake_reply(websocket::read_handshake_reply(stream), key);
  if (!websocket::write_frame(stream, websocket::kTextFrame, payload)) throw CommandError("打印命令发送失败");

  const auto task = request.is_object() ? request.find("task") : request.end();
  // Only the boolean true makes this a preview; a missing member reads as null and compares
  // unequal.
  const bool preview = task != request.end() && task->is_object() && task->value("preview", json::Json()) == true;
  // Messages that answer something else are skipped. The loop has no counter of its own: the
  // deadline inside the stream's reads ends it when no fitting reply comes.
  for (;;) {
    std::string message;
    try {
      message = websocket::read_message(stream);
      if (!websocket::is_valid_utf8(message)) throw CommandError("打印组件返回无效文本");
    } catch (const CommandError& failure) {
      if (preview) throw CommandError(preview_unfinished(failure.what()));
      throw;
    }
    auto reply = parse_reply(message);
    if (!reply_matches(request, reply)) continue;
    // Outside a preview the first matching reply is returned whatever status it carries; judging
    // it is left to the caller.
    if (!preview) return reply;
    if (reports_failure(reply))
      throw CommandError("菜鸟云打印组件报告预览渲染失败，请在组件中检查模板、权限及错误提示；未执行真实打印");
    // A matching reply is an object, since identifiers are read from objects alone, so find is
    // valid here. A reply with neither an address nor a failure is a progress message, and the
    // loop reads on.
    const auto reply_task = reply.find("task");
    if (matched_response(reply) || (reply_task != reply.end() && matched_response(*reply_task))) return reply;
  }
}

json::Json parse_reply(std::string_view message) {
  try {
    // A reply is an object that may carry one very long member (a document, a preview's data):
    // the scan checks the text as the parser would and hands over each member's text, so such a
    // string is copied once instead of being lexed a character at a time.
    ReplyMembers members;
    // This throw is caught just below and leaves with the same sentence, as do failures inside
    // unquote or parse.
    if (!json::scan(message, members)) throw CommandError("打印组件返回了无法识别的 JSON 响应");
    if (ReplyMembers::whole_text_is_object(message)) return std::move(members.value);
    return json::parse(message);
  } catch (const std::exception&) {
    throw CommandError("打印组件返回了无法识别的 JSON 响应");
  }
}

// For a request with requestID A and task T, a reply with B and T is refused, one with A and
// another task is refused, and one with T alone is accepted. A getTaskStatus request has no `task`
// object, so only its requestID can match.
bool reply_matches(const json::Json& request, const json::Json& reply) {
  const auto request_id = string_member(request, "requestID");
  const auto request_task = task_id_of(request);
  const auto reply_id = string_member(reply, "requestID");
  // A top-level taskID takes precedence over the one inside `task`, even when it is not a string
  // and therefore reads as empty.
  const auto reply_task = reply.is_object() && reply.contains("taskID") ? string_member(reply, "taskID") : task_id_of(reply);
  if (!reply_id.empty() && reply_id != request_id) return false;
  if (!request_task.empty() && !reply_task.empty() && request_task != reply_task) return false;
  return (!request_id.empty() && request_id == reply_id) || (!request_task.empty() && request_task == reply_task);
}

bool matched_response(const json::Json& value) {
  if (!value.is_object()) return false;
  for (const char* key : {"previewURL", "previewUrl"}) {
    const auto found = value.find(key);
    if (found != value.end() && is_non_blank_string(*found)) return true;
  }
  const auto urls = value.find("urls");
  return urls != value.end() && urls->is_array() && std::any_of(urls->begin(), urls->end(), is_non_blank_string);
}

std::string new_request_id() {
  std::string hex;
  for (char c : ids::new_uuid_v4()) {
    if (c == '-') continue;
    hex += c;
    // Sixteen digits include the UUID's fixed version digit (the thirteenth), which leaves 60
    // random bits.
    if (hex.size() == 16) break;
  }
  return "corvane_" + hex;
}

// Ten documents get 3 * 10 + 10 = 40 s to print and 3 * 10 + 25 = 55 s to preview.
std::chrono::seconds print_timeout(std::size_t documents, bool preview) {
  return std::chrono::seconds(3 * static_cast<std::int64_t>(documents) + (preview ? 25 : 10));
}

json::Json get_status(const Settings& settings) {
  return ws_request(settings, envelope("getAgentInfo"), std::chrono::seconds(3));
}

json::Json get_printers(const Settings& settings) {
  return ws_request(settings, envelope("getPrinters"), std::chrono::seconds(3));
}

json::Json get_task_status(const Settings& settings, const std::string& task_id) {
  if (text::is_blank(task_id)) throw CommandError("打印任务 ID 不能为空");
  auto request = envelope("getTaskStatus");
  // The identifier travels as a list of one, at the top level of the request and not inside a
  // `task`.
  request["taskID"] = json::Json::array({task_id});
  return ws_request(settings, request, std::chrono::seconds(5));
}

json::Json submit_documents(const Settings& settings, const std::vector<json::Json>& documents,
                            const std::string& printer, bool preview, const std::string& preview_type) {
  if (documents.empty()) throw CommandError("打印数据为空");
  if (documents.size() > kMaxDocumentsPerTask)
    throw CommandError("单个打印任务最多 " + std::to_string(kMaxDocumentsPerTask) + " 张面单，当前 " +
                       std::to_string(documents.size()) + " 张");
  auto checked = json::Json::array();
  for (const auto& document : documents) checked.push_back(checked_document(document));

  // The task's identifier is separate from the envelope's requestID, so a reply can be matched by
  // either.
  const auto task_id = new_request_id();
  // A preview is sent with an empty printer name, whatever the caller passed.
  json::Json task = {{"taskID", task_id}, {"preview", preview}, {"printer", preview ? std::string() : printer},
                     {"documents", std::move(checked)}};
  if (preview && !text::is_blank(preview_type)) task["previewType"] = text::trim(preview_type);
  auto request = envelope("print");
  request["task"] = std::move(task);
  auto reply = ws_request(settings, request, print_timeout(documents.size(), preview));
  // An identifier the component supplied is kept. Adding the missing one gives the caller
  // something to pass to get_task_status.
  if (reply.is_object() && !reply.contains("taskID")) reply["taskID"] = task_id;
  return reply;
}

}  // namespace parcelory::shipping
