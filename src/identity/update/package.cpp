/*
 * Unpacks an update package beside the installed program and swaps the two folders.
 * install_package creates a staging folder, lets extract_package fill it, checks the program file,
 * flushes the data to disk and exchanges staging with the installation. The exchange comes last
 * among the steps that may fail, so an earlier error leaves the installed version in place. The
 * old version then moves to the name given by previous_version_dir, until discard_previous_version
 * deletes it. During extraction, folders are opened one component at a time without following
 * links, and symbolic links are checked once the whole archive is unpacked.
 */
#include "identity/update/package.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace parcelory::identity::update {
namespace {

// Bounds the walk in check_link_stays_inside, which would not end for two links that point at each
// other.
constexpr int kMaxLinkHops = 40;

// Owns one file descriptor and closes it on destruction; a negative value means there is none.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    // Swapping hands the old descriptor to the other object, which closes it later. In open_folder
    // this closes the parent folder at the end of each round.
    std::swap(fd_, other.fd_);
    return *this;
  }
  Fd(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads errno, so it must be called before another system call can overwrite it.
std::string system_error_text() { return std::strerror(errno); }

struct ArchiveDeleter {
  void operator()(archive* reader) const { archive_read_free(reader); }
};

using Components = std::vector<std::string>;

std::string joined(const Components& components, std::size_t count) {
  std::string path;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) path += '/';
    path += components[i];
  }
  return path;
}
std::string joined(const Components& components) { return joined(components, components.size()); }

// The components of a path inside the package: "." pieces and empty pieces dropped; an absolute
// path or a ".." piece is refused.
Components entry_components(std::string_view path) {
  if (!path.empty() && path.front() == '/') throw PackageError("安装包含有绝对路径：" + std::string(path));
  Components components;
  std::size_t start = 0;
  // Runs once more when the path ends in a slash; the empty piece is then dropped. "./bin//tool/"
  // gives bin and tool, and "./" gives no components at all.
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const auto piece = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // Refused even where the path would stay inside, as in "a/../b".
    if (piece == "..") throw PackageError("安装包含有指向上级目录的路径：" + std::string(path));
    if (!piece.empty() && piece != ".") components.emplace_back(piece);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return components;
}

