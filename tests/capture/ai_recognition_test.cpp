/*
 * Checks address recognition and calibration by AI from the prompt text to the payload that a
 * command returns. The first tests call the helpers that pick a mode, build prompts, unwrap
 * answers and redact keys. The rest go through the command handler, where own-key mode talks to a
 * fake provider and built-in mode to a fake gateway that needs a signed-in account. The two modes
 * differ in what they record as input and output, in how they treat an empty calibration, and in
 * whether a refusal by the remote side fails the command or is returned inside its payload.
 */
#include "capture/ai_recognition.h"

#include "app/command_handler.h"
#include "fakes/fake_ai_provider.h"
#include "fakes/fake_control_center.h"
#include "support/recording_reply.h"
#include "support/temp_dir.h"
#include "support/test_application.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <regex>

namespace parcelory::ai {
namespace {

using nlohmann::json;
using testing::FakeAiProvider;
using testing::FakeChatAnswer;
using testing::FakeControlCenter;
using testing::FakeReply;
using namespace std::chrono_literals;

constexpr std::string_view kEmpty = "AI_EMPTY: AI 返回了空结果；原文已保留。";
// Covers two faults with one sentence: more than 1000 rows, and a row that is not an object.
constexpr std::string_view kBadRows = "AI 返回记录数量或结构异常，请分批识别。";

// The content is JSON rather than a string so that a test can put an array or a number where the
// model's text belongs. A finish of "length" marks an answer that was cut off.
json answer_with(const json& content, std::string_view finish = "stop") {
  return {{"choices", {{{"message", {{"content", content}}}, {"finish_reason", finish}}}}};
}

// Rows holds either a message or the parsed rows, and flattening both to text lets one table
// compare them. dump() writes object keys in alphabetical order, so expected rows must be spelled
// that way whatever order the answer used.
std::string rows_or_error(const Rows& rows) {
  if (const auto* error = std::get_if<std::string>(&rows)) return *error;
  return std::get<json>(rows).dump();
}

// Builds lists on both sides of the row limit: 1000 rows pass and 1001 do not.
json rows_of(std::size_t count, const json& row = {{"phone", "13800138000"}}) {
  json rows = json::array();
  for (std::size_t i = 0; i < count; ++i) rows.push_back(row);
  return rows;
}

TEST(AiModes, OnlyByokInAnyCaseSelectsTheOwnKey) {
  // Outer blanks and case are ignored, but blanks within the word are not, so "b y o k" is
  // built-in. Whatever fails to match, absent text included, falls back to built-in instead of
  // raising an error.
  const std::pair<std::optional<std::string>, std::string_view> cases[] = {
      {"byok", "byok"}, {" BYOK\t", "byok"},       {"ByOk", "byok"},       {"byok2", "builtin"},
      {"", "builtin"},  {std::nullopt, "builtin"}, {"builtin", "builtin"}, {"b y o k", "builtin"},
  };
  for (const auto& [mode, want] : cases) EXPECT_EQ(normalize_mode(mode), want) << mode.value_or("(absent)");
}

TEST(AiPrompts, JoinTheLinesAndKeepTheTextAsItCame) {
  const auto recognition = parse_prompts("  张三 13800138000\n", false);
  EXPECT_EQ(recognition.system, "只输出合法 JSON 数组。保留详细地址中的括号、门牌和楼栋，不得将地址片段当作商品。");
  EXPECT_TRUE(recognition.user.starts_with(
      "你是中国快递地址结构化助手。只返回 JSON 数组，不要 Markdown。\n字段固定为 source_text,"));
  // The leading blanks and the final line feed of the address text are still there: the text is
  // not trimmed on its way into the prompt.
  EXPECT_TRUE(recognition.user.ends_with("\n文本如下：\n  张三 13800138000\n"));
  // Five of the six line feeds belong to the prompt and the last one to the address text.
  EXPECT_EQ(std::count(recognition.user.begin(), recognition.user.end(), '\n'), 6);

  const auto region = parse_prompts("南昌县紫阳大道99号", true);
  EXPECT_EQ(region.system, recognition.system);
  EXPECT_TRUE(region.user.starts_with("你是中国行政区划辅助助手。"));
  EXPECT_TRUE(region.user.ends_with("不得声称联网查询或编造来源。地点：南昌县紫阳大道99号"));

  const auto calibration = calibration_prompts(R"([{"record_id":"r1"}])");
  EXPECT_EQ(calibration.system, "只输出合法 JSON 数组，不要 Markdown。");
  EXPECT_TRUE(calibration.user.starts_with("你是快递地址校准助手。"));
  EXPECT_TRUE(calibration.user.ends_with("\n待校准数据：\n[{\"record_id\":\"r1\"}]"));
  // The payload has no line feed of its own, so these four come from the prompt.
  EXPECT_EQ(std::count(calibration.user.begin(), calibration.user.end(), '\n'), 4);
}

TEST(AiAnswers, StripFencesAndByteOrderMarks) {
  // A fence needs a line feed after its opening mark, and the language tag may be in capitals.
  // Several byte order marks in a row are removed, as are extra closing backticks. Outer blanks
  // are trimmed before the mark is removed, so in the last case the blank behind the mark stays,
  // the text does not begin with a fence, and the rest is returned untouched.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"```json\n[1]\n```", "[1]"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF```JSON\n  [1]  \n``````\n", "[1]"},
      {"  [1]  ", "[1]"},
      {"\xEF\xBB\xBF[1]", "[1]"},
      {"```[1]```", "```[1]```"},  // no line feed: not a fence
      {"```\n```", ""},
      {"\xEF\xBB\xBF \n```json\n[1]\n```", " \n```json\n[1]\n```"},
  };
  for (const auto& [answer, want] : cases) EXPECT_EQ(strip_code_fence(answer), want) << answer;
}

TEST(AiAnswers, RecognitionRowsFollowTheFirstFailingStep) {
  struct Case {
    json response;
    // Loosens two rules: an object with a district counts as a row, and an empty list is a valid
    // answer.
    bool region_only;
    std::string want;  // the rows as JSON text, or the message
  };
  const json row = {{"phone", "1"}};
  // The cut-off check comes first, so "[]" with "length" reports truncation and not emptiness. In
  // a wrapper object the first known key that holds an array wins: "records" is an object here and
  // is passed over, so "addresses" supplies [{"b":2}]. Without such an array, an object that has a
  // phone becomes a single row itself. A province alone is not enough, even for a region.
  const Case cases[] = {
      {answer_with("[]", "length"), false, "AI 输出被截断，请减少本次地址条数后重试。"},
      {json::object(), false, "AI 没有返回结构化内容"},
      {nullptr, false, "AI 没有返回结构化内容"},
      {answer_with(json::array()), false, "AI 没有返回结构化内容"},
      {answer_with("not json"), false, "AI 返回格式不正确，未修改现有记录；请重试或使用本地识别。"},
      {answer_with("```[{}]```"), false, "AI 返回格式不正确，未修改现有记录；请重试或使用本地识别。"},
      {answer_with("\xEF\xBB\xBF```json\n[{\"phone\":\"1\"}]\n```"), false, R"([{"phone":"1"}])"},
      {answer_with(R"({"rows":[{"a":1}]})"), false, R"([{"a":1}])"},
      {answer_with(R"({"records":{"a":1},"addresses":[{"b":2}],"data":[]})"), false, R"([{"b":2}])"},
      {answer_with(R"({"records":{},"phone":"1"})"), false, R"([{"phone":"1","records":{}}])"},
      {answer_with(R"({"district":"西湖区"})"), true, R"([{"district":"西湖区"}])"},
      {answer_with(R"({"province":"浙江省"})"), true, "AI 返回的对象缺少地址记录数组。"},
      {answer_with(R"({"district":"西湖区"})"), false, "AI 返回的对象缺少地址记录数组。"},
      {answer_with("\"text\""), false, "AI 返回的不是地址记录。"},
      {answer_with("[]"), true, "[]"},
      {answer_with("[]"), false, std::string(kEmpty)},
      {answer_with(rows_of(1000).dump()), false, rows_of(1000).dump()},
      {answer_with(rows_of(1001).dump()), false, std::string(kBadRows)},
      {answer_with(R"([{"phone":"1"},"row"])"), false, std::string(kBadRows)},
  };
  for (const auto& c : cases) {
    // A case with 1000 rows dumps to more than 20,000 characters, so the trace is cut short.
    SCOPED_TRACE(c.response.dump().substr(0, 120));
    EXPECT_EQ(rows_or_error(extract_byok_rows(c.response, c.region_only)), c.want);
  }
}

TEST(AiAnswers, BuiltInRowsNameTheirOperation) {
  // The operation name is woven into each message, which lets recognition, region help and
  // calibration share one function.
  EXPECT_EQ(rows_or_error(extract_rows(answer_with("[]", "length"), "校准", false)),
            "校准输出被截断，请减少本批条数后重试。");
  EXPECT_EQ(rows_or_error(extract_rows(json::object(), "地区辅助", true)), "AI 没有返回地区辅助内容");
  EXPECT_EQ(rows_or_error(extract_rows(answer_with("{"), "识别", false)), "AI 识别返回格式不正确，请重试");
  // The last argument decides about an empty list: false turns it into the empty-result message,
  // and true returns it as it is.
  EXPECT_EQ(rows_or_error(extract_rows(answer_with("[]"), "校准", false)), kEmpty);
  EXPECT_EQ(rows_or_error(extract_rows(answer_with("[]"), "地区辅助", true)), "[]");
}

TEST(AiAnswers, OwnKeyCalibrationTakesAnyRowsUpToTheLimit) {
  // Looser than recognition: an empty list passes and rows need not be objects, as [1,"x"] shows.
  // The wrapper key differs too, since "records" is unwrapped while "rows" is refused.
  const std::pair<json, std::string> cases[] = {
      {answer_with("[]", "length"), "AI 校准输出被截断，请减少本批条数"},
      {answer_with(7), "AI 没有返回校准内容"},
      {answer_with("[1,"), "AI 校准返回格式不正确，请重试"},
      {answer_with(R"({"rows":[]})"), "AI 校准返回的不是记录数组"},
      {answer_with("[]"), "[]"},
      {answer_with(R"({"records":[1,"x"]})"), R"([1,"x"])"},
      {answer_with(rows_of(1000).dump()), rows_of(1000).dump()},
      {answer_with(rows_of(1001).dump()), "AI 校准记录过多，请分批处理"},
  };
  for (const auto& [response, want] : cases) EXPECT_EQ(rows_or_error(extract_byok_calibration(response)), want);
}

TEST(AiAnswers, RedactionReplacesEveryOccurrenceOfAKey) {
  EXPECT_EQ(redact("a sk-1 b sk-1sk-1", std::string("sk-1")), "a [REDACTED] b [REDACTED][REDACTED]");
  // An empty key would match at every position, so the text has to come back unchanged, just as
  // when there is no key.
  EXPECT_EQ(redact("a sk-1", std::string()), "a sk-1");
  EXPECT_EQ(redact("a sk-1", std::nullopt), "a sk-1");
}

// Both commands through the handler: own key against the fake provider, built-in against the fake
// gateway with a signed-in account.
struct AiRequests : ::testing::Test {
  testing::TempDir data;
  FakeControlCenter gateway;
  FakeAiProvider provider;
  // Copied into the services by start(), so a test that shortens it must call start() again before
  // the new value counts.
  std::chrono::milliseconds own_key_timeout = 45s;
  std::unique_ptr<app::Application> application;
  app::CommandRegistry registry = app::build_command_registry();
  std::unique_ptr<app::CommandHandler> handler;
  const std::string key{FakeAiProvider::kKey};

