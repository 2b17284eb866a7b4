#include "history/export_files.h"

#include "common/command_error.h"
#include "common/ids.h"
#include "common/text.h"
#include "platform/files.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace parcelory::history {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWriteFailed = "文件保存失败，请检查目录权限";
constexpr const char* kDiskFull = "磁盘空间不足，文件未保存";
constexpr const char* kNamesUsedUp = "默认导出目录中同名文件已达上限，请清理后重新导出。";

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool entry_exists(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

// The stem and extension of a file name the way numbered variants are built from it.
struct NameParts {
  std::string stem;
  std::string extension;  // without the dot; empty when there is none
};

NameParts split_name(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {std::string(name), ""};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

std::string numbered_name(const NameParts& parts, int n) {
  const std::string stem = parts.stem.empty() ? "地址导出" : parts.stem;
  const auto numbered = stem + " (" + std::to_string(n) + ")";
  return parts.extension.empty() ? numbered : numbered + "." + parts.extension;
}

// What the user reads when a write fails: a full disk (or a used-up quota) is no permission
// problem.
CommandError write_failure(std::error_code error) {
  if (error.value() == ENOSPC || error.value() == EDQUOT) return CommandError(kDiskFull);
  return CommandError(kWriteFailed);
}

// The temporary files exports are written to, beside their target, whatever the target's name
// (a long name with more around it could pass the file system's limit).
constexpr std::string_view kTemporaryPrefix = ".parcelory-export-";
constexpr std::string_view kTemporarySuffix = ".tmp";

fs::path temporary_path(const fs::path& directory) {
  return directory / (std::string(kTemporaryPrefix) + ids::new_uuid_v4() + std::string(kTemporarySuffix));
}

bool is_export_temporary(std::string_view name) {
  return name.size() == kTemporaryPrefix.size() + 36 + kTemporarySuffix.size() && name.starts_with(kTemporaryPrefix) &&
         name.ends_with(kTemporarySuffix);
}

// Removes the temporary files that writes killed midway left in `directory`. A write holds a lock
// on its temporary file until the file is in place, so only files nobody holds are removed.
void remove_leftover_temporaries(const fs::path& directory) {
  std::error_code error;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    const auto name = it->path().filename().string();
    if (!is_export_temporary(name)) continue;
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    files::File file(fd);
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) continue;
    // Still the file that was opened: the name may have been taken by another since.
    if (::lstat(it->path().c_str(), &named) == 0 && named.st_ino == opened.st_ino && named.st_dev == opened.st_dev)
      ::unlink(it->path().c_str());
  }
}

// A temporary file beside the target, written whole and flushed, and locked until it is dropped.
class Temporary {
 public:
  // Throws the user's text when it cannot be written.
  Temporary(const fs::path& target, std::string_view bytes) {
    std::error_code error;
    for (int attempt = 0;; ++attempt) {
      path_ = temporary_path(target.parent_path());
      // 0666 before the umask: an export is an ordinary document of the user.
      file_ = files::create_new(path_, 0666, error);
      if (error) throw write_failure(error);
      ::flock(file_.fd(), LOCK_EX);
      // Taken for a leftover in the moment before the lock: start again under a new name.
      struct stat info {};
      if (::fstat(file_.fd(), &info) == 0 && info.st_nlink > 0) break;
      file_.close();
      if (attempt == 3) throw CommandError(kWriteFailed);
    }
    auto failed = files::write_all(file_, bytes);
    if (!failed) failed = files::sync_data(file_);
    if (failed) {
      drop();
      throw write_failure(failed);
    }
  }
  ~Temporary() { drop(); }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  const fs::path& path() const { return path_; }

  // Removes the temporary name (a file linked into place stays there) and lets the lock go.
  void drop() {
    if (!file_.is_open()) return;
    ::unlink(path_.c_str());
    file_.close();
  }

 private:
  fs::path path_;
  files::File file_;
};

// Puts the written file at `target` unless something is there: a hard link, else a rename that
// refuses to replace. errc::file_exists when the name is taken.
std::error_code publish_new(const Temporary& temporary, const fs::path& target) {
  if (::link(temporary.path().c_str(), target.c_str()) == 0) return {};
  if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return {errno, std::generic_category()};
  // A file system without hard links (FAT on a USB stick).
  if (::renameat2(AT_FDCWD, temporary.path().c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return {errno, std::generic_category()};
  if (entry_exists(target)) return std::make_error_code(std::errc::file_exists);
  if (::rename(temporary.path().c_str(), target.c_str()) == 0) return {};
  return {errno, std::generic_category()};
}

}  // namespace

std::optional<std::string> export_format(std::string_view format) {
  const auto lowered = ascii_lower(text::trim(format));
  if (lowered == "xlsx" || lowered == "xls") return lowered;
  return std::nullopt;
}

std::optional<std::string> export_file_name(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  std::string last;
  for (const auto& component : fs::path(std::string(name))) {
    const auto text = component.string();
    if (text.empty() || text == "." || text == "/") continue;
    last = text;
  }
  if (last.empty() || last == "..") return std::nullopt;
  return last;
}

std::string lower_extension(std::string_view file_name) { return ascii_lower(split_name(file_name).extension); }

std::optional<fs::path> collision_free_target(const fs::path& directory, std::string_view file_name) {
  const auto first = directory / std::string(file_name);
  if (!entry_exists(first)) return first;
  const auto parts = split_name(file_name);
  for (int n = 2; n <= kMaxNumberedVariant; ++n) {
    auto candidate = directory / numbered_name(parts, n);
    if (!entry_exists(candidate)) return candidate;
  }
  return std::nullopt;
}

fs::path write_new_export_file(const fs::path& directory, std::string_view file_name, std::string_view bytes) {
  remove_leftover_temporaries(directory);
  const Temporary temporary(directory / std::string(file_name), bytes);
  // Each round either places the file or finds one more name taken, so the rounds are bounded by
  // the names.
  for (int round = 0; round < kMaxNumberedVariant; ++round) {
    const auto target = collision_free_target(directory, file_name);
    if (!target) throw CommandError(kNamesUsedUp);
    const auto error = publish_new(temporary, *target);
    if (!error) return *target;
    // Someone created the name between the look and the link: take the next free one.
    if (error != std::errc::file_exists) throw write_failure(error);
  }
  throw CommandError(kWriteFailed);
}

void replace_export_file(const fs::path& target, std::string_view bytes) {
  remove_leftover_temporaries(target.parent_path());
  const Temporary temporary(target, bytes);
  // The user chose the name in the dialog: what was there is replaced.
  if (::rename(temporary.path().c_str(), target.c_str()) != 0) throw write_failure({errno, std::generic_category()});
}

}  // namespace parcelory::history