// Opens the folder made of the first `count` components below `root`, never through a link;
// missing folders are created when `create` is set.
Fd open_folder(int root, const Components& components, std::size_t count, bool create) {
  // Works on a duplicate, so the caller's root stays open when the walk moves on and closes its
  // folders.
  Fd folder(::dup(root));
  for (std::size_t i = 0; i < count; ++i) {
    const char* name = components[i].c_str();
    // A name that already exists is fine here; the open below decides whether it is a real folder.
    // With O_NOFOLLOW, a link unpacked earlier under that name makes the open fail instead of
    // leading the entry elsewhere.
    if (create && ::mkdirat(folder.get(), name, 0755) != 0 && errno != EEXIST)
      throw PackageError("无法创建文件夹 " + joined(components, i + 1) + "：" + system_error_text());
    Fd next(::openat(folder.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0)
      throw PackageError("安装包路径 " + joined(components, i + 1) + " 不是普通文件夹：" + system_error_text());
    folder = std::move(next);
  }
  return folder;
}

mode_t permissions_of(archive_entry* entry) {
  // No set-id or sticky bits; the owner may always read and write.
  return (archive_entry_perm(entry) & 0777) | S_IRUSR | S_IWUSR;
}

// libarchive returns null for a missing text, and a std::string must not be built from null.
std::string text_or_empty(const char* text) { return text ? text : ""; }

void write_file(archive* reader, int folder, const std::string& name, mode_t mode, la_int64_t size,
                const std::string& path) {
  // O_EXCL makes a second entry for the same path an error, so it cannot overwrite the first or
  // write through a link.
  Fd file(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (file.get() < 0) throw PackageError("无法写入文件 " + path + "：" + system_error_text());
  const void* block = nullptr;
  size_t block_size = 0;
  la_int64_t offset = 0;
  la_int64_t written = 0;
  while (true) {
    const int status = archive_read_data_block(reader, &block, &block_size, &offset);
    if (status == ARCHIVE_EOF) break;
    // libarchive's codes get more negative with severity, so this lets warnings pass and throws on
    // failures.
    if (status < ARCHIVE_WARN) throw PackageError("安装包数据损坏：" + text_or_empty(archive_error_string(reader)));
    // A gap between blocks is a hole in a sparse file. With 4096 bytes written and the next block
    // at 8192, the seek leaves bytes 4096 to 8191 reading as zeros.
    if (offset != written && ::lseek(file.get(), offset, SEEK_SET) < 0)
      throw PackageError("无法写入文件 " + path + "：" + system_error_text());
    const char* data = static_cast<const char*>(block);
    // write() may take fewer bytes than asked, so the loop continues from what was accepted.
    for (size_t done = 0; done < block_size;) {
      const ssize_t n = ::write(file.get(), data + done, block_size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw PackageError("无法写入文件 " + path + "：" + system_error_text());
      done += static_cast<size_t>(n);
    }
    written = offset + static_cast<la_int64_t>(block_size);
  }
  // A sparse end leaves no block to write; the file still needs its full length.
  if (size > written && ::ftruncate(file.get(), size) != 0)
    throw PackageError("无法写入文件 " + path + "：" + system_error_text());
  // The mode given to openat was reduced by the umask; this sets the full one.
  if (::fchmod(file.get(), mode) != 0) throw PackageError("无法设置文件权限 " + path + "：" + system_error_text());
}

// A link's target followed through the folder as the system would follow it, links inside it
// included: it must never climb above the folder.
void check_link_stays_inside(int root, const Components& link, const std::string& target) {
  const auto escape = [&] { return PackageError("安装包中的链接指向应用文件夹之外：" + joined(link)); };
  // Targets are relative to the folder that holds the link, so the walk starts there. For the link
  // bin/x with target "../../y", place goes from bin to empty, and the second ".." throws.
  Components place(link.begin(), link.end() - 1);
  std::deque<std::string> rest;
  const auto push_front_target = [&](const std::string& text) {
    if (!text.empty() && text.front() == '/') throw escape();
    std::deque<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
      const auto slash = text.find('/', start);
      pieces.push_back(text.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    // The pieces go before what is still to be walked. Take a/b with target "c/../x", where a/c
    // links to "d/e": the rest becomes d, e, .., x and ends at a/d/x. Working on the text alone
    // would give a/x.
    rest.insert(rest.begin(), pieces.begin(), pieces.end());
  };
  push_front_target(target);
  int hops = 0;
  while (!rest.empty()) {
    const std::string piece = rest.front();
    rest.pop_front();
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      if (place.empty()) throw escape();
      place.pop_back();
      continue;
    }
    place.push_back(piece);
    struct stat info {};
    // A name that does not exist counts as a plain one, so a dangling link is accepted as long as
    // it stays inside.
    if (::fstatat(root, joined(place).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode)) continue;
    if (++hops > kMaxLinkHops) throw escape();
    std::string next(PATH_MAX, '\0');
    const ssize_t length = ::readlinkat(root, joined(place).c_str(), next.data(), next.size());
    if (length < 0) throw escape();
    // readlinkat adds no terminator, so the returned length sets the end of the text.
    next.resize(static_cast<std::size_t>(length));
    // The link's own name gives way to its target, which is read from the folder holding the link.
    place.pop_back();
    push_front_target(next);
  }
}

// Unpacks one entry below root. Symbolic links are also added to links, because their targets can
// be judged only when the other entries are in place.
void extract_entry(archive* reader, archive_entry* entry, int root, std::vector<std::pair<Components, std::string>>& links) {
  const std::string path = text_or_empty(archive_entry_pathname(entry));
  const auto components = entry_components(path);
  const auto type = archive_entry_filetype(entry);
  if (components.empty()) {
    if (type == AE_IFDIR) return;  // the folder itself, "./"
    throw PackageError("安装包含有空路径");
  }
  const std::string& name = components.back();

  // Asked before the type, since a hard link may also be marked as a regular file.
  if (const char* hardlink = archive_entry_hardlink(entry)) {
    const auto source = entry_components(hardlink);
    if (source.empty()) throw PackageError("安装包中的硬链接无效：" + path);
    // Creates nothing: the source must come earlier in the archive than the link to it. It must
    // also be a regular file, so a hard link to a symbolic link is refused.
    const Fd source_folder = open_folder(root, source, source.size() - 1, false);
    struct stat info {};
    if (::fstatat(source_folder.get(), source.back().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
      throw PackageError("安装包中的硬链接无效：" + path);
    const Fd folder = open_folder(root, components, components.size() - 1, true);
    if (::linkat(source_folder.get(), source.back().c_str(), folder.get(), name.c_str(), 0) != 0)
      throw PackageError("无法创建硬链接 " + path + "：" + system_error_text());
    return;
  }

  switch (type) {
    case AE_IFDIR: {
      const Fd folder = open_folder(root, components, components.size(), true);
      // The owner keeps the right to enter the folder, which later entries inside it need.
      if (::fchmod(folder.get(), permissions_of(entry) | S_IXUSR) != 0)
        throw PackageError("无法设置文件夹权限 " + path + "：" + system_error_text());
      return;
    }
    case AE_IFREG: {
      const Fd folder = open_folder(root, components, components.size() - 1, true);
      write_file(reader, folder.get(), name, permissions_of(entry), archive_entry_size(entry), path);
      return;
    }
    case AE_IFLNK: {
      const std::string target = text_or_empty(archive_entry_symlink(entry));
      if (target.empty() || target.front() == '/')
        throw PackageError("安装包中的链接指向应用文件夹之外：" + path);
      const Fd folder = open_folder(root, components, components.size() - 1, true);
      if (::symlinkat(target.c_str(), folder.get(), name.c_str()) != 0)
        throw PackageError("无法创建链接 " + path + "：" + system_error_text());
      links.emplace_back(components, target);
      return;
    }
    default:
      throw PackageError("安装包含有设备、管道或其他特殊文件：" + path);
  }
}

// Swaps two existing folders in one step, so the installation path does not go missing in between.
// Both must be on the same file system.
int exchange_folders(const std::filesystem::path& a, const std::filesystem::path& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
}

}  // namespace

// The target folder must exist already. On an error it may be left half filled, and the caller has
// to remove it.
void extract_package(std::string_view package, const std::filesystem::path& target) {
  std::unique_ptr<archive, ArchiveDeleter> reader(archive_read_new());
  if (!reader) throw PackageError("无法读取安装包");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_memory(reader.get(), package.data(), package.size()) != ARCHIVE_OK)
    throw PackageError("安装包不是 tar.gz 文件");

  const Fd root(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (root.get() < 0) throw PackageError("无法打开安装暂存文件夹：" + system_error_text());

  std::vector<std::pair<Components, std::string>> links;
  archive_entry* entry = nullptr;
  bool checked_filter = false;
  while (true) {
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN)
      throw PackageError("安装包不是有效的 tar.gz 文件：" + text_or_empty(archive_error_string(reader.get())));
    if (!checked_filter) {
      // libarchive also reads tar data without compression, so the filter in use is checked
      // explicitly, as soon as the first header has been read.
      if (archive_filter_code(reader.get(), 0) != ARCHIVE_FILTER_GZIP) throw PackageError("安装包不是 gzip 压缩的 tar 文件");
      checked_filter = true;
    }
    extract_entry(reader.get(), entry, root.get(), links);
  }
  if (!checked_filter) throw PackageError("安装包是空的");
  // Must follow the loop: a link may pass through another link that appears later in the archive.
  for (const auto& [link, link_target] : links) check_link_stays_inside(root.get(), link, link_target);
}

// A hidden sibling of the installation: /opt/box gives /opt/.box.previous.
std::filesystem::path previous_version_dir(const std::filesystem::path& install_dir) {
  return install_dir.parent_path() / ("." + install_dir.filename().string() + ".previous");
}

void install_package(const std::filesystem::path& install_dir, std::string_view package) {
  struct stat installed {};
  if (::stat(install_dir.c_str(), &installed) != 0 || !S_ISDIR(installed.st_mode))
    throw PackageError("找不到应用安装文件夹：" + install_dir.string());

  // Created in the parent folder, because the exchange cannot cross file systems. mkdtemp replaces
  // the six X characters in place, so pattern then holds the real name.
  std::string pattern = (install_dir.parent_path() / ("." + install_dir.filename().string() + ".staging-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw PackageError("无法创建安装暂存文件夹：" + system_error_text());
  const std::filesystem::path staging = pattern;
  const auto remove_staging = [&] {
    std::error_code ignored;
    std::filesystem::remove_all(staging, ignored);
  };

  try {
    extract_package(package, staging);
    struct stat program {};
    const auto program_path = staging / std::string(kProgramFileName);
    // lstat does not follow links, so a link under the program's name does not pass as the
    // program.
    if (::lstat(program_path.c_str(), &program) != 0 || !S_ISREG(program.st_mode) || !(program.st_mode & S_IXUSR))
      throw PackageError("安装包中没有可执行的 " + std::string(kProgramFileName) + " 程序");
    // mkdtemp made the folder accessible to its owner alone; the new version takes over the mode
    // of the installed one.
    if (::chmod(staging.c_str(), installed.st_mode & 07777) != 0)
      throw PackageError("无法设置安装文件夹权限：" + system_error_text());
    // The new files reach the disk before the folder that names them is swapped in.
    const Fd folder(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0 || ::syncfs(folder.get()) != 0) throw PackageError("无法写入安装文件：" + system_error_text());

    std::error_code error;
    // Clears the name that the final rename needs, since a folder cannot be renamed onto one that
    // has contents.
    std::filesystem::remove_all(previous_version_dir(install_dir), error);
    if (error) throw PackageError("无法清理上一版本的备份：" + error.message());
    if (exchange_folders(staging, install_dir) != 0) throw PackageError("无法切换到新版本：" + system_error_text());
  } catch (...) {
    remove_staging();
    throw;
  }
  // The staging name now holds the old version. If it cannot be moved aside it stays there until
  // the new version confirms itself and clears both names.
  std::error_code ignored;
  std::filesystem::rename(staging, previous_version_dir(install_dir), ignored);
}

// Deletes the old version, so call it only once the new one is known to work. It also clears
// staging folders left by interrupted runs, such as .box.staging-a1B2c3 beside box. Errors are
// ignored, and leftovers can go at the next call.
void discard_previous_version(const std::filesystem::path& install_dir) {
  std::error_code ignored;
  std::filesystem::remove_all(previous_version_dir(install_dir), ignored);
  const std::string prefix = "." + install_dir.filename().string() + ".staging-";
  for (const auto& sibling : std::filesystem::directory_iterator(install_dir.parent_path(), ignored)) {
    if (sibling.path().filename().string().starts_with(prefix)) std::filesystem::remove_all(sibling.path(), ignored);
  }
}

}  // namespace parcelory::identity::update
