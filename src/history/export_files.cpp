#include "history/export_files.h"

#include "common/command_error.h"
#include "common/text.h"
#include "platform/files.h"

#include <cerrno>
#include <system_error>

#include <unistd.h>

namespace parcelory::history {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWriteFailed = "文件保存失败，请检查目录权限";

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

// Creates the file exclusively and writes it; EEXIST when the name is taken. A failed write
// removes what was created.
std::error_code create_and_write(const fs::path& target, std::string_view bytes) {
  std::error_code error;
  // 0666 before the umask: an export is an ordinary document of the user.
  files::File file = files::create_new(target, 0666, error);
  if (error) return error;
  auto failed = files::write_all(file, bytes);
  if (!failed) failed = file.close();
  if (failed) {
    file.close();
    ::unlink(target.c_str());
  }
  return failed;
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
  // Each round either writes or finds one more name taken, so the rounds are bounded by the names.
  for (int round = 0; round < kMaxNumberedVariant; ++round) {
    const auto target = collision_free_target(directory, file_name);
    if (!target) throw CommandError("默认导出目录中同名文件已达上限，请清理后重新导出。");
    const auto error = create_and_write(*target, bytes);
    if (!error) return *target;
    // Someone created the name between the look and the create: take the next free one.
    if (error != std::errc::file_exists) throw CommandError(kWriteFailed);
  }
  throw CommandError(kWriteFailed);
}

void replace_export_file(const fs::path& target, std::string_view bytes) {
  files::ReplaceOptions options;
  options.mode = files::default_file_mode();
  if (files::replace_file(target, bytes, options)) throw CommandError(kWriteFailed);
}

}  // namespace parcelory::history
