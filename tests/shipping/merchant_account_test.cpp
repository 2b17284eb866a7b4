/*
 * Tests the merchant token from storage to use: commands set, clear and report it, gateway
 * commands send it to the control center, and cache commands file their rows under a context
 * derived from it. Calls go through a command handler to a fake control center, while the secret
 * store lives in memory, so tests can make it fail or lock it. The database is a real one in a
 * temporary directory, and its rows are counted directly. Gateway tests sign in first, since the
 * commands also send the caller's identity. The last test searches answers, logs, files and
 * requests for the token.
 */
#include "app/command_handler.h"
#include "fakes/fake_cloud_print.h"
#include "fakes/fake_control_center.h"
#include "fakes/memory_secret_store.h"
#include "shipping/merchant_token.h"
#include "shipping/shipping_cache.h"
#include "support/recording_reply.h"
#include "support/temp_dir.h"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace parcelory::shipping {
namespace {

namespace fs = std::filesystem;
using json::Json;
using platform::SecretStatus;
using testing::FakeControlCenter;
using testing::FakeReply;

constexpr const char* kPhone = "13800000001";
// The name under which the commands look the token up. Tests put tokens there directly, so they
// fail if the commands start using another name.
constexpr const char* kAccount = "cainiao_merchant_token";
const std::string kPrefix(FakeControlCenter::kLogisticsPrefix);

// The token commands, the gateway commands and the cache commands through the handler, against
// the fake control center, with the secret store in memory.
struct MerchantAccount : ::testing::Test {
  testing::TempDir data;
  FakeControlCenter fake;
  // Shared with the application and kept over start(), so a stored token outlives a restart.
  std::shared_ptr<testing::MemorySecretStore> secrets = std::make_shared<testing::MemorySecretStore>();
  // A change here, such as the shorter timeout in the last test, takes effect with the next
  // start().
  identity::control_center::Settings server = fake.settings();
  Settings cloud_print;  // port 9 by default of the tests: nothing listens
  std::unique_ptr<app::Application> application;
  app::CommandRegistry registry = app::build_command_registry();
  std::unique_ptr<app::CommandHandler> handler;

  // The account has to exist before sign_in(), whose phone and PIN must match the ones given here.
  MerchantAccount() {
    fake.add_account({kPhone, "张三", "123456", ""});
    cloud_print.port = 9;
    start();
  }

  // Without a data directory the database cannot be located.
  void start(bool with_data_dir = true) {
    // The handler was built on the application, so it has to go first. Both are gone before the
    // new application opens the same data directory.
    handler.reset();
    application.reset();
    const auto data_dir = with_data_dir ? std::optional<fs::path>(data.path()) : std::nullopt;
    application = testing::make_test_application(data_dir, [this](app::Services& services) {
      services.server = server;
      services.secrets = secrets;
      services.cloud_print = cloud_print;
    });
    handler = std::make_unique<app::CommandHandler>(*application, registry);
  }

  testing::Answer call(const std::string& name, Json args = Json::object()) {
    return testing::call(*handler, name, std::move(args)).reply->wait();
  }
  // A failed ASSERT ends only this helper, not the test that called it.
  void sign_in() {
    const auto answer = call("control_login", {{"phone", kPhone}, {"securityPin", "123456"}});
    ASSERT_TRUE(answer.ok) << answer.value;
  }
  // Bypasses cainiao_set_token, so the cache is not emptied as it would be by the command.
  void store_token(const std::string& token) { secrets->put(kAccount, token); }

