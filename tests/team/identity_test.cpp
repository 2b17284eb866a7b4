/*
 * Exercises how a workstation's identity is built from three places: the device-id file, the
 * stored team record and the rows that name the station and its chosen operator. Each fixture test
 * runs a real application on a temporary folder, changes state through saves, selections or raw
 * settings, then compares the returned origin with the stored rows. Rows are compared as exact
 * text, so key order and untrimmed spaces count. Refused or failing saves are followed by a check
 * that earlier rows are intact. The last test decodes operator JSON without a database.
 */
#include "team/identity.h"

#include "app/application.h"
#include "app/ports.h"
#include "common/command_error.h"
#include "common/ids.h"
#include "fakes/memory_secret_store.h"
#include "support/errors.h"
#include "support/recording_reply.h"
#include "support/temp_dir.h"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <thread>

namespace parcelory::team_exchange {
namespace {

using testing::error_of;
using testing::kNoError;

// The first eight characters, 0a1b2c3d, reappear in the default computer name, and the whole value
// ends the keys of the station and operator rows.
constexpr const char* kDevice = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
constexpr const char* kBadNames = "请填写团队与电脑名称（不超过 200 字节）";
constexpr const char* kBadOperator = "员工 ID、姓名、员工号不能为空且 ID／员工号不能重复";

// The count is in units, not bytes: 66 copies of a three-byte character give 198 bytes.
std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// Ids and employee numbers run from op-0 and E0 without repeats, so a list built here can be
// refused for its length but not for duplicates.
std::vector<Operator> numbered_operators(std::size_t count) {
  std::vector<Operator> operators;
  for (std::size_t i = 0; i < count; ++i)
    operators.push_back({"op-" + std::to_string(i), "员工" + std::to_string(i), "E" + std::to_string(i)});
  return operators;
}

// The folder is declared before the application because the application is built from its path.
// Members are destroyed in reverse, so the application goes before its folder does.
class TeamIdentityTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::unique_ptr<app::Application> app = testing::make_test_application(dir.path());

  // Runs after the member initializers, so the application already exists when the file is
  // written. The tests therefore rely on the identifier being read at the time of a call, not at
  // construction.
  void SetUp() override { use_device_id(kDevice); }

  // Opening the stream truncates the earlier id, and the temporary closes at the end of the
  // statement, so the next call sees the whole new file. The newline is not part of the id that
  // the tests expect back.
  void use_device_id(const std::string& id) { std::ofstream(dir.path() / "device-id") << id << "\n"; }

  storage::Connection db() { return app->database().connection(); }

  std::optional<std::string> row(const std::string& key) {
    auto connection = db();
    return get_setting(connection, key);
  }
  // Writes straight to the settings table and skips the checks of a save, which is how a test
  // plants a record that a save would refuse.
  void put_row(const std::string& key, const std::string& value) {
    auto connection = db();
    put_setting(connection, key, value);
  }

