#include "fakes/fake_https_server.h"

#include "fakes/test_certificates.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace parcelory::testing {
namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters from b as a has. The
  // unsigned char parameters keep tolower defined for bytes above 127.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

using RouteKey = std::pair<std::string, std::string>;  // method, path

}  // namespace

FakeReply FakeReply::json(int status, const nlohmann::json& body) {
  return FakeReply{.status = status, .body = body.dump()};
}

FakeReply FakeReply::text(int status, std::string body, std::string content_type) {
  return FakeReply{.status = status, .content_type = std::move(content_type), .body = std::move(body)};
}

FakeReply FakeReply::redirect(std::string location, int status) {
  return FakeReply{.status = status, .content_type = "text/plain", .headers = {{"Location", std::move(location)}}};
}

FakeReply FakeReply::chunked_text(int status, std::string body, std::string content_type) {
  return FakeReply{.status = status, .content_type = std::move(content_type), .body = std::move(body), .chunked = true};
}

FakeReply FakeReply::stall_before_headers() { return FakeReply{.stall = Stall::BeforeHeaders}; }

// Takes the whole body because answer announces its full length and then sends just the first
// half. cut_off works the same way but ends the connection without waiting.
FakeReply FakeReply::stall_mid_body(int status, std::string whole_body) {
  return FakeReply{.status = status, .body = std::move(whole_body), .stall = Stall::MidBody};
}

FakeReply FakeReply::cut_off(int status, std::string whole_body, std::string content_type) {
  return FakeReply{
      .status = status, .content_type = std::move(content_type), .body = std::move(whole_body), .stall = Stall::CutOff};
}

// Header names compare without regard to case, as HTTP requires. If a name is repeated, the first
// one logged is returned.
std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equals_ignoring_case(key, name)) return value;
  }
  return std::nullopt;
}

// Throws if the body isn't valid JSON.
nlohmann::json ReceivedRequest::json() const { return nlohmann::json::parse(body); }

struct FakeHttpsServer::State {
  Scheme scheme = Scheme::Https;
  std::unique_ptr<httplib::Server> server;
  int port = 0;
  std::thread listener;

  // Guards the members below it. Scheme, server and port are set before the listener thread starts
  // and are only read afterwards, so they need no lock.
  mutable std::mutex mutex;
  std::condition_variable released_changed;
  bool released = false;
  std::map<RouteKey, FakeHandler> handlers;
  std::map<RouteKey, FakeHandler> prefix_handlers;  // method, path prefix
  // A queue per method and path. Each reply is used once, in the order it was scripted, and then
  // the route's handler answers again.
  std::map<RouteKey, std::deque<FakeReply>> scripted;
  std::vector<ReceivedRequest> log;

  // Logs the request and picks its reply.
  FakeReply take_reply(const httplib::Request& req) {
    ReceivedRequest received{.method = req.method, .path = req.path, .body = req.body};
    // req.path has no query, so it is cut from the raw target: "/a?x=1" is logged with path "/a"
    // and query "x=1".
    if (const auto mark = req.target.find('?'); mark != std::string::npos) received.query = req.target.substr(mark + 1);
    for (const auto& [key, value] : req.headers) received.headers.emplace_back(key, value);

    FakeHandler handler;
    {
      std::lock_guard lock(mutex);
      // Logged before a reply is chosen, so scripted replies and 404s show up in the log too.
      log.push_back(received);
      const RouteKey key{req.method, req.path};
      // A used-up queue stays in the map, hence the test for an empty one.
      if (auto queued = scripted.find(key); queued != scripted.end() && !queued->second.empty()) {
        FakeReply reply = std::move(queued->second.front());
        queued->second.pop_front();
        return reply;
      }
      if (auto found = handlers.find(key); found != handlers.end()) {
        handler = found->second;
      } else {
        std::size_t longest = 0;
        for (const auto& [route, candidate] : prefix_handlers) {
          // The longest matching prefix wins: for "/a/b/c", "/a/b/" beats "/a/". Starting from 0
          // with >= lets an empty prefix match as a last resort.
          if (route.first == req.method && req.path.starts_with(route.second) && route.second.size() >= longest) {
            longest = route.second.size();
            handler = candidate;
          }
        }
      }
    }
    // Runs on a copy and after the lock is released, so a handler may call on, script or requests
    // on this server without a deadlock, and a slow one doesn't hold up other requests.
    if (handler) return handler(received);
    return FakeReply::json(404, {{"ok", false}, {"error", "not_found"}});
  }

  void wait_for_release() {
    std::unique_lock lock(mutex);
    // The predicate covers a release that came before the wait as well as spurious wake-ups.
    released_changed.wait(lock, [&] { return released; });
  }

