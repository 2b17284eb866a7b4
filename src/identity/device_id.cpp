#include "identity/device_id.h"

#include "common/command_error.h"
#include "common/ids.h"
#include "common/text.h"
#include "identity/secure_store.h"
#include "platform/files.h"

#include <filesystem>

namespace parcelory::identity {
namespace {

constexpr const char* kCannotSave = "无法保存设备 ID 恢复文件";

void restrict_permissions(const std::filesystem::path& path) {
  if (files::set_mode(path, 0600)) throw CommandError("无法设置设备 ID 恢复文件权限");
}

// A lost file is written again from the backup, replacing whatever is there.
void restore_file(const std::filesystem::path& path, const std::string& id) {
  std::error_code error;
  files::File file = files::create_or_truncate(path, 0600, error);
  if (error || files::write_all(file, id + "\n") || file.close()) throw CommandError(kCannotSave);
  restrict_permissions(path);
}

std::string read_back(const std::filesystem::path& path) {
  std::error_code error;
  const auto content = files::read_text(path, error);
  if (!content) throw CommandError("无法读取设备 ID 恢复文件");
  return text::trim(*content);
}

// First run: create the file only if nobody else has meanwhile; whoever created it, its content
// is the identifier, so concurrent first runs agree on one. The file appears with its content, so
// a caller that finds it never reads it half-written.
std::string create_file(const std::filesystem::path& path) {
  const std::string line = ids::new_uuid_v4() + "\n";
  const auto created = files::create_new_whole(path, line, 0600);
  if (created && created != std::errc::file_exists) throw CommandError(kCannotSave);
  restrict_permissions(path);
  auto id = read_back(path);
  if (id.empty()) {
    // Blank and no backup: nobody's identifier is in it, and keeping it would fail every call.
    if (files::replace_file(path, line, {.mode = 0600, .sync = true})) throw CommandError(kCannotSave);
    id = read_back(path);
  }
  return id;
}

// The keyring's copy, for a lost file. A desktop whose Secret Service is missing, locked or
// refused still has a workstation: the database, its backups and the account all hang on this
// identifier, so a keyring that cannot be read counts as holding no copy.
std::optional<std::string> read_backup(platform::SecretStore& secrets) {
  try {
    return get_secret(secrets, kDeviceIdBackupAccount);
  } catch (const CommandError&) {
    return std::nullopt;
  }
}

}  // namespace

std::string stable_device_id(const std::optional<std::filesystem::path>& data_dir, platform::SecretStore& secrets) {
  if (!data_dir) throw CommandError("无法定位应用数据目录");
  std::error_code error;
  std::filesystem::create_directories(*data_dir, error);
  if (error) throw CommandError("无法创建应用数据目录");

  const auto path = *data_dir / kDeviceIdFileName;
  if (const auto content = files::read_text(path, error)) {
    auto id = text::trim(*content);
    if (!id.empty()) return id;
  }

  if (const auto backup = read_backup(secrets)) {
    auto id = text::trim(*backup);
    restore_file(path, id);
    return id;
  }

  auto id = create_file(path);
  try {
    set_secret(secrets, kDeviceIdBackupAccount, id);
  } catch (const CommandError&) {
    // The file holds the identifier; without a keyring there is just no copy of it.
  }
  return id;
}

}  // namespace parcelory::identity