  void save(std::string_view team_name, std::string_view station, std::string_view operator_id,
            const std::vector<Operator>& operators) {
    save_identity(app::team_workstation(*app), team_name, station, operator_id, operators);
  }
};

TEST_F(TeamIdentityTest, TheFirstOriginCreatesTheDefaultTeamAndComputerName) {
  const Origin origin = current_origin(app::team_workstation(*app));
  EXPECT_EQ(origin.team_name, "我的团队");
  EXPECT_TRUE(ids::is_uuid_v4(origin.team_id));
  EXPECT_EQ(origin.team_id.size(), 36u);
  EXPECT_EQ(origin.team_id.find_first_of("ABCDEF"), std::string::npos);
  EXPECT_EQ(origin.workstation_id, kDevice);
  EXPECT_EQ(origin.workstation_name, "电脑-0a1b2c3d");
  EXPECT_EQ(origin.operator_id, "");
  EXPECT_EQ(origin.operator_name, "未指定员工");
  EXPECT_EQ(origin.employee_no, "");

  // The default row is written from an in-memory object: keys in alphabetical order.
  EXPECT_EQ(row("team"), R"({"operators":[],"teamId":")" + origin.team_id + R"(","teamName":"我的团队"})");
  EXPECT_EQ(row(std::string("station:") + kDevice), "电脑-0a1b2c3d");

  // The default team is stored on first use rather than made up on each call: the stored record
  // and a second origin both give the id of the first.
  auto connection = db();
  EXPECT_EQ(team(connection).team_id, origin.team_id);
  EXPECT_EQ(current_origin(app::team_workstation(*app)).team_id, origin.team_id);
}

TEST_F(TeamIdentityTest, TheDefaultComputerNameTakesEightCharactersNotBytes) {
  const struct {
    const char* device;
    const char* name;
  } cases[] = {{"abc", "电脑-abc"}, {"设备一二三四五六七八", "电脑-设备一二三四五六"}, {"12345678", "电脑-12345678"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    use_device_id(c.device);
    EXPECT_EQ(current_origin(app::team_workstation(*app)).workstation_name, c.name);
  }
}

TEST_F(TeamIdentityTest, TheOriginListsItsKeysAlphabetically) {
  // The values are filled in by position: team id and name, workstation id and name, then operator
  // id, name and employee number. The expected text lists them by key instead.
  const Origin origin{"t", "团队", "w", "电脑", "o", "张三", "E1"};
  EXPECT_EQ(to_json(origin).dump(),
            R"({"employeeNo":"E1","operatorId":"o","operatorName":"张三","teamId":"t","teamName":"团队",)"
            R"("workstationId":"w","workstationName":"电脑"})");
}

TEST_F(TeamIdentityTest, SavingWritesTheTeamInFieldOrderAndKeepsItsId) {
  const auto team_id = current_origin(app::team_workstation(*app)).team_id;
  save(" 华东团队 ", " 前台电脑 ", "op-1", {{"op-1", "张三", "E1"}, {"op-2", "李四", "E2"}});
  // A saved record starts with teamId and keeps the order of the fields, unlike the alphabetical
  // default row. The id survives the save, and the spaces around the team name are stored as
  // given.
  EXPECT_EQ(row("team"), R"({"teamId":")" + team_id +
                             R"(","teamName":" 华东团队 ","operators":[{"operatorId":"op-1","operatorName":"张三",)"
                             R"("employeeNo":"E1"},{"operatorId":"op-2","operatorName":"李四","employeeNo":"E2"}]})");
  const Origin origin = current_origin(app::team_workstation(*app));
  EXPECT_EQ(origin.team_name, " 华东团队 ");
  EXPECT_EQ(origin.workstation_name, " 前台电脑 ");
  EXPECT_EQ(origin.operator_id, "op-1");
  EXPECT_EQ(origin.operator_name, "张三");
  EXPECT_EQ(origin.employee_no, "E1");

  // Choosing nobody stores an empty string under the operator key, and the origin then shows the
  // placeholder name even though the team has an operator.
  save("华东团队", "前台电脑", "", {{"op-1", "张三", "E1"}});
  EXPECT_EQ(row(std::string("operator:") + kDevice), "");
  EXPECT_EQ(current_origin(app::team_workstation(*app)).operator_name, "未指定员工");
}

TEST_F(TeamIdentityTest, NamesMustBeNonBlankAndAtMost200Bytes) {
  const struct {
    std::string name;
    bool accepted;
  } cases[] = {
      {repeat("团", 66), true},    // 198 bytes
      {repeat("团", 67), false},   // 201 bytes
      {repeat("a", 200), true},
      {repeat("a", 201), false},
      {"\u3000\u3000", false},
      {" \t\n", false},
      {"", false},
      {"  名称  ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each name is tried once as the team name and once as the computer name, with a valid value
    // in the other place, so both are held to the same rule. Blankness includes the ideographic
    // space U+3000.
    EXPECT_EQ(error_of([&] { save(c.name, "电脑", "", {}); }), c.accepted ? kNoError : kBadNames);
    EXPECT_EQ(error_of([&] { save("团队", c.name, "", {}); }), c.accepted ? kNoError : kBadNames);
  }
  // The last accepted save is the second one of the final case, where the padded text was the
  // computer name and the team name was 团队.
  EXPECT_EQ(current_origin(app::team_workstation(*app)).team_name, "团队");
}

// Ids are compared exactly: a differs from A, and a single space is a valid id. Employee numbers
// are compared without surrounding blanks, so E1 clashes with a padded E1. Lengths count the
// untrimmed bytes: 199 letters, a space and U+3000 make 203 bytes and are refused, though trimming
// would leave 199.
TEST_F(TeamIdentityTest, OperatorListsFollowTheLimitsAndUniquenessRules) {
  const struct {
    const char* label;
    std::vector<Operator> operators;
    const char* error;
  } cases[] = {
      {"2000 operators", numbered_operators(2000), kNoError},
      {"2001 operators", numbered_operators(2001), "员工数量超出限制"},
      {"empty list", {}, kNoError},
      {"ids differing in case", {{"a", "甲", "1"}, {"A", "乙", "2"}}, kNoError},
      {"an id of one space", {{" ", "甲", "1"}}, kNoError},
      {"employee numbers differing by spaces", {{"a", "甲", "E1"}, {"b", "乙", " E1\u3000"}}, kBadOperator},
      {"repeated id", {{"a", "甲", "1"}, {"a", "乙", "2"}}, kBadOperator},
      {"empty id", {{"", "甲", "1"}}, kBadOperator},
      {"blank name", {{"a", "\u3000", "1"}}, kBadOperator},
      {"blank employee number", {{"a", "甲", " "}}, kBadOperator},
      {"id of 1000 bytes", {{repeat("i", 1000), "甲", "1"}}, kNoError},
      {"id of 1001 bytes", {{repeat("i", 1001), "甲", "1"}}, kBadOperator},
      {"name of 200 bytes", {{"a", repeat("n", 200), "1"}}, kNoError},
      {"name of 201 bytes", {{"a", repeat("n", 199) + " \u3000", "1"}}, kBadOperator},
      {"employee number of 100 bytes", {{"a", "甲", repeat("9", 100)}}, kNoError},
      {"employee number of 101 bytes", {{"a", "甲", repeat("9", 101)}}, kBadOperator},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The validator alone and a full save must give the same answer, so a case that passes one
    // cannot be stopped by the other.
    EXPECT_EQ(error_of([&] { validate_operators(c.operators); }), c.error);
    EXPECT_EQ(error_of([&] { save("团队", "电脑", "", c.operators); }), c.error);
  }
}

TEST_F(TeamIdentityTest, ARefusedSaveWritesNothing) {
  save("团队", "电脑", "op-1", {{"op-1", "张三", "E1"}});
  const auto team_before = row("team");
  // op-1 is only in the stored list, not in the new one.
  EXPECT_EQ(error_of([&] { save("新团队", "新电脑", "op-1", {{"op-2", "李四", "E2"}}); }), "当前员工不存在");
  EXPECT_EQ(error_of([&] { save("新团队", "新电脑", "", numbered_operators(2001)); }), "员工数量超出限制");
  // Team, station and operator rows are all compared, because a save that checked its input too
  // late could leave one of them changed.
  EXPECT_EQ(row("team"), team_before);
  EXPECT_EQ(row(std::string("station:") + kDevice), "电脑");
  EXPECT_EQ(row(std::string("operator:") + kDevice), "op-1");
}

TEST_F(TeamIdentityTest, AFailingLastWriteRollsTheWholeSaveBack) {
  save("团队", "电脑", "", {});
  const auto team_before = row("team");
  {
    auto connection = db();
    // Two triggers are needed because the operator row may be written by an insert or by an
    // update. They belong to the database schema, not to this connection, so they still act on the
    // save below after this handle is gone.
    connection.exec(
        "CREATE TRIGGER refuse_operator_insert BEFORE INSERT ON team_settings WHEN NEW.key LIKE 'operator:%' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;"
        "CREATE TRIGGER refuse_operator_update BEFORE UPDATE ON team_settings WHEN NEW.key LIKE 'operator:%' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  }
  // The input itself is valid, so the error comes from the refused write. The team and station
  // rows must then still hold the values of the first save.
  EXPECT_EQ(error_of([&] { save("新团队", "新电脑", "op-1", {{"op-1", "张三", "E1"}}); }), "无法保存团队配置");
  EXPECT_EQ(row("team"), team_before);
  EXPECT_EQ(row(std::string("station:") + kDevice), "电脑");
}

TEST_F(TeamIdentityTest, SelectingAnOperatorChecksTheStoredTeam) {
  save("团队", "电脑", "op-1", {{"op-1", "张三", "E1"}, {"op-2", "李四", "E2"}});
  const auto state = select_operator(app::team_workstation(*app), "op-2");
  EXPECT_EQ(state["origin"]["operatorName"], "李四");
  EXPECT_EQ(state["team"]["operators"].size(), 2u);

  // The id is matched with its case, so OP-2 is unknown although op-2 is listed. The refused call
  // leaves the earlier selection in place.
  EXPECT_EQ(error_of([&] { select_operator(app::team_workstation(*app), "OP-2"); }),
            "该员工已不在团队配置中，请刷新员工列表");
  EXPECT_EQ(current_origin(app::team_workstation(*app)).operator_id, "op-2");

  EXPECT_EQ(select_operator(app::team_workstation(*app), "")["origin"]["operatorName"], "未指定员工");
  EXPECT_EQ(row(std::string("operator:") + kDevice), "");
}

TEST_F(TeamIdentityTest, ASelectionWhoseOperatorLeftReportsNoOperatorAndStays) {
  save("团队", "电脑", "op-1", {{"op-1", "张三", "E1"}});
  auto connection = db();
  Team merged = team(connection);
  // Replacing the list through the settings table leaves the operator row pointing at op-1, a
  // state that a save would refuse because the chosen operator must be in the new list.
  merged.operators = {{"op-9", "王五", "E9"}};
  put_setting(connection, "team", encode_team(merged));

  const Origin origin = current_origin(app::team_workstation(*app));
  EXPECT_EQ(origin.operator_id, "");
  EXPECT_EQ(origin.operator_name, "未指定员工");
  EXPECT_EQ(origin.employee_no, "");
  // Reading the origin hides the missing operator but does not clear the stored choice.
  EXPECT_EQ(row(std::string("operator:") + kDevice), "op-1");
}

TEST_F(TeamIdentityTest, ADamagedTeamRowFailsEveryOperationThatNeedsTheTeam) {
  const auto team_id = current_origin(app::team_workstation(*app)).team_id;
  // The records cover an extra key, a repeated key, a missing key, the same faults inside an
  // operator, a number where text belongs, and text that is not JSON. The value 1e400 is beyond
  // the range of a double, which ends near 1.8e308.
  const std::string damaged[] = {
      R"({"teamId":"t","teamName":"n","operators":[],"extra":1})",
      R"({"teamId":"t","teamName":"n","teamName":"m","operators":[]})",
      R"({"teamId":"t","operators":[]})",
      R"({"teamId":"t","teamName":"n","operators":[{"operatorId":"a","operatorName":"b"}]})",
      R"({"teamId":"t","teamName":"n","operators":[{"operatorId":"a","operatorName":"b","employeeNo":"c","x":0}]})",
      R"({"teamId":1,"teamName":"n","operators":[]})",
      R"({"teamId":"t","teamName":"n","operators":[],"teamSize":1e400})",
      "not json",
  };
  for (const auto& value : damaged) {
    SCOPED_TRACE(value);
    put_row("team", value);
    EXPECT_EQ(error_of([&] { current_origin(app::team_workstation(*app)); }), "团队配置损坏");
    EXPECT_EQ(error_of([&] { identity_state(app::team_workstation(*app)); }), "团队配置损坏");
    EXPECT_EQ(error_of([&] { select_operator(app::team_workstation(*app), ""); }), "团队配置损坏");
    EXPECT_EQ(error_of([&] { save("团队", "电脑", "", {}); }), "团队配置损坏");
    // A damaged record must stay as it was. Replacing it with a default team or with the new save
    // would lose the stored team id.
    EXPECT_EQ(row("team"), value);
  }
}

TEST_F(TeamIdentityTest, AStoredValueThatIsNotTextCannotBeRead) {
  {
    auto connection = db();
    // SQLite keeps a blob literal as a blob even in a text column. The plain insert works because
    // no earlier call in this test has created the default team row. The reported error is the one
    // for reading, not the one for a damaged record.
    connection.exec("INSERT INTO team_settings(key, value) VALUES ('team', x'7b7d')");
  }
  EXPECT_EQ(error_of([&] { current_origin(app::team_workstation(*app)); }), "无法读取团队配置");
}

TEST_F(TeamIdentityTest, ConcurrentFirstCallsAgreeOnOneTeam) {
  // The vector gets its full size before the threads start, so each thread writes its own element
  // and nothing moves. Joining them all comes before the comparison, which makes the reads below
  // free of races.
  std::vector<std::string> ids(8);
  std::vector<std::thread> threads;
  for (auto& id : ids) threads.emplace_back([&] { id = current_origin(app::team_workstation(*app)).team_id; });
  for (auto& thread : threads) thread.join();
  for (const auto& id : ids) EXPECT_EQ(id, ids.front());
}

TEST_F(TeamIdentityTest, TheDeviceIdentifierErrorPassesUp) {
  // A folder where the identifier's file belongs: the identifier cannot be read.
  std::filesystem::remove(dir.path() / "device-id");
  // The file from the fixture has to be removed first, since a directory cannot be created where a
  // file of that name exists.
  std::filesystem::create_directory(dir.path() / "device-id");
  EXPECT_EQ(error_of([&] { current_origin(app::team_workstation(*app)); }), "无法读取设备 ID 恢复文件");
  EXPECT_EQ(error_of([&] { save("团队", "电脑", "", {}); }), "无法读取设备 ID 恢复文件");
}

TEST(TeamRecordDecoding, OperatorObjectsCarryExactlyTheirThreeKeys) {
  // Hides the imported helper of the same name and returns the decoder's own message. Text that is
  // not valid JSON would throw a different exception and fail the test.
  const auto error_of = [](const char* text) -> std::string {
    try {
      json::decode<Operator>(json::Json::parse(text));
    } catch (const json::DecodeError& e) {
      return e.what();
    }
    return "<decoded>";
  };
  EXPECT_EQ(error_of(R"({"operatorId":"a","operatorName":"b","employeeNo":"c"})"), "<decoded>");
  EXPECT_EQ(error_of(R"({"operatorId":"a","operatorName":"b","employeeNo":"c","role":"x"})"),
            "unknown field `role`, expected one of `operatorId`, `operatorName`, `employeeNo`");
  EXPECT_EQ(error_of(R"({"operatorId":"a","operatorName":"b"})"), "missing field `employeeNo`");
  EXPECT_EQ(error_of(R"({"operatorId":"a","operatorName":"b","employeeNo":7})"),
            "invalid type: integer `7`, expected a string");
}

}  // namespace
}  // namespace parcelory::team_exchange
