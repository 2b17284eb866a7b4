#include "fakes/fake_ai_provider.h"

#include <thread>

namespace parcelory::testing {
namespace {

using nlohmann::json;

FakeReply unauthorised() {
  return FakeReply::json(
      401, {{"error", {{"message", "Authentication Fails (no such user)"}, {"type", "authentication_error"}}}});
}

std::string bearer_of(const ReceivedRequest& request) {
  const auto header = request.header("Authorization").value_or("");
  return header.starts_with("Bearer ") ? header.substr(7) : std::string();
}

}  // namespace

FakeAiProvider::FakeAiProvider() {
  for (const auto* path : {"/v1/chat/completions", "/chat/completions"})
    server_.on("POST", path, [this](const ReceivedRequest& request) { return chat(request); });
  for (const auto* path : {"/v1/models", "/models"}) {
    server_.on("GET", path, [this](const ReceivedRequest& request) {
      if (!authorised(request)) return unauthorised();
      return FakeReply::json(
          200, {{"object", "list"}, {"data", {{{"id", "deepseek-chat"}, {"object", "model"}, {"owned_by", "fake"}}}}});
    });
  }
  server_.on("GET", "/user/balance", [this](const ReceivedRequest& request) {
    if (!authorised(request)) return unauthorised();
    return FakeReply::json(200, {{"is_available", true},
                                 {"balance_infos",
                                  {{{"currency", "CNY"},
                                    {"total_balance", "110.00"},
                                    {"granted_balance", "10.00"},
                                    {"topped_up_balance", "100.00"}}}}});
  });
}

void FakeAiProvider::accept_key(std::string key) {
  std::lock_guard lock(mutex_);
  key_ = std::move(key);
}

void FakeAiProvider::answer_chat(FakeChatAnswer answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(answer));
}

bool FakeAiProvider::authorised(const ReceivedRequest& request) const {
  std::lock_guard lock(mutex_);
  return bearer_of(request) == key_;
}

FakeReply FakeAiProvider::chat(const ReceivedRequest& request) {
  std::optional<FakeChatAnswer> queued;
  {
    std::lock_guard lock(mutex_);
    if (!answers_.empty()) {
      queued = std::move(answers_.front());
      answers_.pop_front();
    }
  }
  FakeChatAnswer answer = queued.value_or(FakeChatAnswer{.content = std::string(kDefaultRow)});
  if (answer.delay.count() > 0) std::this_thread::sleep_for(answer.delay);
  if (!authorised(request)) return unauthorised();
  if (answer.raw_body) return FakeReply::text(answer.status, *answer.raw_body, "application/json");

  const json body = json::parse(request.body, nullptr, false);
  const std::string model =
      body.is_object() && body.value("model", "").size() ? body.value("model", "") : "deepseek-chat";
  std::string content = answer.fenced ? "\xEF\xBB\xBF```json\n" + answer.content + "\n```" : answer.content;
  json reply = {
      {"id", "chatcmpl-fake-1"},
      {"object", "chat.completion"},
      {"model", model},
      {"choices",
       {{{"index", 0},
         {"message", {{"role", "assistant"}, {"content", content}}},
         {"finish_reason", answer.truncated ? "length" : "stop"}}}},
      {"usage", {{"prompt_tokens", 120}, {"completion_tokens", 30}, {"total_tokens", 150}}},
  };
  if (answer.echo_key) {
    const std::string key = bearer_of(request);
    reply["id"] = "chatcmpl-" + key;
    reply["model"] = model + "-" + key;
    // Rows keep parsing: the key goes into every row's remark.
    json rows = json::parse(answer.content, nullptr, false);
    if (rows.is_array()) {
      for (auto& row : rows)
        if (row.is_object()) row["remark"] = key;
      reply["choices"][0]["message"]["content"] = rows.dump();
    } else {
      reply["choices"][0]["message"]["content"] = content + " " + key;
    }
    reply["usage"]["note"] = "billed to " + key;
    reply["usage"][key] = 1;
    reply["billing"] = {{"account", key}};
    reply["timings"] = {{"trace", {key, key}}};
  }
  return FakeReply::json(answer.status, reply);
}

}  // namespace parcelory::testing
