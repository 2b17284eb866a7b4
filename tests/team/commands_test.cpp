/*
 * Drives the team commands by name through the command handler, the way a window would, and checks
 * both the JSON answers and the rows left in the database. One fixture works on a fresh data
 * directory with a known device id; the other builds on the team database fixture and adds items
 * and logs through SQL. Each helper sends one command and blocks until its reply has an answer, so
 * the commands in a test run one after another. The last test covers an application without a data
 * directory.
 */
#include "app/command_handler.h"
#include "support/recording_reply.h"
#include "support/temp_dir.h"
#include "team/team_database.h"

#include <gtest/gtest.h>

#include <fstream>

namespace parcelory::team {
namespace {

using testing::call;

// The members depend on their order: the application uses the directory and the handler refers to
// the application and the registry. Destruction runs in reverse, so the directory is removed last.
class TeamIdentityCommandsTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::unique_ptr<app::Application> app = testing::make_test_application(dir.path());
  app::CommandRegistry registry = app::build_command_registry();
  app::CommandHandler handler{*app, registry};

  // Runs after the application is built but before the first command. The identity test relies on
  // this id, so the file must be in place before a command reads it.
  void SetUp() override { std::ofstream(dir.path() / "device-id") << "device-1234567890\n"; }

  // If no answer arrives, wait gives up and returns a failed answer with the text "no answer", so
  // a lost reply shows as a failed check and not as a hang.
  testing::Answer run(const char* name, nlohmann::json args = nlohmann::json::object()) {
    return call(handler, name, std::move(args)).reply->wait();
  }
};

TEST_F(TeamIdentityCommandsTest, StateAndOriginDescribeTheDefaultIdentityOfANewDatabase) {
  const auto state = run("team_identity_state");
  ASSERT_TRUE(state.ok) << state.value;
  EXPECT_EQ(state.value["team"]["teamName"], "我的团队");
  EXPECT_EQ(state.value["team"]["operators"], nlohmann::json::array());
  // The default computer name takes the first eight characters of the device id: device-1234567890
  // gives device-1.
  EXPECT_EQ(state.value["origin"]["workstationName"], "电脑-device-1");
  EXPECT_EQ(state.value["origin"]["operatorName"], "未指定员工");

  const auto origin = run("team_current_origin");
  ASSERT_TRUE(origin.ok) << origin.value;
  EXPECT_EQ(origin.value, state.value["origin"]);
  // The team id is the same across two separate commands, so a default identity is not made anew
  // for each call.
  EXPECT_EQ(origin.value["teamId"], state.value["team"]["teamId"]);
}

// Three outcomes for one argument: a missing key is refused with the command's name in the
// message, an id that is not listed is refused with the team's own sentence, and an empty id
// succeeds and clears the selection.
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

class TeamStateCommandsTest : public testing::TeamDatabaseTest {
 protected:
  app::CommandRegistry registry = app::build_command_registry();
  app::CommandHandler handler{*app, registry};

  testing::Answer run_command(const char* name, nlohmann::json args = nlohmann::json::object()) {
    return call(handler, name, std::move(args)).reply->wait();
  }

  // A braced list of pairs that each start with a string becomes a JSON object in nlohmann::json,
  // so this yields the four named arguments of team_identity_save.
  static nlohmann::json save_args(std::string team_name, std::string station, std::string operator_id,
                                  nlohmann::json operators) {
    return {{"teamName", std::move(team_name)},
            {"workstationName", std::move(station)},
            {"operatorId", std::move(operator_id)},
            {"operators", std::move(operators)}};
  }

  // Ids run from op-0 to op-(count - 1), all distinct along with the employee numbers, so a list
  // of 2000 ends at op-1999 and only its length can get it refused.
  static nlohmann::json numbered_operators(int count) {
    auto operators = nlohmann::json::array();
    for (int i = 0; i < count; ++i)
      operators.push_back({{"operatorId", "op-" + std::to_string(i)},
                           {"operatorName", "员工" + std::to_string(i)},
                           {"employeeNo", "E" + std::to_string(i)}});
    return operators;
  }