  // Rows of the three cache tables, counted per table.
  std::vector<int> cache_rows() {
    auto db = application->database().connection();
    std::vector<int> counts;
    for (const char* table : {"shipping_cache_meta", "shipping_subscriptions_cache", "shipping_templates_cache"})
      counts.push_back(db.execAndGet(std::string("SELECT COUNT(*) FROM ") + table).getInt());
    return counts;
  }
  // A cache of two contexts, one of them the stored token's.
  void fill_cache() {
    auto db = application->database().connection();
    const auto context = shipping_cache::merchant_context_id(secrets->item(kAccount).value_or("no token now"));
    shipping_cache::save_subscriptions(db, context, {{{"cpCode", "YTO"}}}, 1);
    shipping_cache::save_templates(db, context, {{{"cpCode", "YTO"}, {"templateUrl", "https://t/1"}}}, 1);
    shipping_cache::save_subscriptions(db, "ctx-ffffffffffffffff", {{{"cpCode", "ZTO"}}}, 1);
  }
};

// The path is the part after kPrefix.
struct GatewayCase {
  std::string command;
  Json args;
  std::string path;
  Json body;  // what the gateway receives
};

// The token appears only in the expected bodies, so tests that need just a command and its
// arguments pass an empty one. Some tests pick entries by position, 2 for the waybill request and
// 4 for the discard, so the order must stay.
std::vector<GatewayCase> gateway_cases(const std::string& token) {
  const Json waybill = {{"cpCode", "YTO"}, {"tradeOrderInfoDtos", {{{"objectId", "order-1"}, {"userId", 1}}}}};
  Json waybill_sent = waybill;
  waybill_sent["token"] = token;
  // The phone is missing from the expected bodies, as it travels in a header. A null payload
  // counts as an empty object, which leaves a body with the token alone.
  return {
      {"cainiao_query_subscriptions",
       {{"phone", kPhone}, {"cpCode", ""}},
       "/subscriptions",
       {{"token", token}, {"cpCode", ""}}},
      {"cainiao_standard_templates",
       {{"phone", kPhone}, {"cpCode", "YTO"}, {"standardWaybillType", "1"}},
       "/templates",
       {{"token", token}, {"cpCode", "YTO"}, {"standardWaybillType", "1"}}},
      {"cainiao_waybill_get", {{"phone", kPhone}, {"payload", waybill}}, "/waybills", waybill_sent},
      // A token the page put there is replaced by the stored one; every other key passes.
      {"cainiao_waybill_update",
       {{"phone", kPhone}, {"payload", {{"waybillCode", "YT1"}, {"token", "page-token"}, {"n", {1, 2}}}}},
       "/waybills/update",
       {{"waybillCode", "YT1"}, {"token", token}, {"n", {1, 2}}}},
      {"cainiao_waybill_discard", {{"phone", kPhone}, {"payload", nullptr}}, "/waybills/discard", {{"token", token}}},
  };
}

TEST_F(MerchantAccount, EachGatewayCommandPostsTheStoredTokenWithTheIdentityAndRelaysTheReply) {
  sign_in();
  store_token(" merchant-token ");  // sent exactly as stored
  const auto cases = gateway_cases(" merchant-token ");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.command);
    const auto answer = call(c.command, c.args);
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value["ok"], true);
    const auto sent = fake.logistics_requests();
    // One more request per round: a command that sent nothing, or sent twice, stops the test here.
    ASSERT_EQ(sent.size(), i + 1);
    const auto& request = sent.back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, kPrefix + c.path);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("X-Brenmoor-User-Phone"), kPhone);
    // The identity token depends on phone and device, so the expected one is looked up with the
    // device ID the request itself carried.
    EXPECT_EQ(request.header("X-Brenmoor-Token"), fake.token_for(kPhone, *request.header("X-Brenmoor-Device-ID")));
    EXPECT_EQ(request.json(), c.body);
  }
  // Replies come back whole: the fake's subscriptions with every key it sent.
  const auto subscriptions = call("cainiao_query_subscriptions", {{"phone", kPhone}, {"cpCode", "ZTO"}});
  EXPECT_EQ(subscriptions.value["subscriptions"].size(), 1u);
  EXPECT_EQ(subscriptions.value["request_id"], "fake-subscriptions");
  // Only the arguments of entry 2 are used here, and they hold no token, so the empty one makes no
  // difference.
  EXPECT_EQ(call("cainiao_waybill_get", gateway_cases("")[2].args).value["waybills"][0]["objectId"], "order-1");
}

TEST_F(MerchantAccount, WithoutATokenOrWithAFailingStoreNothingIsSent) {
  sign_in();
  // Runs all gateway commands and expects the same error from each; the check after the loop shows
  // that none of them got as far as a request.
  const auto all_fail_with = [&](const std::string& want) {
    for (const auto& c : gateway_cases("")) {
      SCOPED_TRACE(c.command);
      const auto answer = call(c.command, c.args);
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.value, want);
    }
    EXPECT_TRUE(fake.logistics_requests().empty());
  };
  all_fail_with("请先配置菜鸟电子面单 Token");
  // The ideographic space U+3000 counts as blank too, so this is the same as having no token.
  store_token(" \n\u3000 ");  // blank: no token
  all_fail_with("请先配置菜鸟电子面单 Token");
  store_token("merchant-token");
  // A store that fails and a store that is unavailable have different sentences, and neither is
  // reported as a missing token.
  secrets->fail_reads = SecretStatus::Failed;
  all_fail_with("无法读取系统安全凭据存储");
  secrets->fail_reads = SecretStatus::Unavailable;
  all_fail_with("系统安全凭据存储不可用");

  // A quiet read that fails is read again with prompts allowed, and that read decides.
  secrets->fail_reads.reset();
  // A locked store fails quiet reads but answers prompting ones, so the command succeeds here with
  // the token stored above.
  secrets->locked = true;
  const auto answer = call("cainiao_query_subscriptions", {{"phone", kPhone}, {"cpCode", ""}});
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(fake.logistics_requests().at(0).json()["token"], "merchant-token");
}

