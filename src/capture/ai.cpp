/*
 * Manages the user's own API key and makes the provider requests that carry it. read_key looks at
 * the key held in memory first and falls back to the secret store, while save_key and clear_key
 * change both places. The URL functions turn a typed base URL into endpoints, with models_url
 * built on completion_url so that one check covers both. deepseek_balance takes a key its caller
 * has already read, compares the base URL with the official forms and then asks the official
 * address.
 */
#include "capture/ai.h"

#include "common/command_error.h"
#include "common/text.h"

#include <algorithm>
#include <array>
#include <utility>

namespace parcelory::ai {
namespace {

constexpr std::string_view kUrlRefused = "AI API 必须使用 HTTPS；只有本机环回地址允许 HTTP";
constexpr std::string_view kCompletionsPath = "/chat/completions";
constexpr std::string_view kKeyInvalid = "API Key 无效或没有权限";

// The text trimmed, without any trailing "/".
std::string trimmed_base(std::string_view base_url) {
  std::string url = text::trim(base_url);
  while (url.ends_with('/')) url.pop_back();
  return url;
}

// Plain http only to the loopback host itself: "http://localhost.example" is another host.
bool is_loopback_http(std::string_view url) {
  for (const std::string_view host : {"http://127.0.0.1", "http://localhost"}) {
    if (!url.starts_with(host)) continue;
    const auto rest = url.substr(host.size());
    if (rest.empty() || rest.front() == ':' || rest.front() == '/') return true;
  }
  return false;
}

// Status, body and transport outcome of one GET with the key as bearer token.
platform::HttpResult get_with_key(const Settings& settings, const std::string& url, const std::string& key) {
  auto http = client(settings, url);
  return http->send({.method = "GET", .url = url, .headers = {{"Authorization", "Bearer " + key}}});
}

}  // namespace

// Returns a copy made under the lock, so the caller's key stays intact when another thread
// replaces or clears the held one.
std::optional<std::string> SessionKey::get() const {
  std::lock_guard lock(lock_);
  return key_;
}

void SessionKey::set(std::string key) {
  std::lock_guard lock(lock_);
  key_ = std::move(key);
}

void SessionKey::clear() {
  std::lock_guard lock(lock_);
  key_.reset();
}

void set_session_key(SessionKey& held, std::string_view key) {
  // The blank check comes before the held key is touched, so a refused key leaves the previous one
  // in use.
  auto trimmed = text::trim(key);
  if (trimmed.empty()) throw CommandError("不能使用空 API Key");
  held.set(std::move(trimmed));
}

void clear_session_key(SessionKey& held) { held.clear(); }

// The secret store is asked outside the held key's lock: its own lock serialises it.
std::string read_key(const Keys& keys) {
  // A held key wins over the saved one, so a key given for this run only is used even when another
  // is stored.
  if (auto key = keys.held.get()) return *key;
  auto saved = keys.saved.read_quiet();
  if (!saved) throw CommandError("API Key 不存在，请在 AI 设置中重新输入并保存到本机，或仅本次使用。");
  keys.held.set(*saved);
  return *saved;
}

void save_key(const Keys& keys, std::string_view key) {
  auto trimmed = text::trim(key);
  // The store gets a view of `trimmed`, so the write has to come before the string is moved away
  // below.
  keys.saved.write(trimmed);
  keys.held.set(std::move(trimmed));
}

// The store is asked only when no key is held. Unlike read_key, this does not hold what it finds.
bool has_key(const Keys& keys) { return keys.held.get() || keys.saved.read_quiet(); }

void clear_key(const Keys& keys) {
  // The memory copy goes first, so it is gone even if removing the saved key throws; in that case
  // read_key can still find the saved one.
  keys.held.clear();
  keys.saved.remove();
}

std::string normalize_mode(const std::optional<std::string>& mode) {
  // No mode, a blank one and an unknown one all end as "builtin"; " BYOK " is trimmed and folded
  // to "byok". The letters are folded by hand, so the result does not depend on the locale.
  std::string folded = text::trim(mode.value_or(""));
  for (auto& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded == "byok" ? folded : std::string("builtin");
}

std::string completion_url(std::string_view base_url) {
  std::string url = trimmed_base(base_url);
  if (!url.starts_with("https://") && !is_loopback_http(url)) throw CommandError(std::string(kUrlRefused));
  // A user may paste the whole endpoint instead of the base. A base ending in "/v1" gets the path
  // appended, and one already ending in "/v1/chat/completions/" loses only its slash, so both give
  // the same URL.
  if (url.size() > kCompletionsPath.size() && url.ends_with(kCompletionsPath)) return url;
  return url + std::string(kCompletionsPath);
}

std::string models_url(std::string_view base_url) {
  // Going through completion_url applies its scheme check. The path it added, or the user pasted,
  // is then cut off again: "/v1" becomes "/v1/chat/completions", then "/v1", then "/v1/models".
  std::string url = completion_url(base_url);
  while (url.ends_with(kCompletionsPath)) url.resize(url.size() - kCompletionsPath.size());
  return url + "/models";
}

std::unique_ptr<platform::HttpClient> client(const Settings& settings, std::string_view url) {
  auto made = platform::make_http_client(
      {.total_timeout = settings.own_key_timeout, .https_only = !url.starts_with("http://")});
  if (!made) throw CommandError("无法初始化 AI 连接");
  return made;
}

std::string error_for_status(int status, std::string_view label) {
  if (status == 401 || status == 403) return std::string(kKeyInvalid);
  if (status == 429) return "AI API 请求过于频繁或额度不足";
  return std::string(label) + "：HTTP " + std::to_string(status);
}

json::Json deepseek_balance(const Settings& settings, const std::string& key, std::string_view base_url) {
  // Both addresses lose outer blanks and trailing slashes, then must match exactly; with the
  // default settings the official host followed by "/v1/" passes. The check stands before the
  // request, so the key is not sent when another provider's address was given.
  const std::string official = trimmed_base(settings.official_base_url);
  const std::string asked = trimmed_base(base_url);
  const std::array accepted{official, official + "/v1", official + "/chat/completions",
                            official + "/v1/chat/completions"};
  if (std::find(accepted.begin(), accepted.end(), asked) == accepted.end())
    throw CommandError("余额查询仅支持 DeepSeek 官方 API 地址");

  const auto result = get_with_key(settings, official + "/user/balance", key);
  const auto* response = std::get_if<platform::HttpResponse>(&result);
  if (!response || response->body_error) throw CommandError("无法读取 DeepSeek API 余额，请检查网络和 API 地址");
  json::Json body;
  try {
    // The body is parsed before the status is judged, so a 401 with an HTML page gives the parsing
    // message and not the one about the key.
    body = json::parse(response->body);
  } catch (const json::DecodeError&) {
    throw CommandError("DeepSeek 余额返回内容无法解析");
  }
  if (response->status >= 200 && response->status <= 299) return body;
  if (response->status == 401 || response->status == 403) throw CommandError(std::string(kKeyInvalid));
  throw CommandError("读取 API 余额失败：HTTP " + std::to_string(response->status));
}

}  // namespace parcelory::ai
