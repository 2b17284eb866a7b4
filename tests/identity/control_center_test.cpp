/*
 * Checks how replies and failures of the control center become JSON values or error texts, first
 * on the separate functions and then over real connections to a fake server. A reply is accepted
 * only with a 2xx status, a complete and readable body, and no `ok` that is a boolean false.
 * Otherwise an error code is picked from the body and replaced by its sentence if the table has
 * one. Transport failures have sentences of their own. The remaining tests cover building URLs and
 * headers, which comes before a request is sent.
 */
#include "identity/control_center.h"

#include "app/app_config.h"
#include "app/startup.h"
#include "common/command_error.h"
#include "fakes/fake_control_center.h"

#include <gtest/gtest.h>

namespace parcelory::identity::control_center {
namespace {

using namespace std::chrono_literals;
using testing::FakeControlCenter;
using testing::FakeReply;

// The text a failing call throws, or nothing when it succeeds.
template <class F>
std::optional<std::string> failure_of(F&& run) {
  // Catches `CommandError` alone, so another exception type fails the test instead of passing for
  // an expected refusal.
  try {
    run();
  } catch (const CommandError& e) {
    return e.what();
  }
  return std::nullopt;
}

struct ReplyCase {
  int status;
  std::string body;
  std::string want;  // the thrown text
};

TEST(ResponseJson, PicksTheErrorCodeAndMapsItThroughTheTable) {
  // The code is looked for in `error_code`, then `error_alias`, then `error`. The first two are
  // skipped when empty or not a string: with 7 and an empty alias the choice falls to
  // `account_not_found`, which has no sentence and is thrown as it is. If no key gives a string,
  // the general code is used. The server's own `message` is not shown, and a 302 fails even with
  // `ok` true.
  const ReplyCase cases[] = {
      {502, "<html><body>Bad Gateway</body></html>", "控制中心返回了无法识别的内容（HTTP 502）"},
      {200, "", "控制中心返回了无法识别的内容（HTTP 200）"},
      {200, R"({"ok":true,)", "控制中心返回了无法识别的内容（HTTP 200）"},
      {500, "{}", "control_center_error"},
      {500, "[1,2]", "control_center_error"},
      {200, R"({"ok":false,"error":"account_frozen"})", "账户已冻结，请联系客服处理。"},
      {400, R"({"error_code":"cainiao_duplicate","error":"account_frozen"})", "该订单已存在有效面单，请勿重复取号。"},
      {403, R"({"error_code":"","error_alias":"device_not_bound","error":"x"})", "当前设备未绑定寄单匣，请重新登录。"},
      {403, R"({"error_code":7,"error_alias":"","error":"account_not_found"})", "account_not_found"},
      {409, R"({"ok":false,"error":"account_already_exists","message":"服务器自己的话"})", "account_already_exists"},
      {401, R"({"error":""})", ""},  // an empty `error` is still the code
      {401, R"({"error":null})", "control_center_error"},
      {200, R"({"ok":false})", "control_center_error"},
      {302, R"({"ok":true})", "control_center_error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    EXPECT_EQ(failure_of([&] { response_json({.status = c.status, .body = c.body}); }), c.want);
  }
}

TEST(ResponseJson, ReturnsAcceptedBodiesUnchanged) {
  // Any JSON value will do, including an array or a bare string, and `ok` may be missing. The
  // status 299 is the upper end of the accepted range.
  const std::pair<int, std::string> accepted[] = {
      {200, R"({"ok":"false","user_name":"张三"})"},  // only a boolean false refuses
      {200, R"({"user_phone":"13800138000"})"},
      {201, R"({"ok":true,"nested":{"a":[1,2]}})"},
      {299, R"([1,"two"])"},
      {200, " \"text\" "},
  };
  for (const auto& [status, body] : accepted) {
    SCOPED_TRACE(body);
    EXPECT_EQ(response_json({.status = status, .body = body}), json::Json::parse(body));
  }
}

TEST(ResponseJson, ABodyThatDidNotArriveWholeIsUnrecognisedWhateverItHolds) {
  // The status and the text `{}` would be accepted by themselves; only `body_error` makes this
  // reply a failure.
  const platform::HttpResponse cut{.status = 200,
                                   .body = "{}",
                                   .body_error = platform::TransportError{platform::TransportFailure::Timeout, ""}};
  EXPECT_EQ(failure_of([&] { response_json(cut); }), "控制中心返回了无法识别的内容（HTTP 200）");
}

TEST(ControlCenterErrors, EveryTableCodeHasItsSentenceAndOthersHaveNone) {
  EXPECT_EQ(error_message("ai_points_insufficient"), "AI积分不足，请充值AI积分，或改用自备API。");
  EXPECT_EQ(error_message("ai_balance_insufficient"), error_message("ai_points_insufficient"));
  EXPECT_EQ(error_message("cainiao_not_configured"), "砚舟物流网关的快递对接尚未完成配置，请联系管理员。");
  // The lookup is exact: another case or a trailing blank finds nothing. The general code has no
  // sentence either, so users get to see it as it is.
  for (const char* unknown : {"account_not_found", "ACCOUNT_FROZEN", "account_frozen ", "", "control_center_error"}) {
    SCOPED_TRACE(unknown);
    EXPECT_FALSE(error_message(unknown));
  }
}

TEST(ControlCenterErrors, TransportFailuresHaveThreeSentences) {
  using platform::TransportFailure;
  // The detail `x` must not appear in the sentence; only the kind of failure selects it.
  EXPECT_EQ(connection_error({TransportFailure::Timeout, "x"}), "控制中心请求超时，请检查网络或代理后重试");
  EXPECT_EQ(connection_error({TransportFailure::Connect, "x"}), "无法建立控制中心安全连接，请检查网络、系统时间或代理");
  EXPECT_EQ(connection_error({TransportFailure::Other, "x"}), "控制中心网络请求失败，请稍后重试");
}

TEST(ControlCenterUrls, AppendPathsToTheConfiguredOrigin) {
  const Settings fake{.origin = "https://127.0.0.1:4443"};
  EXPECT_EQ(endpoint(fake, "/client/account/login"), "https://127.0.0.1:4443/client/account/login");
  EXPECT_EQ(logistics_endpoint(fake, "/waybills"), "https://127.0.0.1:4443/api/logistics/cainiao/waybills");
  const auto program = *app::production_services(std::nullopt, {}).server;
  EXPECT_EQ(program.origin, app::server_origin());
  EXPECT_TRUE(program.origin.starts_with("https://"));
  // Paths begin with a slash and are simply appended, so an origin ending in one would give two in
  // a row.
  EXPECT_FALSE(program.origin.ends_with("/"));
  EXPECT_EQ(program.timeout, 8s);
}

// Tab is the one control character allowed. Bytes from 0x80 up pass without being checked as
// UTF-8, which lets names in Chinese through and also the lone `\x80\xff`.
TEST(HeaderValues, AllowVisibleBytesTabAndHighBytesButNoOtherControls) {
  for (const std::string& valid : {std::string(), std::string("13800138000"), std::string(" a\tb "),
                                   std::string("张三"), std::string("\x80\xff")}) {
    EXPECT_TRUE(is_valid_header_value(valid)) << valid;
  }
  // The explicit length 3 keeps the NUL byte in the string; without it the text would end after
  // `a` and be valid.
  for (const std::string& invalid : {std::string("a\nb"), std::string("a\r"), std::string("\x7f"),
                                     std::string("a\0b", 3), std::string("\x1f")}) {
    EXPECT_FALSE(is_valid_header_value(invalid)) << invalid;
  }
}

TEST(AuthHeaders, CheckTokenPhoneAndDeviceInThatOrder) {
  struct Case {
    std::optional<std::string> token;
    std::string phone, device, want;
  };
  // Each row leaves the later fields wrong as well, except where the device is the last one to
  // check. In the first row all three are bad and only the missing token may be reported.
  const Case cases[] = {
      {std::nullopt, "1\n", "d\n", "device_credential_upgrade_required"},
      {"tok\r\nX-Evil: 1", "1\n", "d\n", "unauthorized"},
      {"tok", "13800138000\n", "d\n", "invalid_phone"},
      {"tok", "13800138000", "d\x7f", "invalid_device_id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(failure_of([&] { auth_headers_for_token(c.token, c.phone, c.device); }), c.want);
  }

  // An empty phone is a valid header value, so it is sent as an empty header and not left out.
  const auto headers = auth_headers_for_token(" tok ", "", "dev-1");
  ASSERT_EQ(headers.size(), 4u);
  EXPECT_EQ(headers[0].name, "Content-Type");
  EXPECT_EQ(headers[0].value, "application/json");
  EXPECT_EQ(headers[1].name, "X-Brenmoor-Token");
  EXPECT_EQ(headers[1].value, " tok ");  // sent exactly as stored
  EXPECT_EQ(headers[2].name, "X-Brenmoor-User-Phone");
  EXPECT_EQ(headers[2].value, "");
  EXPECT_EQ(headers[3].name, "X-Brenmoor-Device-ID");
  EXPECT_EQ(headers[3].value, "dev-1");
}

class ControlCenterCall : public ::testing::Test {
 protected:
  // Long enough to receive the headers of a local reply, short enough that the two stalled replies
  // do not hold up the run.
  static constexpr auto kStallTimeout = 700ms;
  FakeControlCenter fake;

  // The default of ten seconds keeps the ordinary cases clear of the timeout; only the stall test
  // passes a shorter one.
  std::optional<std::string> failure_of_post(const std::string& path, std::chrono::milliseconds timeout = 10s) {
    return failure_of([&] { call(fake.settings(timeout), {.method = "POST", .url = fake.server().url(path), .body = "{}"}); });
  }
};

TEST_F(ControlCenterCall, MapsFailedRepliesFromTheServer) {
  // Replies scripted for the same route are used in the order they were added, so the four
  // expectations below must keep this order.
  fake.server().script("POST", "/a", FakeReply::text(502, "<html>Bad Gateway</html>"));
  fake.server().script("POST", "/a", FakeReply::json(500, json::Json::object()));
  fake.server().script("POST", "/a", FakeReply::json(200, {{"ok", false}, {"error", "account_frozen"}}));
  fake.server().script("POST", "/a", FakeReply::json(409, {{"ok", false}, {"error", "account_already_exists"}}));

  EXPECT_EQ(failure_of_post("/a"), "控制中心返回了无法识别的内容（HTTP 502）");
  EXPECT_EQ(failure_of_post("/a"), "control_center_error");
  EXPECT_EQ(failure_of_post("/a"), "账户已冻结，请联系客服处理。");
  EXPECT_EQ(failure_of_post("/a"), "account_already_exists");
}

TEST_F(ControlCenterCall, SendsJsonAndReturnsTheAcceptedBody) {
  fake.server().script("POST", "/b", FakeReply::json(200, {{"ok", true}, {"user_name", "张三"}}));

  const auto body = call(fake.settings(), {.method = "POST", .url = fake.server().url("/b"), .body = R"({"x":1})"});

  EXPECT_EQ(body, json::Json::parse(R"({"ok":true,"user_name":"张三"})"));
  const auto received = fake.server().requests_to("POST", "/b");
  ASSERT_EQ(received.size(), 1u);
  // The request above names no headers, so the content type must have been added by `call`.
  EXPECT_EQ(received[0].header("Content-Type"), "application/json");
  EXPECT_EQ(received[0].body, R"({"x":1})");
}

TEST_F(ControlCenterCall, RefusesARedirectToPlainHttp) {
  testing::FakeHttpsServer plain(testing::FakeHttpsServer::Scheme::Http);
  // A 307 would repeat the POST with its body over an unencrypted connection. The failure text
  // alone does not prove that this was avoided, hence the look at the requests of the plain
  // server.
  fake.server().script("POST", "/c", FakeReply::redirect(plain.url("/c"), 307));

  EXPECT_EQ(failure_of_post("/c"), "控制中心网络请求失败，请稍后重试");
  EXPECT_TRUE(plain.requests().empty());
}

TEST_F(ControlCenterCall, TellsATimeOutBeforeTheHeadersFromOneDuringTheBody) {
  // The first reply stalls before a status exists and counts as a timeout. The second has already
  // delivered its 200 when it stalls, so it is reported as an unreadable body with that status,
  // even though the cause is again the time limit.
  fake.server().script("POST", "/slow", FakeReply::stall_before_headers());
  fake.server().script("POST", "/slow", FakeReply::stall_mid_body(200, R"({"ok":true,"user_name":"padding"})"));

  EXPECT_EQ(failure_of_post("/slow", kStallTimeout), "控制中心请求超时，请检查网络或代理后重试");
  EXPECT_EQ(failure_of_post("/slow", kStallTimeout), "控制中心返回了无法识别的内容（HTTP 200）");
}

TEST_F(ControlCenterCall, AnUntrustedCertificateIsASecureConnectionFailure) {
  auto untrusted = fake.settings();
  untrusted.ca_file.reset();  // the system store does not know the test authority

  EXPECT_EQ(failure_of([&] { call(untrusted, {.url = fake.server().url("/client/account/profile")}); }),
            "无法建立控制中心安全连接，请检查网络、系统时间或代理");
  // The TLS handshake fails first, so the server never gets to see an HTTP request.
  EXPECT_TRUE(fake.server().requests().empty());
}

}  // namespace
}  // namespace parcelory::identity::control_center
