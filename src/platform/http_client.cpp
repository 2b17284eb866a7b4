#include "platform/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <mutex>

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

// What arrived of one exchange. libcurl reports the header block of every response it reads,
// redirects and interim 1xx answers included; only the last block that ended is the candidate
// for the final response, and a new status line starts over.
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

bool is_followed_redirect(const Received& received, const HttpClientOptions& options) {
  if (!options.follow_redirects) return false;
  switch (received.status) {
    case 301: case 302: case 303: case 307: case 308: break;
    default: return false;
  }
  return std::any_of(received.headers.begin(), received.headers.end(),
                     [](const HttpHeader& h) { return equals_ignoring_case(h.name, "Location"); });
}

// Whether the final response's status and headers are in: a finished header block that is neither
// an interim answer nor a redirect that the library was about to follow.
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

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

class CurlHttpClient final : public HttpClient {
 public:
  CurlHttpClient(const HttpClientOptions& options, CURL* easy) : options_(options), easy_(easy) {}

  HttpResult send(const HttpRequest& request) override { return perform(request, nullptr); }

  HttpResult send_streamed(const HttpRequest& request, const HttpBodyStream& stream) override {
    return perform(request, &stream);
  }

 private:
  HttpResult perform(const HttpRequest& request, const HttpBodyStream* stream) {
    CURL* easy = easy_.get();
    curl_easy_reset(easy);
    Received received{.options = &options_, .stream = stream};
    std::unique_ptr<curl_slist, ListDeleter> headers;
    if (const auto failure = prepare(request, received, headers)) return *failure;

    char message[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, message);
    const CURLcode code = curl_easy_perform(easy);
    const auto detail = [&] { return std::string(message[0] ? message : curl_easy_strerror(code)); };

    if (code != CURLE_OK && !has_final_response(received, options_)) return TransportError{classify(code), detail()};
    HttpResponse response;
    response.status = received.status;
    response.headers = std::move(received.headers);
    response.body = std::move(received.body);
    if (code != CURLE_OK) response.body_error = TransportError{classify(code), detail()};
    return response;
  }

  // Sets every option of one request; a transport error when the library refuses one.
  std::optional<TransportError> prepare(const HttpRequest& request, Received& received,
                                        std::unique_ptr<curl_slist, ListDeleter>& headers) {
    CURL* easy = easy_.get();
    const char* protocols = options_.https_only ? "https" : "http,https";
    bool ok = curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str()) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols) == CURLE_OK &&
              curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols) == CURLE_OK;
    if (!ok) return TransportError{TransportFailure::Other, "unsupported request"};

    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.total_timeout.count()));
    if (options_.stall_timeout) {
      const auto stall = *options_.stall_timeout;
      curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(stall.count()));
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                       std::max(1L, static_cast<long>(std::chrono::ceil<std::chrono::seconds>(stall).count())));
    }
    if (received.stream) {
      curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024);
      curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_transfer_info);
      curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &received);
    }
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, options_.follow_redirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, options_.max_redirects);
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
  std::unique_ptr<CURL, EasyDeleter> easy_;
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
  CURL* easy = curl_easy_init();
  if (!easy) return nullptr;
  return std::make_unique<CurlHttpClient>(options, easy);
}

}  // namespace parcelory::platform
