/*
 * Drives the account commands from the handler to a fake control center and checks both ends: the
 * answer given to the caller and the requests that reached the server. Signing up or signing in
 * stores a device token, which the later calls send in their headers together with the phone and
 * the device id. Tests of those calls therefore sign in first, unless the missing token is the
 * point. Scripted replies stand in for the fake's own answers where a test needs a refusal, a
 * malformed body or a redirect.
 */
#include "identity/account.h"

#include "app/command_handler.h"
#include "app/ports.h"
#include "fakes/fake_control_center.h"
#include "identity/control_center.h"
#include "identity/device_id.h"
#include "identity/device_token_store.h"
#include "support/recording_reply.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace parcelory::identity {
namespace {

using testing::FakeAccount;
using testing::FakeControlCenter;
using testing::FakeReply;
using Json = nlohmann::json;

// The account commands through the real handler, against the fake control center, with a fresh
// data directory and an in-memory secret store.
class AccountCommands : public ::testing::Test {
 protected:
  // The data directory and the fake are declared before the application because building the
  // application uses both.
  testing::TempDir data;
  FakeControlCenter fake;
  // Replaces only the server settings, so the commands talk to the fake while the rest of the test
  // application stays as it is.
  std::unique_ptr<app::Application> app =
      testing::make_test_application(data.path(), [this](app::Services& services) { services.server = fake.settings(); });
  app::CommandRegistry registry = app::build_command_registry();
  app::CommandHandler handler{*app, registry};

  void SetUp() override {
    fake.add_account({"13800000001", "张三", "123456", ""});
  }

  // Also fails the test when the handler does not know the command, which would otherwise look
  // like an ordinary refusal.
  testing::Answer run(const std::string& name, Json args) {
    auto [handled, reply] = testing::call(handler, name, std::move(args));
    EXPECT_TRUE(handled) << name;
    return reply->wait();
  }

  // Signs in as the stored account; returns the device id.
  std::string signed_in() {
    const auto answer = run("control_login", {{"phone", "13800000001"}, {"securityPin", "123456"}});
    EXPECT_TRUE(answer.ok) << answer.value;
    return app::device_id(*app);
  }

