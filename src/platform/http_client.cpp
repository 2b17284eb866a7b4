#include "platform/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <mutex>
#include <utility>

namespace parcelory::platform {
namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

std::string_view trim_http_space(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

bool has_line_break(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

bool library_ready() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ready;
}

// What arrived of one hop. libcurl reports the header block of every response it reads, interim
// 1xx answers included; only the last block that ended is the candidate for the hop's answer, and
// a new status line starts over.
struct Received {
  int status = 0;
  std::vector<HttpHeader> headers;
  bool headers_complete = false;
  std::string body;
  const HttpClientOptions* options = nullptr;
  const HttpBodyStream* stream = nullptr;  // set for a streamed send
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& received = *static_cast<Received*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    received = Received{.options = received.options, .stream = received.stream};
    const auto space = line.find(' ');
    if (space != std::string_view::npos) {
      const auto code = line.substr(space + 1);
      std::from_chars(code.data(), code.data() + std::min<size_t>(code.size(), 3), received.status);
    }
  } else if (trim_http_space(line).empty()) {
    received.headers_complete = true;
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    received.headers.push_back(
        {std::string(trim_http_space(line.substr(0, colon))), std::string(trim_http_space(line.substr(colon + 1)))});
  }
  return size * count;
}

bool has_final_response(const Received& received, const HttpClientOptions& options);

std::optional<std::uint64_t> announced_length(const Received& received) {
  for (const auto& header : received.headers) {
    if (!equals_ignoring_case(header.name, "Content-Length")) continue;
    std::uint64_t length = 0;
    const auto& value = header.value;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (value.empty() || error != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return length;
  }
  return std::nullopt;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& received = *static_cast<Received*>(user);
  const std::string_view part(data, size * count);
  if (received.stream && received.stream->on_part && received.status / 100 == 2 &&
      has_final_response(received, *received.options)) {
    return received.stream->on_part(part, announced_length(received)) ? part.size() : 0;
  }
  received.body.append(part);
  return part.size();
}

int on_transfer_info(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto& received = *static_cast<Received*>(user);
  return received.stream && received.stream->should_stop && received.stream->should_stop() ? 1 : 0;
}

// The library reports the target of any 3xx answer that names a Location; each of them is followed.
bool is_followed_redirect(const Received& received, const HttpClientOptions& options) {
  if (!options.follow_redirects || received.status / 100 != 3) return false;
  return std::any_of(received.headers.begin(), received.headers.end(),
                     [](const HttpHeader& h) { return equals_ignoring_case(h.name, "Location"); });
}

// Whether the final response's status and headers are in: a finished header block that is neither
// an interim answer nor a redirect that is to be followed.
bool has_final_response(const Received& received, const HttpClientOptions& options) {
  return received.headers_complete && received.status >= 200 && !is_followed_redirect(received, options);
}

TransportFailure classify(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return TransportFailure::Timeout;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PROXY:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return TransportFailure::Connect;
    default:
      return TransportFailure::Other;
  }
}

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// Scheme, host and port (the scheme's own when the URL names none), lower case; nothing for a URL
// that cannot be read.
std::optional<std::string> origin_of(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  std::string origin;
  const std::pair<CURLUPart, unsigned> parts[] = {
      {CURLUPART_SCHEME, 0u}, {CURLUPART_HOST, 0u}, {CURLUPART_PORT, CURLU_DEFAULT_PORT}};
  for (const auto& [part, flags] : parts) {
    char* text = nullptr;
    if (curl_url_get(parsed.get(), part, &text, flags) != CURLUE_OK) return std::nullopt;
    origin.append(text).push_back(' ');
    curl_free(text);
  }
  for (auto& c : origin) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return origin;
}

bool is_credential(const HttpHeader& header) {
  return header.origin_only || equals_ignoring_case(header.name, "Authorization") ||
         equals_ignoring_case(header.name, "Cookie");
}

// 301, 302 and 303 drop the body; every other redirect repeats the request as it was.
bool drops_body(int status) { return status == 301 || status == 302 || status == 303; }

// The request that follows a redirect to `target`. 301, 302 and 303 drop the body and turn a POST
// into a GET, as browsers do; other methods keep their name. Past the origin no credential goes
// along.
HttpRequest redirected(HttpRequest request, int status, std::string target, bool left_origin) {
  if (drops_body(status)) {
    if (request.method == "POST") request.method = "GET";
    request.body.reset();
  }
  request.url = std::move(target);
  if (left_origin) std::erase_if(request.headers, is_credential);
  return request;
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using Easy = std::unique_ptr<CURL, EasyDeleter>;

class CurlHttpClient final : public HttpClient {
 public:
  CurlHttpClient(const HttpClientOptions& options, Easy easy) : options_(options) { idle_.push_back(std::move(easy)); }

  HttpResult send(const HttpRequest& request) override { return perform(request, nullptr); }

  HttpResult send_streamed(const HttpRequest& request, const HttpBodyStream& stream) override {
    return perform(request, &stream);
  }

 private:
  // An easy handle is one transfer at a time; concurrent sends each take their own. A handle goes
  // back to the idle list afterwards, keeping its open connections for the next send.
  Easy take_handle() {
    {
      std::lock_guard lock(idle_lock_);
      if (!idle_.empty()) {
        Easy easy = std::move(idle_.back());
        idle_.pop_back();
        return easy;
      }
    }
    return Easy(curl_easy_init());
  }

  void return_handle(Easy easy) {
    std::lock_guard lock(idle_lock_);
    idle_.push_back(std::move(easy));
  }

  HttpResult perform(const HttpRequest& request, const HttpBodyStream* stream) {
    Easy easy = take_handle();
    if (!easy) return TransportError{TransportFailure::Other, "out of memory"};
    auto result = perform_with(easy.get(), request, stream);
    return_handle(std::move(easy));
    return result;
  }

  // Follows redirects itself (and not through the library) so that it decides which headers go to
  // which host. The time-out covers the whole chain, as one transfer.
  HttpResult perform_with(CURL* easy, const HttpRequest& request, const HttpBodyStream* stream) {
    const auto started = std::chrono::steady_clock::now();
    const auto origin = origin_of(request.url);
    HttpRequest hop = request;
    bool left_origin = false;
    for (long followed = 0;; ++followed) {
      auto timeout = options_.total_timeout;
      if (timeout.count() > 0) {
        timeout -= std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        if (timeout.count() <= 0)
          return TransportError{TransportFailure::Timeout, "timed out while following redirects"};
      }
      auto [result, redirect] = perform_hop(easy, hop, stream, timeout);
      if (!redirect) return std::move(result);
      if (options_.max_redirects >= 0 && followed >= options_.max_redirects)
        return TransportError{TransportFailure::Other,
                              "Maximum (" + std::to_string(options_.max_redirects) + ") redirects followed"};
      left_origin = left_origin || !origin || origin_of(redirect->target) != origin;
      if (left_origin && hop.body && hop.body_origin_only && !drops_body(redirect->status))
        return TransportError{TransportFailure::Other, "refused to repeat a credential body to another origin"};
      hop = redirected(std::move(hop), redirect->status, std::move(redirect->target), left_origin);
    }
  }

  struct Redirect {
    int status;
    std::string target;  // absolute
  };
  struct HopOutcome {
    HttpResult result;
    std::optional<Redirect> redirect;  // set when the answer is a redirect to follow
  };

  HopOutcome perform_hop(CURL* easy, const HttpRequest& request, const HttpBodyStream* stream,
                         std::chrono::milliseconds timeout) {
    curl_easy_reset(easy);  // keeps the open connections for the next hop
    Received received{.options = &options_, .stream = stream};
    std::unique_ptr<curl_slist, ListDeleter> headers;
    if (const auto failure = prepare(easy, request, received, headers, timeout)) return {*failure};

    char message[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, message);
    const CURLcode code = curl_easy_perform(easy);
    const auto detail = [&] { return std::string(message[0] ? message : curl_easy_strerror(code)); };

    if (code != CURLE_OK && !has_final_response(received, options_)) return {TransportError{classify(code), detail()}};
    if (is_followed_redirect(received, options_)) {
      const char* target = nullptr;
      if (curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &target) != CURLE_OK || !target)
        return {TransportError{TransportFailure::Other, "unusable redirect location"}};
      return {HttpResponse{}, Redirect{received.status, target}};
    }
    HttpResponse response;
    response.status = received.status;
    response.headers = std::move(received.headers);
    response.body = std::move(received.body);
    if (code != CURLE_OK) response.body_error = TransportError{classify(code), detail()};
    return {std::move(response)};
  }

  // Sets every option of one request; a transport error when the library refuses one.
  std::optional<TransportError> prepare(CURL* easy, const HttpRequest& request, Received& received,
                                        std::unique_ptr<curl_slist, ListDeleter>& headers,
                                        std::chrono::milliseconds timeout) {
    // Also what refuses a redirect to plain http: the next hop is a request like any other.
    const char* protocols = options_.https_only ? "https" : "http,https";
    bool ok = curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str()) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols) == CURLE_OK;
    if (!ok) return TransportError{TransportFailure::Other, "unsupported request"};

    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    if (options_.stall_timeout) {
      const auto stall = *options_.stall_timeout;
      curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(stall.count()));
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                       std::max(1L, static_cast<long>(std::chrono::ceil<std::chrono::seconds>(stall).count())));
    }
    if (options_.connect_timeout)
      curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout->count()));
    if (received.stream) {
      curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024);
      curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_transfer_info);
      curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &received);
    }
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    if (!options_.use_proxy) {
      curl_easy_setopt(easy, CURLOPT_PROXY, "");
      curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    }
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options_.ca_file) {
      curl_easy_setopt(easy, CURLOPT_CAINFO, options_.ca_file->c_str());
      curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &received);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received);

    if (request.method == "GET" && !request.body) {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "POST") {
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
    } else {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.body) {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
    }

    // The library would add "Expect: 100-continue" to larger bodies and wait for the server's
    // go-ahead; an empty value switches that off. A header with an empty value is written
    // "Name;", the library's form for sending it empty.
    headers.reset(curl_slist_append(nullptr, "Expect:"));
    if (!headers) return TransportError{TransportFailure::Other, "out of memory"};
    for (const auto& header : request.headers) {
      // A line break inside a header would let the value add headers of its own.
      if (has_line_break(header.name) || has_line_break(header.value) || header.name.empty())
        return TransportError{TransportFailure::Other, "invalid header " + header.name};
      const std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
      if (!curl_slist_append(headers.get(), line.c_str())) return TransportError{TransportFailure::Other, "out of memory"};
    }
    curl_slist* list = headers.get();
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
    return std::nullopt;
  }

  HttpClientOptions options_;
  std::mutex idle_lock_;
  std::vector<Easy> idle_;
};

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (equals_ignoring_case(h.name, name)) return h.value;
  }
  return std::nullopt;
}

std::unique_ptr<HttpClient> make_http_client(const HttpClientOptions& options) {
  if (!library_ready()) return nullptr;
  Easy easy(curl_easy_init());
  if (!easy) return nullptr;
  return std::make_unique<CurlHttpClient>(options, std::move(easy));
}

}  // namespace parcelory::platform
