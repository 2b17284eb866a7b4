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
  const std::string binary("\0\xff\xfe\x80", 4);
  EXPECT_EQ(base64_encode(binary), "AP/+gA==");
  EXPECT_EQ(base64_decode(base64_encode(binary)), binary);
}

}  // namespace
}  // namespace parcelory::digest