  // Lets tests check for the stored file itself, apart from what `get_device_token` reports.
  std::filesystem::path token_file() const { return data.path() / "credentials" / "device-access-token"; }
  // Holds the requests of all routes, sign-in included, so tests compare the count before and
  // after a call.
  std::vector<testing::ReceivedRequest> sent() { return fake.server().requests(); }
};

TEST_F(AccountCommands, SignUpSendsTheIdentityOfThisComputerAndStoresTheToken) {
  // The blanks around the name are deliberate: they must reach the server and come back in the
  // answer untrimmed.
  const auto answer = run("control_register", {{"phone", "13900000002"}, {"name", " 李四 "}, {"securityPin", "654321"}});

  ASSERT_TRUE(answer.ok) << answer.value;
  const std::string device = app::device_id(*app);
  // The fake's token is looked up by phone and device id, so this match also shows that the
  // command sent the same id that `device_id` reports.
  EXPECT_EQ(answer.value["device_access_token"], fake.token_for("13900000002", device));
  EXPECT_EQ(answer.value["user_name"], " 李四 ");
  EXPECT_EQ(get_device_token(app->data_dir()), fake.token_for("13900000002", device));

  const auto requests = fake.server().requests_to("POST", "/client/account/register");
  ASSERT_EQ(requests.size(), 1u);
  // Comparing the whole object catches surplus keys as well as missing ones. It also fixes the
  // spelling on the wire: the argument `securityPin` travels as `securityPIN`.
  EXPECT_EQ(requests[0].json(), (Json{{"phone", "13900000002"},
                                      {"name", " 李四 "},
                                      {"securityPIN", "654321"},
                                      {"deviceId", device},
                                      {"productId", "parcelory"},
                                      {"platform", "linux"},
                                      {"appVersion", "0.30.1"}}));
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  // There is no token before the sign-up, so the request must go out without identity headers.
  EXPECT_FALSE(requests[0].header("X-Brenmoor-Token"));
  EXPECT_FALSE(requests[0].header("X-Brenmoor-Device-ID"));
}

TEST_F(AccountCommands, SignInStoresTheReturnedToken) {
  const std::string device = signed_in();

  EXPECT_EQ(get_device_token(app->data_dir()), fake.token_for("13800000001", device));
  const auto requests = fake.server().requests_to("POST", "/client/account/login");
  ASSERT_EQ(requests.size(), 1u);
  // Signing in sends the same fields as signing up except for the name.
  EXPECT_EQ(requests[0].json(), (Json{{"phone", "13800000001"},
                                      {"securityPIN", "123456"},
                                      {"deviceId", device},
                                      {"productId", "parcelory"},
                                      {"platform", "linux"},
                                      {"appVersion", "0.30.1"}}));
}

TEST_F(AccountCommands, ASignInThatYieldsNoUsableTokenFailsAndKeepsTheOldOne) {
  struct Case {
    FakeReply reply;
    std::string want;
  };
  // Three stages can refuse. In the first three replies the token is absent, is a number, or
  // cannot exist because the body is an array. The next two hold a string that is empty or blank,
  // which gets a different sentence. In the last two the server itself refuses: one code is passed
  // on as it is, the other is replaced by its sentence.
  const Case cases[] = {
      {FakeReply::json(200, {{"ok", true}, {"user_phone", "13800000001"}}), "控制中心未返回设备凭据"},
      {FakeReply::json(200, {{"ok", true}, {"device_access_token", 42}}), "控制中心未返回设备凭据"},
      {FakeReply::json(200, Json::array()), "控制中心未返回设备凭据"},
      {FakeReply::json(200, {{"ok", true}, {"device_access_token", ""}}), "不能保存空设备登录凭据"},
      {FakeReply::json(200, {{"ok", true}, {"device_access_token", " \n"}}), "不能保存空设备登录凭据"},
      {FakeReply::json(401, {{"ok", false}, {"error", "security_pin_incorrect"}}), "security_pin_incorrect"},
      {FakeReply::json(200, {{"ok", false}, {"error", "account_frozen"}}), "账户已冻结，请联系客服处理。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    // A scripted reply answers one request and is then used up, so each round sets its own and the
    // later `signed_in` reaches the fake's normal login.
    fake.server().script("POST", "/client/account/login", c.reply);
    const auto answer = run("control_login", {{"phone", "13800000001"}, {"securityPin", "123456"}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, c.want);
    // No sign-in has succeeded so far, so even an empty token file would be wrong.
    EXPECT_FALSE(std::filesystem::exists(token_file()));
  }

  // The second half starts from a stored token: a failed sign-in must not cost the user the one
  // that still works.
  const std::string device = signed_in();
  const std::string token = fake.token_for("13800000001", device);
  fake.server().script("POST", "/client/account/login", FakeReply::json(200, {{"ok", true}}));
  EXPECT_EQ(run("control_login", {{"phone", "13800000001"}, {"securityPin", "123456"}}).value, "控制中心未返回设备凭据");
  EXPECT_EQ(get_device_token(app->data_dir()), token);
}

TEST_F(AccountCommands, AuthenticatedCallsWithoutATokenSendNothing) {
  // Covers changing the PIN and both uses of the profile command: a null `profile` reads, an
  // object writes.
  const std::pair<const char*, Json> calls[] = {
      {"control_change_pin", {{"phone", "13800000001"}, {"oldPin", "123456"}, {"newPin", "654321"}}},
      {"control_account_profile", {{"phone", "13800000001"}, {"profile", nullptr}}},
      {"control_account_profile", {{"phone", "13800000001"}, {"profile", {{"name", "张三"}, {"avatar", ""}}}}},
  };
  for (const auto& [name, args] : calls) {
    SCOPED_TRACE(name);
    const auto answer = run(name, args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "device_credential_upgrade_required");
  }
  // An error text alone could also have come from the server; the empty list shows that the check
  // happens before sending.
  EXPECT_TRUE(sent().empty());
}

TEST_F(AccountCommands, APhoneThatCannotBeAHeaderIsRefusedBeforeSending) {
  // With a token in place, the phone is the only thing left to refuse.
  signed_in();
  const auto before = sent().size();
  // The line break would end the phone header and begin another one, so the value has to be
  // refused before it becomes part of a request.
  const auto answer = run("control_change_pin", {{"phone", "13800000001\r\nX-Evil: 1"}, {"oldPin", "1"}, {"newPin", "2"}});
  EXPECT_EQ(answer.value, "invalid_phone");
  EXPECT_EQ(sent().size(), before);
}

TEST_F(AccountCommands, ChangePinSendsTheIdentityHeadersAndTheBody) {
  const std::string device = signed_in();

  const auto answer = run("control_change_pin", {{"phone", "13800000001"}, {"oldPin", "123456"}, {"newPin", "654321"}});

  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value, (Json{{"ok", true}}));
  EXPECT_EQ(fake.account("13800000001")->pin, "654321");
  const auto requests = fake.server().requests_to("POST", "/client/account/change-pin");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("X-Brenmoor-Token"), fake.token_for("13800000001", device));
  EXPECT_EQ(requests[0].header("X-Brenmoor-User-Phone"), "13800000001");
  EXPECT_EQ(requests[0].header("X-Brenmoor-Device-ID"), device);
  // The arguments `oldPin` and `newPin` go out under longer names, and the device id is in the
  // body as well as in the header.
  EXPECT_EQ(requests[0].json(), (Json{{"phone", "13800000001"},
                                      {"deviceId", device},
                                      {"oldSecurityPIN", "123456"},
                                      {"newSecurityPIN", "654321"}}));

  // The change above took effect on the fake, so the old PIN is now the wrong one and the refusal
  // comes from the server.
  EXPECT_EQ(run("control_change_pin", {{"phone", "13800000001"}, {"oldPin", "123456"}, {"newPin", "1"}}).value,
            "security_pin_incorrect");
}

TEST_F(AccountCommands, ReadingTheProfileIsAGetWithoutBody) {
  signed_in();
  // The unknown key and the percent escapes show that the reply is handed on as received, neither
  // filtered nor decoded.
  fake.server().script("GET", "/client/account/profile",
                       FakeReply::json(200, {{"ok", true}, {"user_name", "%E5%BC%A0%E4%B8%89"}, {"extra", 1}}));

  const auto answer = run("control_account_profile", {{"phone", "13800000001"}, {"profile", nullptr}});

  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value, (Json{{"ok", true}, {"user_name", "%E5%BC%A0%E4%B8%89"}, {"extra", 1}}));
  const auto requests = fake.server().requests_to("GET", "/client/account/profile");
  ASSERT_EQ(requests.size(), 1u);
  // The phone and device id that a write puts in its body travel only in the headers here.
  EXPECT_EQ(requests[0].body, "");
  EXPECT_TRUE(requests[0].header("X-Brenmoor-Token"));