TEST_F(MerchantAccount, NotSignedInOrABadPhoneFailsWithTheBareCodeBeforeSending) {
  store_token("merchant-token");
  // A stored merchant token does not replace signing in: without the sign-in the command stops
  // with a code rather than a sentence.
  EXPECT_EQ(call("cainiao_query_subscriptions", {{"phone", kPhone}, {"cpCode", ""}}).value,
            "device_credential_upgrade_required");
  sign_in();
  // The phone becomes a header value, where a line break would end the header, so it is refused
  // before a request is made.
  EXPECT_EQ(call("cainiao_query_subscriptions", {{"phone", "138\r\n"}, {"cpCode", ""}}).value, "invalid_phone");
  EXPECT_TRUE(fake.logistics_requests().empty());
  // An empty phone goes as an empty header; the fake then does not know the caller.
  EXPECT_EQ(call("cainiao_query_subscriptions", {{"phone", ""}, {"cpCode", ""}}).value, "unauthorized");
  // The one request is that of the empty phone; the two earlier calls sent nothing.
  EXPECT_EQ(fake.logistics_requests().size(), 1u);
}

// Pins the exact sentence shown for each code in the table, and shows that a code without a
// sentence is passed on unchanged instead of being replaced by a general error.
TEST_F(MerchantAccount, EveryLogisticsCodeBecomesItsSentence) {
  sign_in();
  store_token("merchant-token");
  const std::pair<std::string, std::string> table[] = {
      {"cainiao_recipient_incomplete", "收件人姓名、手机号或地址信息不完整，无法取号。"},
      {"cainiao_sender_incomplete", "寄件人信息不完整，请先查询并核对订购关系发货地址。"},
      {"cainiao_order_incomplete", "订单信息不完整，无法取号。"},
      {"cainiao_timeout", "菜鸟物流网关响应超时，请稍后重试。"},
      {"cainiao_network_error", "连接菜鸟物流网关失败，请检查网络后重试。"},
      {"cainiao_provider_unavailable", "菜鸟服务暂时不可用，请稍后重试。"},
      {"cainiao_rate_limited", "菜鸟接口限流，请稍后重试。"},
      {"cainiao_duplicate", "该订单已存在有效面单，请勿重复取号。"},
      {"cainiao_template_identity_missing",
       "刷新标准模板缺少身份凭据：请先在电子面单配置商家授权 Token，或联系管理员配置 CAINIAO_LINK_ISV_PROVIDER_ID。"},
      {"cainiao_api_not_subscribed",
       "该应用尚未在菜鸟物流云开通此接口（S18）：请先在菜鸟物流云控制台为本应用订阅对应 API，再重试。"},
      {"cainiao_app_not_authorized",
       "菜鸟查不到本应用的授权信息（S23）：请到菜鸟物流云「用户中心 → 第三方授权管理」确认已授权本应用，并重新复制最新"
       "的商家授权 Token 粘贴到电子面单。"},
      {"cainiao_bad_request", "发送到菜鸟的取号报文有误，请核对订单信息后重试。"},
      {"cainiao_signature_invalid", "菜鸟接口签名校验失败，请联系管理员检查凭证。"},
      {"cainiao_not_subscribed", "该快递公司在当前商家账号下未订购电子面单服务。"},
      {"cainiao_resource_code_invalid", "发货资源 Code 缺失或无效，请刷新订购关系后重试。"},
      {"cainiao_token_invalid", "商家授权 Token 无效或已过期，请到物流云平台重新授权并更新 Token。"},
      {"cainiao_token_required", "缺少商家授权 Token，请先在电子面单粘贴物流云平台的三方授权 Token。"},
      {"cainiao_provider_permission_denied", "菜鸟接口返回权限不足，请联系管理员核对 API 权限与审核状态。"},
      {"cainiao_provider_auth_failed", "菜鸟接口认证失败，请联系管理员检查 AppKey/AppSecret。"},
      {"cainiao_not_configured", "砚舟物流网关的快递对接尚未完成配置，请联系管理员。"},
      // Not in the table: the bare code.
      {"cainiao_brand_new_refusal", "cainiao_brand_new_refusal"},
  };
  const auto get = gateway_cases("")[2];
  for (const auto& [code, sentence] : table) {
    SCOPED_TRACE(code);
    // The refusal arrives with HTTP 200, so it is the "ok": false in the body that makes the call
    // fail.
    fake.server().script("POST", kPrefix + "/waybills", FakeReply::json(200, {{"ok", false}, {"error_code", code}}));
    const auto answer = call(get.command, get.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, sentence);
  }
}

