/*
 * Checks the reading and verifying of minisign keys and signatures, mostly with keys made on the
 * spot. A signature travels as the base64 form of four lines: untrusted comment, signature,
 * trusted comment and global signature. The tests take a good file apart with lines_of, change one
 * part and join it again with file(), so that the expected message shows which check refused it.
 */
#include "identity/update/minisign.h"

#include "common/digest.h"
#include "fakes/update_packages.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace parcelory::identity::update::minisign {
namespace {

using testing::base64;
using testing::UpdateSigningKey;

// An empty result means that body did not throw. Exceptions other than Error pass through and fail
// the test.
std::string failure_of(const std::function<void()>& body) {
  try {
    body();
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

// The four lines of a signature file, to rebuild it with one part changed.
struct SignatureLines {
  std::string untrusted, signature, trusted, global;
  std::string file() const { return base64(untrusted + "\n" + signature + "\n" + trusted + "\n" + global + "\n"); }
};

SignatureLines lines_of(const std::string& base64_file) {
  // Expects valid base64: the decoded optional is dereferenced without a test.
  std::istringstream in(*digest::base64_decode(base64_file));
  SignatureLines lines;
  std::getline(in, lines.untrusted);
  std::getline(in, lines.signature);
  std::getline(in, lines.trusted);
  std::getline(in, lines.global);
  return lines;
}

const std::string kPackage = "package bytes \x01\x02\x03";

TEST(Minisign, AcceptsPrehashedAndPlainSignaturesOfTheKey) {
  UpdateSigningKey key;
  const auto public_key = parse_public_key(key.public_key());
  // The flag of sign picks the form: true signs a hash of the package, false the package bytes
  // themselves. verify has to tell them apart by the algorithm tag in the signature.
  EXPECT_NO_THROW(verify(kPackage, key.sign(kPackage, true), public_key));
  EXPECT_NO_THROW(verify(kPackage, key.sign(kPackage, false), public_key));
  EXPECT_TRUE(parse_signature(key.sign(kPackage, true)).prehashed);
  EXPECT_FALSE(parse_signature(key.sign(kPackage, false)).prehashed);
  // Files written with CRLF line ends read the same.
  auto lines = lines_of(key.sign(kPackage));
  // The last line also has no line end here, so a file that stops right after the global signature
  // has to be read too.
  const auto crlf = base64(lines.untrusted + "\r\n" + lines.signature + "\r\n" + lines.trusted + "\r\n" + lines.global);
  EXPECT_NO_THROW(verify(kPackage, crlf, public_key));
}

TEST(Minisign, ThePlaceholderKeyOfTheBuildReads) {
  const auto key = parse_public_key(
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDI4MTVGMjQwQzk2NjUxQjgKUldTNFVXYkpRUElWS0ZiWUdUWnNWdEVj"
      "Rk9aQSsrUGo0VmRuS1M2ZlhpVDgzZkZyWXduSUhHNjQK");
  // Key ids are written little-endian in the comment.
  EXPECT_EQ(key.key_id[0], 0xB8);
  // First and last byte together fix the byte order of the id.
  EXPECT_EQ(key.key_id[7], 0x28);
}

TEST(Minisign, RefusesSignaturesThatDoNotHold) {
  UpdateSigningKey key;
  UpdateSigningKey stranger;
  const auto public_key = parse_public_key(key.public_key());
  const auto good = key.sign(kPackage);

  // The same key id with another key's signature bytes: the id matches, the signature does not.
  auto forged = lines_of(stranger.sign(kPackage));
  auto raw = *digest::base64_decode(forged.signature);
  const auto own_raw = *digest::base64_decode(lines_of(good).signature);
  // The decoded line starts with a two-byte algorithm tag, followed by the eight-byte key id at
  // offsets 2 to 9. Only the id is replaced; the signature after it stays the stranger's.
  raw.replace(2, 8, own_raw.substr(2, 8));
  forged.signature = base64(raw);

  auto swapped_comment = lines_of(good);
  // The package signature still holds after this change. Only the global signature covers the
  // trusted comment, so it alone can reveal the swap.
  swapped_comment.trusted = "trusted comment: timestamp:1\tfile:other.tar.gz";

  struct Case {
    const char* name;
    std::string data;
    std::string signature;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"changed package", kPackage + "x", good, "更新包签名无效"},
      {"changed package, plain form", kPackage + "x", key.sign(kPackage, false), "更新包签名无效"},
      {"another key", kPackage, stranger.sign(kPackage), "更新签名的密钥与可信更新公钥不符"},
      {"another key under this key id", kPackage, forged.file(), "更新包签名无效"},
      {"trusted comment swapped", kPackage, swapped_comment.file(), "更新签名的可信注释无效"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure_of([&] { verify(c.data, c.signature, public_key); }), c.message) << c.name;
  }
}

TEST(Minisign, RefusesTextsThatAreNoKeyOrSignature) {
  UpdateSigningKey key;
  const auto public_key = parse_public_key(key.public_key());
  auto unknown_algorithm = lines_of(key.sign(kPackage));
  auto raw = *digest::base64_decode(unknown_algorithm.signature);
  // Offsets 0 and 1 hold the algorithm tag.
  raw.replace(0, 2, "Xx");
  unknown_algorithm.signature = base64(raw);
  auto short_global = lines_of(key.sign(kPackage));
  // Decodes to five bytes, where an Ed25519 signature has 64.
  short_global.global = base64("short");

  // The second text has one line instead of four. The third has four, but the first lacks its
  // comment prefix and AAAA decodes to just three bytes.
  for (const auto& [signature, message] : std::vector<std::pair<std::string, std::string>>{
           {"not base64!", "更新签名不是有效的 base64 文本"},
           {base64("untrusted comment: x\n"), "更新签名格式无效"},
           {base64("no comment\nAAAA\ntrusted comment: x\nAAAA\n"), "更新签名格式无效"},
           {unknown_algorithm.file(), "更新签名使用了不支持的算法"},
           {short_global.file(), "更新签名格式无效"},
       }) {
    EXPECT_EQ(failure_of([&] { verify(kPackage, signature, public_key); }), message) << signature;
  }
  for (const auto& text : {std::string("%%%"), base64("untrusted comment: x\n"), base64("untrusted comment: x\nAAAA\n")})
    EXPECT_FALSE(failure_of([&] { parse_public_key(text); }).empty()) << text;
}

}  // namespace
}  // namespace parcelory::identity::update::minisign
