/*
 * Checks how gateway replies, transport failures and client creation turn into results or
 * one-sentence errors, first by direct calls and then through the command handler. The fixture
 * joins a real application to a fake control center, which also serves the gateway routes, and to
 * a fake AI provider for own-key tests. A test normally signs in, calls commands by name, and then
 * inspects the requests that the fakes recorded. Tests that change services set adjust_more and
 * call start() again, because services are configured while the application is being made.
 */
#include "capture/ai_gateway.h"

#include "app/command_handler.h"
#include "fakes/fake_ai_provider.h"
#include "fakes/fake_control_center.h"
#include "support/recording_reply.h"
#include "support/temp_dir.h"
#include "support/test_application.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace parcelory::ai_gateway {
namespace {

using nlohmann::json;
using testing::FakeAiProvider;
using testing::FakeControlCenter;
using testing::FakeReply;
using namespace std::chrono_literals;

// Every gateway route is this path plus a suffix, such as "/ping". gateway_requests() filters by
// it as well, so a wrong prefix would make the checks for "nothing was sent" pass without cause.
constexpr std::string_view kPrefix = "/client/products/parcelory/ai";

// Turns a thrown CommandError into a plain string so that refusals fit in a table. A reply that is
// accepted by mistake gives "(accepted)", which equals none of the expected sentences and fails
// with a readable difference.
std::string refusal_of(const platform::HttpResponse& response) {
  try {
    response_json(response);
  } catch (const CommandError& e) {
    return e.what();
  }
  return "(accepted)";
}

TEST(AiGatewayReplies, TurnEveryRefusalIntoOneSentence) {
  struct Case {
    int status;
    std::string_view body;
    std::string_view want;
  };
  const Case cases[] = {
      {200, R"({"ok":false,"error":"ai_gateway_busy"})", "AI 网关当前繁忙，请稍后重试。"},
      {429, R"({"error":"ai_provider_rate_limited","message":"  "})", "DeepSeek 上游限流，请稍后重试。"},
      {400, R"({"error":"ai_model_not_allowed","message":"deepseek-pro 仅对会员开放"})", "deepseek-pro 仅对会员开放"},
      {500, "{}", "ai_gateway_error"},
      {500, R"({"error":"ai_brand_new_code"})", "ai_brand_new_code"},
      {500, R"({"error":42,"message":null})", "ai_gateway_error"},
      {502, "<html><body>Bad Gateway</body></html>", "AI 网关返回了无法识别的内容（HTTP 502）"},
      {200, "", "AI 网关返回了无法识别的内容（HTTP 200）"},
      {404, R"({"ok":true})", "ai_gateway_error"},
      {403, R"({"ok":false,"error":"ai_wallet_account_required"})", "请先登录账号后再使用内置 AI。"},
      {402, R"({"error":"builtin_ai_disabled","message":"\u3000"})",
       "内置 AI 当前未开启，请在 AI 设置中改用自备 API，或稍后再试。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(refusal_of({.status = c.status, .body = std::string(c.body)}), c.want);
  }
  // Accepted: a 2xx whose "ok" is not false, relayed as it came, arrays and numbers included.
  for (const auto* body : {R"({"ok":true,"nonce":"n"})", R"({"ok":"false"})", "[1,2]", "7"}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(response_json({.status = 200, .body = body}), json::parse(body));
  }
  // A body that did not arrive whole is unreadable, whatever its status.
  EXPECT_EQ(refusal_of({.status = 200,
                        .body = R"({"ok":true})",
                        .body_error = platform::TransportError{platform::TransportFailure::Timeout, ""}}),
            "AI 网关返回了无法识别的内容（HTTP 200）");
}

TEST(AiGatewayReplies, CodesHaveTheirSentencesElseTheMessageElseTheCode) {
  const std::pair<std::string_view, std::string_view> table[] = {
      {"ai_gateway_busy", "AI 网关当前繁忙，请稍后重试。"},
      {"ai_provider_rate_limited", "DeepSeek 上游限流，请稍后重试。"},
      {"ai_provider_unavailable", "DeepSeek 服务暂时不可用，请稍后重试。"},
      {"builtin_ai_disabled", "内置 AI 当前未开启，请在 AI 设置中改用自备 API，或稍后再试。"},
      {"ai_gateway_not_configured", "内置 AI 尚未完成服务端配置，请联系管理员。"},
      {"ai_provider_config_invalid", "AI 服务配置无效，请联系管理员。"},
      {"ai_provider_auth_failed", "AI 服务认证失败，请联系管理员检查 DeepSeek Key。"},
      {"ai_request_state_unknown", "上次请求结果未知，未重复计费；请重新发起一次新的 AI 请求。"},
      {"ai_model_not_allowed", "该模型当前不可用，请在 AI 设置中改用其它模型。"},
      {"ai_request_too_large", "本次 AI 请求内容过大，请减少批量条数后重试。"},
      {"ai_usage_conflict", "AI 用量上报与服务器已存在记录冲突。"},
      {"ai_wallet_account_required", "请先登录账号后再使用内置 AI。"},
  };
  for (const auto& [code, sentence] : table) EXPECT_EQ(error_message(code, ""), sentence) << code;
  EXPECT_EQ(error_message("AI_GATEWAY_BUSY", ""), "AI_GATEWAY_BUSY");  // exact, case-sensitive
  // An unknown code yields to its message, which keeps its outer spaces. If the message is
  // whitespace only, the code itself is shown, so the user sees some text as long as the code is
  // not empty.
  EXPECT_EQ(error_message("other", " 原样返回 "), " 原样返回 ");
  EXPECT_EQ(error_message("other", " \t"), "other");
  EXPECT_EQ(error_message("", ""), "");
  EXPECT_EQ(endpoint_for({.origin = "https://cc.example.cn"}, "/usage/sync"),
            "https://cc.example.cn/client/products/parcelory/ai/usage/sync");
}

TEST(AiGatewayReplies, TransportFailuresAreTimeoutsConnectionsOrTheRest) {
  using platform::TransportFailure;
  EXPECT_EQ(connection_error({TransportFailure::Timeout, ""}), "AI 网关请求超时，请检查网络或代理后重试");
  EXPECT_EQ(connection_error({TransportFailure::Connect, ""}), "无法建立 AI 网关安全连接，请检查网络、系统时间或代理");
  EXPECT_EQ(connection_error({TransportFailure::Other, ""}), "AI 网关网络请求失败，请稍后重试");
}

TEST(AiGatewayClient, AFailedMakingIsRememberedAndNeverRetried) {
  // Counts the factory's runs. A null client is a failed making, and after three get() calls the
  // count must still be 1: the failure is stored and thrown again rather than tried anew.
  int made = 0;
  SharedClient client([&](const platform::HttpClientOptions&) {
    ++made;
    return std::unique_ptr<platform::HttpClient>();
  });
  for (int i = 0; i < 3; ++i) {
    try {
      client.get({});
      ADD_FAILURE() << "made a client";
    } catch (const CommandError& e) {
      EXPECT_STREQ(e.what(), "无法初始化 AI 网关连接");
    }
  }
  EXPECT_EQ(made, 1);

  platform::HttpClientOptions seen;
  SharedClient working([&](const platform::HttpClientOptions& options) {
    seen = options;
    return platform::make_http_client(options);
  });
  // Equal addresses show that callers share one client even when they pass different options.
  EXPECT_EQ(&working.get({.connect_timeout = 10s, .timeout = 150s}), &working.get({}));
  EXPECT_EQ(seen.connect_timeout, 10s);
  EXPECT_EQ(seen.total_timeout, 150s);
  // No caller asked for HTTPS; SharedClient sets it itself. It also hands on the caller's timeout
  // as total_timeout, here 150 s.
  EXPECT_TRUE(seen.https_only);
}

// The gateway commands through the handler, against the fake control center, signed in.
struct AiGatewayCommands : ::testing::Test {
  // The folder stays the same when start() builds a new application, which is how an account
  // signed in before a restart is still signed in after it. Members are destroyed from the bottom
  // up, so the handler goes before the registry and the application, and the fakes and the folder
  // go last.
  testing::TempDir data;
  FakeControlCenter fake;
  FakeAiProvider provider;
  // Runs at the end of the service setup, so it can override what start() has just set. A change
  // to it has no effect until start() is called again.
  std::function<void(app::Services&)> adjust_more = [](app::Services&) {};
  std::unique_ptr<app::Application> application;
  app::CommandRegistry registry = app::build_command_registry();
  std::unique_ptr<app::CommandHandler> handler;

  AiGatewayCommands() {
    fake.add_account({"13800000001", "张三", "123456", ""});
    start();
  }

  void start() {
    // The handler was built on the old application, which the next assignment destroys, so it has
    // to go first.
    handler.reset();
    application = testing::make_test_application(data.path(), [this](app::Services& services) {
      services.server = fake.settings();
      services.ai->official_base_url = provider.origin();
      adjust_more(services);
    });
    handler = std::make_unique<app::CommandHandler>(*application, registry);
  }

  // Blocks until the reply has arrived, so a test can look at the recorded requests right after it
  // returns.
  testing::Answer call(const std::string& name, json args = json::object()) {
    return testing::call(*handler, name, std::move(args)).reply->wait();
  }
  // ASSERT_TRUE needs a function that returns void, and its failure leaves this helper without
  // ending the test that called it.
  void sign_in() {
    const auto answer = call("control_login", {{"phone", "13800000001"}, {"securityPin", "123456"}});
    ASSERT_TRUE(answer.ok) << answer.value;
  }
  std::vector<testing::ReceivedRequest> gateway_requests() {
    std::vector<testing::ReceivedRequest> found;
    for (auto& request : fake.server().requests())
      if (request.path.starts_with(kPrefix)) found.push_back(std::move(request));
    return found;
  }
};

TEST_F(AiGatewayCommands, EachOperationSendsTheIdentityAndRelaysTheGatewaysJson) {
  sign_in();
  // The blanks around the phone are trimmed before it is used: the loop below expects the bare
  // number in the header of this request too.
  const auto ping = call("ai_gateway_ping", {{"phone", "  13800000001 "}});
  ASSERT_TRUE(ping.ok) << ping.value;
  EXPECT_FALSE(ping.value["nonce"].get<std::string>().empty());
  EXPECT_EQ(call("get_ai_gateway_config", {{"phone", "13800000001"}}).value["default_model"], "deepseek-flash");
  EXPECT_EQ(call("get_ai_wallet", {{"phone", "13800000001"}}).value["wallet"]["available_points"], 1000);
  const json events = {{{"eventId", "e1"}, {"mode", "byok"}}, {{"eventId", "e2"}}};
  EXPECT_EQ(call("sync_ai_usage", {{"phone", "13800000001"}, {"events", events}}).value["accepted_event_ids"],
            json({"e1", "e2"}));
  // The same events go out a second time and come back as duplicates. Nothing is filtered before
  // sending; the gateway decides which ids are new.
  EXPECT_EQ(call("sync_ai_usage", {{"phone", "13800000001"}, {"events", events}}).value["duplicate_event_ids"],
            json({"e1", "e2"}));
  EXPECT_EQ(call("test_ai_connection", {{"phone", "13800000001"}, {"mode", "builtin"}}).value["message"],
            "内置 AI 连接正常。");

  const auto sent = gateway_requests();
  // Six commands make six requests, so there is no hidden retry or extra round trip, and the order
  // can be matched with the routes by index.
  ASSERT_EQ(sent.size(), 6u);
  const std::pair<std::string_view, std::string_view> routes[] = {{"GET", "/ping"},        {"GET", "/config"},
                                                                  {"GET", "/wallet"},      {"POST", "/usage/sync"},
                                                                  {"POST", "/usage/sync"}, {"POST", "/test"}};
  for (std::size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(sent[i].path);
    EXPECT_EQ(sent[i].method, routes[i].first);
    EXPECT_EQ(sent[i].path, std::string(kPrefix) + std::string(routes[i].second));
    EXPECT_EQ(sent[i].header("Content-Type"), "application/json");
    EXPECT_EQ(sent[i].header("X-Brenmoor-User-Phone"), "13800000001");
    // The expected token is looked up by phone and by the device id that was sent, so a token
    // paired with another device would fail.
    EXPECT_EQ(sent[i].header("X-Brenmoor-Token"),
              fake.token_for("13800000001", *sent[i].header("X-Brenmoor-Device-ID")));
  }
  // The phone travels in a header and stays out of the body. The connection test likewise posts an
  // empty object without its mode.
  EXPECT_EQ(sent[3].json(), json({{"events", events}}));
  EXPECT_EQ(sent[5].body, "{}");
}

TEST_F(AiGatewayCommands, NoPhoneOrNoTokenAsksToSignInAndSendsNothing) {
  // No one has signed in yet, so a well-formed phone number is not enough.
  EXPECT_EQ(call("ai_gateway_ping", {{"phone", "13800000001"}}).value, "请先登录账号后再使用内置 AI。");
  sign_in();
  EXPECT_EQ(call("get_ai_wallet", {{"phone", " \u3000 "}}).value, "请先登录账号后再使用内置 AI。");
  EXPECT_EQ(call("test_ai_connection").value, "请先登录账号后再使用内置 AI。");
  // An unknown mode is treated as built-in, not as own key, so it asks for a sign-in as an absent
  // mode does.
  EXPECT_EQ(call("test_ai_connection", {{"mode", "BYOK2"}}).value, "请先登录账号后再使用内置 AI。");
  // Trimming does not touch a line feed inside the number. Such a phone is turned down before any
  // request, with a different sentence from the one for an empty phone.
  EXPECT_EQ(call("get_ai_wallet", {{"phone", "138\n00000001"}}).value, "登录状态已失效，请重新登录。");
  EXPECT_FALSE(call("sync_ai_usage", {{"phone", "13800000001"}}).ok);  // events are required
  EXPECT_TRUE(gateway_requests().empty());
}

TEST_F(AiGatewayCommands, RefusalsAndTransportFailuresBecomeTheirSentences) {
  sign_in();
  const std::string wallet = std::string(kPrefix) + "/wallet";
  fake.server().script("GET", wallet, FakeReply::json(200, {{"ok", false}, {"error", "ai_gateway_busy"}}));
  EXPECT_EQ(call("get_ai_wallet", {{"phone", "13800000001"}}).value, "AI 网关当前繁忙，请稍后重试。");
  fake.server().script("GET", wallet, FakeReply::text(502, "<html>bad gateway</html>"));
  EXPECT_EQ(call("get_ai_wallet", {{"phone", "13800000001"}}).value, "AI 网关返回了无法识别的内容（HTTP 502）");
  // A redirect to another host carries no identity there.
  FakeControlCenter elsewhere;
  fake.server().script("GET", wallet, FakeReply::redirect(elsewhere.server().url("/stolen"), 307));
  call("get_ai_wallet", {{"phone", "13800000001"}});
  // One request does arrive, so the redirect was followed and the missing headers below are not
  // merely the result of a call that never took place.
  ASSERT_EQ(elsewhere.server().requests().size(), 1u);
  EXPECT_FALSE(elsewhere.server().requests()[0].header("X-Brenmoor-Token"));
  EXPECT_FALSE(elsewhere.server().requests()[0].header("X-Brenmoor-Device-ID"));
}

TEST_F(AiGatewayCommands, AGatewayThatNeverHandshakesTimesOutOnTheConnectTimeout) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Nobody calls accept(). The kernel still completes the TCP connection from the backlog, so the
  // client gets connected and then waits for a TLS answer that never comes.
  ASSERT_EQ(::listen(listener, 4), 0);
  // The port was left at 0, so bind() chose a free one; reading the address back gives the number
  // for the origin.
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  // The login needs the fake control center, so it comes before the origin is pointed at the
  // silent listener.
  sign_in();
  adjust_more = [&](app::Services& services) {
    services.server->origin = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    services.ai->gateway_connect_timeout = 700ms;
  };
  start();

  // The 700 ms connect timeout also covers the handshake, and running out of it gives the timeout
  // sentence rather than the one for a failed connection.
  EXPECT_EQ(call("ai_gateway_ping", {{"phone", "13800000001"}}).value, "AI 网关请求超时，请检查网络或代理后重试");
  ::close(listener);
}

TEST_F(AiGatewayCommands, AFailedClientFailsEveryLaterCallWithoutTheNetwork) {
  sign_in();
  adjust_more = [](app::Services& services) {
    // Puts in a client whose factory yields null. The three commands share it, so each has to
    // report the same failure, although the account is signed in.
    services.ai_gateway_client = std::make_shared<SharedClient>(
        [](const platform::HttpClientOptions&) { return std::unique_ptr<platform::HttpClient>(); });
  };
  start();
  for (const auto* name : {"ai_gateway_ping", "get_ai_gateway_config", "get_ai_wallet"})
    EXPECT_EQ(call(name, {{"phone", "13800000001"}}).value, "无法初始化 AI 网关连接") << name;
  EXPECT_TRUE(gateway_requests().empty());
}

TEST_F(AiGatewayCommands, TheOwnKeyTestReadsTheModelListWithTheKey) {
  // The mode is matched without regard to case or outer blanks, so this still selects the own key.
  const json own = {{"mode", "  ByOk "}, {"baseUrl", provider.base_url()}};
  EXPECT_TRUE(call("test_ai_connection", own).value.get<std::string>().starts_with("API Key 不存在"));
  ASSERT_TRUE(call("use_ai_session_key", {{"apiKey", std::string(FakeAiProvider::kKey)}}).ok);

  EXPECT_EQ(call("test_ai_connection", own).value,
            json({{"ok", true}, {"mode", "byok"}, {"message", "AI API 连接正常，已成功读取模型目录。"}}));
  EXPECT_EQ(provider.server().requests_to("GET", "/v1/models").back().header("Authorization"),
            "Bearer " + std::string(FakeAiProvider::kKey));
  // The status decides the outcome. A 204 reply in plain text passes just as a JSON model list
  // does, while 403 and 404 each get their own sentence.
  const std::pair<FakeReply, json> answers[] = {
      {FakeReply::json(403, {}), "API Key 无效或没有权限"},
      {FakeReply::json(404, {}), "AI API 返回 HTTP 404"},
      {FakeReply{.status = 204, .content_type = "text/plain"},
       json({{"ok", true}, {"mode", "byok"}, {"message", "AI API 连接正常，已成功读取模型目录。"}})},
  };
  for (const auto& [reply, want] : answers) {
    provider.server().script("GET", "/v1/models", reply);
    EXPECT_EQ(call("test_ai_connection", own).value, want);
  }
  EXPECT_EQ(call("test_ai_connection", {{"mode", "byok"}, {"baseUrl", "http://example.cn"}}).value,
            "AI API 必须使用 HTTPS；只有本机环回地址允许 HTTP");
  // Plain HTTP is accepted for the loopback address, so this call gets as far as connecting and
  // fails there. The call before it is turned down for its address alone.
  EXPECT_EQ(call("test_ai_connection", {{"mode", "byok"}, {"baseUrl", "http://127.0.0.1:9"}}).value,
            "无法连接 AI API，请检查地址和网络");
  // No test in own-key mode touched the gateway, and none needed a signed-in account.
  EXPECT_TRUE(gateway_requests().empty());
}

}  // namespace
}  // namespace parcelory::ai_gateway