// A readable reply with status 200 is a success unless it says "ok": false. An error status is a
// failure whatever the body says.
TEST_F(MerchantAccount, RepliesAreSuccessesUnlessRefusedAndUnreadableOnesNameTheirStatus) {
  sign_in();
  store_token("merchant-token");
  const auto discard = gateway_cases("")[4];
  // Scripts one reply for the discard path and makes the call that receives it.
  const auto reply_to = [&](FakeReply reply) {
    fake.server().script("POST", kPrefix + "/waybills/discard", std::move(reply));
    return call(discard.command, discard.args);
  };
  // There is no "ok" key, and the nested null has to survive the relay as well.
  const Json without_ok = {{"discarded", true}, {"nested", {{"a", nullptr}}}};
  const auto relayed = reply_to(FakeReply::json(200, without_ok));
  EXPECT_TRUE(relayed.ok);
  EXPECT_EQ(relayed.value, without_ok);

  struct Case {
    FakeReply reply;
    std::string want;
  };
  // A 500 fails even when its body says "ok": true, and without a code it gets the general one.
  // HTML cannot be read as a reply, so its status, 502, goes into the message. The 403 shows that
  // the code may also arrive as error_alias.
  const Case refused[] = {
      {FakeReply::json(500, {{"message", "内部错误"}}), "control_center_error"},
      {FakeReply::json(500, {{"ok", true}}), "control_center_error"},
      {FakeReply::text(502, "<html><body>Bad Gateway</body></html>"), "控制中心返回了无法识别的内容（HTTP 502）"},
      {FakeReply::json(200, {{"ok", false}, {"error_code", "cainiao_duplicate"}}),
       "该订单已存在有效面单，请勿重复取号。"},
      {FakeReply::json(403, {{"error_alias", "cainiao_token_invalid"}}),
       "商家授权 Token 无效或已过期，请到物流云平台重新授权并更新 Token。"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.want);
    const auto answer = reply_to(c.reply);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, c.want);
  }
}

TEST_F(MerchantAccount, APayloadMustBeAnObjectOrNull) {
  sign_in();
  store_token("merchant-token");
  // An array, a string, a number and a boolean: four JSON values that are neither an object nor
  // null.
  for (const auto& payload : {Json::array({1}), Json("text"), Json(3), Json(true)}) {
    SCOPED_TRACE(payload.dump());
    const auto answer = call("cainiao_waybill_get", {{"phone", kPhone}, {"payload", payload}});
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(
        answer.value.get<std::string>().starts_with("invalid args `payload` for command `cainiao_waybill_get`: "
                                                    "invalid type: "))
        << answer.value;
    // Only the start and the end of the message are compared, because the middle describes the
    // value and differs from one payload to the next.
    EXPECT_TRUE(answer.value.get<std::string>().ends_with(", expected a map")) << answer.value;
  }
  EXPECT_FALSE(call("cainiao_waybill_update", {{"phone", kPhone}}).ok);  // payload is required
  // Here standardWaybillType is missing.
  EXPECT_FALSE(call("cainiao_standard_templates", {{"phone", kPhone}, {"cpCode", "YTO"}}).ok);
  EXPECT_TRUE(fake.logistics_requests().empty());
}

