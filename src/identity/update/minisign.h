#pragma once

// Verifying minisign signatures (Ed25519) of update packages.
//
// The public key is given as the base64 text of a minisign public-key file; the signature as the
// base64 text of a minisign signature file. Both the plain form ("Ed": the signature covers the
// bytes) and the prehashed form ("ED": it covers their BLAKE2b-512 hash) are accepted, and the
// global signature over the signature and the trusted comment must hold as well, so a trusted
// comment cannot be swapped.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace parcelory::identity::update::minisign {

// A key or signature that cannot be read, or a signature that does not hold. The text is a short
// sentence for the user.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Throws Error when the text is not the base64 form of a minisign public-key file.
PublicKey parse_public_key(std::string_view base64_key_file);

struct Signature {
  bool prehashed = false;  // "ED"
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// Throws Error when the text is not the base64 form of a minisign signature file.
Signature parse_signature(std::string_view base64_signature_file);

// Throws Error unless `signature` was made by `key` over `data`, trusted comment included.
void verify(std::string_view data, std::string_view base64_signature_file, const PublicKey& key);

}  // namespace parcelory::identity::update::minisign