  // Reading takes an explicit null; a call without `profile` is refused before anything is sent.
  EXPECT_EQ(run("control_account_profile", {{"phone", "13800000001"}}).value,
            "invalid args `profile` for command `control_account_profile`: "
            "command control_account_profile missing required key profile");
  EXPECT_EQ(fake.server().requests_to("GET", "/client/account/profile").size(), 1u);
}

TEST_F(AccountCommands, IdentityHeadersFollowARedirectOnlyWithinTheControlCenter) {
  const std::string device = signed_in();
  const Json read_profile{{"phone", "13800000001"}, {"profile", nullptr}};

  // Moved within the server: the route that answers still checks the identity.
  fake.server().script("GET", "/client/account/profile", FakeReply::redirect("/client/account/profile?moved=1", 301));
  const auto stayed = run("control_account_profile", read_profile);
  ASSERT_TRUE(stayed.ok) << stayed.value;
  // `back()` picks the request made after the redirect; the first one received the 301.
  EXPECT_EQ(fake.server().requests_to("GET", "/client/account/profile").back().header("X-Brenmoor-Token"),
            fake.token_for("13800000001", device));

  // Sent to another origin: it gets the request without the identity, and never a PIN.
  testing::FakeHttpsServer elsewhere;
  // The other server accepts every GET and POST, so a request that should not have been sent there
  // is recorded and shows up in the count below.
  elsewhere.on_prefix("GET", "/", [](const auto&) { return FakeReply::json(200, {{"ok", true}}); });
  elsewhere.on_prefix("POST", "/", [](const auto&) { return FakeReply::json(200, {{"ok", true}}); });
  fake.server().script("GET", "/client/account/profile", FakeReply::redirect(elsewhere.url("/profile"), 302));
  fake.server().script("POST", "/client/account/change-pin", FakeReply::redirect(elsewhere.url("/pin"), 303));
  const Json change_pin{{"phone", "13800000001"}, {"oldPin", "123456"}, {"newPin", "654321"}};
  EXPECT_TRUE(run("control_account_profile", read_profile).ok);
  EXPECT_TRUE(run("control_change_pin", change_pin).ok);  // 303: asked again as a GET, without the body
  // Unlike 303, these two statuses keep the method and the body, so following them would hand both
  // PINs to the other origin. The call must fail instead.
  for (const int repeating : {307, 308}) {
    fake.server().script("POST", "/client/account/change-pin", FakeReply::redirect(elsewhere.url("/pin"), repeating));
    EXPECT_EQ(run("control_change_pin", change_pin).value, "控制中心网络请求失败，请稍后重试");
  }
  // A sign-in carries no token, but its body holds the PIN, so the same rule applies to it.
  fake.server().script("POST", "/client/account/login", FakeReply::redirect(elsewhere.url("/login"), 307));
  EXPECT_EQ(run("control_login", {{"phone", "13800000001"}, {"securityPin", "123456"}}).value, "控制中心网络请求失败，请稍后重试");

  const auto reached = elsewhere.requests();
  // The two are the profile read and the 303 turned into a GET. The two repeated PIN changes and
  // the sign-in must have added nothing.
  ASSERT_EQ(reached.size(), 2u);
  EXPECT_EQ(reached.back().method, "GET");
  EXPECT_EQ(reached.back().body, "");
  for (const auto& request : reached) {
    SCOPED_TRACE(request.path);
    EXPECT_FALSE(request.header("X-Brenmoor-Token"));
    EXPECT_FALSE(request.header("X-Brenmoor-User-Phone"));
    EXPECT_FALSE(request.header("X-Brenmoor-Device-ID"));
  }
}

