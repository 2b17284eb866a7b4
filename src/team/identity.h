#pragma once

// Who is working here: the team this computer belongs to and its staff list, this computer's name,
// and the operator selected on it. From these the Origin is built, the provenance stamp that
// batches, orders, exports and business items carry.
//
// Everything lives in the key/value table team_settings and is read afresh by every operation:
//
//   key                 value
//   "team"              the Team as compact JSON
//   "station:<device>"  this computer's display name, plain text
//   "operator:<device>" the selected operatorId, plain text; empty means none
//
// <device> is the stable device identifier, which serves unchanged as the workstation id. Rows of
// other identifiers (from a restored backup) are never read. The first read of the team inserts a
// default team and the first origin a default computer name, both insert-or-ignore, so concurrent
// first calls agree on one of each. Failures throw CommandError with the user's text.

#include "common/json.h"
#include "storage/db.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parcelory::team_exchange {

struct Operator {
  std::string operator_id;    // opaque, compared as exact bytes
  std::string operator_name;
  std::string employee_no;
};

struct Team {
  std::string team_id;
  std::string team_name;
  std::vector<Operator> operators;
};

// JSON objects with the keys operatorId, operatorName, employeeNo and teamId, teamName, operators.
json::Json to_json(const Operator& op);
json::Json to_json(const Team& team);
// Compact JSON text with the keys in field order, as the "team" row holds it.
std::string encode_team(const Team& team);

struct Origin {
  std::string team_id;
  std::string team_name;
  std::string workstation_id;
  std::string workstation_name;
  std::string operator_id;    // empty when no operator is selected
  std::string operator_name;  // "未指定员工" when no operator is selected
  std::string employee_no;
};

// The seven members as a JSON object; written out, its keys are in alphabetical order.
json::Json to_json(const Origin& origin);

inline constexpr std::string_view kNoOperatorName = "未指定员工";
inline constexpr std::size_t kMaxOperators = 2000;

// The value under `key`, or nothing when no row has it. "无法读取团队配置" on any failure.
std::optional<std::string> get_setting(storage::Connection& db, std::string_view key);

// Upserts the pair on the given connection (inside its transaction, if one is open).
// "无法保存团队配置" on failure.
void put_setting(storage::Connection& db, std::string_view key, std::string_view value);

// Deletes the row under `key`, if there is one; `failure` when that cannot be done.
void delete_setting(storage::Connection& db, std::string_view key, const char* failure);

// Carries the rows that name computers and their operators ("station:<device>",
// "operator:<device>") from the current database into a restored one, replacing those the restored
// database brought, in one transaction on `incoming`: a restore keeps this computer's identity.
// "无法保留本机身份", "无法读取本机身份" or "本机身份数据损坏" when the current rows cannot be read;
// "无法隔离备份电脑身份" or "无法保存团队配置" when the restored ones cannot be replaced.
void carry_workstation_rows(storage::Connection& current, storage::Connection& incoming);

// The team, after inserting the default team {new UUID, "我的团队", no operators} when none is
// stored. The default belongs to the caller's transaction, if one is open.
Team team(storage::Connection& db);

// Refuses more than 2000 operators, and any entry with an empty id, a blank name or employee
// number, a field over its byte limit (1000, 200, 100), a repeated id or a repeated trimmed
// employee number.
void validate_operators(const std::vector<Operator>& operators);

// This computer as the team sees it: the local database and the stable device identifier, which
// is asked for only once the database has been opened.
struct Workstation {
  storage::HistoryRepository database;
  std::function<std::string()> device_id;
};

// Saves the team name and staff list (the team id is kept), this computer's name and its operator
// selection in one transaction. Returns after the commit. Every check runs before anything is
// written (apart from the default team that reading the team may insert).
void save_identity(const Workstation& here, std::string_view team_name, std::string_view workstation_name,
                   std::string_view operator_id, const std::vector<Operator>& operators);

// Selects an operator of the stored team on this computer (empty clears the selection) and
// returns the identity state afterwards.
json::Json select_operator(const Workstation& here, std::string_view operator_id);

// {"origin": the Origin, "team": the Team}
json::Json identity_state(const Workstation& here);

// This computer's Origin. A selection whose operator has left the team reports no operator and
// stays in its row.
Origin current_origin(const Workstation& here);

}  // namespace parcelory::team_exchange

namespace parcelory::json {

template <>
struct Decoder<team_exchange::Operator> {
  static team_exchange::Operator decode(const Json& value);
};

template <>
struct Decoder<team_exchange::Team> {
  static team_exchange::Team decode(const Json& value);
};

}  // namespace parcelory::json