  AiRequests() {
    gateway.add_account({"13800000001", "张三", "123456", ""});
    start();
  }
  // Builds a new application on the same data folder. The old handler is dropped before the
  // application it was built on is replaced.
  void start() {
    handler.reset();
    application = testing::make_test_application(data.path(), [this](app::Services& services) {
      services.server = gateway.settings();
      services.ai->own_key_timeout = own_key_timeout;
    });
    handler = std::make_unique<app::CommandHandler>(*application, registry);
    // The key is entered for each new application, so tests begin with one in place. The request
    // goes through call(), so the handler has to exist by now.
    EXPECT_TRUE(call("use_ai_session_key", {{"apiKey", key}}).ok);
  }
  testing::Answer call(const std::string& name, json args) {
    return testing::call(*handler, name, std::move(args)).reply->wait();
  }
  // Overwrites the mode but keeps a baseUrl given by the caller, which is how tests aim a call at
  // an unreachable or forbidden address.
  json own(json args) {
    args["mode"] = "byok";
    if (!args.contains("baseUrl")) args["baseUrl"] = provider.base_url();
    return args;
  }
  void sign_in() { ASSERT_TRUE(call("control_login", {{"phone", "13800000001"}, {"securityPin", "123456"}}).ok); }
  std::vector<testing::ReceivedRequest> chats() {
    return provider.server().requests_to("POST", "/v1/chat/completions");
  }
  std::vector<testing::ReceivedRequest> gateway_chats() {
    return gateway.server().requests_to("POST", "/client/products/parcelory/ai/chat/completions");
  }
};

TEST_F(AiRequests, OwnKeyRecognitionSendsTheCompactBodyAndReturnsThePayload) {
  const auto answer =
      call("parse_address_with_ai", own({{"text", "张三 13800138000 杭州"}, {"model", "deepseek-chat"}}));
  ASSERT_TRUE(answer.ok) << answer.value;
  const auto& payload = answer.value;
  ASSERT_EQ(chats().size(), 1u);
  const auto sent = chats()[0];
  EXPECT_EQ(sent.header("Authorization"), "Bearer " + key);
  // The recorded input is the request body byte for byte, not a rebuilt copy of it.
  EXPECT_EQ(sent.body, payload["inputContent"]);
  // Object keys are written in alphabetical order, so the body begins with "messages" and ends
  // with the model and the temperature, and each message has its content before its role.
  EXPECT_TRUE(sent.body.starts_with(R"({"messages":[{"content":"只输出合法 JSON 数组。)")) << sent.body;
  EXPECT_TRUE(sent.body.ends_with(R"(","role":"user"}],"model":"deepseek-chat","temperature":0})")) << sent.body;
  EXPECT_EQ(payload["rows"], json::parse(FakeAiProvider::kDefaultRow));
  EXPECT_EQ(payload["error"], nullptr);
  EXPECT_EQ(payload["mode"], "byok");
  EXPECT_EQ(payload["model"], "deepseek-chat");
  EXPECT_EQ(payload["requestId"], "chatcmpl-fake-1");
  EXPECT_EQ(payload["usage"]["total_tokens"], 150);
  EXPECT_EQ(payload["billing"], nullptr);
  EXPECT_EQ(payload["timings"], nullptr);
  // In own-key mode the output is the provider's whole response. Built-in mode stores just the
  // text of the model's answer.
  EXPECT_EQ(json::parse(payload["outputContent"].get<std::string>())["id"], "chatcmpl-fake-1");

