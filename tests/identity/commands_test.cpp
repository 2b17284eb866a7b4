/*
 * Asks for the device id through the real handler, once with a data directory, where the answer
 * must match the `device-id` file and stay the same, and once without one, where the lookup error
 * must reach the caller.
 */
#include "app/command_handler.h"
#include "fakes/memory_secret_store.h"
#include "support/recording_reply.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace parcelory::identity {
namespace {

using testing::call;

TEST(GetDeviceIdCommand, AnswersTheStableIdentifierOfTheDataDirectory) {
  testing::TempDir dir;
  auto app = testing::make_test_application(dir.path());
  auto registry = app::build_command_registry();
  app::CommandHandler handler(*app, registry);

  const auto first = call(handler, "get_device_id", nlohmann::json::object()).reply->wait();
  ASSERT_TRUE(first.ok) << first.value;
  ASSERT_TRUE(first.value.is_string());
  // Read only after the first call, when the command has had its chance to create the file in the
  // empty directory.
  std::ifstream file(dir.path() / "device-id");
  std::string line;
  std::getline(file, line);
  EXPECT_EQ(first.value, line);
  EXPECT_EQ(call(handler, "get_device_id", nlohmann::json::object()).reply->wait().value, first.value);
}

TEST(GetDeviceIdCommand, PassesTheDeviceIdentifierErrorOn) {
  // No path is passed, so the application has no data directory in which an id could be kept.
  auto app = testing::make_test_application();
  auto registry = app::build_command_registry();
  app::CommandHandler handler(*app, registry);
  const auto answer = call(handler, "get_device_id", nlohmann::json::object()).reply->wait();
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "无法定位应用数据目录");
}

}  // namespace
}  // namespace parcelory::identity