  void answer(const httplib::Request& req, httplib::Response& res) {
    FakeReply reply = take_reply(req);
    if (reply.stall == FakeReply::Stall::BeforeHeaders) {
      wait_for_release();
      // Reached only after the release; a client still connected by then gets an empty 503.
      res.status = 503;
      return;
    }
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    if (reply.stall == FakeReply::Stall::MidBody || reply.stall == FakeReply::Stall::CutOff) {
      const bool wait = reply.stall == FakeReply::Stall::MidBody;
      // httplib calls the provider after answer has returned, when reply is gone, so the closure
      // has to own the body. A shared pointer also keeps the closure copyable, as std::function
      // demands.
      auto body = std::make_shared<std::string>(std::move(reply.body));
      // The full size is announced, so a 10-byte body promises 10 bytes and delivers 5. The next
      // call comes with offset 5 and returns false, which makes httplib drop the connection with
      // the body incomplete.
      res.set_content_provider(body->size(), reply.content_type,
                               [this, body, wait](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset == 0) return sink.write(body->data(), body->size() / 2);
                                 if (wait) wait_for_release();
                                 return false;  // cuts the body off
                               });
      return;
    }
    if (reply.chunked) {
      auto body = std::make_shared<std::string>(std::move(reply.body));
      res.set_chunked_content_provider(reply.content_type, [body](size_t offset, httplib::DataSink& sink) {
        // Sends at most two chunks: 5 bytes go out as 2 and then 3. With one byte half is 0, so
        // the second branch sends it whole; an empty body goes straight to done(), which writes
        // the end marker the client waits for.
        const std::size_t half = body->size() / 2;
        if (offset == 0 && half > 0) return sink.write(body->data(), half);
        if (offset < body->size()) return sink.write(body->data() + offset, body->size() - offset);
        sink.done();
        return true;
      });
      return;
    }
    res.set_content(reply.body, reply.content_type);
  }
};

FakeHttpsServer::FakeHttpsServer(Scheme scheme) : state_(std::make_shared<State>()) {
  state_->scheme = scheme;
  if (scheme == Scheme::Https) {
    const auto& certificates = test_certificates();
    state_->server = std::make_unique<httplib::SSLServer>(certificates.server_cert.c_str(),
                                                          certificates.server_key.c_str());
  } else {
    state_->server = std::make_unique<httplib::Server>();
  }
  auto& server = *state_->server;
  // Catches a certificate or key that could not be loaded before anything tries to connect.
  if (!server.is_valid()) throw std::runtime_error("the fake server cannot be set up");
  server.set_keep_alive_timeout(1);
  // 256 shifted by 20 is 268435456 bytes. httplib refuses a larger body before the handler runs,
  // so such a request is not logged.
  server.set_payload_max_length(256u << 20);
  // Captures a raw pointer because the state owns the server, which owns this handler; a shared
  // pointer would keep the state alive forever. The destructor joins the listener before the state
  // can go.
  const auto handler = [state = state_.get()](const httplib::Request& req, httplib::Response& res) {
    state->answer(req, res);
  };
  // The patterns match every path, which leaves the routing to take_reply.
  server.Get(".*", handler).Post(".*", handler).Put(".*", handler).Patch(".*", handler).Delete(".*", handler);
  // The system picks a free port, so several fakes can run side by side.
  state_->port = server.bind_to_any_port("127.0.0.1");
  if (state_->port <= 0) throw std::runtime_error("the fake server cannot bind to 127.0.0.1");
  state_->listener = std::thread([&server] { server.listen_after_bind(); });
  // Waiting here means a client can connect as soon as the constructor returns, and that the
  // destructor's stop() finds a running server.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server.is_running()) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the fake server does not start");
    std::this_thread::yield();
  }
}

FakeHttpsServer::~FakeHttpsServer() {
  // Has to come first: a server thread still blocked in a stalled reply would keep the listener
  // from finishing, and join would hang.
  release_stalls();
  state_->server->stop();
  if (state_->listener.joinable()) state_->listener.join();
}

std::string FakeHttpsServer::origin() const {
  const char* scheme = state_->scheme == Scheme::Https ? "https" : "http";
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(state_->port);
}

const std::filesystem::path& FakeHttpsServer::ca_file() const { return test_certificates().ca_file; }

// Registering the same method and path again replaces the handler, so a test can override an
// installed route while the server runs.
void FakeHttpsServer::on(std::string method, std::string path, FakeHandler handler) {
  std::lock_guard lock(state_->mutex);
  state_->handlers[{std::move(method), std::move(path)}] = std::move(handler);
}

void FakeHttpsServer::on_prefix(std::string method, std::string prefix, FakeHandler handler) {
  std::lock_guard lock(state_->mutex);
  state_->prefix_handlers[{std::move(method), std::move(prefix)}] = std::move(handler);
}

// Matches the exact path only, so a route served by prefix needs the full path the client will ask
// for.
void FakeHttpsServer::script(std::string method, std::string path, FakeReply reply) {
  std::lock_guard lock(state_->mutex);
  state_->scripted[{std::move(method), std::move(path)}].push_back(std::move(reply));
}

std::vector<ReceivedRequest> FakeHttpsServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->log;
}

std::vector<ReceivedRequest> FakeHttpsServer::requests_to(std::string_view method, std::string_view path) const {
  std::vector<ReceivedRequest> matching;
  // requests() takes the lock itself, so this method must not. The path is compared without the
  // query.
  for (auto& request : requests()) {
    if (request.method == method && request.path == path) matching.push_back(std::move(request));
  }
  return matching;
}

void FakeHttpsServer::release_stalls() {
  {
    // Setting the flag under the lock keeps a waiter from missing the notification between testing
    // it and going to sleep. The flag is not reset, so later stalls on this server end at once.
    std::lock_guard lock(state_->mutex);
    state_->released = true;
  }
  state_->released_changed.notify_all();
}

}  // namespace parcelory::testing
