/*
 * Turns rows of team_settings into the team, an Origin or the JSON identity state, and writes them
 * back. Reads of the team go through team(), which seeds a default row before selecting it.
 * save_identity replaces the team, the computer name and the selection together, while
 * select_operator changes just the selection row. current_origin joins the three rows by looking
 * up the selected id in the team's staff list, so the selection is stored as a bare id and
 * resolved at read time.
 */
#include "team/identity.h"

#include "common/command_error.h"
#include "common/ids.h"
#include "common/text.h"
#include "storage/sql.h"

#include <set>
#include <utility>
#include <vector>

namespace parcelory::team_exchange {
namespace {

// These limits count bytes, not characters: a Chinese character usually takes three bytes in
// UTF-8, so 200 bytes hold 66 of them.
constexpr std::size_t kMaxNameBytes = 200;
constexpr std::size_t kMaxOperatorIdBytes = 1000;
constexpr std::size_t kMaxOperatorNameBytes = 200;
constexpr std::size_t kMaxEmployeeNoBytes = 100;

std::string station_key(std::string_view workstation_id) { return "station:" + std::string(workstation_id); }
std::string operator_key(std::string_view workstation_id) { return "operator:" + std::string(workstation_id); }

// Runs an insert-or-ignore of one pair; `failure` is the message when it cannot run.
void insert_if_missing(storage::Connection& db, std::string_view key, std::string_view value, const char* failure) {
  storage::sql::Query insert(db, "INSERT OR IGNORE INTO team_settings(key,value) VALUES(?1,?2)", failure);
  insert.bind(1, key).bind(2, value).run();
}

bool names_are_valid(std::string_view team_name, std::string_view workstation_name) {
  for (const auto name : {team_name, workstation_name}) {
    if (text::is_blank(name) || name.size() > kMaxNameBytes) return false;
  }
  return true;
}

// The rows that name computers and their operators: this computer's and, from restored backups,
// other computers'.
constexpr const char* kWorkstationRows = "key LIKE 'station:%' OR key LIKE 'operator:%'";

std::vector<std::pair<std::string, std::string>> read_workstation_rows(storage::Connection& current) {
  // The error text follows the phase: one for preparing the query, one for stepping, one for
  // unreadable rows.
  storage::sql::Query select(current, std::string("SELECT key, value FROM team_settings WHERE ") + kWorkstationRows,
                             "无法保留本机身份");
  select.fail_with("无法读取本机身份");
  std::vector<std::pair<std::string, std::string>> rows;
  while (select.step()) {
    select.fail_with("本机身份数据损坏");
    const auto row = select.row("本机身份数据损坏");
    rows.emplace_back(row.text(0), row.text(1));
  }
  return rows;
}

bool lists_operator(const std::vector<Operator>& operators, std::string_view operator_id) {
  for (const auto& op : operators) {
    if (op.operator_id == operator_id) return true;
  }
  return false;
}

}  // namespace

void carry_workstation_rows(storage::Connection& current, storage::Connection& incoming) {
  // Read completely before the transaction on `incoming` opens, so unreadable current rows leave
  // the restored database untouched.
  const auto rows = read_workstation_rows(current);
  storage::Transaction tx(incoming, storage::Transaction::Immediate, "无法隔离备份电脑身份");
  // Upserts alone would not do: a computer known only to the backup has keys that no current row
  // overwrites. The "team" row does not match the pattern, so the restored team stays.
  storage::sql::exec(incoming, (std::string("DELETE FROM team_settings WHERE ") + kWorkstationRows).c_str(),
                     "无法隔离备份电脑身份");
  for (const auto& [key, value] : rows) put_setting(incoming, key, value);
  tx.commit("无法保存团队配置");
}

json::Json to_json(const Operator& op) {
  return {{"operatorId", op.operator_id}, {"operatorName", op.operator_name}, {"employeeNo", op.employee_no}};
}

json::Json to_json(const Team& team) {
  json::Json operators = json::Json::array();
  for (const auto& op : team.operators) operators.push_back(to_json(op));
  return {{"teamId", team.team_id}, {"teamName", team.team_name}, {"operators", std::move(operators)}};
}

// Builds on OrderedJson because it keeps insertion order, where the plain Json of to_json sorts
// its keys; the order of the assignments below is therefore the order in the stored text. dump()
// throws on text that is not UTF-8, which save_identity turns into its own error.
std::string encode_team(const Team& team) {
  json::OrderedJson operators = json::OrderedJson::array();
  for (const auto& op : team.operators) {
    json::OrderedJson entry;
    entry["operatorId"] = op.operator_id;
    entry["operatorName"] = op.operator_name;
    entry["employeeNo"] = op.employee_no;
    operators.push_back(std::move(entry));
  }
  json::OrderedJson row;
  row["teamId"] = team.team_id;
  row["teamName"] = team.team_name;
  row["operators"] = std::move(operators);
  return row.dump();
}

json::Json to_json(const Origin& origin) {
  return {
      {"teamId", origin.team_id},
      {"teamName", origin.team_name},
      {"workstationId", origin.workstation_id},
      {"workstationName", origin.workstation_name},
      {"operatorId", origin.operator_id},
      {"operatorName", origin.operator_name},
      {"employeeNo", origin.employee_no},
  };
}

std::optional<std::string> get_setting(storage::Connection& db, std::string_view key) {
  storage::sql::Query select(db, "SELECT value FROM team_settings WHERE key=?1", "无法读取团队配置");
  select.bind(1, key);
  // A missing row gives nullopt, while a row holding an empty text gives "". Callers that treat
  // both alike use value_or("").
  if (!select.step()) return std::nullopt;
  return select.row().text(0);
}

void put_setting(storage::Connection& db, std::string_view key, std::string_view value) {
  // An existing row keeps its key and gets the new value, so repeated saves leave one row per key.
  // The conflict clause needs a uniqueness constraint on key.
  storage::sql::Query upsert(db,
                             "INSERT INTO team_settings(key,value) VALUES(?1,?2) "
                             "ON CONFLICT(key) DO UPDATE SET value=excluded.value",
                             "无法保存团队配置");
  upsert.bind(1, key).bind(2, value).run();
}

void delete_setting(storage::Connection& db, std::string_view key, const char* failure) {
  storage::sql::Query remove(db, "DELETE FROM team_settings WHERE key=?1", failure);
  remove.bind(1, key).run();
}

Team team(storage::Connection& db) {
  // A fresh id every call; only the first one ever stored counts. Written from an in-memory
  // object, so its keys are in alphabetical order.
  const json::Json fallback = {{"teamId", ids::new_uuid_v4()}, {"teamName", "我的团队"}, {"operators", json::Json::array()}};
  // When a row exists the insert does nothing and the new id is dropped. That also holds for a
  // damaged row: it is left in place and reported below, not replaced by the default.
  insert_if_missing(db, "team", fallback.dump(), "无法初始化团队");
  const auto stored = get_setting(db, "team");
  if (!stored) throw CommandError("团队配置缺失");
  try {
    return json::decode<Team>(json::parse(*stored, json::DuplicateKeys::Reject));
  } catch (const json::DecodeError&) {
    throw CommandError("团队配置损坏");
  }
}

void validate_operators(const std::vector<Operator>& operators) {
  if (operators.size() > kMaxOperators) throw CommandError("员工数量超出限制");
  // The ids are views into `operators`, which outlives the set and is not changed here; the
  // trimmed employee numbers are new strings, so that set owns them.
  std::set<std::string_view> ids;
  std::set<std::string> employee_numbers;
  for (const auto& op : operators) {
    // The inserts double as the duplicate test, since second is false when the value is already
    // there. Employee numbers "7" and " 7 " collide after trimming, whereas ids are compared
    // untrimmed. The byte limits apply to the text as given, surrounding blanks included.
    const bool valid = !op.operator_id.empty() && !text::is_blank(op.operator_name) &&
                       !text::is_blank(op.employee_no) && op.operator_id.size() <= kMaxOperatorIdBytes &&
                       op.operator_name.size() <= kMaxOperatorNameBytes &&
                       op.employee_no.size() <= kMaxEmployeeNoBytes && ids.insert(op.operator_id).second &&
                       employee_numbers.insert(text::trim(op.employee_no)).second;
    if (!valid) throw CommandError("员工 ID、姓名、员工号不能为空且 ID／员工号不能重复");
  }
}

void save_identity(const Workstation& here, std::string_view team_name, std::string_view workstation_name,
                   std::string_view operator_id, const std::vector<Operator>& operators) {
  // Checked before the database is opened, so a refused name does not even create the default
  // team.
  if (!names_are_valid(team_name, workstation_name)) throw CommandError("请填写团队与电脑名称（不超过 200 字节）");
  auto db = here.database.connection();
  const Team stored = team(db);  // may insert the default team, committed at once
  validate_operators(operators);
  // The selection must be in the list being saved, not the one stored so far: a new employee can
  // be added and selected in one call.
  if (!operator_id.empty() && !lists_operator(operators, operator_id)) throw CommandError("当前员工不存在");
  const Team saved{stored.team_id, std::string(team_name), operators};
  const auto workstation_id = here.device_id();

  storage::Transaction transaction(db, storage::Transaction::Deferred, "无法保存身份");
  std::string encoded;
  try {
    // Encoded before the first write, so a text that cannot be encoded ends the save with all
    // three rows unchanged.
    encoded = encode_team(saved);
  } catch (const json::Json::exception&) {
    throw CommandError("配置编码失败");
  }
  // A failed upsert throws; the transaction's destructor then rolls all three back.
  put_setting(db, "team", encoded);
  put_setting(db, station_key(workstation_id), workstation_name);
  put_setting(db, operator_key(workstation_id), operator_id);
  transaction.commit("无法提交身份配置");
}

json::Json select_operator(const Workstation& here, std::string_view operator_id) {
  {
    // The inner block ends this connection's life before identity_state opens its own and reads
    // the selection back.
    auto db = here.database.connection();
    const Team current = team(db);
    // An empty id skips the lookup and is stored as an empty value, so clearing a selection keeps
    // the row.
    if (!operator_id.empty() && !lists_operator(current.operators, operator_id))
      throw CommandError("该员工已不在团队配置中，请刷新员工列表");
    put_setting(db, operator_key(here.device_id()), operator_id);
  }
  return identity_state(here);
}

json::Json identity_state(const Workstation& here) {
  // Runs first because it may insert the default computer name; the team is then read again on a
  // separate connection.
  const Origin origin = current_origin(here);
  auto db = here.database.connection();
  return {{"origin", to_json(origin)}, {"team", to_json(team(db))}};
}

Origin current_origin(const Workstation& here) {
  auto db = here.database.connection();
  const Team current = team(db);
  const auto workstation_id = here.device_id();
  // A device id "a1b2c3d4-e5f6" gives the name "电脑-a1b2c3d4". A name saved earlier wins, because
  // the insert is ignored when the row exists.
  insert_if_missing(db, station_key(workstation_id), "电脑-" + text::first_code_points(workstation_id, 8),
                    "无法初始化电脑名称");
  // Starts as an origin without an operator; the loop below overwrites the last three fields only
  // on a match, so a selected id no longer in the team leaves these defaults.
  Origin origin{current.team_id, current.team_name, workstation_id,
                get_setting(db, station_key(workstation_id)).value_or(""), "", std::string(kNoOperatorName), ""};
  const auto selected = get_setting(db, operator_key(workstation_id)).value_or("");
  for (const auto& op : current.operators) {
    // Without the emptiness test, a stored operator with an empty id would match "no selection";
    // decoding the team does not rule such an id out.
    if (!selected.empty() && op.operator_id == selected) {
      origin.operator_id = op.operator_id;
      origin.operator_name = op.operator_name;
      origin.employee_no = op.employee_no;
      break;
    }
  }
  return origin;
}

}  // namespace parcelory::team_exchange

namespace parcelory::json {

// Checks the shape only. Blank names, byte limits and duplicates are the business of
// validate_operators, which runs on saving, not on reading.
team_exchange::Operator Decoder<team_exchange::Operator>::decode(const Json& value) {
  const StrictObject object(value, "Operator", {"operatorId", "operatorName", "employeeNo"});
  return {object.required<std::string>("operatorId"), object.required<std::string>("operatorName"),
          object.required<std::string>("employeeNo")};
}

team_exchange::Team Decoder<team_exchange::Team>::decode(const Json& value) {
  const StrictObject object(value, "Team", {"teamId", "teamName", "operators"});
  return {object.required<std::string>("teamId"), object.required<std::string>("teamName"),
          object.required<std::vector<team_exchange::Operator>>("operators")};
}

}  // namespace parcelory::json