  // No model: empty text, sent as it is.
  ASSERT_TRUE(call("parse_address_with_ai", own({{"text", "x"}})).ok);
  EXPECT_EQ(chats().back().json()["model"], "");
}

TEST_F(AiRequests, TextsAreCheckedBeforeAnyRequest) {
  // Exactly at the limit. One more byte is refused below, and this length itself is accepted at
  // the end of the test.
  const std::string longest(kMaxTextBytes, 'a');
  // Together they make 100,002 bytes. The limit counts bytes, so Chinese text reaches it with a
  // third of the characters that plain ASCII could use.
  std::string chinese;  // 33,334 characters of three bytes each
  for (int i = 0; i < 33'334; ++i) chinese += "张";
  // A null mode means built-in, and nobody is signed in. Getting the text errors below instead of
  // the sign-in sentence shows that the text is checked before the account.
  for (const auto& mode : {json("byok"), json(nullptr)}) {
    SCOPED_TRACE(mode.dump());
    json args = own({});
    args["mode"] = mode;
    // Works on a copy of the arguments, so each call carries just the one field under test.
    const auto with = [&](const char* name, std::string value) {
      json a = args;
      a[name] = std::move(value);
      return a;
    };
    EXPECT_EQ(call("parse_address_with_ai", with("text", " \u3000\n")).value, "地址原文不能为空");
    EXPECT_EQ(call("parse_address_with_ai", with("text", longest + "a")).value, "地址原文过长，请分批识别");
    EXPECT_EQ(call("parse_address_with_ai", with("text", chinese)).value, "地址原文过长，请分批识别");
    EXPECT_EQ(call("calibrate_addresses_with_ai", with("payload", "")).value, "AI 校准内容不能为空");
    // One trailing space is enough to exceed the limit, so the length is measured before any
    // trimming.
    EXPECT_EQ(call("calibrate_addresses_with_ai", with("payload", longest + " ")).value,
              "本批校准内容过长，请减少每批条数");
  }
  // Neither side was contacted by the refused calls, which is what makes the count of one after
  // the valid call meaningful.
  EXPECT_TRUE(chats().empty());
  EXPECT_TRUE(gateway.server().requests().empty());
  EXPECT_TRUE(call("parse_address_with_ai", own({{"text", longest}})).ok);
  EXPECT_EQ(chats().size(), 1u);
}

TEST_F(AiRequests, ProviderRefusalsArePayloadErrorsAndTransportFailuresCommandErrors) {
  const std::pair<FakeChatAnswer, std::string> refusals[] = {
      {{.status = 401, .raw_body = R"({"error":"bad key"})"}, "API Key 无效或没有权限"},
      {{.status = 429, .raw_body = "{}"}, "AI API 请求过于频繁或额度不足"},
      {{.status = 500, .raw_body = "<html>oops</html>"}, "AI 请求失败：HTTP 500"},
  };
  for (const auto& [reply, want] : refusals) {
    provider.answer_chat(reply);
    const auto answer = call("parse_address_with_ai", own({{"text", "张三"}}));
    // The call succeeds although the provider refused. The refusal sits in the payload's error,
    // beside the raw response, so the caller can still record what came back.
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value["error"], want);
    EXPECT_EQ(answer.value["rows"], nullptr);
    EXPECT_EQ(answer.value["outputContent"], *reply.raw_body);
    // Usage is an empty object when the provider reported none, whereas the rows are null.
    EXPECT_EQ(answer.value["usage"], json::object());
  }
  provider.answer_chat({.status = 503, .raw_body = "{}"});
  // Calibration words its HTTP failures differently from recognition.
  EXPECT_EQ(call("calibrate_addresses_with_ai", own({{"payload", "[]"}})).value["error"], "AI 校准失败：HTTP 503");

  // An answered call with rows that cannot be used still reports its usage.
  provider.answer_chat({.content = "[]"});
  const auto empty = call("parse_address_with_ai", own({{"text", "张三"}})).value;
  EXPECT_EQ(empty["error"], kEmpty);
  EXPECT_EQ(empty["usage"]["total_tokens"], 150);
  // An empty list is an error for recognition but a valid result for own-key calibration, and the
  // code fence around it is stripped first.
  provider.answer_chat({.content = "[]", .fenced = true});
  EXPECT_EQ(call("calibrate_addresses_with_ai", own({{"payload", "[]"}})).value["rows"], json::array());

  // Without an HTTP response there is no payload: the value is the bare sentence of a failed
  // command.
  EXPECT_EQ(call("parse_address_with_ai", own({{"text", "张三"}, {"baseUrl", "http://127.0.0.1:9"}})).value,
            "AI 请求失败，请检查网络和 API 地址");
  EXPECT_EQ(call("calibrate_addresses_with_ai", own({{"payload", "[]"}, {"baseUrl", "http://127.0.0.1:9"}})).value,
            "AI 校准请求失败，请检查网络和 API 地址");
  EXPECT_EQ(call("parse_address_with_ai", own({{"text", "张三"}, {"baseUrl", "http://example.cn"}})).value,
            "AI API 必须使用 HTTPS；只有本机环回地址允许 HTTP");
  ASSERT_TRUE(call("clear_ai_session_key", json::object()).ok);
  EXPECT_TRUE(
      call("parse_address_with_ai", own({{"text", "张三"}})).value.get<std::string>().starts_with("API Key 不存在"));
}

