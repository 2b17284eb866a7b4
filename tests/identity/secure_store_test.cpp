/*
 * Tests the functions that set, get, quietly get and delete named secrets on top of a platform
 * secret store, here an in-memory one whose lock, failures and call counts the tests control. The
 * functions add two things to the store: blank values are refused on writing and treated as absent
 * on reading, and each store status becomes a sentence for the user. The quiet read differs from
 * the ordinary one in that it never unlocks the store and has its own messages.
 */
#include "identity/secure_store.h"

#include "app/application.h"
#include "common/command_error.h"
#include "fakes/memory_secret_store.h"
#include "support/errors.h"
#include "support/recording_reply.h"

#include <gtest/gtest.h>

#include <functional>

namespace parcelory::identity {
namespace {

using testing::error_of;

using platform::SecretStatus;

// The quiet read gives this same sentence for a locked item, an unavailable store and a failed
// read.
constexpr const char* kQuietFailure =
    "无法无弹窗读取已存 API Key；请在设置 → AI 设置输入 Key 并选择“仅本次使用”，或主动重新保存到系统凭据。";

class SecureStoreTest : public ::testing::Test {
 protected:
  std::unique_ptr<app::Application> app = testing::make_test_application();
  // An unchecked cast that relies on make_test_application installing the in-memory store.
  testing::MemorySecretStore& store = static_cast<testing::MemorySecretStore&>(app->secret_store());
};

TEST_F(SecureStoreTest, StoresValuesUntrimmedAndReadsBlankItemsAsAbsent) {
  set_secret(app->secret_store(), "ai-api-key", "  sk-123 \n");
  EXPECT_EQ(store.item("ai-api-key"), "  sk-123 \n");
  // Trimming only decides whether a value is blank; a value with content comes back with its
  // spaces and line break.
  EXPECT_EQ(get_secret(app->secret_store(), "ai-api-key"), "  sk-123 \n");
  EXPECT_EQ(get_secret_quiet(app->secret_store(), "ai-api-key"), "  sk-123 \n");

  // Put directly into the store, because set_secret would refuse a blank value.
  store.put("cainiao_merchant_token", " \u3000\n");
  EXPECT_EQ(get_secret(app->secret_store(), "cainiao_merchant_token"), std::nullopt);
  EXPECT_EQ(get_secret_quiet(app->secret_store(), "cainiao_merchant_token"), std::nullopt);
  EXPECT_EQ(get_secret(app->secret_store(), "never-stored"), std::nullopt);
}

TEST_F(SecureStoreTest, RefusesABlankValueWithoutWriting) {
  for (const char* blank : {"", "   ", "\u3000\t"}) {
    SCOPED_TRACE(blank);
    EXPECT_EQ(error_of([&] { set_secret(app->secret_store(), "ai-api-key", blank); }), "不能保存空凭据");
  }
  // The refusal comes before the store is called, so no write is counted.
  EXPECT_EQ(store.calls().writes, 0);
  EXPECT_EQ(store.item("ai-api-key"), std::nullopt);
}

TEST_F(SecureStoreTest, DeletingSucceedsWhetherOrNotTheItemExists) {
  store.put("ai-api-key", "k");
  delete_secret(app->secret_store(), "ai-api-key");
  EXPECT_EQ(store.item("ai-api-key"), std::nullopt);
  delete_secret(app->secret_store(), "ai-api-key");
  delete_secret(app->secret_store(), "never-stored");
}

TEST_F(SecureStoreTest, TheQuietReadNeverUnlocksAndStillReportsAMissingItemAsAbsent) {
  store.locked = true;
  // Locked but without such an item: the answer is absence. Only once the item exists does the
  // lock turn the quiet read into an error.
  EXPECT_EQ(get_secret_quiet(app->secret_store(), "ai-api-key"), std::nullopt);
  store.put("ai-api-key", "sk-1");
  EXPECT_EQ(error_of([&] { get_secret_quiet(app->secret_store(), "ai-api-key"); }), kQuietFailure);
  // The prompting read may unlock.
  EXPECT_EQ(get_secret(app->secret_store(), "ai-api-key"), "sk-1");
  // Both quiet reads used the store's quiet mode, and the single ordinary read is the explicit one
  // above, so a failed quiet read does not fall back to one that may prompt.
  EXPECT_EQ(store.calls().quiet_reads, 2);
  EXPECT_EQ(store.calls().reads, 1);
}

TEST_F(SecureStoreTest, EveryStoreFailureHasItsSentence) {
  // One row per store status, with the sentence expected from each of the four operations.
  struct Case {
    SecretStatus status;
    const char* read;
    const char* quiet;
    const char* write;
    const char* remove;
  };
  const Case cases[] = {
      {SecretStatus::Unavailable, "系统安全凭据存储不可用", kQuietFailure, "系统安全凭据存储不可用", "系统安全凭据存储不可用"},
      {SecretStatus::Failed, "无法读取系统安全凭据存储", kQuietFailure, "无法写入系统安全凭据存储", "无法删除系统安全凭据"},
      {SecretStatus::NoQuietMode, "无法读取系统安全凭据存储",
       "无法启用无弹窗凭据读取，请在 AI 设置中选择仅本次使用 Key。", "无法写入系统安全凭据存储", "无法删除系统安全凭据"},
  };
  store.put("ai-api-key", "sk-1");
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.status));
    // Every operation fails with the same status, so the sentences differ only by which operation
    // was called.
    store.fail_reads = store.fail_writes = store.fail_removes = c.status;
    EXPECT_EQ(error_of([&] { get_secret(app->secret_store(), "ai-api-key"); }), c.read);
    EXPECT_EQ(error_of([&] { get_secret_quiet(app->secret_store(), "ai-api-key"); }), c.quiet);
    EXPECT_EQ(error_of([&] { set_secret(app->secret_store(), "ai-api-key", "sk-2"); }), c.write);
    EXPECT_EQ(error_of([&] { delete_secret(app->secret_store(), "ai-api-key"); }), c.remove);
  }
  // After three rounds of failed writes and deletes the first value is still there.
  EXPECT_EQ(store.item("ai-api-key"), "sk-1");
}

}  // namespace
}  // namespace parcelory::identity
