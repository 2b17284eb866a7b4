/*
 * Wraps POSIX calls in helpers that hand back error codes instead of throwing them, with the
 * `File` class owning each descriptor. The writing paths share one chain: create a file, set its
 * mode, write, flush, close, and then link or rename the finished file into place. Errors travel
 * through `errno`, so each failure has to be captured before another system call can overwrite it.
 * The reading paths either trust the size taken at opening or run until end of file.
 */
#include "platform/files.h"

#include "common/ids.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace parcelory::files {
namespace {

// Call this straight after the failing call, since any later library or system call may change
// `errno`.
std::error_code last_error() { return {errno, std::generic_category()}; }

// The extra flags decide what happens to an existing file: O_EXCL makes the open fail, O_TRUNC
// empties it. O_CLOEXEC keeps the descriptor from leaking into programs started later, and `mode`
// matters only when the file is really created.
File open_for_writing(const std::filesystem::path& path, int extra_flags, mode_t mode, std::error_code& error) {
  error.clear();
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | extra_flags, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = last_error();
    return File();
  }
  return File(fd);
}

}  // namespace

// The descriptor held so far is closed first and its close error is dropped. Without the self
// check, assigning a file to itself would close it.
File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

// An error from close is lost here, so writers that need to know call `close()` themselves
// beforehand.
File::~File() { close(); }

int File::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

std::error_code File::close() {
  // A file that is closed, released or moved from counts as success, which lets cleanup code call
  // `close()` again without harm.
  if (fd_ < 0) return {};
  // The number is forgotten before closing, so the destructor cannot close it a second time after
  // another thread has been given the same number.
  const int fd = release();
  // Linux releases the descriptor even when close reports EINTR, so it is never retried.
  if (::close(fd) != 0 && errno != EINTR) return last_error();
  return {};
}

File create_new(const std::filesystem::path& path, mode_t mode, std::error_code& error) {
  return open_for_writing(path, O_EXCL, mode, error);
}

namespace {

// Creates `path` in place and writes it; a reader may see it empty for a moment.
std::error_code create_new_in_place(const std::filesystem::path& path, std::string_view content, mode_t mode) {
  std::error_code error;
  File file = create_new(path, mode, error);
  if (error) return error;
  if (auto code = write_all(file, content)) return code;
  if (auto code = sync_data(file)) return code;
  return file.close();
}

}  // namespace

std::error_code create_new_whole(const std::filesystem::path& path, std::string_view content, mode_t mode) {
  const auto temporary = temporary_path_for(path);
  std::error_code error;
  File file = create_new(temporary, mode, error);
  if (error) return error;
  // Takes the error by value, so closing and unlinking cannot change what is reported.
  const auto discard = [&](std::error_code code) {
    file.close();
    ::unlink(temporary.c_str());
    return code;
  };
  // The umask may have removed bits at creation. The link made below names the same inode, so the
  // mode set here is also that of the final file.
  if (auto code = set_mode(file, mode)) return discard(code);
  if (auto code = write_all(file, content)) return discard(code);
  if (auto code = sync_data(file)) return discard(code);
  if (auto code = file.close()) return discard(code);
  const bool linked = ::link(temporary.c_str(), path.c_str()) == 0;
  // Saved now because the unlink that follows may overwrite `errno`. The temporary name goes
  // either way; after a successful link the content lives on under `path`.
  const int link_errno = errno;
  ::unlink(temporary.c_str());
  if (linked) return {};
  // These codes are how a file system without hard links answers. The fallback also creates with
  // O_EXCL, so an existing file is still refused.
  if (link_errno == EPERM || link_errno == EOPNOTSUPP)
    return create_new_in_place(path, content, mode);
  return {link_errno, std::generic_category()};
}

File create_or_truncate(const std::filesystem::path& path, mode_t mode, std::error_code& error) {
  return open_for_writing(path, O_TRUNC, mode, error);
}

