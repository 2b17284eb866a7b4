/*
 * Checks the HTTP client against local servers that record what reaches them. A test sets up
 * replies by method and path, sends a request, and then compares both ends: the result the client
 * returned and the requests a server received. A result is either a response or a transport error;
 * a transfer that breaks in the middle of the final body still gives a response, with body_error
 * set. Where a request must not be sent, the server's record has to show that it never arrived.
 */
#include "platform/http_client.h"

#include "fakes/fake_https_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>

namespace parcelory::platform {
namespace {

using testing::FakeHttpsServer;
using testing::FakeReply;
using namespace std::chrono_literals;

// Short enough that a stall ends the test quickly, long enough for a loopback TLS handshake on a
// busy machine.
constexpr auto kStallTimeout = 700ms;

// Makes the client trust the authority behind the test server's certificate. Stall tests pass a
// short timeout; the default of 10 seconds keeps the others from hanging.
std::unique_ptr<HttpClient> client_for(const FakeHttpsServer& server, std::chrono::milliseconds timeout = 10s) {
  auto client = make_http_client({.total_timeout = timeout, .ca_file = server.ca_file()});
  EXPECT_TRUE(client);
  return client;
}

// On the wrong alternative the test is marked as failed but goes on with an empty response, so the
// checks after it still run.
HttpResponse response_of(const HttpResult& result) {
  if (const auto* response = std::get_if<HttpResponse>(&result)) return *response;
  ADD_FAILURE() << "transport error: " << std::get<TransportError>(result).detail;
  return {};
}

TransportError error_of(const HttpResult& result) {
  if (const auto* error = std::get_if<TransportError>(&result)) return *error;
  ADD_FAILURE() << "got a response with status " << std::get<HttpResponse>(result).status;
  return {TransportFailure::Other, ""};
}

TEST(HttpClient, SendsMethodHeadersAndBodyAsGivenAndReadsTheWholeResponse) {
  FakeHttpsServer server;
  server.script("POST", "/echo", FakeReply::json(201, {{"ok", true}}));
  auto client = client_for(server);

  // X-Latin holds raw non-ASCII bytes, which have to arrive unchanged rather than be encoded or
  // dropped.
  const auto result = client->send({.method = "POST",
                                    .url = server.url("/echo"),
                                    .headers = {{"Content-Type", "application/json"},
                                                {"X-Spaced", " kept as is\t"},
                                                {"X-Latin", "caf\xc3\xa9"}},
                                    .body = R"({"a":1})"});

  const auto response = response_of(result);
  EXPECT_EQ(response.status, 201);
  EXPECT_EQ(response.body, R"({"ok":true})");
  EXPECT_EQ(response.header("content-type"), "application/json");
  EXPECT_FALSE(response.body_error);

  const auto received = server.requests_to("POST", "/echo");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].body, R"({"a":1})");
  EXPECT_EQ(received[0].header("X-Latin"), "caf\xc3\xa9");
  // Expect: 100-continue would make the client wait for an interim reply before sending the body,
  // so it must not be added.
  EXPECT_FALSE(received[0].header("Expect"));
}

TEST(HttpClient, GetSendsNoBodyAndLargeBodiesGoWithoutWaitingForContinue) {
  FakeHttpsServer server;
  server.script("GET", "/read", FakeReply::json(200, {}));
  server.script("POST", "/large", FakeReply::json(200, {}));
  auto client = client_for(server);

  // No method is given, so the default GET is used. response_of fails the test on a transport
  // error even though its result is dropped.
  response_of(client->send({.url = server.url("/read")}));
  const std::string large(300'000, 'x');
  const auto response = response_of(client->send(
      {.method = "POST", .url = server.url("/large"), .headers = {{"Content-Type", "application/json"}}, .body = large}));
  EXPECT_EQ(response.status, 200);

  const auto reads = server.requests_to("GET", "/read");
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].body, "");
  const auto writes = server.requests_to("POST", "/large");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].body.size(), large.size());
}

TEST(HttpClient, FollowsHttpsRedirectsAndReportsTheFinalResponse) {
  FakeHttpsServer server;
  server.script("GET", "/old", FakeReply::redirect(server.url("/new")));
  server.script("GET", "/new", FakeReply::text(200, "moved here", "text/plain"));

  const auto response = response_of(client_for(server)->send({.url = server.url("/old")}));

  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "moved here");
}

