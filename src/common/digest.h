#pragma once

// Standard digests and encodings over libsodium.

#include <optional>
#include <string>
#include <string_view>

namespace parcelory::digest {

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// SHA-1 of the bytes: the raw 20 bytes. Only for protocols that name it (the WebSocket opening
// handshake); never for anything that must resist forgery.
std::string sha1(std::string_view bytes);

// BLAKE2b with a 64-byte output, no key: the raw 64 bytes.
std::string blake2b_512(std::string_view bytes);

// Bytes as standard base64 (RFC 4648 alphabet, with padding).
std::string base64_encode(std::string_view bytes);

// Standard base64 (RFC 4648 alphabet, with padding) to bytes; nothing when the text is not that.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace parcelory::digest
