#pragma once

// Update packages and their signatures, made at test time: a minisign key pair generated per
// test (no private key is stored anywhere) and gzip-compressed tar packages built from a list of
// entries, hostile ones included.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace parcelory::testing {

class UpdateSigningKey {
 public:
  UpdateSigningKey();

  // The base64 text of the public-key file, as the updater's key setting takes it.
  std::string public_key() const;
  // The base64 text of a signature file over `data`: prehashed ("ED") or plain ("Ed").
  std::string sign(std::string_view data, bool prehashed = true,
                   std::string_view trusted_comment = "timestamp:1765000000\tfile:parcelory.tar.gz") const;

 private:
  std::array<std::uint8_t, 8> key_id_{};
  std::array<std::uint8_t, 32> public_{};
  std::array<std::uint8_t, 64> secret_{};
};

std::string base64(std::string_view bytes);

struct PackageEntry {
  enum class Kind { File, Directory, Symlink, Hardlink, Fifo, CharDevice };
  std::string path;
  Kind kind = Kind::File;
  std::string content;      // File
  std::string target;       // Symlink and Hardlink
  unsigned mode = 0644;
};

// A gzip-compressed tar archive of the entries, written as given (no path is cleaned up).
std::string make_package(const std::vector<PackageEntry>& entries);

// A package that installs: an executable "parcelory" that names `version`, a library folder with
// a versioned library and its link, and a read-me.
std::string make_app_package(std::string_view version);

}  // namespace parcelory::testing