// Sends `request` whole or streamed; the body of the final answer ends up in the response either way.
HttpResponse send_by(HttpClient& client, bool streamed, const HttpRequest& request) {
  if (!streamed) return response_of(client.send(request));
  std::string body;
  auto response = response_of(client.send_streamed(request, {.on_part = [&](std::string_view part, auto) {
                                                               body.append(part);
                                                               return true;
                                                             }}));
  // When streamed, a successful body went to on_part and response.body is empty; another body is
  // in response.body and no part was delivered. Appending therefore gives the body in both cases.
  response.body += body;
  return response;
}

TEST(HttpClient, CredentialsGoOnlyToTheRequestsOriginAcrossRedirects) {
  FakeHttpsServer server;
  FakeHttpsServer elsewhere;  // the same host on another port: another origin
  auto client = client_for(server);
  // X-Token is held back because it is marked origin_only, Authorization and Cookie even without
  // the mark. X-Plain is no credential and has to travel along to each hop.
  const std::vector<HttpHeader> headers{{.name = "X-Token", .value = "secret", .origin_only = true},
                                        {.name = "Authorization", .value = "Bearer b"},
                                        {.name = "Cookie", .value = "c=1"},
                                        {.name = "X-Plain", .value = "p"}};
  const auto credentials_of = [](const testing::ReceivedRequest& request) {
    return std::vector{request.header("X-Token"), request.header("Authorization"), request.header("Cookie")};
  };
  const std::vector<std::optional<std::string>> all{"secret", "Bearer b", "c=1"};
  const std::vector<std::optional<std::string>> none(3);

  for (const bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "streamed" : "whole");
    // Within the origin, a relative Location included, everything goes along.
    server.script("GET", "/here", FakeReply::redirect("/still-here", 301));
    server.script("GET", "/still-here", FakeReply::text(200, "stayed", "text/plain"));
    EXPECT_EQ(send_by(*client, streamed, {.url = server.url("/here"), .headers = headers}).body, "stayed");
    // The servers live through both passes and keep their records, so back() picks the request
    // just made.
    EXPECT_EQ(credentials_of(server.requests_to("GET", "/still-here").back()), all);

    // Once a hop leaves the origin, no later hop carries them, back at the origin neither.
    server.script("GET", "/away", FakeReply::redirect(elsewhere.url("/there"), 307));
    // The chain is server, elsewhere, server. The last hop is at the first origin again, so
    // comparing just that hop's origin with the first would let the credentials back in; having
    // left has to be remembered.
    elsewhere.script("GET", "/there", FakeReply::redirect(server.url("/back"), 308));
    server.script("GET", "/back", FakeReply::text(200, "returned", "text/plain"));
    EXPECT_EQ(send_by(*client, streamed, {.url = server.url("/away"), .headers = headers}).body, "returned");
    EXPECT_EQ(credentials_of(server.requests_to("GET", "/away").back()), all);
    for (const auto& hop : {elsewhere.requests_to("GET", "/there").back(), server.requests_to("GET", "/back").back()}) {
      SCOPED_TRACE(hop.path);
      EXPECT_EQ(credentials_of(hop), none);
      EXPECT_EQ(hop.header("X-Plain"), "p");
    }
  }
}