TEST_F(AiRequests, ASilentProviderEndsWithTheOwnKeyTimeout) {
  own_key_timeout = 700ms;
  start();
  // No headers arrive, so this counts as a failed request. In the next case the status has arrived
  // and the body stops halfway, which calibration reports as a failure to read the answer.
  provider.server().script("POST", "/v1/chat/completions", FakeReply::stall_before_headers());
  EXPECT_EQ(call("parse_address_with_ai", own({{"text", "张三"}})).value, "AI 请求失败，请检查网络和 API 地址");
  provider.server().script("POST", "/v1/chat/completions", FakeReply::stall_mid_body(200, R"({"choices":[]})"));
  EXPECT_EQ(call("calibrate_addresses_with_ai", own({{"payload", "[]"}})).value, "AI 校准返回内容读取失败");
}

TEST_F(AiRequests, TheKeyNeverLeavesInAnAnswerEvenWhenTheProviderEchoesItEverywhere) {
  provider.answer_chat({.content = std::string(FakeAiProvider::kDefaultRow), .echo_key = true});
  const auto recognition = call("parse_address_with_ai", own({{"text", "张三"}}));
  provider.answer_chat({.content = R"([{"record_id":"r1"}])", .echo_key = true});
  const auto calibration = call("calibrate_addresses_with_ai", own({{"payload", "[]"}}));
  // Covers the refusal path as well, where the raw body is copied into the payload without being
  // parsed as rows.
  provider.answer_chat({.status = 401, .content = "not json", .echo_key = true});
  const auto refused = call("parse_address_with_ai", own({{"text", "张三"}}));

  for (const auto* answer : {&recognition, &calibration, &refused}) {
    ASSERT_TRUE(answer->ok) << answer->value;
    const auto text = answer->value.dump();
    // Searching the dumped payload covers nested values and object keys together.
    EXPECT_EQ(text.find(key), std::string::npos) << text;
    // Shows that the key really was echoed and then replaced; without this the search above would
    // also pass if the provider had echoed nothing.
    EXPECT_NE(text.find("[REDACTED]"), std::string::npos);
  }
  EXPECT_EQ(recognition.value["requestId"], "chatcmpl-[REDACTED]");
  EXPECT_EQ(recognition.value["rows"][0]["remark"], "[REDACTED]");
  EXPECT_EQ(recognition.value["billing"]["account"], "[REDACTED]");
  // The key had been used as the name of an object member, so redaction has to reach names as well
  // as values.
  EXPECT_EQ(calibration.value["usage"]["[REDACTED]"], 1);
}

