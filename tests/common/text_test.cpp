/*
 * Checks the text helpers, the id generator and the clock through their public functions alone.
 * The text tests run tables of input and expected result. The id tests gather ids into sets, where
 * a duplicate shows up as a size that is too small. Two of them go further and draw ids from
 * several threads and from both sides of a fork, because unused random bytes are state that must
 * not be shared.
 */
#include "common/text.h"

#include "common/clock.h"
#include "common/ids.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <thread>
#include <vector>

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
    // The malformed byte \xff must come back unchanged, neither dropped nor replaced.
    EXPECT_EQ(text::trim(c.input), c.want);
  }
  EXPECT_TRUE(text::is_blank("\u3000 \t"));
  // Two Chinese characters of three bytes each and two ASCII letters make 8 bytes but 4 code
  // points.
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
  // The argument counts bytes, and each byte gives two hex digits.
  EXPECT_EQ(ids::random_hex(16).size(), 32u);
}

// Ids come from a per-thread block of random bytes: many blocks' worth, from several threads,
// must still all differ and keep the form, with both variant bits and every hex digit in use.
TEST(Ids, DifferAcrossThreadsAndRefills) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 3000;  // several blocks each
  std::vector<std::vector<std::string>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&made, t] {
      // Each thread appends only to its own list, and the outer vector already has its full size,
      // so no lock is needed before the joins.
      for (int i = 0; i < kPerThread; ++i) made[t].push_back(ids::new_uuid_v4());
    });
  for (auto& thread : threads) thread.join();
  std::set<std::string> seen;
  std::set<char> variants, digits;
  for (const auto& list : made) {
    for (const auto& id : list) {
      ASSERT_TRUE(ids::is_uuid_v4(id)) << id;
      ASSERT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos) << id;
      // Index 19 opens the fourth group (8+1+4+1+4+1). Its top two bits are fixed at 10, which
      // leaves 8, 9, a and b.
      variants.insert(id[19]);
      // Skips the four hyphens, the version digit at 14 and the variant digit at 19, so only fully
      // random digits are counted.
      for (std::size_t i = 0; i < id.size(); ++i)
        if (i != 8 && i != 13 && i != 14 && i != 18 && i != 19 && i != 23) digits.insert(id[i]);
      seen.insert(id);
    }
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kPerThread));
  EXPECT_EQ(variants, (std::set<char>{'8', '9', 'a', 'b'}));
  EXPECT_EQ(digits.size(), 16u);
}

// A forked child must not hand out the ids its parent has still to hand out.
TEST(Ids, AForkedChildDoesNotRepeatItsParentsIds) {
  (void)ids::new_uuid_v4();  // the parent's block is filled and partly used
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_ends[0]);
    std::string ids_text;
    for (int i = 0; i < 8; ++i) ids_text += ids::new_uuid_v4();
    // The 288 bytes fit in a pipe, so the child can finish before the parent reads. It then leaves
    // by _exit, which skips the exit handlers and buffered output inherited from the parent.
    const bool written =
        ::write(pipe_ends[1], ids_text.data(), ids_text.size()) == static_cast<ssize_t>(ids_text.size());
    ::_exit(written ? 0 : 1);
  }
  ::close(pipe_ends[1]);
  std::string from_child(8 * 36, '\0');
  std::size_t got = 0;
  // A read may return fewer bytes than asked. End of file can arrive only because the parent
  // closed its own write end first.
  while (got < from_child.size()) {
    const auto n = ::read(pipe_ends[0], from_child.data() + got, from_child.size() - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_EQ(got, from_child.size());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::set<std::string> parents;
  // Drawn after the fork, so a block copied into the child unchanged would give the same ids here.
  for (int i = 0; i < 8; ++i) parents.insert(ids::new_uuid_v4());
  for (int i = 0; i < 8; ++i) {
    const auto id = from_child.substr(static_cast<std::size_t>(i) * 36, 36);
    EXPECT_TRUE(ids::is_uuid_v4(id)) << id;
    EXPECT_EQ(parents.count(id), 0u) << id;
  }
}

TEST(Text, IsUtf8RefusesEveryMalformedSequence) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"ascii", true},
      {"寄单 \xF0\x9F\x93\xA6", true},
      {"\xff", false},
      {"a\xE5\xAF", false},            // cut off
      {"\xC0\xAF", false},             // overlong "/"
      {"\xED\xA0\x80", false},         // a lone surrogate
      {"\xF4\x90\x80\x80", false},     // beyond U+10FFFF
      {std::string("a\0b", 3), true},  // NUL is a character
  };
  for (const auto& [bytes, utf8] : cases) EXPECT_EQ(text::is_utf8(bytes), utf8) << bytes;
}

// The bound is in milliseconds, so a clock that returned seconds would fail.
TEST(Clock, NowIsAfterTheProjectStarted) { EXPECT_GT(clock::now_ms(), 1'700'000'000'000); }

TEST(Text, LowerCasesEveryScriptWithoutALanguagesRules) {
  const std::pair<std::string, std::string> cases[] = {
      {"ABC-12", "abc-12"}, {"ÄÖÜ", "äöü"}, {"ΑΒΓ", "αβγ"},     {"ДЖ", "дж"}, {"ԱԲ", "աբ"},
      {"ＡＢＣ", "ａｂｃ"}, {"𐐀", "𐐨"},     {"客户A", "客户a"}, {"", ""},
  };
  for (const auto& [upper, lower] : cases) EXPECT_EQ(text::to_lower(upper), lower) << upper;
}

}  // namespace
}  // namespace parcelory
