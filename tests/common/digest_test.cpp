/*
 * Checks base64 in both directions and SHA-1 against known results. The digests are compared as
 * lowercase hex, made by the small helper between the two tests.
 */
#include "common/digest.h"

#include <gtest/gtest.h>

namespace parcelory::digest {
namespace {

// The RFC's vectors cover every padding length.
TEST(Base64, EncodesTheStandardVectorsAndDecodesThemBack) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base64_encode(bytes), text);
    EXPECT_EQ(base64_decode(text), std::string(bytes));
  }
  // The explicit length keeps the leading NUL in the string. These bytes encode to both + and /,
  // which the text vectors above do not reach.
  const std::string binary("\0\xff\xfe\x80", 4);
  EXPECT_EQ(base64_encode(binary), "AP/+gA==");
  EXPECT_EQ(base64_decode(base64_encode(binary)), binary);
}

std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  // Reading each byte as unsigned keeps values from 0x80 up from becoming negative indexes.
  for (unsigned char b : bytes) out += {digits[b >> 4], digits[b & 15]};
  return out;
}

// The vectors of RFC 3174, and lengths on each side of the one-or-two padding blocks.
TEST(Sha1, MatchesTheStandardVectors) {
  std::string repeated;
  for (int i = 0; i < 10; ++i) repeated += "0123456701234567012345670123456701234567012345670123456701234567";
  // Padding adds at least 9 bytes: 55 + 9 fills one block of 64 exactly, while 56 needs a second.
  // Likewise 119 + 9 ends exactly at 128. The repeated text is 640 bytes, so its padding takes a
  // block of its own.
  const std::pair<std::string, std::string_view> cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1'000'000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {repeated, "dea356a2cddd90c7a7ecedc5ebb563934f460452"},
      {std::string(55, 'x'), "cef734ba81a024479e09eb5a75b6ddae62e6abf1"},
      {std::string(56, 'x'), "901305367c259952f4e7af8323f480d59f81335b"},
      {std::string(63, 'x'), "0ddc4e0cccd9a12850deb5abb0853a4425559fec"},
      {std::string(64, 'x'), "bb2fa3ee7afb9f54c6dfb5d021f14b1ffe40c163"},
      {std::string(119, 'x'), "4300320394f7ee239bcdce7d3b8bcee173a0cd5c"},
  };
  for (const auto& [bytes, digest] : cases) {
    SCOPED_TRACE(bytes.size());
    EXPECT_EQ(hex(sha1(bytes)), digest);
  }
}

}  // namespace
}  // namespace parcelory::digest
