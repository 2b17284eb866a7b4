/*
 * Answers a client's account, AI gateway, update feed and logistics requests from in-memory state,
 * through handlers that the constructor installs on server_. Authenticated routes first match the
 * three identity headers against the token issued at register or login, then read the body as a
 * JSON object, and only then touch the state. The handlers share accounts, tokens, the published
 * release, synced usage ids and the waybill counter, all guarded by mutex_. That mutex is not
 * recursive, so helpers that lock it themselves (signed_in_phone, account, update_manifest) have
 * to be called before a handler takes its own lock, while issue_token needs it held already.
 */
#include "fakes/fake_control_center.h"

#include "common/digest.h"
#include "fakes/fake_ai_provider.h"

#include <cstdio>
#include <cstdlib>

namespace parcelory::testing {
namespace {

using nlohmann::json;

FakeReply refusal(int status, const std::string& code) {
  return FakeReply::json(status, {{"ok", false}, {"error", code}, {"message", "refused by the fake"}});
}

// An absent key, a null, a number and a body that is no object all come back as "", so handlers
// can read members without a throw. A caller can't tell a missing member from an empty one.
std::string text_member(const json& body, const char* key) {
  const auto found = body.find(key);
  return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The request body as a JSON object, or nothing when it is not one.
std::optional<json> body_object(const ReceivedRequest& request) {
  // With exceptions off, unparsable text yields a discarded value. That is no object either, so
  // the next check covers both bad JSON and JSON of another kind, such as an array.
  json body = json::parse(request.body, nullptr, false);
  if (!body.is_object()) return std::nullopt;
  return body;
}

// What the model of the fake gateway answers: a row per record for a calibration (nothing to
// change), the region of a place for region assist, one recipient otherwise.
std::string gateway_answer(const json& body) {
  const std::string operation = text_member(body, "operation");
  if (operation == "地区辅助") return R"([{"province":"浙江省","city":"杭州市","district":"西湖区"}])";
  // This also takes in a request without an operation, which reads as "".
  if (operation != "校准") return std::string(FakeAiProvider::kDefaultRow);
  std::string user;
  // The user turn is taken from index 1, so any count other than two leaves user empty and the
  // answer becomes "[]". The contains test has to come first, because operator[] on a const object
  // requires the key to exist.
  if (body.contains("messages") && body["messages"].is_array() && body["messages"].size() == 2)
    user = text_member(body["messages"][1], "content");
  // Everything after the marker has to be one JSON value, since trailing text makes the parse
  // fail. A missing marker or a failed parse gives a discarded value, which the is_array test
  // below turns into zero rows.
  const auto start = user.find("待校准数据：\n");
  const json records = json::parse(
      start == std::string::npos ? "" : user.substr(start + std::string("待校准数据：\n").size()), nullptr, false);
  // Entries that are not objects get no row, so there can be fewer rows than records. A record
  // without an id gets a null record_id.
  json rows = json::array();
  if (records.is_array())
    for (const auto& record : records)
      if (record.is_object())
        rows.push_back({{"record_id", record.value("record_id", json())},
                        {"changed_fields", json::array()},
                        {"reason", ""},
                        {"confidence", 1}});
  // Returned as text, because a chat completion carries the model's answer as a string and the
  // client parses it a second time.
  return rows.dump();
}

// The objectId of a waybill request's first trade order, or "".
std::string first_object_id(const json& body) {
  // The empty test matters because front() on an empty array is undefined.
  const auto orders = body.find("tradeOrderInfoDtos");
  if (orders == body.end() || !orders->is_array() || orders->empty()) return "";
  return text_member(orders->front(), "objectId");
}

// The PIN is left out on purpose of the reply's shape: only phone, name and avatar go back. Pass
// either a copy or a reference read under mutex_.
json profile_reply(const FakeAccount& account) {
  return {{"ok", true}, {"user_phone", account.phone}, {"user_name", account.name}, {"avatar", account.avatar}};
}

}  // namespace

// server_ is already listening at this point, so a path answers 404 until its route is installed.
// Once the constructor returns, all routes are in place.
FakeControlCenter::FakeControlCenter() {
  install_account_routes();
  install_update_routes();
  install_ai_gateway_routes();
  install_logistics_routes();
}

identity::control_center::Settings FakeControlCenter::settings(std::chrono::milliseconds timeout) const {
  return {.origin = server_.origin(), .timeout = timeout, .ca_file = server_.ca_file()};
}

// Replaces an account with the same phone and leaves its tokens alone. It issues no token, so a
// device still has to log in. The phone is copied into the map as the key before the move
// assignment empties the argument.
void FakeControlCenter::add_account(FakeAccount account) {
  std::lock_guard lock(mutex_);
  accounts_[account.phone] = std::move(account);
}

// Hands out a copy, so the caller can read it without the lock while handlers go on changing the
// stored account.
std::optional<FakeAccount> FakeControlCenter::account(const std::string& phone) const {
  std::lock_guard lock(mutex_);
  const auto found = accounts_.find(phone);
  if (found == accounts_.end()) return std::nullopt;
  return found->second;
}

std::string FakeControlCenter::token_for(const std::string& phone, const std::string& device_id) const {
  std::lock_guard lock(mutex_);
  const auto found = tokens_.find({phone, device_id});
  return found == tokens_.end() ? std::string() : found->second;
}

// One counter serves all accounts and devices, so no two tokens are alike. A new token overwrites
// the pair's previous one: if a device logs in twice and gets tokens 1 and 2, token 1 is refused
// from then on, while the same phone's other devices keep theirs.
std::string FakeControlCenter::issue_token(const std::string& phone, const std::string& device_id) {
  // Caller holds mutex_.
  std::string token = "fake-device-token-" + std::to_string(++issued_);
  tokens_[{phone, device_id}] = token;
  return token;
}

// The token has to be the latest one for exactly this phone and device, so a token sent with
// another device's id fails. The lock is released on return, which lets the calling handler take
// it next.
std::optional<std::string> FakeControlCenter::signed_in_phone(const ReceivedRequest& request) const {
  const auto token = request.header("X-Brenmoor-Token");
  const auto phone = request.header("X-Brenmoor-User-Phone");
  const auto device = request.header("X-Brenmoor-Device-ID");
  if (!token || !phone || !device) return std::nullopt;
  std::lock_guard lock(mutex_);
  const auto found = tokens_.find({*phone, *device});
  if (found == tokens_.end() || found->second != *token || !accounts_.contains(*phone)) return std::nullopt;
  return *phone;
}

void FakeControlCenter::install_account_routes() {
  server_.on("POST", "/client/account/register", [this](const ReceivedRequest& request) {
    const auto body = body_object(request);
    if (!body) return refusal(400, "invalid_request");
    FakeAccount account{text_member(*body, "phone"), text_member(*body, "name"), text_member(*body, "securityPIN"), ""};
    // The lookup, the insert and the token belong under one lock. Otherwise two simultaneous
    // registrations of one phone could both pass the check, and the second would overwrite the
    // first.
    std::lock_guard lock(mutex_);
    if (accounts_.contains(account.phone)) return refusal(409, "account_already_exists");
    accounts_[account.phone] = account;
    const std::string token = issue_token(account.phone, text_member(*body, "deviceId"));
    return FakeReply::json(
        200, {{"ok", true}, {"device_access_token", token}, {"user_phone", account.phone}, {"user_name", account.name}});
  });

  server_.on("POST", "/client/account/login", [this](const ReceivedRequest& request) {
    const auto body = body_object(request);
    if (!body) return refusal(400, "invalid_request");
    const std::string phone = text_member(*body, "phone");
    std::lock_guard lock(mutex_);
    const auto found = accounts_.find(phone);
    // An unknown phone and a wrong PIN give different codes, 404 and 401. The token is issued
    // after both checks, so a failed login leaves the device's current token valid.
    if (found == accounts_.end()) return refusal(404, "account_not_found");
    if (found->second.pin != text_member(*body, "securityPIN")) return refusal(401, "security_pin_incorrect");
    const std::string token = issue_token(phone, text_member(*body, "deviceId"));
    return FakeReply::json(
        200, {{"ok", true}, {"device_access_token", token}, {"user_phone", phone}, {"user_name", found->second.name}});
  });

  server_.on("GET", "/client/account/profile", [this](const ReceivedRequest& request) {
    const auto phone = signed_in_phone(request);
    if (!phone) return refusal(401, "unauthorized");
    // account() locks mutex_ itself, so this handler must not hold it. The dereference relies on
    // accounts being added or replaced but not removed after signed_in_phone has found one.
    return FakeReply::json(200, profile_reply(*account(*phone)));
  });

  server_.on("POST", "/client/account/profile", [this](const ReceivedRequest& request) {
    const auto phone = signed_in_phone(request);
    if (!phone) return refusal(401, "unauthorized");
    // The body is looked at after the identity, so a malformed body from a signed-out client gets
    // 401, not 400.
    const auto body = body_object(request);
    if (!body) return refusal(400, "invalid_request");
    std::lock_guard lock(mutex_);
    auto& account = accounts_.at(*phone);
    // Both members are replaced, not merged: a body with only a name clears the avatar to "".
    account.name = text_member(*body, "name");
    account.avatar = text_member(*body, "avatar");
    return FakeReply::json(200, profile_reply(account));
  });

  server_.on("POST", "/client/account/change-pin", [this](const ReceivedRequest& request) {
    const auto phone = signed_in_phone(request);
    if (!phone) return refusal(401, "unauthorized");
    const auto body = body_object(request);
    if (!body) return refusal(400, "invalid_request");
    std::lock_guard lock(mutex_);
    auto& account = accounts_.at(*phone);
    // A valid token is not enough here, the old PIN has to match as well. Tokens are untouched by
    // the change, so every signed-in device stays signed in.
    if (account.pin != text_member(*body, "oldSecurityPIN")) return refusal(401, "security_pin_incorrect");
    account.pin = text_member(*body, "newSecurityPIN");
    return FakeReply::json(200, {{"ok", true}});
  });
}

void FakeControlCenter::install_ai_gateway_routes() {
  // Every gateway route answers only the signed-in account of the identity headers.
  const auto route = [this](std::string method, std::string_view path,
                            std::function<FakeReply(const ReceivedRequest&)> answer) {
    // The stored handler owns its copy of answer, because the route helper is gone once this
    // function returns. The paths are joined as they are, so "/ping" is served at
    // "/client/products/parcelory/ai/ping".
    server_.on(std::move(method), std::string(kAiGatewayPrefix) + std::string(path),
               [this, answer = std::move(answer)](const ReceivedRequest& request) {
                 // signed_in_phone has given the lock back before answer runs, so an answer may
                 // take mutex_ itself, as the usage sync does.
                 if (!signed_in_phone(request)) return refusal(401, "unauthorized");
                 return answer(request);
               });
  };
  route("GET", "/ping", [](const ReceivedRequest&) {
    return FakeReply::json(200, {{"ok", true}, {"nonce", "fake-nonce-" + std::to_string(std::rand())}});
  });
  // The configuration carries the wallet too, as the gateway's does.
  const json wallet = {{"available_points", 1000}, {"available_cny", "10.00"}};
  // The wallet is captured by copy since the local dies with this function. Both routes that
  // report it therefore show the same fixed balance.
  route("GET", "/config", [wallet](const ReceivedRequest&) {
    const auto model = [](std::string_view id, std::string_view label, bool is_default) {
      return json{{"id", id},
                  {"label", label},
                  {"default", is_default},
                  {"cache_hit_input_cny", "0.50"},
                  {"cache_miss_input_cny", "2.00"},
                  {"output_cny", "8.00"},
                  {"pricing_period", "off_peak"},
                  {"price_version", "2026-12"}};
    };
    // default_model, allowed_models and the flags in models state the same facts separately.
    // Changing the default means changing default_model and the matching true flag together.
    return FakeReply::json(
        200,
        {{"ok", true},
         {"builtin_ai_enabled", true},
         {"builtin_ai_available", true},
         {"provider", "deepseek"},
         {"default_model", "deepseek-flash"},
         {"allowed_models", {"deepseek-flash", "deepseek-pro"}},
         {"markup_multiplier", "1.00"},
         {"api_key_configured", true},
         {"current_period", "off_peak"},
         {"models", {model("deepseek-flash", "DeepSeek Flash", true), model("deepseek-pro", "DeepSeek Pro", false)}},
         {"wallet", wallet}});
  });
  route("GET", "/wallet", [wallet](const ReceivedRequest&) {
    return FakeReply::json(200, {{"ok", true}, {"wallet", wallet}});
  });
  route("POST", "/usage/sync", [this](const ReceivedRequest& request) {
    const auto body = body_object(request);
    if (!body || !body->contains("events") || !(*body)["events"].is_array()) return refusal(400, "invalid_request");
    json accepted = json::array(), duplicate = json::array();
    std::lock_guard lock(mutex_);
    // An id counts as accepted when the set did not hold it yet. Syncing a and b, then b and c,
    // accepts c and reports b as duplicate; an id repeated within one batch lands in both lists.
    // The set is shared by all accounts. Events without a string eventId count as the id "".
    for (const auto& event : (*body)["events"]) {
      const std::string id = event.is_object() ? text_member(event, "eventId") : std::string();
      (synced_usage_.insert(id).second ? accepted : duplicate).push_back(id);
    }
    return FakeReply::json(200, {{"ok", true}, {"accepted_event_ids", accepted}, {"duplicate_event_ids", duplicate}});
  });
  route("POST", "/test", [](const ReceivedRequest&) {
    return FakeReply::json(200, {{"ok", true}, {"message", "内置 AI 连接正常。"}, {"model", "deepseek-flash"}});
  });
  // requestId and model are echoed from the request, while usage and billing are constants. The
  // 997 points left are 1000 minus 3, but nothing is deducted: the wallet routes keep reporting
  // 1000 after any number of chats.
  route("POST", "/chat/completions", [](const ReceivedRequest& request) {
    const auto body = body_object(request);
    if (!body) return refusal(400, "invalid_request");
    return FakeReply::json(200, {{"ok", true},
                                 {"id", "chatcmpl-gateway-1"},
                                 {"request_id", text_member(*body, "requestId")},
                                 {"model", text_member(*body, "model")},
                                 {"choices",
                                  {{{"index", 0},
                                    {"message", {{"role", "assistant"}, {"content", gateway_answer(*body)}}},
                                    {"finish_reason", "stop"}}}},
                                 {"usage", {{"prompt_tokens", 200}, {"completion_tokens", 40}, {"total_tokens", 240}}},
                                 {"billing", {{"charged_points", 3}, {"wallet_available_points", 997}}},
                                 {"timings", {{"gateway_total_ms", 12}}}});
  });
}

// A later call replaces the earlier release. Manifest and package are fetched in separate
// requests, so publishing between the two gives a client the new package with the old manifest's
// hash and size.
void FakeControlCenter::publish_update(FakeRelease release) {
  std::lock_guard lock(mutex_);
  release_ = std::move(release);
}

json FakeControlCenter::update_manifest() const {
  std::lock_guard lock(mutex_);
  if (!release_) return nullptr;
  // The zeros stand for parts that sscanf doesn't reach, so version "1.2" is read as 1.2.0.
  unsigned long long major = 0, minor = 0, patch = 0;
  std::sscanf(release_->version.c_str(), "%llu.%llu.%llu", &major, &minor, &patch);
  char display[48];
  // The minor part is padded to two digits: version 1.2.3 displays as "1.02" and gets build number
  // 1 * 10000 + 2 * 100 + 3 = 10203. Build numbers keep the order of versions while minor and
  // patch stay below 100; 1.2.100 would equal 1.3.0. Two 20-digit numbers, the dot and the
  // terminator need 42 bytes, so the buffer suffices.
  std::snprintf(display, sizeof display, "%llu.%02llu", major, minor);
  json manifest = {
      {"version", release_->version},
      {"notes", release_->notes},
      {"pub_date", "2026-12-01T08:00:00Z"},
      {"platforms", {{"linux-x86_64", {{"url", server_.url(kPackagePath)}, {"signature", release_->signature}}}}},
      {"buildNumber", major * 10000 + minor * 100 + patch},
      {"displayVersion", display},
      {"sha256", digest::sha256_hex(release_->package)},
      {"size", release_->package.size()},
  };
  // Applied last so that it can override computed values as well. Nested objects merge key by key
  // and arrays are replaced whole. A patch that is not an object replaces the entire manifest, so
  // a null patch makes the feed answer 204.
  manifest.merge_patch(release_->manifest_patch);
  return manifest;
}

void FakeControlCenter::install_update_routes() {
  // The feed asks for no sign-in and ignores whatever follows the prefix, so every client gets the
  // same manifest whichever version it names in the path.
  server_.on_prefix("GET", std::string(kFeedPrefix), [this](const ReceivedRequest&) {
    const auto manifest = update_manifest();
    if (manifest.is_null()) return FakeReply{.status = 204, .content_type = "text/plain"};
    return FakeReply::json(200, manifest);
  });
  server_.on("GET", std::string(kPackagePath), [this](const ReceivedRequest&) {
    std::lock_guard lock(mutex_);
    if (!release_) return refusal(404, "not_found");
    return FakeReply::text(200, release_->package, "application/octet-stream");
  });
}

std::vector<ReceivedRequest> FakeControlCenter::logistics_requests() const {
  std::vector<ReceivedRequest> found;
  // requests() returns a copy that lives as long as the loop, so its elements can be moved out
  // without touching the server's log. Refused and scripted requests are included, since logging
  // happens before a reply is chosen.
  for (auto& request : server_.requests())
    if (request.path.starts_with(kLogisticsPrefix)) found.push_back(std::move(request));
  return found;
}

void FakeControlCenter::install_logistics_routes() {
  // Every route answers only the signed-in account, and only with a merchant token in the body.
  const auto route = [this](std::string_view path, std::function<FakeReply(const json&)> answer) {
    server_.on("POST", std::string(kLogisticsPrefix) + std::string(path),
               [this, answer = std::move(answer)](const ReceivedRequest& request) {
                 // The order of the checks decides the code a client sees: no sign-in gives 401
                 // even with a bad body, then a bad body, then a missing merchant token. Any
                 // non-empty token string passes.
                 if (!signed_in_phone(request)) return refusal(401, "unauthorized");
                 const auto body = body_object(request);
                 if (!body) return refusal(400, "cainiao_bad_request");
                 if (text_member(*body, "token").empty()) return refusal(400, "cainiao_token_required");
                 return answer(*body);
               });
  };
  const json sender = {
      {"name", "杭州仓"},
      {"mobile", "13900000000"},
      {"address", {{"province", "浙江省"}, {"city", "杭州市"}, {"district", "西湖区"}, {"detail", "文三路 1 号"}}}};
  const json subscriptions = {
      {{"cpCode", "YTO"},
       {"cpName", "圆通速递"},
       {"branchCode", "571001"},
       {"branchName", "杭州西湖网点"},
       {"customerCode", "K571001"},
       {"resourceCode", "RC-YTO-1"},
       {"standardWaybillType", "1"},
       {"usageCount", "120"},
       {"status", "1"},
       {"sender", sender}},
      {{"cpCode", "ZTO"},
       {"cpName", "中通快递"},
       {"branchCode", "571002"},
       {"branchName", "杭州文三网点"},
       {"customerCode", "K571002"},
       {"resourceCode", "RC-ZTO-1"},
       {"standardWaybillType", "1"},
       {"usageCount", "8"},
       {"status", "1"},
       {"sender", sender}},
  };
  // An empty cpCode asks for every courier.
  const auto of_courier = [](const json& list, const std::string& cp_code) {
    // Reads cpCode through const operator[], so each entry of a list passed in must have that key.
    json found = json::array();
    for (const auto& entry : list)
      if (cp_code.empty() || entry["cpCode"] == cp_code) found.push_back(entry);
    return found;
  };
  route("/subscriptions", [subscriptions, of_courier](const json& body) {
    // The count and cp_codes follow the filtered list: "YTO" gives a count of 1, no cpCode gives
    // 2, and an unknown courier gives 0 with empty arrays but still ok.
    const auto found = of_courier(subscriptions, text_member(body, "cpCode"));
    json cp_codes = json::array();
    for (const auto& entry : found) cp_codes.push_back(entry["cpCode"]);
    return FakeReply::json(200, {{"ok", true},
                                 {"subscriptions", found},
                                 {"upstream_candidate_count", found.size()},
                                 {"cp_codes", cp_codes},
                                 {"request_id", "fake-subscriptions"}});
  });
  route("/templates", [of_courier](const json& body) {
    json templates = json::array();
    for (const std::string cp_code : {"YTO", "ZTO"})
      templates.push_back({{"cpCode", cp_code},
                           {"standardWaybillType", "1"},
                           {"templateId", "tpl-" + cp_code},
                           {"templateName", cp_code + " 标准一联"},
                           {"templateUrl", "https://cloudprint.example/template/" + cp_code},
                           {"brandCode", ""}});
    return FakeReply::json(200, {{"ok", true},
                                 {"templates", of_courier(templates, text_member(body, "cpCode"))},
                                 {"identity_kind", "merchant_token"},
                                 {"request_id", "fake-templates"}});
  });
  route("/waybills", [this](const json& body) {
    // Without a cpCode the waybill goes to YTO. Other codes are taken as they come, even if no
    // subscription lists them.
    const std::string cp_code = text_member(body, "cpCode").empty() ? "YTO" : text_member(body, "cpCode");
    std::lock_guard lock(mutex_);
    // The counter runs across couriers: a first YTO waybill is YTO9000000001 and a following ZTO
    // one is ZTO9000000002. The base exceeds 32 bits, so the sum is computed in a wider type than
    // the int counter.
    const std::string code = cp_code + std::to_string(9000000000 + ++waybills_issued_);
    const json print_data = {{"encryptedData", "fake-cipher-" + code},
                             {"signature", "fake-signature"},
                             {"templateURL", "https://cloudprint.example/template/" + cp_code},
                             {"ver", "waybill_print_secret_version_1"}};
    // One waybill is returned however many orders were sent, tied to the first by its objectId.
    // printData is JSON text inside a JSON string, so the client has to parse it separately.
    return FakeReply::json(
        200, {{"ok", true},
              {"waybills",
               {{{"waybillCode", code}, {"objectId", first_object_id(body)}, {"printData", print_data.dump()}}}}});
  });
  // Issued waybills are not stored, so update and discard echo whatever code the body holds, known
  // or not, and need no lock.
  route("/waybills/update", [](const json& body) {
    return FakeReply::json(200, {{"ok", true}, {"waybillCode", text_member(body, "waybillCode")}});
  });
  route("/waybills/discard", [](const json& body) {
    return FakeReply::json(200, {{"ok", true}, {"waybillCode", text_member(body, "waybillCode")}, {"discarded", true}});
  });
}

}  // namespace parcelory::testing
