#pragma once

// Small POSIX file helpers for files that must not be followed through links, must not clobber
// what is there, or must be replaced whole. Every function reports the system's error code and
// leaves the wording to the caller, which knows which step of its own operation failed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <sys/types.h>

namespace parcelory::files {

// An open file descriptor, closed on destruction.
class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  File(File&& other) noexcept : fd_(other.release()) {}
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  int release();
  // Closes now and reports a failure of close itself (a late write error on some systems).
  std::error_code close();

 private:
  int fd_ = -1;
};

// Creates `path` for writing; fails with errc::file_exists when anything (a link included) is
// already there. The file is created with `mode` (before the umask), so an owner-only file is
// never visible with wider permissions.
File create_new(const std::filesystem::path& path, mode_t mode, std::error_code& error);

// Creates `path` holding `content` (flushed to disk) only when nothing is there yet; fails with
// errc::file_exists when anything (a link included) is. Readers never see it half-written: the
// content goes to a temporary file that is then linked into place, which cannot replace a name.
// Where the file system has no hard links the file is created in place and written.
std::error_code create_new_whole(const std::filesystem::path& path, std::string_view content, mode_t mode);

// Opens `path` for writing, creating it with `mode` or truncating it; refuses to follow a link at
// the last component.
File create_or_truncate(const std::filesystem::path& path, mode_t mode, std::error_code& error);

// Writes all of `data`, retrying writes interrupted by a signal; a write that makes no progress
// is an error (errc::io_error).
std::error_code write_all(const File& file, std::string_view data);

// Flushes the file's data to the disk.
std::error_code sync_data(const File& file);

// Sets the permission bits of an open file.
std::error_code set_mode(const File& file, mode_t mode);

// Sets the permission bits of a path.
std::error_code set_mode(const std::filesystem::path& path, mode_t mode);

// The whole content of a file as bytes; errc::no_such_file_or_directory when it is missing.
std::optional<std::string> read_text(const std::filesystem::path& path, std::error_code& error);

// The content of a regular file (links followed), at most as many bytes as it held when opened,
// so a file that grows while it is read cannot make the read endless. Anything else (a FIFO, a
// device, a folder) fails with errc::invalid_argument and is never read: a FIFO would block the
// reader for good and a device such as /dev/zero never ends.
std::optional<std::string> read_regular_file(const std::filesystem::path& path, std::error_code& error);

// Opens a regular file (links followed) for reading and gives its size at that moment in `size`.
// Anything else (a FIFO, a device, a folder) fails with errc::invalid_argument, as for
// read_regular_file.
File open_regular_file(const std::filesystem::path& path, std::uint64_t& size, std::error_code& error);

// Which side of a copy failed.
enum class CopySide { Read, Write };

struct CopyFailure {
  CopySide side;
  std::error_code error;
};

// Appends `length` bytes of `from`, starting at `offset`, at the current position of `to`: in the
// kernel where the file systems allow it, else through one fixed buffer, so memory stays small
// whatever the length. A source that ends early fails on the read side with errc::io_error.
std::optional<CopyFailure> copy_bytes(const File& from, std::uint64_t offset, std::uint64_t length, const File& to);

// Reads exactly `length` bytes of `file` from `offset` into `out`; a file that ends early fails
// with errc::io_error.
std::error_code read_exactly(const File& file, std::uint64_t offset, std::size_t length, std::string& out);

// Removes a file; a missing file is no error.
std::error_code remove_if_exists(const std::filesystem::path& path);

// The mode an ordinary new file gets: 0666 without the bits of the process's umask (read from
// /proc, since asking umask() means changing it, which races with other threads creating files).
mode_t default_file_mode();

// Replacing a file whole: the content goes to a fresh temporary file in the same folder, which is
// flushed and renamed over the target, so readers see either the old or the new file and never a
// half-written one. On failure the temporary file is removed and the target is untouched.
struct ReplaceOptions {
  mode_t mode = 0600;
  bool sync = true;  // flush the data to disk before the rename
};

enum class ReplaceStep { Create, Protect, Write, Sync, Rename };

struct ReplaceFailure {
  ReplaceStep step;
  std::error_code error;
};

// The temporary name used beside `target`: ".<name>-<uuid>.tmp".
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

std::optional<ReplaceFailure> replace_file(const std::filesystem::path& target, std::string_view content,
                                           const ReplaceOptions& options = {});

}  // namespace parcelory::files