TEST_F(MerchantAccount, RedirectsToAnotherOriginNeverCarryTheTokenOrTheIdentity) {
  sign_in();
  store_token("merchant-token-redirected");
  testing::FakeHttpsServer elsewhere;  // same host, another port: another origin
  // The other server would answer any request with success, so a redirect that was followed would
  // show up as a successful call and not only in its request list.
  elsewhere.on_prefix("POST", "/", [](const auto&) { return FakeReply::json(200, {{"ok", true}}); });
  elsewhere.on_prefix("GET", "/", [](const auto&) { return FakeReply::json(200, {{"ok", true}}); });
  const auto get = gateway_cases("")[2];

  // 307 and 308 repeat the method and the body, and the body holds the merchant token. The client
  // must give up instead of following them to another origin.
  for (const int status : {307, 308}) {
    SCOPED_TRACE(status);
    fake.server().script("POST", kPrefix + "/waybills", FakeReply::redirect(elsewhere.url("/taken"), status));
    const auto answer = call(get.command, get.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "控制中心网络请求失败，请稍后重试");
  }
  EXPECT_TRUE(elsewhere.requests().empty());

  // A 303 drops the body and turns into a GET; the hop to the other origin has no identity.
  fake.server().script("POST", kPrefix + "/waybills", FakeReply::redirect(elsewhere.url("/seen"), 303));
  // The answer does not matter here, only what the other server received.
  call(get.command, get.args);
  ASSERT_EQ(elsewhere.requests().size(), 1u);
  const auto hop = elsewhere.requests().front();
  // An empty body means that the merchant token, which travels only there, was not passed on.
  EXPECT_EQ(hop.body, "");
  for (const char* header : {"X-Brenmoor-Token", "X-Brenmoor-User-Phone", "X-Brenmoor-Device-ID"})
    EXPECT_FALSE(hop.header(header)) << header;

  // Within the origin the request is repeated whole.
  const std::string moved = kPrefix + "/v2/waybills";
  fake.server().on("POST", moved, [](const auto&) { return FakeReply::json(200, {{"ok", true}, {"moved", true}}); });
  // The location is a path without a host, so it stays on the control center's own origin.
  fake.server().script("POST", kPrefix + "/waybills", FakeReply::redirect(moved, 307));
  const auto answer = call(get.command, get.args);
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value["moved"], true);
  const auto repeated = fake.server().requests_to("POST", moved).at(0);
  // Unlike the hop to the other server, this one must carry the token in its body and the identity
  // in its headers, or the moved endpoint could not serve the call.
  EXPECT_EQ(repeated.json()["token"], "merchant-token-redirected");
  EXPECT_TRUE(repeated.header("X-Brenmoor-Token"));
  EXPECT_EQ(repeated.header("X-Brenmoor-User-Phone"), kPhone);
}

// Cached subscriptions and templates belong to a merchant, so a change of token has to remove
// them. The store is changed first: if it refuses, the cache still matches the token in force.
TEST_F(MerchantAccount, SettingAndClearingTheTokenEmptyTheWholeCacheOnlyAfterTheStoreChanged) {
  store_token("old-token");
  fill_cache();
  // Two contexts give two meta rows and two subscription rows; only the first context has a
  // template. The two saves for that context share one meta row.
  const std::vector<int> filled = {2, 2, 1};
  ASSERT_EQ(cache_rows(), filled);

  // Blank: refused, nothing changes.
  for (const std::string blank : {"", "  ", "\n\t\u3000"}) {
    const auto answer = call("cainiao_set_token", {{"token", blank}});
    EXPECT_EQ(answer.value, "不能保存空凭据");
    EXPECT_EQ(secrets->item(kAccount), "old-token");
    EXPECT_EQ(cache_rows(), filled);
  }
  // The store refuses: the cache stays.
  secrets->fail_writes = SecretStatus::Failed;
  EXPECT_EQ(call("cainiao_set_token", {{"token", "new"}}).value, "无法写入系统安全凭据存储");
  secrets->fail_writes.reset();
  secrets->fail_removes = SecretStatus::Failed;
  EXPECT_EQ(call("cainiao_clear_token").value, "无法删除系统安全凭据");
  secrets->fail_removes.reset();
  // Both refused commands are checked together: the old token and all five rows must still be
  // there.
  EXPECT_EQ(secrets->item(kAccount), "old-token");
  EXPECT_EQ(cache_rows(), filled);

  // Stored as received, spaces included; the cache of every context is gone.
  const auto set = call("cainiao_set_token", {{"token", "  new-token \n"}});
  ASSERT_TRUE(set.ok) << set.value;
  EXPECT_TRUE(set.value.is_null());
  EXPECT_EQ(secrets->item(kAccount), "  new-token \n");
  // The row filed under the foreign context is gone as well, not only those of the old token.
  EXPECT_EQ(cache_rows(), (std::vector<int>{0, 0, 0}));

  // Filled again, since emptying an already empty cache would prove nothing about the clear
  // command.
  fill_cache();
  ASSERT_TRUE(call("cainiao_clear_token").ok);
  EXPECT_FALSE(secrets->item(kAccount));
  EXPECT_EQ(cache_rows(), (std::vector<int>{0, 0, 0}));
  // Clearing without a token still empties the cache.
  fill_cache();
  // No token is stored at this point, and removing a missing one is not an error.
  const auto cleared = call("cainiao_clear_token");
  ASSERT_TRUE(cleared.ok) << cleared.value;
  EXPECT_EQ(cache_rows(), (std::vector<int>{0, 0, 0}));

  // The store changed, the database could not be opened: the database's error, the change stays.
  start(false);
  EXPECT_EQ(call("cainiao_set_token", {{"token", "third"}}).value, "无法定位应用数据目录");
  // An error answer therefore does not mean that the old token is still in force: the new one was
  // stored before the database was needed.
  EXPECT_EQ(secrets->item(kAccount), "third");
}

