/*
 * Runs the AI address rules, status messages and key commands against a local fake provider and an
 * in-memory secret store. The first tests call the URL, status and client functions directly; the
 * rest send named commands through a command handler and compare the reply with the Authorization
 * header the provider recorded. Both the provider and the store belong to the fixture, so they
 * outlast each application that restart() builds, and request counts and saved keys carry over
 * within one test. A key given for one run lives in the application and has to be given again
 * after a restart.
 */
#include "capture/ai.h"

#include "app/command_handler.h"
#include "fakes/fake_ai_provider.h"
#include "fakes/memory_secret_store.h"
#include "support/recording_reply.h"
#include "support/test_application.h"

#include <gtest/gtest.h>

namespace parcelory::ai {
namespace {

using nlohmann::json;
using testing::FakeAiProvider;
using testing::FakeReply;
using namespace std::chrono_literals;

// These two texts are compared whole, so a change in wording or punctuation in the program must be
// made here as well.
constexpr std::string_view kUrlRefused = "AI API 必须使用 HTTPS；只有本机环回地址允许 HTTP";
constexpr std::string_view kNoKey = "API Key 不存在，请在 AI 设置中重新输入并保存到本机，或仅本次使用。";

// Turns the message of a CommandError into a plain value, so a refusal can be compared with
// EXPECT_EQ. Another type of exception is not caught and fails the test, and a run that throws
// nothing gives a text that matches none of the expected messages.
std::string error_of(const std::function<void()>& run) {
  try {
    run();
  } catch (const CommandError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(AiUrls, AcceptHttpsAndPlainHttpOnlyToTheLoopbackHost) {
  struct Case {
    std::string_view base;
    std::string_view completion;  // empty: refused
    std::string_view models;
  };
  const Case cases[] = {
      {"https://api.deepseek.com", "https://api.deepseek.com/chat/completions", "https://api.deepseek.com/models"},
      {"  https://api.example.cn/v1//  ", "https://api.example.cn/v1/chat/completions",
       "https://api.example.cn/v1/models"},
      {"\u3000https://api.example.cn/v1\u3000", "https://api.example.cn/v1/chat/completions",
       "https://api.example.cn/v1/models"},
      {"https://api.example.cn/v1/chat/completions/", "https://api.example.cn/v1/chat/completions",
       "https://api.example.cn/v1/models"},
      {"http://127.0.0.1", "http://127.0.0.1/chat/completions", "http://127.0.0.1/models"},
      {"http://127.0.0.1:8080/v1", "http://127.0.0.1:8080/v1/chat/completions", "http://127.0.0.1:8080/v1/models"},
      {"http://localhost:11434", "http://localhost:11434/chat/completions", "http://localhost:11434/models"},
      {"http://localhost/", "http://localhost/chat/completions", "http://localhost/models"},
      {"", "", ""},
      {"   ", "", ""},
      {"HTTPS://api.deepseek.com", "", ""},
      {"http://api.deepseek.com", "", ""},
      {"http://localhost.example.com", "", ""},
      {"http://127.0.0.10:80", "", ""},
      {"http://localhostx", "", ""},
      {"ftp://127.0.0.1", "", ""},
      {"api.deepseek.com", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    // An empty completion marks a refused base; both functions must refuse it with the same text.
    if (c.completion.empty()) {
      EXPECT_EQ(error_of([&] { completion_url(c.base); }), kUrlRefused);
      EXPECT_EQ(error_of([&] { models_url(c.base); }), kUrlRefused);
      continue;
    }
    EXPECT_EQ(completion_url(c.base), c.completion);
    EXPECT_EQ(models_url(c.base), c.models);
  }
}

// For 401, 403 and 429 the label passed in is dropped in favour of a fixed message. Other codes
// keep the label and add the number, so 302 with "AI 校准失败" gives "AI 校准失败：HTTP 302".
TEST(AiStatus, NamesKeyAndRateProblemsAndLabelsTheRest) {
  EXPECT_EQ(error_for_status(401, "AI 请求失败"), "API Key 无效或没有权限");
  EXPECT_EQ(error_for_status(403, "AI 校准失败"), "API Key 无效或没有权限");
  EXPECT_EQ(error_for_status(429, "AI 请求失败"), "AI API 请求过于频繁或额度不足");
  EXPECT_EQ(error_for_status(500, "AI 请求失败"), "AI 请求失败：HTTP 500");
  EXPECT_EQ(error_for_status(302, "AI 校准失败"), "AI 校准失败：HTTP 302");
}

TEST(AiClient, AnHttpsBaseUrlNeverFollowsARedirectToPlainHttp) {
  FakeAiProvider plain;
  const Settings settings;
  // The base URL given to client() decides which schemes it may use, not the URL of the single
  // request. Sending straight to an http address stands in for the second hop of a redirect.
  EXPECT_TRUE(std::holds_alternative<platform::TransportError>(
      client(settings, "https://api.example.cn/v1/chat/completions")->send({.url = plain.origin() + "/v1/models"})));
  // The empty request list shows that the refusal came before anything reached the server, not
  // from a failed answer.
  EXPECT_TRUE(plain.server().requests().empty());
  // A loopback http base URL is asked over http.
  const auto answer = client(settings, plain.origin())->send({.url = plain.origin() + "/v1/models"});
  // The request carries no key, so the provider's 401 is the proof that it arrived.
  EXPECT_EQ(std::get<platform::HttpResponse>(answer).status, 401);
}

// The key commands through the command handler, on an application whose secret store outlives
// it, so a second application stands for the next run of the program.
struct AiKeyCommands : ::testing::Test {
  std::shared_ptr<testing::MemorySecretStore> secrets = std::make_shared<testing::MemorySecretStore>();
  FakeAiProvider provider;
  std::unique_ptr<app::Application> application;
  app::CommandRegistry registry = app::build_command_registry();
  // Declared after the application and the registry it is built on, so it is destroyed before
  // them.
  std::unique_ptr<app::CommandHandler> handler;
  // Copied into the services by restart(), so a test that changes it must call restart() before
  // the new value counts.
  std::chrono::milliseconds own_key_timeout = Settings{}.own_key_timeout;

  AiKeyCommands() { restart(); }

  // Starts a fresh run over the same secret store and provider. The handler goes first because it
  // was built on the old application, which the next assignment destroys.
  void restart() {
    handler.reset();
    application = testing::make_test_application(std::nullopt, [&](app::Services& services) {
      services.secrets = secrets;
      // Makes the fake provider count as the official address, so the balance query is accepted
      // and stays on this machine.
      services.ai->official_base_url = provider.origin();
      services.ai->own_key_timeout = own_key_timeout;
    });
    handler = std::make_unique<app::CommandHandler>(*application, registry);
  }

  // Waits for the reply, so the effects of one command are in place before the next is sent.
  testing::Answer call(const std::string& name, json args = json::object()) {
    return testing::call(*handler, name, std::move(args)).reply->wait();
  }
  // The key the provider saw on the balance query, or the error text.
  std::string balance_key_or_error() {
    // The header is returned only for a successful answer. When the provider rejects the key this
    // gives the error text, and tests that need the rejected key read the last recorded request
    // themselves.
    const auto answer = call("get_deepseek_balance", {{"baseUrl", provider.origin()}});
    if (!answer.ok) return answer.value.get<std::string>();
    return provider.server().requests_to("GET", "/user/balance").back().header("Authorization").value_or("");
  }
  std::optional<std::string> saved() const { return secrets->item(kKeyAccount); }
};

TEST_F(AiKeyCommands, ARunKeyGoesBeforeTheSavedKeyAndEndsWithTheRun) {
  EXPECT_EQ(call("has_ai_api_key").value, false);
  EXPECT_EQ(balance_key_or_error(), kNoKey);

  ASSERT_TRUE(call("save_ai_api_key", {{"apiKey", "  sk-saved  "}}).ok);
  EXPECT_EQ(saved(), "sk-saved");
  EXPECT_EQ(balance_key_or_error(), "API Key 无效或没有权限");  // the provider accepts another key
  EXPECT_EQ(provider.server().requests_to("GET", "/user/balance").back().header("Authorization"), "Bearer sk-saved");

  // The space and the tab around the key must be gone by the time it is sent, as the exact header
  // on the next line shows.
  ASSERT_TRUE(call("use_ai_session_key", {{"apiKey", std::string(" ") + std::string(FakeAiProvider::kKey) + "\t"}}).ok);
  EXPECT_EQ(balance_key_or_error(), "Bearer " + std::string(FakeAiProvider::kKey));
  EXPECT_EQ(saved(), "sk-saved");  // the run key replaces nothing saved

  // The next run reads the saved key quietly on first use.
  restart();
  // The store and its counters survive the restart, so the count is noted here and compared for
  // growth below.
  const auto reads = secrets->calls().quiet_reads;
  EXPECT_EQ(call("has_ai_api_key").value, true);
  EXPECT_EQ(balance_key_or_error(), "API Key 无效或没有权限");
  EXPECT_EQ(provider.server().requests_to("GET", "/user/balance").back().header("Authorization"), "Bearer sk-saved");
  EXPECT_EQ(secrets->calls().reads, 0);  // never a prompting read
  EXPECT_GT(secrets->calls().quiet_reads, reads);
}

// The two clear commands differ in reach: clear_ai_api_key removes both keys, while
// clear_ai_session_key leaves the store alone.
TEST_F(AiKeyCommands, ClearingForgetsTheRunKeyAndDeletesTheSavedOne) {
  ASSERT_TRUE(call("save_ai_api_key", {{"apiKey", "sk-saved"}}).ok);
  ASSERT_TRUE(call("use_ai_session_key", {{"apiKey", "sk-run"}}).ok);

  ASSERT_TRUE(call("clear_ai_api_key").ok);
  EXPECT_FALSE(saved());
  EXPECT_EQ(call("has_ai_api_key").value, false);
  EXPECT_EQ(balance_key_or_error(), kNoKey);

  // Clearing only the run key leaves the saved one for the next request.
  ASSERT_TRUE(call("save_ai_api_key", {{"apiKey", "sk-saved"}}).ok);
  ASSERT_TRUE(call("clear_ai_session_key").ok);
  EXPECT_EQ(call("has_ai_api_key").value, true);
  EXPECT_EQ(saved(), "sk-saved");
}

TEST_F(AiKeyCommands, RefusesBlankKeysAndPassesTheStoresFailuresOn) {
  // A full-width space counts as blank too. Each command has its own message for an empty key.
  EXPECT_EQ(call("use_ai_session_key", {{"apiKey", " \u3000 "}}).value, "不能使用空 API Key");
  EXPECT_EQ(call("save_ai_api_key", {{"apiKey", "   "}}).value, "不能保存空凭据");
  EXPECT_EQ(call("has_ai_api_key").value, false);

  ASSERT_TRUE(call("use_ai_session_key", {{"apiKey", "sk-run"}}).ok);
  // A save that fails must not disturb the run key: the next balance query still carries sk-run.
  secrets->fail_writes = platform::SecretStatus::Failed;
  EXPECT_EQ(call("save_ai_api_key", {{"apiKey", "sk-new"}}).value, "无法写入系统安全凭据存储");
  EXPECT_EQ(balance_key_or_error(), "API Key 无效或没有权限");
  EXPECT_EQ(provider.server().requests_to("GET", "/user/balance").back().header("Authorization"), "Bearer sk-run");

  // A failed delete has already forgotten the run key.
  secrets->fail_removes = platform::SecretStatus::Unavailable;
  EXPECT_EQ(call("clear_ai_api_key").value, "系统安全凭据存储不可用");
  secrets->fail_reads = platform::SecretStatus::Failed;
  // With the run key gone the answer has to come from the store, whose reads now fail, so the
  // command replies with an error text. Had sk-run still been held, the reply would be the boolean
  // true and get<std::string>() would throw.
  EXPECT_NE(call("has_ai_api_key").value.get<std::string>().find("仅本次使用"), std::string::npos);
}

// The four forms all reduce to the official address, and the query goes to /user/balance at its
// root whichever form was given. /v1 is accepted as part of that address, but /v2 is not.
TEST_F(AiKeyCommands, BalanceIsAskedOnlyForTheOfficialAddressAndAlwaysThere) {
  ASSERT_TRUE(call("use_ai_session_key", {{"apiKey", std::string(FakeAiProvider::kKey)}}).ok);
  for (const auto& form : {provider.origin(), provider.origin() + "/v1", provider.origin() + "/chat/completions",
                           " " + provider.origin() + "/v1/chat/completions//"}) {
    SCOPED_TRACE(form);
    const auto answer = call("get_deepseek_balance", {{"baseUrl", form}});
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value["balance_infos"][0]["total_balance"], "110.00");
  }
  EXPECT_EQ(provider.server().requests_to("GET", "/user/balance").size(), 4u);
  // The total equals the number of balance queries, so no other path was asked.
  EXPECT_EQ(provider.server().requests().size(), 4u);

  for (const auto& other : {std::string("https://api.openai.com/v1"), provider.origin() + "/v2", std::string()}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(call("get_deepseek_balance", {{"baseUrl", other}}).value, "余额查询仅支持 DeepSeek 官方 API 地址");
  }
  // Still four: the refused addresses were turned down without a request.
  EXPECT_EQ(provider.server().requests().size(), 4u);
}

TEST_F(AiKeyCommands, BalanceFailuresReadTheBodyBeforeTheStatus) {
  ASSERT_TRUE(call("use_ai_session_key", {{"apiKey", std::string(FakeAiProvider::kKey)}}).ok);
  const auto ask = [&] { return call("get_deepseek_balance", {{"baseUrl", provider.origin()}}).value; };
  // With status 500 in both cases, the body makes the difference: HTML gives the parse error,
  // while readable JSON lets the status be reported.
  provider.server().script("GET", "/user/balance", FakeReply::text(500, "<html>down</html>"));
  EXPECT_EQ(ask(), "DeepSeek 余额返回内容无法解析");
  provider.server().script("GET", "/user/balance", FakeReply::json(500, {{"error", "down"}}));
  EXPECT_EQ(ask(), "读取 API 余额失败：HTTP 500");
  provider.server().script("GET", "/user/balance", FakeReply::json(403, {}));
  EXPECT_EQ(ask(), "API Key 无效或没有权限");

  // A provider that never answers ends with the (injected) own-key time-out.
  own_key_timeout = 700ms;
  restart();
  ASSERT_TRUE(call("use_ai_session_key", {{"apiKey", std::string(FakeAiProvider::kKey)}}).ok);
  provider.server().script("GET", "/user/balance", FakeReply::stall_before_headers());
  EXPECT_EQ(ask(), "无法读取 DeepSeek API 余额，请检查网络和 API 地址");
}

}  // namespace
}  // namespace parcelory::ai