std::error_code write_all(const File& file, std::string_view data) {
  // One write may take only part of the data: if 4 of 10 bytes are accepted, the view shrinks to
  // the other 6 and the loop goes on.
  while (!data.empty()) {
    const ssize_t written = ::write(file.fd(), data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    // Without this a write that accepts nothing would repeat forever.
    if (written == 0) return std::make_error_code(std::errc::io_error);
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::error_code sync_data(const File& file) {
  if (::fdatasync(file.fd()) != 0) return last_error();
  return {};
}

std::error_code set_mode(const File& file, mode_t mode) {
  if (::fchmod(file.fd(), mode) != 0) return last_error();
  return {};
}

std::error_code set_mode(const std::filesystem::path& path, mode_t mode) {
  if (::chmod(path.c_str(), mode) != 0) return last_error();
  return {};
}

File open_regular_file(const std::filesystem::path& path, std::uint64_t& size, std::error_code& error) {
  error.clear();
  int fd;
  do {
    // Non-blocking so that opening a FIFO returns at once instead of waiting for a writer.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = last_error();
    return File();
  }
  File file(fd);
  // Asks the open descriptor and not the path, so the type and size belong to the very file that
  // will be read, even if the name is replaced meanwhile.
  struct stat info {};
  if (::fstat(file.fd(), &info) != 0) {
    error = last_error();
    return File();
  }
  if (!S_ISREG(info.st_mode)) {
    error = std::make_error_code(std::errc::invalid_argument);
    return File();
  }
  size = static_cast<std::uint64_t>(info.st_size);
  return file;
}

std::optional<std::string> read_regular_file(const std::filesystem::path& path, std::error_code& error) {
  std::uint64_t size = 0;
  File file = open_regular_file(path, size, error);
  if (error) return std::nullopt;
  std::string content(static_cast<std::size_t>(size), '\0');
  std::size_t filled = 0;
  while (filled < content.size()) {
    const ssize_t got = ::read(file.fd(), content.data() + filled, content.size() - filled);
    if (got < 0) {
      // EAGAIN can occur because the descriptor was opened non-blocking.
      if (errno == EINTR || errno == EAGAIN) continue;
      error = last_error();
      return std::nullopt;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  // Cuts the zero padding when the file shrank: opened at 100 bytes and ending after 60, it yields
  // 60 bytes and no error.
  content.resize(filled);
  return content;
}

namespace {

// Reads up to `length` bytes at `offset`; 0 only at the end of the file.
ssize_t read_at(const File& file, char* buffer, std::size_t length, std::uint64_t offset) {
  for (;;) {
    // pread leaves the descriptor's own position alone, so callers track the offset themselves.
    const ssize_t got = ::pread(file.fd(), buffer, length, static_cast<off_t>(offset));
    if (got >= 0 || (errno != EINTR && errno != EAGAIN)) return got;
  }
}

}  // namespace

std::error_code read_exactly(const File& file, std::uint64_t offset, std::size_t length, std::string& out) {
  // On failure `out` keeps its full length, with zeros after the bytes that did arrive.
  out.assign(length, '\0');
  std::size_t filled = 0;
  while (filled < length) {
    const ssize_t got = read_at(file, out.data() + filled, length - filled, offset + filled);
    if (got < 0) return last_error();
    if (got == 0) return std::make_error_code(std::errc::io_error);
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

std::optional<CopyFailure> copy_bytes(const File& from, std::uint64_t offset, std::uint64_t length, const File& to) {
  // The kernel copies without passing the bytes through this process; whatever stops it (file
  // systems that cannot, a failing disk) leaves the rest to the buffered loop below, which then
  // tells a failed read from a failed write.
  auto in = static_cast<loff_t>(offset);
  std::uint64_t left = length;
  while (left > 0) {
    // The kernel advances `in` by what it copied. The null output offset makes it write at, and
    // move, the position of `to`, so the buffered loop continues exactly there.
    const ssize_t copied = ::copy_file_range(from.fd(), &in, to.fd(), nullptr, left, 0);
    if (copied < 0 && errno == EINTR) continue;
    // Zero may mean the source has ended; the loop below then reads nothing as well and reports
    // it.
    if (copied <= 0) break;
    left -= static_cast<std::uint64_t>(copied);
  }

  constexpr std::size_t kChunk = 1 << 20;
  std::vector<char> buffer(left > 0 ? kChunk : 0);
  // Resumes after the kernel's share: with 5 MiB asked and 3 MiB copied, this is `offset` plus 3
  // MiB and 2 MiB are left.
  auto position = static_cast<std::uint64_t>(in);
  while (left > 0) {
    const ssize_t got = read_at(from, buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk)),
                                position);
    if (got < 0) return CopyFailure{CopySide::Read, last_error()};
    if (got == 0) return CopyFailure{CopySide::Read, std::make_error_code(std::errc::io_error)};
    if (auto code = write_all(to, std::string_view(buffer.data(), static_cast<std::size_t>(got))))
      return CopyFailure{CopySide::Write, code};
    position += static_cast<std::uint64_t>(got);
    left -= static_cast<std::uint64_t>(got);
  }
  return std::nullopt;
}

std::optional<std::string> read_text(const std::filesystem::path& path, std::error_code& error) {
  error.clear();
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = last_error();
    return std::nullopt;
  }
  File file(fd);
  std::string content;
  char buffer[4096];
  // Reads to the end without asking for a size, so files that report size 0, as many under /proc
  // do, come back complete.
  for (;;) {
    const ssize_t got = ::read(file.fd(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = last_error();
      return std::nullopt;
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return content;
}

std::error_code remove_if_exists(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return last_error();
  return {};
}

std::filesystem::path temporary_path_for(const std::filesystem::path& target) {
  // The same folder means the same file system, which both link and rename require. The UUID keeps
  // concurrent writers of one target apart.
  return target.parent_path() / ("." + target.filename().string() + "-" + ids::new_uuid_v4() + ".tmp");
}

mode_t default_file_mode() {
  // Stays in force when the status file cannot be read, has no such line or holds no number,
  // giving 0644.
  mode_t umask_bits = 022;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Umask:", 0) != 0) continue;
    try {
      // The value is octal and stoul skips the blank before it: "Umask: 0027" gives 027, and 0666
      // without those bits is 0640.
      umask_bits = static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8)) & 0777;
    } catch (const std::exception&) {
    }
    break;
  }
  return 0666 & ~umask_bits;
}

std::optional<ReplaceFailure> replace_file(const std::filesystem::path& target, std::string_view content,
                                           const ReplaceOptions& options) {
  const auto temporary = temporary_path_for(target);
  std::error_code error;
  File file = create_new(temporary, options.mode, error);
  if (error) return ReplaceFailure{ReplaceStep::Create, error};

  // Also serves failures after the file was closed, where the second close does nothing.
  const auto fail = [&](ReplaceStep step, std::error_code code) {
    file.close();
    ::unlink(temporary.c_str());
    return ReplaceFailure{step, code};
  };
  // The umask may have narrowed the mode further than asked; set it exactly before any byte lands.
  if (auto code = set_mode(file, options.mode)) return fail(ReplaceStep::Protect, code);
  if (auto code = write_all(file, content)) return fail(ReplaceStep::Write, code);
  if (options.sync) {
    if (auto code = sync_data(file)) return fail(ReplaceStep::Sync, code);
  }
  // Close can deliver a late write error, so it is checked before the rename and reported as a
  // write failure.
  if (auto code = file.close()) return fail(ReplaceStep::Write, code);
  // Rename swaps the name in one step. If the target is a symbolic link, the link itself is
  // replaced and the file it points to stays as it was.
  if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(ReplaceStep::Rename, last_error());
  return std::nullopt;
}

}  // namespace parcelory::files
