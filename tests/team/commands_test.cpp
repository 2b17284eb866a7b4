#include "app/command_handler.h"
#include "support/recording_reply.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace parcelory::team {
namespace {

using testing::call;

class TeamIdentityCommandsTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::unique_ptr<app::Application> app = testing::make_test_application(dir.path());
  app::CommandRegistry registry = app::build_command_registry();
  app::CommandHandler handler{*app, registry};

  void SetUp() override { std::ofstream(dir.path() / "device-id") << "device-1234567890\n"; }

  testing::Answer run(const char* name, nlohmann::json args = nlohmann::json::object()) {
    return call(handler, name, std::move(args)).reply->wait();
  }
};

TEST_F(TeamIdentityCommandsTest, StateAndOriginDescribeTheDefaultIdentityOfANewDatabase) {
  const auto state = run("team_identity_state");
  ASSERT_TRUE(state.ok) << state.value;
  EXPECT_EQ(state.value["team"]["teamName"], "我的团队");
  EXPECT_EQ(state.value["team"]["operators"], nlohmann::json::array());
  EXPECT_EQ(state.value["origin"]["workstationName"], "电脑-device-1");
  EXPECT_EQ(state.value["origin"]["operatorName"], "未指定员工");

  const auto origin = run("team_current_origin");
  ASSERT_TRUE(origin.ok) << origin.value;
  EXPECT_EQ(origin.value, state.value["origin"]);
  EXPECT_EQ(origin.value["teamId"], state.value["team"]["teamId"]);
}

TEST_F(TeamIdentityCommandsTest, OperatorSelectTakesItsArgumentAndPassesErrorsOn) {
  const auto missing = run("team_operator_select");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value,
            "invalid args `operatorId` for command `team_operator_select`: command team_operator_select missing "
            "required key operatorId");

  const auto unknown = run("team_operator_select", {{"operatorId", "nobody"}});
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.value, "该员工已不在团队配置中，请刷新员工列表");

  const auto cleared = run("team_operator_select", {{"operatorId", ""}});
  ASSERT_TRUE(cleared.ok) << cleared.value;
  EXPECT_EQ(cleared.value["origin"]["operatorId"], "");
}

TEST(TeamIdentityCommandsWithoutDataDir, ReportTheMissingDataDirectory) {
  auto app = testing::make_test_application();
  auto registry = app::build_command_registry();
  app::CommandHandler handler(*app, registry);
  for (const char* name : {"team_identity_state", "team_current_origin"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(handler, name, nlohmann::json::object()).reply->wait().value, "无法定位应用数据目录");
  }
}

}  // namespace
}  // namespace parcelory::team
