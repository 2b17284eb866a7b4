#include "common/text.h"

#include "common/clock.h"
#include "common/ids.h"

#include <gtest/gtest.h>

#include <set>

namespace parcelory {
namespace {

TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string_view input, want;
  };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"\t地址识别\n", "地址识别"},
      {"\u3000全角空格\u3000", "全角空格"},
      {"\u00a0nbsp\u2028", "nbsp"},
      {" 中 间 ", "中 间"},
      {"\u200bzero-width", "\u200bzero-width"},  // U+200B is not White_Space
      {"\xff bad", "\xff bad"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(text::trim(c.input), c.want);
  }
  EXPECT_TRUE(text::is_blank("\u3000 \t"));
  EXPECT_EQ(text::code_point_count("张三ab"), 4u);
}

TEST(Ids, AreLowerCaseVersion4UuidsAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const auto id = ids::new_uuid_v4();
    ASSERT_TRUE(ids::is_uuid_v4(id)) << id;
    for (char c : id) ASSERT_FALSE(c >= 'A' && c <= 'Z') << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_FALSE(ids::is_uuid_v4("3f0c9d1e-5b7a-1c2e-9f10-0a1b2c3d4e5f"));  // version 1
  EXPECT_EQ(ids::random_hex(16).size(), 32u);
}

TEST(Clock, NowIsAfterTheProjectStarted) { EXPECT_GT(clock::now_ms(), 1'700'000'000'000); }

}  // namespace
}  // namespace parcelory