TEST_F(AiRequests, AChatBodyIsNeverRepeatedToAnotherOrigin) {
  testing::FakeHttpsServer elsewhere(testing::FakeHttpsServer::Scheme::Http);
  // Answers a POST to any path, so a redirect that was followed would be recorded and would fail
  // the last check.
  elsewhere.on_prefix("POST", "/", [](const auto&) { return FakeReply::json(200, {}); });
  // Both statuses tell a client to repeat the method and body at the new address, which would hand
  // the address text to another server. The call is therefore expected to end as a failed request.
  for (const int status : {307, 308}) {
    SCOPED_TRACE(status);
    provider.server().script("POST", "/v1/chat/completions",
                             FakeReply::redirect(elsewhere.url("/v1/chat/completions"), status));
    EXPECT_EQ(call("parse_address_with_ai", own({{"text", "张三 13800138000 杭州西湖区"}})).value,
              "AI 请求失败，请检查网络和 API 地址");
    provider.server().script("POST", "/v1/chat/completions",
                             FakeReply::redirect(elsewhere.url("/v1/chat/completions"), status));
    EXPECT_EQ(call("calibrate_addresses_with_ai", own({{"payload", "[]"}})).value,
              "AI 校准请求失败，请检查网络和 API 地址");
  }
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(AiRequests, BuiltInRecognitionGoesThroughTheGatewayWithANewRequestId) {
  EXPECT_EQ(call("parse_address_with_ai", {{"text", "张三"}}).value, "请先登录账号后再使用内置 AI。");
  EXPECT_TRUE(gateway.server().requests().empty());
  sign_in();

  const auto answer =
      call("parse_address_with_ai", {{"text", "张三 13800138000"}, {"phone", " 13800000001 "}, {"mode", "builtin"}});
  ASSERT_TRUE(answer.ok) << answer.value;
  ASSERT_EQ(gateway_chats().size(), 1u);
  const auto sent = gateway_chats()[0].json();
  // No model was passed, so built-in mode fills in its own default. Own-key mode sends an empty
  // model instead.
  EXPECT_EQ(sent["model"], "deepseek-flash");
  EXPECT_EQ(sent["operation"], "识别");
  EXPECT_TRUE(std::regex_match(sent["requestId"].get<std::string>(), std::regex("AIR-[0-9a-f]{32}"))) << sent;
  // The JSON library treats 0 and 0.0 as equal, so the value check below could not tell them
  // apart; the type has to be tested separately.
  EXPECT_TRUE(sent["temperature"].is_number_integer());
  EXPECT_EQ(sent["temperature"], 0);
  // The field is left out when the caller gives no value, not sent as null. The region call
  // further down passes 35.5 and finds it in the body.
  EXPECT_FALSE(sent.contains("clientRttMs"));
  EXPECT_EQ(sent["messages"][1]["content"], parse_prompts("张三 13800138000", false).user);

  const auto& payload = answer.value;
  EXPECT_EQ(payload["mode"], "builtin");
  EXPECT_EQ(payload["rows"], json::parse(FakeAiProvider::kDefaultRow));
  // The id is the one made for this request, so the payload can be matched with what the gateway
  // received.
  EXPECT_EQ(payload["requestId"], sent["requestId"]);
  // Just the messages are recorded here, while own-key mode records the whole body.
  EXPECT_EQ(payload["inputContent"], sent["messages"].dump());
  EXPECT_EQ(payload["outputContent"], std::string(FakeAiProvider::kDefaultRow));
  EXPECT_EQ(payload["billing"]["charged_points"], 3);
  EXPECT_EQ(payload["timings"]["gateway_total_ms"], 12);

  const auto region = call("parse_address_with_ai", {{"text", "紫阳大道99号"},
                                                     {"phone", "13800000001"},
                                                     {"regionOnly", true},
                                                     {"model", "deepseek-pro"},
                                                     {"clientRttMs", 35.5}});
  ASSERT_TRUE(region.ok) << region.value;
  const auto region_sent = gateway_chats().back().json();
  EXPECT_EQ(region_sent["operation"], "地区辅助");
  EXPECT_EQ(region_sent["model"], "deepseek-pro");
  EXPECT_EQ(region_sent["clientRttMs"], 35.5);
  EXPECT_EQ(region.value["rows"][0]["district"], "西湖区");
  // A second call gets a fresh id, so the gateway cannot take it for a repeat of the first.
  EXPECT_NE(region_sent["requestId"], sent["requestId"]);
}

TEST_F(AiRequests, TwoCalibrationChunksRunAtOnceOnTheSharedGatewayClient) {
  sign_in();
  // Each chunk is held until the other has arrived: only concurrent requests get through.
  std::mutex lock;
  std::condition_variable arrived_changed;
  int arrived = 0;
  gateway.server().on("POST", "/client/products/parcelory/ai/chat/completions", [&](const testing::ReceivedRequest&) {
    std::unique_lock held(lock);
    ++arrived;
    arrived_changed.notify_all();
    // Waiting releases the lock, so the second request can enter, raise the count to 2 and wake
    // the first. If requests ran one after another, the first would wait 10 seconds, answer 504
    // and fail its call.
    if (!arrived_changed.wait_for(held, 10s, [&] { return arrived >= 2; }))
      return FakeReply::json(504, {{"ok", false}, {"error", "alone"}});
    return FakeReply::json(200, answer_with(R"([{"record_id":"r","changed_fields":[]}])"));
  });
  // Returns without waiting for the reply, unlike the fixture's call(). Both chunks must be on
  // their way before either result is awaited, or the first would never meet the second.
  const auto chunk = [&](const char* id) {
    const json payload = {
        {{"record_id", id}, {"source_text", "张三"}, {"quantity_locked", false}, {"quantity_mode", "normal"}}};
    return testing::call(*handler, "calibrate_addresses_with_ai",
                         {{"payload", payload.dump()}, {"phone", "13800000001"}});
  };
  const auto first = chunk("r1");
  const auto second = chunk("r2");
  for (const auto& sent : {first, second}) {
    const auto answer = sent.reply->wait();
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value["error"], nullptr);
    EXPECT_EQ(answer.value["rows"][0]["record_id"], "r");
  }
  for (const auto& sent : gateway_chats()) EXPECT_EQ(sent.json()["operation"], "校准");
}