TEST(HttpClient, ABodyMarkedAsACredentialIsRepeatedOnlyWithinTheOrigin) {
  FakeHttpsServer server;
  FakeHttpsServer elsewhere;
  server.on("POST", "/next", [](const auto&) { return FakeReply::json(200, {}); });
  // Answers a POST to any path, so a body that did go there would be recorded and the send would
  // succeed, failing the checks below.
  elsewhere.on_prefix("POST", "/", [](const auto&) { return FakeReply::json(200, {}); });
  auto client = client_for(server);
  const auto post_secret = [&](const std::string& path) {
    return client->send({.method = "POST", .url = server.url(path), .body = R"({"pin":"1"})", .body_origin_only = true});
  };

  server.script("POST", "/form", FakeReply::redirect(server.url("/next"), 307));
  EXPECT_EQ(response_of(post_secret("/form")).status, 200);
  EXPECT_EQ(server.requests_to("POST", "/next").back().body, R"({"pin":"1"})");

  // 307 and 308 ask for the same method and body again. As the body may not go to the other
  // origin, the send ends in an error instead of going on without it.
  for (const int status : {307, 308}) {
    SCOPED_TRACE(status);
    server.script("POST", "/form", FakeReply::redirect(elsewhere.url("/taken"), status));
    EXPECT_EQ(error_of(post_secret("/form")).kind, TransportFailure::Other);
  }
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST(HttpClient, APostRedirectedWith301To303BecomesAGetWithoutBodyAnd307Or308RepeatsIt) {
  FakeHttpsServer server;
  server.on("GET", "/next", [](const auto&) { return FakeReply::json(200, {}); });
  server.on("POST", "/next", [](const auto&) { return FakeReply::json(200, {}); });
  auto client = client_for(server);
  const struct {
    int status;
    std::string method;
    std::string body;
  } cases[] = {
      {301, "GET", ""}, {302, "GET", ""}, {303, "GET", ""}, {307, "POST", R"({"a":1})"}, {308, "POST", R"({"a":1})"},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    server.script("POST", "/form", FakeReply::redirect(server.url("/next"), c.status));
    // The server's record grows over the cases, so the count is taken before each: one request to
    // /form and one to /next must be added.
    const auto before = server.requests().size();
    EXPECT_EQ(response_of(client->send({.method = "POST",
                                        .url = server.url("/form"),
                                        .headers = {{"Content-Type", "application/json"}},
                                        .body = R"({"a":1})"}))
                  .status,
              200);
    const auto sent = server.requests();
    ASSERT_EQ(sent.size(), before + 2);
    EXPECT_EQ(sent.back().method, c.method);
    EXPECT_EQ(sent.back().body, c.body);
    // The given headers are repeated even where the body has been dropped.
    EXPECT_EQ(sent.back().header("Content-Type"), "application/json");
  }
}

TEST(HttpClient, FollowsTenRedirectsAndRefusesTheEleventh) {
  FakeHttpsServer server;
  // "/hop/N" sends the client on to "/hop/N-1"; "/hop/0" answers.
  server.on_prefix("GET", "/hop/", [](const testing::ReceivedRequest& request) {
    const int left = std::stoi(request.path.substr(5));
    if (left == 0) return FakeReply::text(200, "end", "text/plain");
    return FakeReply::redirect("/hop/" + std::to_string(left - 1));
  });
  auto client = client_for(server);

  // /hop/10 takes 10 redirects and 11 requests, from 10 down to 0. /hop/11 also takes 11 requests,
  // from 11 down to 1, and stops there, so /hop/0 is reached just once.
  EXPECT_EQ(response_of(client->send({.url = server.url("/hop/10")})).body, "end");
  EXPECT_EQ(error_of(client->send({.url = server.url("/hop/11")})).kind, TransportFailure::Other);
  EXPECT_EQ(server.requests().size(), 11u + 11u);  // the eleventh redirect is read, not followed
  EXPECT_EQ(server.requests_to("GET", "/hop/0").size(), 1u);
}

TEST(HttpClient, HttpsOnlyRefusesPlainHttpUrlsAndRedirects) {
  FakeHttpsServer server;
  FakeHttpsServer plain(FakeHttpsServer::Scheme::Http);
  server.script("GET", "/hop", FakeReply::redirect(plain.url("/target")));
  auto client = client_for(server);

  // The client accepts https only unless told otherwise, for the first URL and for a redirect's
  // target alike. The recorded /hop request shows that the second send failed at the redirect and
  // not earlier.
  EXPECT_EQ(error_of(client->send({.url = plain.url("/direct")})).kind, TransportFailure::Other);
  EXPECT_EQ(error_of(client->send({.url = server.url("/hop")})).kind, TransportFailure::Other);
  EXPECT_TRUE(plain.requests().empty());
  EXPECT_EQ(server.requests_to("GET", "/hop").size(), 1u);
}

TEST(HttpClient, PlainHttpIsAllowedOnlyWhenAsked) {
  FakeHttpsServer plain(FakeHttpsServer::Scheme::Http);
  plain.script("GET", "/models", FakeReply::json(200, {}));
  auto client = make_http_client({.https_only = false});

  EXPECT_EQ(response_of(client->send({.url = plain.url("/models")})).status, 200);
}

TEST(HttpClient, AServerOutsideTheTrustedAuthoritiesFailsAsAConnectionError) {
  FakeHttpsServer server;
  // The system store does not know the test authority, so verification must fail.
  auto client = make_http_client({.total_timeout = 10s});

  EXPECT_EQ(error_of(client->send({.url = server.url("/any")})).kind, TransportFailure::Connect);
  // The handshake comes before the request, so nothing of the request reaches a server that fails
  // verification.
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, ARefusedConnectionIsAConnectionError) {
  std::string origin;
  {
    // The server is started just to obtain a port. It ends with the scope, so nobody listens at
    // that address when the client connects.
    FakeHttpsServer closed;
    origin = closed.origin();
  }
  auto client = make_http_client({.total_timeout = 10s});
  EXPECT_EQ(error_of(client->send({.url = origin + "/any"})).kind, TransportFailure::Connect);
}

TEST(HttpClient, AStallBeforeTheHeadersIsATimeoutWithoutResponse) {
  FakeHttpsServer server;
  server.script("GET", "/slow", FakeReply::stall_before_headers());

  const auto error = error_of(client_for(server, kStallTimeout)->send({.url = server.url("/slow")}));

  // No status has arrived, so there is no response to hand back, unlike after a stall in the
  // middle of a body.
  EXPECT_EQ(error.kind, TransportFailure::Timeout);
}

TEST(HttpClient, AStallMidBodyKeepsTheStatusAndReportsTheBrokenBody) {
  FakeHttpsServer server;
  server.script("GET", "/half", FakeReply::stall_mid_body(200, R"({"ok":true,"padding":"0123456789"})"));

  const auto response = response_of(client_for(server, kStallTimeout)->send({.url = server.url("/half")}));

  EXPECT_EQ(response.status, 200);
  ASSERT_TRUE(response.body_error);
  EXPECT_EQ(response.body_error->kind, TransportFailure::Timeout);
  // How much arrives before the stall is left open, so the check is just that the body is
  // incomplete.
  EXPECT_LT(response.body.size(), std::string(R"({"ok":true,"padding":"0123456789"})").size());
}

TEST(HttpClient, RefusesHeaderValuesThatWouldBreakTheHeaderBlock) {
  FakeHttpsServer server;
  auto client = client_for(server);

  // A line break in a value would end the header and start another one. The NUL case needs the
  // length 3, because a string built from the literal alone would end after the a.
  for (const std::string& value : {std::string("a\r\nX-Injected: 1"), std::string("a\nb"), std::string("a\0b", 3)}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(error_of(client->send({.url = server.url("/h"), .headers = {{"X-Value", value}}})).kind,
              TransportFailure::Other);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, StreamsOnlyTheFinalSuccessfulBodyAndStopsWhenAsked) {
  FakeHttpsServer server;
  // 3 MiB is large enough to arrive in more than one part, which the check on announced relies on.
  const std::string big(3 << 20, 'p');
  server.script("GET", "/hop", FakeReply::redirect(server.url("/package")));
  server.script("GET", "/package", FakeReply::text(200, big, "application/octet-stream"));
  server.script("GET", "/missing", FakeReply::json(404, {{"error", "not_found"}}));
  server.script("GET", "/cut", FakeReply::text(200, big, "application/octet-stream"));
  server.script("GET", "/stall", FakeReply::stall_mid_body(200, big));
  auto client = client_for(server);

  std::string streamed;
  std::vector<std::optional<std::uint64_t>> announced;
  const HttpBodyStream keep_all{.on_part = [&](std::string_view part, std::optional<std::uint64_t> length) {
    streamed.append(part);
    announced.push_back(length);
    return true;
  }};
  auto response = response_of(client->send_streamed({.url = server.url("/hop")}, keep_all));
  EXPECT_EQ(response.status, 200);
  EXPECT_TRUE(response.body.empty());
  EXPECT_FALSE(response.body_error);
  EXPECT_EQ(streamed, big);  // the redirect's own body is not part of it
  EXPECT_GT(announced.size(), 1u);
  EXPECT_EQ(announced.front(), big.size());

  streamed.clear();
  // The body of a 404 goes into the response and not to on_part, so a caller that writes the parts
  // to a file gets no error text in it.
  response = response_of(client->send_streamed({.url = server.url("/missing")}, keep_all));
  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(response.body, R"({"error":"not_found"})");
  EXPECT_TRUE(streamed.empty());

  // A part answered with false ends the transfer at once.
  int parts = 0;
  // ++parts < 1 is false on the first part already. A further call would raise parts to 2.
  response = response_of(
      client->send_streamed({.url = server.url("/cut")}, {.on_part = [&](std::string_view, auto) { return ++parts < 1; }}));
  EXPECT_EQ(parts, 1);
  // Stopping on request shows as a body error too, so a caller must not take the status alone as
  // proof of a whole body.
  EXPECT_TRUE(response.body_error);

  // While nothing arrives, the stop question is still asked.
  bool received = false;
  // on_part sets received and returns true, so it does not end the transfer itself. should_stop
  // answers true from then on and has to end it while the server stalls.
  response = response_of(client->send_streamed(
      {.url = server.url("/stall")},
      {.on_part = [&](std::string_view, auto) { return received = true; }, .should_stop = [&] { return received; }}));
  EXPECT_TRUE(received);
  EXPECT_TRUE(response.body_error);
}

TEST(HttpClient, OneClientCarriesSeveralRequestsAtOnce) {
  FakeHttpsServer server;
  // Each request is held until the other one has arrived too: only concurrent sends pass.
  std::mutex lock;
  std::condition_variable arrived_changed;
  int arrived = 0;
  server.on("POST", "/chunk", [&](const testing::ReceivedRequest& request) {
    std::unique_lock held(lock);
    ++arrived;
    arrived_changed.notify_all();
    // The wait is bounded, so a client that sends one request after the other gets a 504 after 5
    // seconds instead of hanging the test.
    const bool together = arrived_changed.wait_for(held, 5s, [&] { return arrived >= 2; });
    return FakeReply::text(together ? 200 : 504, request.body, "text/plain");
  });
  auto client = client_for(server);

  // launch::async gives each send its own thread. The default policy might defer both until get(),
  // and they would run one after the other.
  auto first = std::async(std::launch::async,
                          [&] { return client->send({.method = "POST", .url = server.url("/chunk"), .body = "1"}); });
  auto second = std::async(std::launch::async,
                           [&] { return client->send({.method = "POST", .url = server.url("/chunk"), .body = "2"}); });

  const auto one = response_of(first.get());
  const auto two = response_of(second.get());
  EXPECT_EQ(one.status, 200);
  EXPECT_EQ(one.body, "1");
  EXPECT_EQ(two.status, 200);
  EXPECT_EQ(two.body, "2");
  // Afterwards the client goes on as before, on a kept connection handle.
  server.script("GET", "/after", FakeReply::text(200, "again", "text/plain"));
  EXPECT_EQ(response_of(client->send({.url = server.url("/after")})).body, "again");
}

TEST(HttpClient, AConnectTimeoutEndsAHandshakeThatNeverAnswersLongBeforeTheTotal) {
  // A listening socket that nobody serves: the connection is queued, the TLS handshake never ends.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is 0 in the zeroed address, which lets the system pick a free one; getsockname then
  // reports it.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The kernel completes TCP connections up to the backlog without an accept, so the client gets
  // as far as the TLS handshake and waits there.
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const auto url = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/never";

  // The two limits lie far apart, 700 ms and 60 s. The bound of 20 s below leaves room for a slow
  // machine and still tells which of them ended the send.
  auto client = make_http_client({.total_timeout = 60s, .connect_timeout = kStallTimeout});
  const auto started = std::chrono::steady_clock::now();
  const auto error = error_of(client->send({.url = url}));
  ::close(listener);

  EXPECT_EQ(error.kind, TransportFailure::Timeout);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
}

}  // namespace
}  // namespace parcelory::platform