TEST_F(MerchantAccount, AccountStatusReportsTheTokenAndWhetherTheComponentAnswers) {
  // With nothing stored and nothing listening on port 9, both answers are false and neither is an
  // error.
  EXPECT_EQ(call("cainiao_account_status").value, (Json{{"tokenConfigured", false}, {"printClientDetected", false}}));
  store_token("   ");
  EXPECT_EQ(call("cainiao_account_status").value["tokenConfigured"], false);

  testing::FakeCloudPrint component;
  // The settings are only read when an application is built, so the fake component is found after
  // start().
  cloud_print = component.settings();
  start();
  store_token(" merchant-token ");
  EXPECT_EQ(call("cainiao_account_status").value, (Json{{"tokenConfigured", true}, {"printClientDetected", true}}));
  EXPECT_TRUE(component.requests().empty());  // the probe only connects

  secrets->locked = true;  // the quiet read fails, the prompting one finds it
  EXPECT_EQ(call("cainiao_account_status").value["tokenConfigured"], true);
  // A store that fails both reads makes the whole command fail; the status does not pass this off
  // as a missing token.
  secrets->fail_reads = SecretStatus::Failed;
  EXPECT_EQ(call("cainiao_account_status").value, "无法读取系统安全凭据存储");
}

// Calls the read functions directly on a store. A quiet read that finds nothing, or only blanks,
// settles the matter without a prompt; only a failed quiet read leads to a second one.
TEST(TokenRead, TheQuietReadsFailureIsDroppedAndTheSecondReadDecides) {
  testing::MemorySecretStore store;
  EXPECT_FALSE(read_merchant_token(store));
  EXPECT_FALSE(token_configured(store));
  EXPECT_EQ(current_context(store), "");
  store.put(std::string(kMerchantTokenAccount), " \t ");
  EXPECT_FALSE(read_merchant_token(store));
  EXPECT_EQ(current_context(store), "");
  store.put(std::string(kMerchantTokenAccount), "\n abc \n");
  store.locked = true;
  // The token comes back with its surrounding whitespace, because the gateway is sent exactly what
  // was stored.
  EXPECT_EQ(read_merchant_token(store), "\n abc \n");
  EXPECT_TRUE(token_configured(store));
  // These are the first 16 hex digits of the SHA-256 of "abc", so the context is computed from the
  // trimmed token: " abc " and "abc" share one cache.
  EXPECT_EQ(current_context(store), "ctx-ba7816bf8f01cfea");
  // Every read starts quietly; only the three reads of the locked store prompted.
  EXPECT_EQ(store.calls().quiet_reads, 8);
  EXPECT_EQ(store.calls().reads, 3);
  // The same failure has two results: token_configured() answers false, while current_context()
  // throws, so a caller cannot take an unreadable store for a missing token.
  store.fail_reads = SecretStatus::Unavailable;
  EXPECT_FALSE(token_configured(store));
  try {
    current_context(store);
    // Reached only when current_context() returns normally, which would otherwise pass unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const CommandError& e) {
    EXPECT_STREQ(e.what(), "系统安全凭据存储不可用");
  }
}