  // The operator name is the same for each call; lists holding two of these are still accepted, so
  // names may repeat while ids and employee numbers may not.
  static nlohmann::json one_operator(const char* id, const char* employee_no) {
    return {{"operatorId", id}, {"operatorName", "张三"}, {"employeeNo", employee_no}};
  }
};

TEST_F(TeamStateCommandsTest, TeamStateReturnsTheWholeSummary) {
  const auto empty = run_command("team_state");
  ASSERT_TRUE(empty.ok) << empty.value;
  EXPECT_EQ(empty.value["team"]["teamName"], "我的团队");
  EXPECT_EQ(empty.value["origin"]["teamId"], empty.value["team"]["teamId"]);
  EXPECT_EQ(empty.value["items"], nlohmann::json::array());
  EXPECT_EQ(empty.value["logs"], nlohmann::json::array());

  // The first answer showed empty lists, so the item and log read below come from the rows added
  // here.
  add_received("g1");
  exec(
      "INSERT INTO team_transfer_logs(id,direction,package_id,occurred_at_ms,local_workstation_id,"
      "package_creator_workstation_id) VALUES('l1','import','p1',5,'w','c')");
  const auto filled = run_command("team_state");
  ASSERT_TRUE(filled.ok) << filled.value;
  EXPECT_EQ(filled.value["items"][0]["globalItemId"], "g1");
  EXPECT_EQ(filled.value["logs"][0]["packageId"], "p1");
}

// Runs accepted and refused saves in turn on one database. The limits are tested on both sides:
// 200 and 201 bytes for the team name, 2000 and 2001 for the operators.
TEST_F(TeamStateCommandsTest, IdentitySaveChecksItsArgumentsAndWritesNothingWhenRefused) {
  const char* bad_names = "请填写团队与电脑名称（不超过 200 字节）";
  const char* bad_operator = "员工 ID、姓名、员工号不能为空且 ID／员工号不能重复";
  std::string cjk_201;
  // Each of these characters takes three bytes in UTF-8, so 67 of them make 201 bytes. The refusal
  // shows that the limit counts bytes and not characters.
  for (int i = 0; i < 67; ++i) cjk_201 += "团";
  // The blank computer name mixes an ordinary space with U+3000, the ideographic space, and both
  // count as blank. Employee numbers are compared without surrounding spaces, so "E1" and " E1 "
  // clash, while ids are compared with case, so "a" and "A" are two operators.
  const struct {
    const char* label;
    nlohmann::json args;
    std::string error;  // empty: saved
  } cases[] = {
      {"a team name of 200 bytes", save_args(std::string(200, 'a'), "电脑", "", nlohmann::json::array()), ""},
      {"a team name of 201 bytes", save_args(cjk_201, "电脑", "", nlohmann::json::array()), bad_names},
      {"a computer name of spaces", save_args("团队", " \u3000", "", nlohmann::json::array()), bad_names},
      {"2000 operators", save_args("团队", "电脑", "op-1999", numbered_operators(2000)), ""},
      {"2001 operators", save_args("团队", "电脑", "", numbered_operators(2001)), "员工数量超出限制"},
      {"employee numbers differing only by spaces",
       save_args("团队", "电脑", "", {one_operator("a", "E1"), one_operator("b", " E1 ")}), bad_operator},
      {"ids differing only in case", save_args("团队", "电脑", "A", {one_operator("a", "E1"), one_operator("A", "E2")}),
       ""},
      {"a selected operator that is not listed", save_args("团队", "电脑", "b", {one_operator("a", "E1")}),
       "当前员工不存在"},
      {"an operator with a fourth key",
       save_args("团队", "电脑", "",
                 {{{"operatorId", "a"}, {"operatorName", "张三"}, {"employeeNo", "E1"}, {"role", "x"}}}),
       "invalid args `operators` for command `team_identity_save`: unknown field `role`, expected one of "
       "`operatorId`, `operatorName`, `employeeNo`"},
      {"a missing computer name",
       {{"teamName", "团队"}, {"operatorId", ""}, {"operators", nlohmann::json::array()}},
       "invalid args `workstationName` for command `team_identity_save`: command team_identity_save missing "
       "required key workstationName"},
  };
  // A first save gives the loop a stored team row to compare with and a team id that later saves
  // must keep.
  const auto before = run_command("team_identity_save", save_args("旧团队", "旧电脑", "", nlohmann::json::array()));
  ASSERT_TRUE(before.ok) << before.value;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Read again for each case, because an accepted save changes the row that the next refusal
    // must leave as it is.
    const std::string team_row = scalar("SELECT value FROM team_settings WHERE key='team'");
    const auto answer = run_command("team_identity_save", c.args);
    if (c.error.empty()) {
      ASSERT_TRUE(answer.ok) << answer.value;
      EXPECT_EQ(answer.value["team"]["teamName"], c.args["teamName"]);
      EXPECT_EQ(answer.value["origin"]["operatorId"], c.args["operatorId"]);
      // Saving changes the names but not the identity: the team id stays that of the first save.
      EXPECT_EQ(answer.value["team"]["teamId"], before.value["team"]["teamId"]);
    } else {
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.value, c.error);
      EXPECT_EQ(scalar("SELECT value FROM team_settings WHERE key='team'"), team_row);
    }
  }
}

