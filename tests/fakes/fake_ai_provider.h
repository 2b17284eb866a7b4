#pragma once

// The fake AI provider: a plain-http FakeHttpsServer on 127.0.0.1 that speaks the OpenAI-style
// chat-completion interface and DeepSeek's balance query, for the own-key client. It accepts one
// API key (kKey unless a test sets another) and answers 401 to any other bearer token.
//
//   POST /v1/chat/completions and /chat/completions: the next queued FakeChatAnswer, else rows
//        made from the prompt when answer_from_prompt is on, else one recognition row; usage
//        token counts always;
//   GET  /v1/models and /models: a model list;
//   GET  /user/balance: the balance of the key.
//
// A queued answer can fail on demand: any status, a whole body of its own, the content wrapped in
// a Markdown fence (with a byte-order mark in front), finish_reason "length", a delay, or the
// bearer key echoed into every field of the reply.

#include "fakes/fake_https_server.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace parcelory::testing {

struct FakeChatAnswer {
  int status = 200;
  std::string content = "[]";           // the model's message content
  std::optional<std::string> raw_body;  // sent in place of the whole reply when set
  bool fenced = false;                  // content as "\uFEFF```json\n<content>\n```"
  bool truncated = false;               // finish_reason "length"
  // The bearer key in the id, the model, every row's remark (or after unparsable content), the
  // usage, billing and timings.
  bool echo_key = false;
  std::chrono::milliseconds delay{0};
};

class FakeAiProvider {
 public:
  static constexpr std::string_view kKey = "sk-fake-provider-0123456789";
  static constexpr std::string_view kDefaultRow =
      R"([{"recipient_name":"张三","phone":"13800138000","province":"浙江省","city":"杭州市","district":"西湖区","detail_address":"文三路 99 号","spec_name":"精品果10斤","quantity":2}])";

  FakeAiProvider();

  FakeHttpsServer& server() { return server_; }
  std::string origin() const { return server_.origin(); }
  // The base URL a user would type: the origin and "/v1".
  std::string base_url() const { return server_.origin() + "/v1"; }

  void accept_key(std::string key);
  // Answers the next chat completion; queued answers are used once, in order.
  void answer_chat(FakeChatAnswer answer);
  // Without a queued answer: one calibration row per record of a calibration payload, and one
  // recognition row per line "name phone province city district detail [spec] [quantity]".
  void answer_from_prompt(bool on);

 private:
  bool authorised(const ReceivedRequest& request) const;
  FakeReply chat(const ReceivedRequest& request);

  FakeHttpsServer server_{FakeHttpsServer::Scheme::Http};
  mutable std::mutex mutex_;
  std::string key_{kKey};
  std::deque<FakeChatAnswer> answers_;
  bool from_prompt_ = false;
};

}  // namespace parcelory::testing