// The context a page sends along says under which token it fetched its data. The save goes ahead
// only if that is still the current one, so that one merchant's data is not filed under another.
TEST_F(MerchantAccount, CacheCommandsFileUnderTheCurrentContextAndRefuseAStaleOne) {
  const Json subscriptions = {{{"cpCode", "YTO"}, {"cpName", "圆通"}}};
  const Json templates = {{{"cpCode", "YTO"}, {"templateUrl", "https://t/1"}}};
  // The argument is sent as merchantContextId; an empty one means that the page names no context.
  const auto save_subscriptions = [&](const std::string& context) {
    return call("shipping_cache_save_subscriptions",
                {{"subscriptions", subscriptions}, {"fetchedAtMs", 1000}, {"merchantContextId", context}});
  };
  const auto save_templates = [&](const std::string& context) {
    return call("shipping_cache_save_templates",
                {{"templates", templates}, {"fetchedAtMs", 2000}, {"merchantContextId", context}});
  };
  // Loading without a token is not an error: the page gets empty lists and null times. Saving
  // without one is refused, as there is no context to file under.
  const Json empty_view = {{"subscriptions", Json::array()},
                           {"templates", Json::array()},
                           {"subscriptionFetchedAtMs", nullptr},
                           {"templateFetchedAtMs", nullptr}};

  EXPECT_EQ(call("shipping_cache_load").value, empty_view);
  EXPECT_EQ(save_subscriptions("").value, "尚未配置商家授权 Token，无法缓存订购关系");
  EXPECT_EQ(save_templates("").value, "尚未配置商家授权 Token，无法缓存标准模板");
  store_token("  ");
  EXPECT_EQ(call("shipping_cache_load").value, empty_view);

  store_token("\nmerchant-token ");
  // Computed from the token without its whitespace, yet it has to match the context of the stored
  // "\nmerchant-token ".
  const auto current = shipping_cache::merchant_context_id("merchant-token");
  // An empty context skips the comparison and files under the current token; the templates name
  // the current context and are accepted too.
  ASSERT_TRUE(save_subscriptions("").ok);
  ASSERT_TRUE(save_templates(current).ok);
  const auto view = call("shipping_cache_load").value;
  EXPECT_EQ(view["subscriptions"], subscriptions);
  EXPECT_EQ(view["templates"][0]["templateUrl"], "https://t/1");
  // Subscriptions and templates keep separate fetch times, so saving one does not make the other
  // look newer.
  EXPECT_EQ(view["subscriptionFetchedAtMs"], 1000);
  EXPECT_EQ(view["templateFetchedAtMs"], 2000);

  // A page that fetched under another token is refused and nothing changes.
  const auto rows = cache_rows();
  EXPECT_EQ(save_subscriptions("ctx-0000000000000000").value, "商家授权 Token 已变化，请重新查询订购关系");
  // The comparison is exact: one trailing space is enough to make the context a different one.
  EXPECT_EQ(save_templates(current + " ").value, "商家授权 Token 已变化，请重新刷新标准模板");
  EXPECT_EQ(cache_rows(), rows);
  // Compares the contents too, since equal row counts would not reveal rows that had been
  // overwritten.
  EXPECT_EQ(call("shipping_cache_load").value, view);

  // The bridge's decoding: an integer time, a string context, arrays.
  EXPECT_FALSE(call("shipping_cache_save_subscriptions",
                    {{"subscriptions", subscriptions}, {"fetchedAtMs", 1.5}, {"merchantContextId", ""}})
                   .ok);
  // Here merchantContextId is missing: an empty string is allowed, leaving the key out is not.
  EXPECT_FALSE(call("shipping_cache_save_templates", {{"templates", templates}, {"fetchedAtMs", 1}}).ok);
  EXPECT_FALSE(
      call("shipping_cache_save_templates", {{"templates", "[]"}, {"fetchedAtMs", 1}, {"merchantContextId", ""}}).ok);
  EXPECT_EQ(cache_rows(), rows);

  // From here on the store cannot be read. Load and save report that instead of behaving as if no
  // token were set.
  secrets->fail_reads = SecretStatus::Failed;
  EXPECT_EQ(call("shipping_cache_load").value, "无法读取系统安全凭据存储");
  EXPECT_EQ(save_templates("").value, "无法读取系统安全凭据存储");
  // Clearing needs no token.
  EXPECT_TRUE(call("shipping_cache_clear").ok);
  // The clear above succeeded while reads of the store were still failing, so it does not depend
  // on the token.
  EXPECT_EQ(cache_rows(), (std::vector<int>{0, 0, 0}));
}

// Without a token the load would answer an empty view, but a database that cannot be opened takes
// precedence and is reported.
TEST_F(MerchantAccount, TheLoadCommandReportsADatabaseThatCannotBeOpenedAlsoWithoutAToken) {
  start(false);
  EXPECT_EQ(call("shipping_cache_load").value, "无法定位应用数据目录");
  EXPECT_EQ(call("shipping_cache_clear").value, "无法定位应用数据目录");
}

