// Runs only through the CTest entries of this folder: SecretService.* inside a private keyring
// session, NoSecretService.* with no reachable session bus.

#include "app/application.h"
#include "app/ports.h"
#include "app/startup.h"
#include "common/command_error.h"
#include "identity/device_id.h"
#include "identity/secure_store.h"
#include "platform/secret_store.h"
#include "support/errors.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace parcelory {
namespace {

using testing::error_of;

using platform::Prompting;
using platform::SecretStatus;

// Builds the application on the production services, so secrets go to the system store and not to
// a test double. Without a data_dir the application has no data directory, which is enough for a
// test that touches just the keyring.
std::unique_ptr<app::Application> application_with_system_store(std::optional<std::filesystem::path> data_dir) {
  return std::make_unique<app::Application>(app::production_services(std::move(data_dir), platform::ShellServices{}));
}

TEST(SecretService, StoresReplacesAndDeletesOneExactValuePerAccount) {
  auto store = platform::make_system_secret_store("com.brenmoor.parcelory.test");
  // Leading spaces, non-ASCII text and a trailing newline show that the value is stored byte for
  // byte, with no trimming.
  const std::string value = "  密钥 sk-123\n";
  EXPECT_EQ(store->read("ai-api-key", Prompting::Allowed).status, SecretStatus::NotFound);
  ASSERT_EQ(store->write("ai-api-key", value), SecretStatus::Ok);
  ASSERT_EQ(store->write("cainiao_merchant_token", "other"), SecretStatus::Ok);
  // With the keyring unlocked, forbidding prompts must not change the result.
  for (auto prompting : {Prompting::Allowed, Prompting::Forbidden}) {
    const auto read = store->read("ai-api-key", prompting);
    EXPECT_EQ(read.status, SecretStatus::Ok);
    EXPECT_EQ(read.value, value);
  }
  ASSERT_EQ(store->write("ai-api-key", "replaced"), SecretStatus::Ok);
  EXPECT_EQ(store->read("ai-api-key", Prompting::Allowed).value, "replaced");

  EXPECT_EQ(store->remove("ai-api-key"), SecretStatus::Ok);
  // Removing an absent item is reported as NotFound, so a caller can tell it from a real deletion.
  EXPECT_EQ(store->remove("ai-api-key"), SecretStatus::NotFound);
  EXPECT_EQ(store->read("ai-api-key", Prompting::Forbidden).status, SecretStatus::NotFound);
  EXPECT_EQ(store->read("cainiao_merchant_token", Prompting::Allowed).value, "other");

  // Another service's item with the same account is a different item.
  auto other = platform::make_system_secret_store("com.brenmoor.other");
  EXPECT_EQ(other->read("cainiao_merchant_token", Prompting::Allowed).status, SecretStatus::NotFound);
}

TEST(SecretService, TheDeviceIdentifierIsBackedUpAndRestoredThroughTheKeyring) {
  testing::TempDir dir;
  auto app = application_with_system_store(dir.path());
  const auto id = app::device_id(*app);
  EXPECT_EQ(identity::get_secret(app->secret_store(), identity::kDeviceIdBackupAccount), id);
  // With the file gone, the same identifier can come back only from the keyring copy; a newly
  // generated one would differ from id.
  std::filesystem::remove(dir.path() / "device-id");
  EXPECT_EQ(app::device_id(*app), id);
  identity::delete_secret(app->secret_store(), identity::kDeviceIdBackupAccount);
  // The quiet read answers a missing item with nullopt and keeps exceptions for items it cannot
  // read.
  EXPECT_EQ(identity::get_secret_quiet(app->secret_store(), identity::kDeviceIdBackupAccount), std::nullopt);
}

// Last in this suite: it locks the keyring, and unlocking would need a prompt.
TEST(SecretService, TheQuietReadOfALockedKeyringFailsWithoutPrompting) {
  auto app = application_with_system_store(std::nullopt);
  identity::set_secret(app->secret_store(), "ai-api-key", "sk-quiet");
  // Asks the secret service over the session bus to lock the login collection, where the item
  // above is expected to be. The exit status is asserted because a failed lock would leave the
  // item readable and make the next check meaningless. Requesting a reply makes dbus-send wait for
  // the answer, so the lock call has been handled before the read.
  ASSERT_EQ(std::system("dbus-send --session --print-reply=literal --dest=org.freedesktop.secrets "
                        "/org/freedesktop/secrets org.freedesktop.Secret.Service.Lock "
                        "array:objpath:/org/freedesktop/secrets/collection/login >/dev/null"),
            0);
  EXPECT_EQ(error_of([&] { identity::get_secret_quiet(app->secret_store(), "ai-api-key"); }),
            "无法无弹窗读取已存 API Key；请在设置 → AI 设置输入 Key 并选择“仅本次使用”，或主动重新保存到系统凭据。");
  // Even while the keyring is locked, an account that was never stored reads as missing and not as
  // a failure, so the locked item and the absent one stay distinguishable.
  EXPECT_EQ(identity::get_secret_quiet(app->secret_store(), "never-stored"), std::nullopt);
}

TEST(NoSecretService, EveryOperationReportsAnUnavailableStoreAndNothingFallsBackToAFile) {
  testing::TempDir dir;
  auto app = application_with_system_store(dir.path());
  const char* unavailable = "系统安全凭据存储不可用";
  EXPECT_EQ(error_of([&] { identity::get_secret(app->secret_store(), "ai-api-key"); }), unavailable);
  EXPECT_EQ(error_of([&] { identity::set_secret(app->secret_store(), "ai-api-key", "k"); }), unavailable);
  EXPECT_EQ(error_of([&] { identity::delete_secret(app->secret_store(), "ai-api-key"); }), unavailable);
  // A fallback that wrote the secret to disk would leave a file in the data directory.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The device identifier lives in its own file; the keyring only keeps a copy of it.
TEST(NoSecretService, TheDeviceIdentifierStillComesFromItsFile) {
  testing::TempDir dir;
  auto app = application_with_system_store(dir.path());
  // The backup to the keyring cannot succeed here, and that must not stop the identifier from
  // being created.
  const auto id = app::device_id(*app);
  // 36 characters is the length of a UUID in text form: 32 hexadecimal digits and 4 hyphens.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(app::device_id(*app), id);
}

}  // namespace
}  // namespace parcelory