TEST_F(AccountCommands, ProfileWritesAreLimitedInCharactersAndBytes) {
  const std::string device = signed_in();
  // Forty characters that take three bytes each in UTF-8, 120 bytes in all. A limit of 40 counted
  // in bytes would refuse this name.
  std::string forty_cjk;
  for (int i = 0; i < 40; ++i) forty_cjk += "张";
  struct Case {
    Json profile;
    bool sent;
  };
  // Each limit is tried at its last accepted value and one step beyond: 40 and 41 characters for
  // the name, 250,000 and 250,001 bytes for the avatar.
  const Case cases[] = {
      {{{"name", forty_cjk}, {"avatar", ""}}, true},
      {{{"name", forty_cjk + "张"}, {"avatar", ""}}, false},
      {{{"name", "a"}, {"avatar", std::string(250'000, 'x')}}, true},
      {{{"name", "a"}, {"avatar", std::string(250'001, 'x')}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profile["name"].get<std::string>().size());
    // Accepted writes of earlier rounds stay in the list, so only the difference made by this
    // round counts.
    const auto before = fake.server().requests_to("POST", "/client/account/profile").size();
    const auto answer = run("control_account_profile", {{"phone", "13800000001"}, {"profile", c.profile}});
    EXPECT_EQ(answer.ok, c.sent) << answer.value;
    if (!c.sent) {
      EXPECT_EQ(answer.value, "账号资料过长");
    }
    EXPECT_EQ(fake.server().requests_to("POST", "/client/account/profile").size(), before + (c.sent ? 1 : 0));
  }

  // A name that is not a string and an avatar that is missing are both sent as empty strings, and
  // the unknown key is dropped; the write is not refused.
  run("control_account_profile", {{"phone", "13800000001"}, {"profile", {{"name", 7}, {"extra", true}}}});
  const auto last = fake.server().requests_to("POST", "/client/account/profile").back();
  EXPECT_EQ(last.json(), (Json{{"phone", "13800000001"}, {"deviceId", device}, {"name", ""}, {"avatar", ""}}));
}

TEST_F(AccountCommands, SignOutForgetsTheTokenOnlyHereAndCanRunTwice) {
  signed_in();
  // Counted after signing in, so an equal number later means that signing out told the server
  // nothing.
  const auto before = sent().size();

  EXPECT_TRUE(run("control_logout", Json::object()).ok);
  // By now there is no token left to remove, and that must not be an error.
  EXPECT_TRUE(run("control_logout", Json::object()).ok);

  EXPECT_EQ(sent().size(), before);
  EXPECT_FALSE(std::filesystem::exists(token_file()));
  EXPECT_FALSE(get_device_token(app->data_dir()));
  // The token is read anew for each call: the running application must notice its absence without
  // a restart.
  EXPECT_EQ(run("control_change_pin", {{"phone", "13800000001"}, {"oldPin", "123456"}, {"newPin", "1"}}).value,
            "device_credential_upgrade_required");
}

}  // namespace
}  // namespace parcelory::identity
