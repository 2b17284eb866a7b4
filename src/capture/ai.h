#pragma once

// The own-key AI connection: the user's API key (held for the run, saved in the secret store under
// the account "ai-api-key"), the provider's URLs made from the user's base URL, the HTTP client,
// the wording of failed statuses and the balance query of DeepSeek's official interface.
//
// The key goes nowhere but into the Authorization header of own-key requests. Failures throw
// CommandError with the text the user sees.

#include "common/json.h"
#include "platform/http_client.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace parcelory::ai {

inline constexpr std::string_view kKeyAccount = "ai-api-key";

// Where the provider is and how long calls may take. The program uses the defaults; tests and the
// end-to-end host point the official base URL at a fake and shorten the time-outs.
struct Settings {
  std::string official_base_url = "https://api.deepseek.com";  // no trailing slash
  std::chrono::milliseconds own_key_timeout{45'000};           // a whole own-key exchange
  std::chrono::milliseconds gateway_connect_timeout{10'000};   // reaching the AI gateway
  std::chrono::milliseconds gateway_timeout{150'000};          // a whole gateway exchange
};

// The key held for this run of the program, shared by every command task.
class SessionKey {
 public:
  std::optional<std::string> get() const;
  void set(std::string key);
  void clear();

 private:
  mutable std::mutex lock_;
  std::optional<std::string> key_;
};

// The saved key's place in the secret store (account kKeyAccount), as the secure store offers it.
struct SavedKeyStore {
  std::function<std::optional<std::string>()> read_quiet;  // never prompts; nothing when none is saved
  std::function<void(std::string_view)> write;
  std::function<void()> remove;  // a missing item is no error
};

struct Keys {
  SessionKey& held;
  SavedKeyStore saved;
};

// Holds the trimmed key for the run. Throws "不能使用空 API Key" for a blank one.
void set_session_key(SessionKey& held, std::string_view key);
void clear_session_key(SessionKey& held);
// The held key, else the saved one (which is then held). Throws the store's message, or
// "API Key 不存在，请在 AI 设置中重新输入并保存到本机，或仅本次使用。" when there is none.
std::string read_key(const Keys& keys);
// Saves the trimmed key, then holds it; a failed save leaves the held key as it was.
void save_key(const Keys& keys, std::string_view key);
// Whether a key is held or saved.
bool has_key(const Keys& keys);
// Forgets the held key, then deletes the saved one.
void clear_key(const Keys& keys);

// "byok" for a mode that is "byok" after trimming and lower-casing ASCII letters; else "builtin".
std::string normalize_mode(const std::optional<std::string>& mode);

// The chat-completion URL of a base URL: https, or plain http to 127.0.0.1 or localhost only.
// Throws "AI API 必须使用 HTTPS；只有本机环回地址允许 HTTP".
std::string completion_url(std::string_view base_url);
// The model-list URL of a base URL (the same rule).
std::string models_url(std::string_view base_url);

// A new client for one request to `url` (already checked by the rule above): the own-key time-out,
// and plain http allowed only when `url` itself is a plain-http loopback address, so no redirect
// can take an https request to http. Throws "无法初始化 AI 连接".
std::unique_ptr<platform::HttpClient> client(const Settings& settings, std::string_view url);

// The sentence for a status outside 200 to 299.
std::string error_for_status(int status, std::string_view label);

// The provider's balance answer for `key`, asked at the official address whichever accepted form
// `base_url` has.
json::Json deepseek_balance(const Settings& settings, const std::string& key, std::string_view base_url);

}  // namespace parcelory::ai
