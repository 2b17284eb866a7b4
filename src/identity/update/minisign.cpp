/*
 * Reads minisign key and signature files and checks a package against them with libsodium. Both
 * parsers undo an outer base64 layer, split the text into lines and decode the binary lines
 * inside. verify() parses the signature, matches its key id, then checks the signature over the
 * data and the global one over signature and trusted comment. It returns normally only if both
 * hold.
 */
#include "identity/update/minisign.h"

#include "common/digest.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace parcelory::identity::update::minisign {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
// The space at the end belongs to the prefix. The global signature covers the text after it, so a
// stray space in the comment would make a good signature fail.
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// The file's lines without their line ends; a final line end adds no empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    // Also accepts files with Windows line ends.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string decode_file(std::string_view base64_text, const char* what) {
  auto decoded = digest::base64_decode(base64_text);
  if (!decoded) throw Error(std::string(what) + "不是有效的 base64 文本");
  return *decoded;
}

// Does no range check: callers must first make sure that offset + N bytes are there.
template <std::size_t N>
std::array<std::uint8_t, N> take(std::string_view bytes, std::size_t offset) {
  std::array<std::uint8_t, N> out{};
  std::memcpy(out.data(), bytes.data() + offset, N);
  return out;
}

}  // namespace

PublicKey parse_public_key(std::string_view base64_key_file) {
  const auto file = decode_file(base64_key_file, "更新公钥");
  const auto lines = lines_of(file);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrustedPrefix)) throw Error("更新公钥格式无效");
  const auto raw = digest::base64_decode(lines[1]);
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key, hence the offsets 2 and
  // 10 below.
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) throw Error("更新公钥格式无效");
  return {take<8>(*raw, 2), take<32>(*raw, 10)};
}

Signature parse_signature(std::string_view base64_signature_file) {
  const auto file = decode_file(base64_signature_file, "更新签名");
  const auto lines = lines_of(file);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
    throw Error("更新签名格式无效");
  const auto raw = digest::base64_decode(lines[1]);
  // 2 bytes of algorithm, 8 of key id and 64 of signature make 74.
  if (!raw || raw->size() != 74) throw Error("更新签名格式无效");
  Signature signature;
  // The two marks differ only in the case of the second letter, so the comparison must stay
  // case-sensitive.
  if (raw->compare(0, 2, "ED") == 0) signature.prehashed = true;
  else if (raw->compare(0, 2, "Ed") != 0) throw Error("更新签名使用了不支持的算法");
  signature.key_id = take<8>(*raw, 2);
  signature.signature = take<64>(*raw, 10);
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  const auto global = digest::base64_decode(lines[3]);
  if (!global || global->size() != 64) throw Error("更新签名格式无效");
  signature.global_signature = take<64>(*global, 0);
  return signature;
}

void verify(std::string_view data, std::string_view base64_signature_file, const PublicKey& key) {
  const auto signature = parse_signature(base64_signature_file);
  // The id is just a label that picks the message for a wrong key; the proof lies in the two
  // checks below.
  if (signature.key_id != key.key_id) throw Error("更新签名的密钥与可信更新公钥不符");

  // Kept in a named variable because message may be a view into it.
  const std::string hashed = signature.prehashed ? digest::blake2b_512(data) : std::string();
  const std::string_view message = signature.prehashed ? std::string_view(hashed) : data;
  if (crypto_sign_verify_detached(signature.signature.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                  message.size(), key.key.data()) != 0)
    throw Error("更新包签名无效");

  // The signed text is the 64 raw signature bytes followed directly by the comment: a comment of
  // 10 bytes gives 74.
  std::string global_message(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  global_message += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global_message.data()), global_message.size(),
                                  key.key.data()) != 0)
    throw Error("更新签名的可信注释无效");
}

}  // namespace parcelory::identity::update::minisign
