/*
 * Tests a store that holds one preview at a time and hands it out once, under a token, to a caller
 * that names the right kind. A fixed clock and counted ids make expiry times and tokens exact.
 * Taking an entry uses it up whether the call succeeds or fails, so many tests take twice and
 * expect the closed message the second time. The final test covers a store that has failed
 * internally.
 */
#include "team/preview_store.h"

#include "common/command_error.h"
#include "fakes/fixed_clock.h"

#include <gtest/gtest.h>

namespace parcelory::team_preview {
namespace {

constexpr const char* kClosed = "预览已关闭，请重新选择文件";
constexpr const char* kExpired = "预览已过期，请重新选择文件";

// The store is built from the clock and the ids, so both must be declared before it.
class PreviewStoreTest : public ::testing::Test {
 protected:
  testing::FixedClock clock{1'000'000};
  testing::SequentialIds ids;
  PreviewStore store{clock, ids};

  // The expiry of -5 is a marker that must not survive: saving sets its own expiry time.
  static Preview entry(const char* kind, std::string bytes = "bytes") {
    return {std::move(bytes), "团队数据.velto-data", json::Json{{"baseline", 1}}, kind, -5};
  }

  // An empty result means the take succeeded, and then the entry is gone as well.
  std::string take_failure(const std::string& token, const char* kind) {
    try {
      store.take(token, kind);
      return "";
    } catch (const CommandError& e) {
      return e.what();
    }
  }
};

TEST_F(PreviewStoreTest, HandsTheEntryBackOnceUnderAVersionFourToken) {
  const auto token = store.save(entry("config", "raw"));
  EXPECT_EQ(token, "00000000-0000-4000-8000-000000000001");
  const Preview taken = store.take(token, "config");
  EXPECT_EQ(taken.package_bytes, "raw");
  EXPECT_EQ(taken.package_file_name, "团队数据.velto-data");
  EXPECT_EQ(taken.carried_value, (json::Json{{"baseline", 1}}));
  EXPECT_EQ(taken.expires_at_ms, 1'000'000 + kPreviewLifetimeMs);  // the caller's value is replaced
  EXPECT_EQ(take_failure(token, "config"), kClosed);
}

TEST_F(PreviewStoreTest, ExpiresAfterTwentyMinutes) {
  const struct {
    const char* label;
    std::int64_t later_ms;
    std::string want;
  } cases[] = {
      {"at once", 0, ""},
      {"in the very millisecond of expiry", 1'200'000, ""},
      {"one millisecond later", 1'200'001, kExpired},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    clock.set(1'000'000);
    const auto token = store.save(entry("data"));
    clock.advance(c.later_ms);
    EXPECT_EQ(take_failure(token, "data"), c.want);
    EXPECT_EQ(take_failure(token, "data"), kClosed);  // used up either way
  }
}

TEST_F(PreviewStoreTest, AClockBeforeTheEpochCountsFromZero) {
  clock.set(-50);
  const auto token = store.save(entry("data"));
  // A time of -50 counts as 0, so expiry falls on 1,200,000 exactly. Counting from -50 would give
  // 1,199,950 and this take would fail.
  clock.set(1'200'000);
  EXPECT_EQ(store.take(token, "data").expires_at_ms, 1'200'000);
}

TEST_F(PreviewStoreTest, AnotherKindUsesTheTokenUp) {
  const auto token = store.save(entry("config"));
  // A wrong kind gets the same message as an expired entry, and the right kind cannot use the
  // token afterwards.
  EXPECT_EQ(take_failure(token, "data"), kExpired);
  EXPECT_EQ(take_failure(token, "config"), kClosed);
}

TEST_F(PreviewStoreTest, EachSaveDropsTheEarlierPreviewOfEitherKind) {
  const auto data = store.save(entry("data"));
  const auto config = store.save(entry("config"));
  EXPECT_EQ(take_failure(data, "data"), kClosed);
  const auto data_again = store.save(entry("data"));
  EXPECT_EQ(take_failure(config, "config"), kClosed);
  EXPECT_EQ(take_failure(data_again, "data"), "");
}

TEST_F(PreviewStoreTest, DiscardDropsTheEntryAndAcceptsUnknownTokens) {
  const auto token = store.save(entry("data"));
  store.discard(token);
  EXPECT_EQ(take_failure(token, "data"), kClosed);
  store.discard(token);
  store.discard("never-issued");
  EXPECT_EQ(take_failure("never-issued", "data"), kClosed);
}

// Ids that fail once, the way an allocation can fail while the store holds its lock.
class FailingIds final : public IdSource {
 public:
  std::string new_id() override { throw std::runtime_error("no ids"); }
};

TEST(PreviewStoreFailure, AFailureUnderTheLockMakesTheStoreUnusable) {
  testing::FixedClock clock;
  FailingIds ids;
  PreviewStore store(clock, ids);
  const auto failure = [](auto action) -> std::string {
    try {
      action();
      return "";
    } catch (const CommandError& e) {
      return e.what();
    }
  };
  EXPECT_EQ(failure([&] { store.save({"b", "f", nullptr, "data", 0}); }), "预览暂时不可用");
  // Neither call needs a new id. A working store would report a closed preview here and ignore the
  // unknown token below, so these errors show that the first failure lasts.
  EXPECT_EQ(failure([&] { store.take("t", "data"); }), "预览暂时不可用");
  EXPECT_EQ(failure([&] { store.discard("t"); }), "预览暂时不可用");
}

}  // namespace
}  // namespace parcelory::team_preview
