/*
 * Answers a client's chat, model-list and balance requests with canned JSON. The constructor binds
 * the routes; a chat request then goes through `chat`, which picks a content (a queued answer
 * first, then rows built from the prompt, then the default row), checks the key and wraps the
 * content in a completion reply. The key, the queue and the prompt switch are read and written
 * under `mutex_`. That mutex isn't recursive, so `chat` lets it go before it calls `authorised`,
 * which locks it again.
 */
#include "fakes/fake_ai_provider.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

namespace parcelory::testing {
namespace {

using nlohmann::json;

FakeReply unauthorised() {
  return FakeReply::json(
      401, {{"error", {{"message", "Authentication Fails (no such user)"}, {"type", "authentication_error"}}}});
}

// Returns what follows the seven characters of "Bearer ", matched in that exact case. A missing
// header or another scheme gives an empty string, not an error.
std::string bearer_of(const ReceivedRequest& request) {
  const auto header = request.header("Authorization").value_or("");
  return header.starts_with("Bearer ") ? header.substr(7) : std::string();
}

// Rows made from the prompt itself, so a run over many records gets one row per record: a
// calibration payload gets one row per record_id with a remark of its own, and every line of a
// recognition text of the form "name phone province city district detail [spec] [quantity]" one
// recognition row. Anything else gets the default row.
std::string rows_from_prompt(const json& body) {
  // `contains` has to come before `body["messages"]`, because `[]` on a const json is undefined
  // for a missing key. An empty result makes `chat` fall back to the default row.
  if (!body.is_object() || !body.contains("messages") || !body["messages"].is_array()) return "";
  std::string system, user;
  for (const auto& message : body["messages"]) {
    if (!message.is_object()) continue;
    const std::string role = message.value("role", "");
    // Content that isn't a string counts as empty. A later message overwrites an earlier one on
    // the same side, and a role other than system lands in `user`.
    const std::string content = message.contains("content") && message["content"].is_string()
                                    ? message["content"].get<std::string>()
                                    : std::string();
    (role == "system" ? system : user) = content;
  }
  std::vector<std::string> lines;
  std::istringstream stream(user);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  json rows = json::array();
  if (system == "只输出合法 JSON 数组，不要 Markdown。") {
    std::string payload;
    // Skips the first four lines and joins the rest again: of six lines, those at index 4 and 5
    // are parsed. Bad JSON gives a discarded value instead of an exception, which then fails the
    // array test.
    for (std::size_t i = 4; i < lines.size(); ++i) payload += lines[i] + "\n";
    const json records = json::parse(payload, nullptr, false);
    if (!records.is_array()) return "";
    for (const auto& record : records) {
      if (!record.is_object() || !record.contains("record_id")) continue;
      rows.push_back({{"record_id", record["record_id"]},
                      {"remark", "AI 核对：按原文送货"},
                      {"reason", "原文写明送货要求"},
                      {"confidence", 0.9}});
    }
    // An empty record list gives "[]", which `chat` sends as it is; the recognition path below
    // returns "" when it has no rows.
    return rows.dump();
  }
  for (const auto& line : lines) {
    std::istringstream words(line);
    std::vector<std::string> tokens;
    for (std::string word; words >> word;) tokens.push_back(word);
    // The count is tested first so that `tokens[1]` exists.
    const bool phone = tokens.size() >= 6 && tokens[1].size() == 11 &&
                       std::all_of(tokens[1].begin(), tokens[1].end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!phone) continue;
    // Words are split at white space, so seven tokens give a spec and quantity 1, and an eighth
    // token "3" gives quantity 3. An address with a space in it would push its second half into
    // `spec_name`.
    rows.push_back({{"recipient_name", tokens[0]},
                    {"phone", tokens[1]},
                    {"province", tokens[2]},
                    {"city", tokens[3]},
                    {"district", tokens[4]},
                    {"detail_address", tokens[5]},
                    {"spec_name", tokens.size() > 6 ? tokens[6] : ""},
                    {"quantity", tokens.size() > 7 ? std::atoi(tokens[7].c_str()) : 1}});
  }
  return rows.empty() ? "" : rows.dump();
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

void FakeAiProvider::answer_from_prompt(bool on) {
  std::lock_guard lock(mutex_);
  from_prompt_ = on;
}

bool FakeAiProvider::authorised(const ReceivedRequest& request) const {
  std::lock_guard lock(mutex_);
  return bearer_of(request) == key_;
}

// The answer is taken and its delay served before the key is checked, so a refused request also
// uses up a queued answer and gets its 401 after the delay.
FakeReply FakeAiProvider::chat(const ReceivedRequest& request) {
  std::optional<FakeChatAnswer> queued;
  bool from_prompt = false;
  {
    std::lock_guard lock(mutex_);
    from_prompt = from_prompt_;
    if (!answers_.empty()) {
      queued = std::move(answers_.front());
      answers_.pop_front();
    }
  }
  const json body = json::parse(request.body, nullptr, false);
  std::string derived = !queued && from_prompt ? rows_from_prompt(body) : std::string();
  // `value_or` builds its argument even when an answer was queued; `derived` is empty then, so
  // nothing is lost by the move.
  FakeChatAnswer answer =
      queued.value_or(FakeChatAnswer{.content = derived.empty() ? std::string(kDefaultRow) : std::move(derived)});
  if (answer.delay.count() > 0) std::this_thread::sleep_for(answer.delay);
  if (!authorised(request)) return unauthorised();
  // A raw body goes out before the reply is built, so only the status and the delay still apply to
  // it, not the fence, `truncated` or `echo_key`.
  if (answer.raw_body) return FakeReply::text(answer.status, *answer.raw_body, "application/json");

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
    // The rows come from the unfenced `answer.content`, as a fence would stop them parsing. Their
    // dump replaces the content, so an array goes out without its fence.
    if (rows.is_array()) {
      for (auto& row : rows)
        if (row.is_object()) row["remark"] = key;
      reply["choices"][0]["message"]["content"] = rows.dump();
    } else {
      reply["choices"][0]["message"]["content"] = content + " " + key;
    }
    reply["usage"]["note"] = "billed to " + key;
    // Here the key is a field name, not a value.
    reply["usage"][key] = 1;
    reply["billing"] = {{"account", key}};
    reply["timings"] = {{"trace", {key, key}}};
  }
  return FakeReply::json(answer.status, reply);
}

}  // namespace parcelory::testing
