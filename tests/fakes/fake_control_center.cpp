#include "fakes/fake_control_center.h"

#include "common/digest.h"

#include <cstdio>

namespace parcelory::testing {
namespace {

using nlohmann::json;

FakeReply refusal(int status, const std::string& code) {
  return FakeReply::json(status, {{"ok", false}, {"error", code}, {"message", "refused by the fake"}});
}

std::string text_member(const json& body, const char* key) {
  const auto found = body.find(key);
  return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The request body as a JSON object, or nothing when it is not one.
std::optional<json> body_object(const ReceivedRequest& request) {
  json body = json::parse(request.body, nullptr, false);
  if (!body.is_object()) return std::nullopt;
  return body;
}

json profile_reply(const FakeAccount& account) {
  return {{"ok", true}, {"user_phone", account.phone}, {"user_name", account.name}, {"avatar", account.avatar}};
}

}  // namespace

FakeControlCenter::FakeControlCenter() {
  install_account_routes();
  install_update_routes();
}

control_center::Settings FakeControlCenter::settings(std::chrono::milliseconds timeout) const {
  return {.origin = server_.origin(), .timeout = timeout, .ca_file = server_.ca_file()};
}

void FakeControlCenter::add_account(FakeAccount account) {
  std::lock_guard lock(mutex_);
  accounts_[account.phone] = std::move(account);
}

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

std::string FakeControlCenter::issue_token(const std::string& phone, const std::string& device_id) {
  // Caller holds mutex_.
  std::string token = "fake-device-token-" + std::to_string(++issued_);
  tokens_[{phone, device_id}] = token;
  return token;
}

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
    if (found == accounts_.end()) return refusal(404, "account_not_found");
    if (found->second.pin != text_member(*body, "securityPIN")) return refusal(401, "security_pin_incorrect");
    const std::string token = issue_token(phone, text_member(*body, "deviceId"));
    return FakeReply::json(
        200, {{"ok", true}, {"device_access_token", token}, {"user_phone", phone}, {"user_name", found->second.name}});
  });

  server_.on("GET", "/client/account/profile", [this](const ReceivedRequest& request) {
    const auto phone = signed_in_phone(request);
    if (!phone) return refusal(401, "unauthorized");
    return FakeReply::json(200, profile_reply(*account(*phone)));
  });

  server_.on("POST", "/client/account/profile", [this](const ReceivedRequest& request) {
    const auto phone = signed_in_phone(request);
    if (!phone) return refusal(401, "unauthorized");
    const auto body = body_object(request);
    if (!body) return refusal(400, "invalid_request");
    std::lock_guard lock(mutex_);
    auto& account = accounts_.at(*phone);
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
    if (account.pin != text_member(*body, "oldSecurityPIN")) return refusal(401, "security_pin_incorrect");
    account.pin = text_member(*body, "newSecurityPIN");
    return FakeReply::json(200, {{"ok", true}});
  });
}

void FakeControlCenter::publish_update(FakeRelease release) {
  std::lock_guard lock(mutex_);
  release_ = std::move(release);
}

json FakeControlCenter::update_manifest() const {
  std::lock_guard lock(mutex_);
  if (!release_) return nullptr;
  unsigned long long major = 0, minor = 0, patch = 0;
  std::sscanf(release_->version.c_str(), "%llu.%llu.%llu", &major, &minor, &patch);
  char display[48];
  std::snprintf(display, sizeof display, "%llu.%02llu", major, minor);
  json manifest = {
      {"version", release_->version},
      {"notes", release_->notes},
      {"pub_date", "2026-12-01T08:00:00Z"},
      {"platforms",
       {{"linux-x86_64", {{"url", server_.url(kPackagePath)}, {"signature", release_->signature}}}}},
      {"buildNumber", major * 10000 + minor * 100 + patch},
      {"displayVersion", display},
      {"sha256", digest::sha256_hex(release_->package)},
      {"size", release_->package.size()},
  };
  manifest.merge_patch(release_->manifest_patch);
  return manifest;
}

void FakeControlCenter::install_update_routes() {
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

}  // namespace parcelory::testing
