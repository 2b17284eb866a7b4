/*
 * Turns the status codes of a platform::SecretStore into a value, nothing, or a CommandError. Each
 * public function takes store_lock and then makes one store call, with set_secret refusing a blank
 * value in between. The two reads differ in whether they let the store prompt and in the sentences
 * their failures get; a blank item and a missing one give the same empty result in both.
 */
#include "identity/secure_store.h"

#include "common/command_error.h"
#include "common/text.h"
#include "platform/secret_store.h"

#include <mutex>

namespace parcelory::identity {
namespace {

using platform::Prompting;
using platform::SecretStatus;

constexpr const char* kUnavailable = "系统安全凭据存储不可用";
constexpr const char* kQuietReadFailed =
    "无法无弹窗读取已存 API Key；请在设置 → AI 设置输入 Key 并选择“仅本次使用”，或主动重新保存到系统凭据。";

// Serialises this process's use of the secret store.
std::mutex store_lock;

// Reads inside the lock. Throws the plain read messages.
std::optional<std::string> read_secret(platform::SecretStore& store, std::string_view account, Prompting prompting) {
  // The caller must already hold store_lock; std::mutex is not recursive, so taking it again here
  // would be undefined behaviour.
  auto read = store.read(account, prompting);
  switch (read.status) {
    case SecretStatus::Ok:
      if (text::is_blank(read.value)) return std::nullopt;
      // A member of a local object is not moved implicitly on return; without std::move the secret
      // would be copied.
      return std::move(read.value);
    case SecretStatus::NotFound:
      return std::nullopt;
    case SecretStatus::Unavailable:
      throw CommandError(kUnavailable);
    // NoQuietMode gets no text of its own here, because get_secret reads with prompting allowed.
    case SecretStatus::NoQuietMode:
    case SecretStatus::Failed:
      break;
  }
  throw CommandError("无法读取系统安全凭据存储");
}

}  // namespace

std::optional<std::string> get_secret(platform::SecretStore& store, std::string_view account) {
  std::lock_guard lock(store_lock);
  return read_secret(store, account, Prompting::Allowed);
}

std::optional<std::string> get_secret_quiet(platform::SecretStore& store, std::string_view account) {
  std::lock_guard lock(store_lock);
  auto read = store.read(account, Prompting::Forbidden);
  switch (read.status) {
    case SecretStatus::Ok:
      if (text::is_blank(read.value)) return std::nullopt;
      return std::move(read.value);
    case SecretStatus::NotFound:
      return std::nullopt;
    case SecretStatus::NoQuietMode:
      throw CommandError("无法启用无弹窗凭据读取，请在 AI 设置中选择仅本次使用 Key。");
    // Unlike in get_secret, an unavailable store is not told apart from a failed read.
    case SecretStatus::Unavailable:
    case SecretStatus::Failed:
      break;
  }
  throw CommandError(kQuietReadFailed);
}

void set_secret(platform::SecretStore& store, std::string_view account, std::string_view value) {
  std::lock_guard lock(store_lock);
  if (text::is_blank(value)) throw CommandError("不能保存空凭据");
  switch (store.write(account, value)) {
    case SecretStatus::Ok:
      return;
    case SecretStatus::Unavailable:
      throw CommandError(kUnavailable);
    default:
      throw CommandError("无法写入系统安全凭据存储");
  }
}

void delete_secret(platform::SecretStore& store, std::string_view account) {
  std::lock_guard lock(store_lock);
  switch (store.remove(account)) {
    case SecretStatus::Ok:
    case SecretStatus::NotFound:
      return;
    case SecretStatus::Unavailable:
      throw CommandError(kUnavailable);
    default:
      throw CommandError("无法删除系统安全凭据");
  }
}

}  // namespace parcelory::identity