// Reads bytes, not text, so the token can also be found inside a binary database file.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the commands through successes and many kinds of failure while collecting answers and the
// error stream, then searches all of it, the data directory and the recorded requests for the
// token.
TEST_F(MerchantAccount, TheTokenReachesNoAnswerNoErrorNoFileAndNoLog) {
  // Distinctive enough that a match in a log or a file can only come from the token itself.
  const std::string token = "tok-Q7-never-leaks-5e1f";
  sign_in();
  ::testing::internal::CaptureStderr();
  std::vector<testing::Answer> answers;
  // Collects the answer without judging it; several of the calls below are meant to fail.
  const auto run = [&](const std::string& name, Json args = Json::object()) { answers.push_back(call(name, args)); };

  run("cainiao_set_token", {{"token", token}});
  run("cainiao_account_status");
  for (const auto& c : gateway_cases(token)) run(c.command, c.args);
  // Refusals of every kind, a redirect away included.
  testing::FakeHttpsServer elsewhere;
  // A refusal with a code, one without, an unreadable body, a redirect to another origin and a
  // server that stalls: the error for each is built in its own way and could quote the request.
  const std::vector<FakeReply> refusals = {
      FakeReply::json(200, {{"ok", false}, {"error_code", "cainiao_token_invalid"}}),
      FakeReply::json(500, Json::object()),
      FakeReply::text(502, "<html></html>"),
      FakeReply::redirect(elsewhere.url("/away"), 307),
      FakeReply::stall_before_headers(),
  };
  // Shortened so that the stalled reply ends in a timeout soon; the new value needs the restart
  // below.
  server.timeout = std::chrono::milliseconds(700);
  start();
  for (const auto& reply : refusals) {
    fake.server().script("POST", kPrefix + "/subscriptions", reply);
    run("cainiao_query_subscriptions", {{"phone", kPhone}, {"cpCode", ""}});
  }
  // Lets the fake finish the stalled exchange, which the client has already given up.
  fake.server().release_stalls();
  // These two fail before sending: the payload has the wrong type and the phone contains a line
  // break.
  run("cainiao_waybill_get", {{"phone", kPhone}, {"payload", "not an object"}});
  run("cainiao_query_subscriptions", {{"phone", "bad\n"}, {"cpCode", ""}});
  run("shipping_cache_save_subscriptions",
      {{"subscriptions", {{{"cpCode", "YTO"}, {"note", "订购"}}}}, {"fetchedAtMs", 1}, {"merchantContextId", ""}});
  run("shipping_cache_save_templates", {{"templates", {{{"cpCode", "YTO"}, {"templateUrl", "https://t/1"}}}},
                                        {"fetchedAtMs", 1},
                                        {"merchantContextId", ""}});
  // The context is stale, so this adds the refusal of an outdated page to the answers.
  run("shipping_cache_save_templates",
      {{"templates", Json::array()}, {"fetchedAtMs", 1}, {"merchantContextId", "ctx-0000000000000000"}});
  run("shipping_cache_load");
  // Refused as blank, so the token searched for below stays the stored one.
  run("cainiao_set_token", {{"token", " "}});
  // Ends the capture, so the log covers everything from the first command on.
  const auto log = ::testing::internal::GetCapturedStderr();

  // The dump covers error texts as well as values, as both arrive in the same field.
  for (const auto& answer : answers) EXPECT_EQ(answer.value.dump().find(token), std::string::npos) << answer.value;
  EXPECT_EQ(log.find(token), std::string::npos) << log;
  // The cache holds rows now; no file of the data directory holds the token.
  EXPECT_EQ(cache_rows()[1], 1);
  // The walk is recursive and takes in whatever files SQLite keeps beside the database, not only
  // the database itself.
  for (const auto& entry : fs::recursive_directory_iterator(data.path())) {
    if (!entry.is_regular_file()) continue;
    EXPECT_EQ(file_bytes(entry.path()).find(token), std::string::npos) << entry.path();
  }
  // Only the gateway's request bodies carried it.
  EXPECT_TRUE(elsewhere.requests().empty());
  // Headers, path and query are searched but the body is not, since the token belongs there.
  for (const auto& request : fake.server().requests()) {
    for (const auto& [name, value] : request.headers) EXPECT_EQ(value.find(token), std::string::npos) << name;
    EXPECT_EQ(request.path.find(token), std::string::npos);
    EXPECT_EQ(request.query.find(token), std::string::npos);
  }
  // Shows that the searches were made for a token still in use, not for one that had been lost
  // along the way.
  EXPECT_EQ(secrets->item(kAccount), token);
}

}  // namespace
}  // namespace parcelory::shipping