TEST_F(AiRequests, BuiltInCalibrationRefusesAnEmptyAnswerAndGatewayErrorsFailTheCall) {
  sign_in();
  const std::string chat = "/client/products/parcelory/ai/chat/completions";
  gateway.server().script("POST", chat, FakeReply::json(200, answer_with("[]")));
  // Own-key calibration accepts an empty list, but built-in calibration reports it as an error
  // inside a payload that is otherwise complete.
  EXPECT_EQ(call("calibrate_addresses_with_ai", {{"payload", "[]"}, {"phone", "13800000001"}}).value["error"], kEmpty);
  // A refusal by the gateway fails the command itself, unlike a refusal by an own-key provider.
  // This code has no sentence and the reply has no message, so the code is shown as it is.
  gateway.server().script("POST", chat, FakeReply::json(402, {{"ok", false}, {"error", "ai_points_insufficient"}}));
  EXPECT_EQ(call("calibrate_addresses_with_ai", {{"payload", "[]"}, {"phone", "13800000001"}}).value,
            "ai_points_insufficient");
  // The fake echoes the record ids of the payload.
  const auto echoed = call("calibrate_addresses_with_ai",
                           {{"payload", R"([{"record_id":"a"},{"record_id":"b"}])"}, {"phone", "13800000001"}});
  ASSERT_TRUE(echoed.ok) << echoed.value;
  EXPECT_EQ(echoed.value["rows"].size(), 2u);
}

}  // namespace
}  // namespace parcelory::ai
