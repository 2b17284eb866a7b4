#include "identity/device_token_store.h"

#include "common/command_error.h"
#include "common/text.h"
#include "platform/files.h"

#include <map>
#include <mutex>

namespace parcelory::identity {
namespace {

// What this process knows of each token file. A path that is not in the map has not been read
// successfully yet; a present path maps to the token, or to nothing when the process knows there
// is none. Keyed by path so that applications with different data directories never share a token.
struct Cache {
  std::mutex lock;
  std::map<std::filesystem::path, std::optional<std::string>> loaded;
};

Cache& cache() {
  static Cache instance;
  return instance;
}

void remember(const std::filesystem::path& path, std::optional<std::string> token) {
  auto& c = cache();
  std::lock_guard lock(c.lock);
  c.loaded.insert_or_assign(path, std::move(token));
}

// Creates the credentials folder and keeps it owner-only.
void protect_directory(const std::filesystem::path& path) {
  const auto folder = path.parent_path();
  if (folder.empty()) throw CommandError("设备登录凭据路径无效");
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw CommandError("无法创建设备登录凭据目录");
  if (files::set_mode(folder, 0700)) throw CommandError("无法保护设备登录凭据目录");
}

std::optional<std::string> load(const std::filesystem::path& path) {
  protect_directory(path);
  std::error_code error;
  const auto content = files::read_text(path, error);
  if (!content) {
    if (error == std::errc::no_such_file_or_directory) return std::nullopt;
    throw CommandError("无法读取设备登录凭据");
  }
  if (files::set_mode(path, 0600)) throw CommandError("无法保护设备登录凭据");
  auto token = text::trim(*content);
  if (token.empty()) return std::nullopt;
  return token;
}

const char* replace_failure_text(files::ReplaceStep step) {
  switch (step) {
    case files::ReplaceStep::Create:
      return "无法准备设备登录凭据";
    case files::ReplaceStep::Protect:
      return "无法保护设备登录凭据";
    case files::ReplaceStep::Write:
      return "无法写入设备登录凭据";
    case files::ReplaceStep::Sync:
      return "无法同步设备登录凭据";
    case files::ReplaceStep::Rename:
      break;
  }
  return "无法保存设备登录凭据";
}

}  // namespace

std::filesystem::path device_token_path(const std::optional<std::filesystem::path>& data_dir) {
  if (!data_dir) throw CommandError("无法定位应用数据目录");
  return *data_dir / "credentials" / "device-access-token";
}

std::optional<std::string> get_device_token(const std::optional<std::filesystem::path>& data_dir) {
  auto& c = cache();
  // Held across the load, so concurrent first reads read the file once.
  std::lock_guard lock(c.lock);
  const auto path = device_token_path(data_dir);
  if (const auto it = c.loaded.find(path); it != c.loaded.end()) return it->second;
  auto token = load(path);
  c.loaded.insert_or_assign(path, token);
  return token;
}

void set_device_token(const std::optional<std::filesystem::path>& data_dir, std::string_view token) {
  auto trimmed = text::trim(token);
  if (trimmed.empty()) throw CommandError("不能保存空设备登录凭据");
  const auto path = device_token_path(data_dir);
  protect_directory(path);
  if (const auto failure = files::replace_file(path, trimmed, {.mode = 0600, .sync = true}))
    throw CommandError(replace_failure_text(failure->step));
  remember(path, std::move(trimmed));
}

void delete_device_token(const std::optional<std::filesystem::path>& data_dir) {
  const auto path = device_token_path(data_dir);
  if (files::remove_if_exists(path)) throw CommandError("无法删除设备登录凭据");
  remember(path, std::nullopt);
}

}  // namespace parcelory::identity
