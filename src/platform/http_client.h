#pragma once

// The one HTTP client of the back end, over libcurl. Every outside server (the control center and
// its gateways, the update feed, an AI provider) is reached through `HttpClient`; each caller makes
// its own client with the options it needs: its time-out, whether only https may be requested
// (redirect targets included) and, in tests, the certificate authority to trust instead of the
// system store. Certificate and host-name checks are always on; no option turns them off.
//
// Redirects (any 3xx with a Location) are followed here, hop by hop, up to `max_redirects`.
// 301, 302 and 303 drop the body and turn a POST into a GET; every other redirect repeats the
// request as it was. Once a hop leaves the request's origin (scheme, host or port differ), headers
// marked `origin_only`, Authorization and Cookie are no longer sent, on that hop and every later
// one, so a server's redirect cannot hand a caller's credentials to another host. A redirect that
// would repeat a body marked `body_origin_only` to another origin is refused.
//
// A send ends in one of two ways:
//   - a transport error: no final response arrived (could not connect, TLS failed, time-out before
//     the headers, a refused redirect, ...);
//   - a response: the final status and headers arrived. When the body then did not arrive whole
//     (time-out or a dropped connection mid-body) the response says so in `body_error`, so callers
//     can tell "the server answered 200 and then stalled" from "the server never answered".

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace parcelory::platform {

struct HttpHeader {
  std::string name;
  std::string value;
  bool origin_only = false;  // a credential: never sent past a redirect that leaves the origin
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<HttpHeader> headers;  // sent in this order, values exactly as given
  std::optional<std::string> body;  // absent: the request carries no body
  bool body_origin_only = false;    // the body holds a credential: never repeated to another origin
};

enum class TransportFailure {
  Timeout,  // the time-out ran out before the final response's headers
  Connect,  // name resolution, TCP, proxy or TLS set-up failed
  Other,    // anything else, a refused scheme or redirect included
};

struct TransportError {
  TransportFailure kind;
  std::string detail;  // the library's own text: for diagnostics, never for users
};

struct HttpResponse {
  int status = 0;
  std::vector<HttpHeader> headers;  // of the final response
  std::string body;                 // what arrived of it
  std::optional<TransportError> body_error;

  // The first header of that name (case-insensitive), or nothing.
  std::optional<std::string> header(std::string_view name) const;
};

using HttpResult = std::variant<HttpResponse, TransportError>;

struct HttpClientOptions {
  std::chrono::milliseconds total_timeout{30'000};  // connect, send and the whole response; 0: no limit
  // Ends the connect step (name, TCP, proxy and TLS set-up) after this long; within the total.
  std::optional<std::chrono::milliseconds> connect_timeout;
  // Ends the connect step, and a transfer that receives nothing, after this long (whole seconds
  // for the transfer). For long downloads, in place of a total limit.
  std::optional<std::chrono::milliseconds> stall_timeout;
  bool https_only = true;                           // refuse http, also as a redirect target
  bool follow_redirects = true;
  long max_redirects = 10;                          // below 0: no limit
  bool use_proxy = true;  // false: connect directly, whatever the proxy settings of the environment say
  std::optional<std::filesystem::path> ca_file;  // trust anchors in place of the system store
};

// Where a streamed send puts the body of a successful (2xx) final response.
struct HttpBodyStream {
  // Every part of the body as it arrives, with the length the response announced
  // (Content-Length) when it did. Returning false stops the transfer.
  std::function<bool(std::string_view part, std::optional<std::uint64_t> announced_length)> on_part;
  // Asked while the transfer runs, about once a second also while nothing arrives; true stops it.
  std::function<bool()> should_stop;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends one request and waits for its outcome. Safe to call from any thread, also from several at
  // once: each send has a connection handle of its own, and idle ones are kept for reuse.
  virtual HttpResult send(const HttpRequest& request) = 0;
  // The same, but the body of a 2xx final response goes to `stream` and not into the response
  // (other responses keep theirs). A transfer that the stream stopped ends like a broken one: a
  // transport error before the final headers, `body_error` after them.
  virtual HttpResult send_streamed(const HttpRequest& request, const HttpBodyStream& stream) = 0;
};

// A libcurl client with these options, or nullptr when the library cannot be set up.
std::unique_ptr<HttpClient> make_http_client(const HttpClientOptions& options);

}  // namespace parcelory::platform
