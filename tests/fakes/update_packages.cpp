/*
 * Makes signed update material for tests, all held in strings: minisign keys and signatures
 * through libsodium, and gzip-compressed tar archives through libarchive. A key pair and a key id
 * are drawn when a signing key is constructed, and the id goes into both the public key and the
 * signatures so that a verifier can match them. Packages are built in memory one entry at a time,
 * and the installable sample package goes through the same builder.
 */
#include "fakes/update_packages.h"

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace parcelory::testing {
namespace {

std::string bytes_of(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace

std::string base64(std::string_view bytes) {
  // The length macro counts the terminating NUL, so three bytes ask for 5 characters: 4 of text
  // and 1 that the resize below cuts off.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

UpdateSigningKey::UpdateSigningKey() {
  // This must come before the other libsodium calls. It returns 1 when the library is already
  // initialised, so constructing a second key is no failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  crypto_sign_keypair(public_.data(), secret_.data());
  randombytes_buf(key_id_.data(), key_id_.size());
}

std::string UpdateSigningKey::public_key() const {
  // The raw key is 2 + 8 + 32 = 42 bytes, which encode to 56 characters. The whole key file is
  // then encoded again, so a reader has to decode twice.
  const std::string raw = "Ed" + bytes_of(key_id_.data(), key_id_.size()) + bytes_of(public_.data(), public_.size());
  return base64("untrusted comment: minisign public key made by a test\n" + base64(raw) + "\n");
}

std::string UpdateSigningKey::sign(std::string_view data, bool prehashed, std::string_view trusted_comment) const {
  std::string message(data);
  if (prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                       nullptr, 0);
    // From here on the signature covers the 64-byte hash in place of the data itself.
    message = bytes_of(hash.data(), hash.size());
  }
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
  crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), secret_.data());
  const std::string signature_bytes = bytes_of(signature.data(), signature.size());
  // The second signature covers the first one followed by the comment without its "trusted
  // comment: " label, so a change to either breaks it.
  const std::string global_message = signature_bytes + std::string(trusted_comment);
  std::array<std::uint8_t, crypto_sign_BYTES> global{};
  crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(global_message.data()),
                       global_message.size(), secret_.data());
  // The tag must agree with what was signed above, because a verifier decides by it whether to
  // hash the data first.
  const std::string raw = (prehashed ? "ED" : "Ed") + bytes_of(key_id_.data(), key_id_.size()) + signature_bytes;
  return base64("untrusted comment: signature made by a test\n" + base64(raw) + "\ntrusted comment: " +
                std::string(trusted_comment) + "\n" + base64(bytes_of(global.data(), global.size())) + "\n");
}

std::string make_package(const std::vector<PackageEntry>& entries) {
  std::string out;
  // `out` is declared before the writer and so outlives it: freeing the writer after an exception
  // may still flush bytes into the string.
  std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), archive_write_free);
  archive_write_add_filter_gzip(writer.get());
  archive_write_set_format_pax_restricted(writer.get());
  const auto on_write = [](archive*, void* user, const void* buffer, size_t length) -> la_ssize_t {
    static_cast<std::string*>(user)->append(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
  };
  if (archive_write_open2(writer.get(), &out, nullptr, on_write, nullptr, nullptr) != ARCHIVE_OK)
    throw std::runtime_error("cannot start the package");
  for (const auto& item : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(entry.get(), item.path.c_str());
    archive_entry_set_perm(entry.get(), item.mode);
    archive_entry_set_mtime(entry.get(), 1765000000, 0);
    switch (item.kind) {
      case PackageEntry::Kind::File:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        // The tar header carries the size, so it has to be set before the header is written.
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(item.content.size()));
        break;
      case PackageEntry::Kind::Directory:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        break;
      case PackageEntry::Kind::Symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink(entry.get(), item.target.c_str());
        break;
      case PackageEntry::Kind::Hardlink:
        // A hard link is a regular entry that names its target and has no size or body of its own.
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_hardlink(entry.get(), item.target.c_str());
        break;
      case PackageEntry::Kind::Fifo:
        archive_entry_set_filetype(entry.get(), AE_IFIFO);
        break;
      case PackageEntry::Kind::CharDevice:
        archive_entry_set_filetype(entry.get(), AE_IFCHR);
        archive_entry_set_rdev(entry.get(), 0x0103);
        break;
    }
    if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK)
      throw std::runtime_error(std::string("cannot add ") + item.path + ": " + archive_error_string(writer.get()));
    if (item.kind == PackageEntry::Kind::File && !item.content.empty())
      archive_write_data(writer.get(), item.content.data(), item.content.size());
  }
  // Closing writes the end of the tar and gzip streams through the callback, so it has to happen
  // before `out` is returned.
  archive_write_close(writer.get());
  return out;
}

std::string make_app_package(std::string_view version) {
  using Kind = PackageEntry::Kind;
  return make_package({
      {.path = "parcelory", .content = "#!/bin/sh\necho parcelory " + std::string(version) + "\n", .mode = 0755},
      {.path = "lib", .kind = Kind::Directory, .mode = 0755},
      {.path = "lib/libparcelory.so.1", .content = "library " + std::string(version)},
      {.path = "lib/libparcelory.so", .kind = Kind::Symlink, .target = "libparcelory.so.1"},
      {.path = "README", .content = "砚舟·寄单匣 " + std::string(version) + "\n"},
  });
}

}  // namespace parcelory::testing
