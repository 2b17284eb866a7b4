#pragma once

// A real HTTPS server on 127.0.0.1 with an ephemeral port, for tests of the clients that talk to
// outside servers. Its certificate comes from the test authority (fakes/test_certificates.h);
// clients are given `ca_file()` and verify it like any other server.
//
// Each route (method and exact path) answers with, in this order:
//   1. the next reply queued with `script` for that route (each is used once), else
//   2. the route's handler given with `on`, else
//   3. the handler of the longest matching prefix given with `on_prefix`, else
//   4. 404 with {"ok":false,"error":"not_found"}.
// Every request is logged before it is answered, stalled ones included. A reply can fail on
// demand: any status, any body (HTML too), a stall before the headers, or a stall after the first
// part of the body. Stalls last until the server is destroyed or `release_stalls` is called, so the
// client's own (short, injected) time-out is what ends them; nothing sleeps.
//
// Adding a route for a new outside service is one `on(method, path, handler)` call; the control
// center fake (fakes/fake_control_center.h) shows the pattern.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parcelory::testing {

struct FakeReply {
  enum class Stall { None, BeforeHeaders, MidBody, CutOff };

  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  Stall stall = Stall::None;
  bool chunked = false;  // the body in chunks, with no Content-Length

  // The whole body in two chunks, its length never announced.
  static FakeReply chunked_text(int status, std::string body, std::string content_type = "application/octet-stream");

  static FakeReply json(int status, const nlohmann::json& body);
  static FakeReply text(int status, std::string body, std::string content_type = "text/html; charset=utf-8");
  static FakeReply redirect(std::string location, int status = 302);
  // Never sends the status line.
  static FakeReply stall_before_headers();
  // Sends the status, headers (announcing the whole body's length) and half of the body, then stalls.
  static FakeReply stall_mid_body(int status, std::string whole_body);
  // The same, but the connection ends at once after the first half.
  static FakeReply cut_off(int status, std::string whole_body, std::string content_type = "application/octet-stream");
};

struct ReceivedRequest {
  std::string method;
  std::string path;  // without the query
  std::string query;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (case-insensitive), or nothing.
  std::optional<std::string> header(std::string_view name) const;
  nlohmann::json json() const;  // the body parsed as JSON (throws when it is not)
};

using FakeHandler = std::function<FakeReply(const ReceivedRequest&)>;

class FakeHttpsServer {
 public:
  enum class Scheme { Https, Http };

  // Starts listening at once; throws std::runtime_error when it cannot.
  explicit FakeHttpsServer(Scheme scheme = Scheme::Https);
  ~FakeHttpsServer();
  FakeHttpsServer(const FakeHttpsServer&) = delete;
  FakeHttpsServer& operator=(const FakeHttpsServer&) = delete;

  std::string origin() const;  // "https://127.0.0.1:<port>", no trailing slash
  std::string url(std::string_view path) const { return origin() + std::string(path); }
  const std::filesystem::path& ca_file() const;

  void on(std::string method, std::string path, FakeHandler handler);
  // A handler for every path that starts with `prefix` and has no handler of its own.
  void on_prefix(std::string method, std::string prefix, FakeHandler handler);
  void script(std::string method, std::string path, FakeReply reply);

  std::vector<ReceivedRequest> requests() const;
  std::vector<ReceivedRequest> requests_to(std::string_view method, std::string_view path) const;

  // Lets every stalled reply go on (a stalled body is then cut off).
  void release_stalls();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace parcelory::testing