TEST_F(TeamStateCommandsTest, IdentitySaveReturnsTheTeamStateWithItemsAndLogs) {
  add_received("g1");
  exec(
      "INSERT INTO team_transfer_logs(id,direction,package_id,occurred_at_ms,local_workstation_id,"
      "package_creator_workstation_id) VALUES('l1','export','p1',5,'w','c')");
  const auto saved =
      run_command("team_identity_save",
                  save_args(" 华东 ", "前台电脑", "op-1", {one_operator("op-1", "E1"), one_operator("op-2", "E2")}));
  ASSERT_TRUE(saved.ok) << saved.value;
  // The team name comes back with its surrounding spaces, so saving does not trim it.
  EXPECT_EQ(saved.value["origin"]["teamName"], " 华东 ");
  EXPECT_EQ(saved.value["origin"]["workstationName"], "前台电脑");
  EXPECT_EQ(saved.value["origin"]["operatorName"], "张三");
  EXPECT_EQ(saved.value["team"]["operators"].size(), 2u);
  EXPECT_EQ(saved.value["items"].size(), 1u);
  EXPECT_EQ(saved.value["logs"].size(), 1u);

  // An empty operatorId clears this computer's selection.
  const auto cleared =
      run_command("team_identity_save", save_args(" 华东 ", "前台电脑", "", {one_operator("op-1", "E1")}));
  ASSERT_TRUE(cleared.ok) << cleared.value;
  EXPECT_EQ(cleared.value["origin"]["operatorId"], "");
  EXPECT_EQ(cleared.value["origin"]["operatorName"], "未指定员工");
  // The selection is stored under a key that ends in the device id, apart from the shared team
  // row, so it belongs to this computer only.
  EXPECT_EQ(scalar("SELECT value FROM team_settings WHERE key=?1", std::string("operator:") + kDevice), "");
}

// Built without a data directory, the application still starts and takes commands; each of the
// three answers with the same sentence.
TEST(TeamIdentityCommandsWithoutDataDir, ReportTheMissingDataDirectory) {
  auto app = testing::make_test_application();
  auto registry = app::build_command_registry();
  app::CommandHandler handler(*app, registry);
  for (const char* name : {"team_identity_state", "team_current_origin", "team_state"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(handler, name, nlohmann::json::object()).reply->wait().value, "无法定位应用数据目录");
  }
}

}  // namespace
}  // namespace parcelory::team
