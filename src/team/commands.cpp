#include "team/commands.h"

#include "app/application.h"
#include "app/command_registry.h"
#include "app/ports.h"
#include "team/identity.h"
#include "team/team_summary.h"

namespace parcelory::team {
namespace {

json::Json team_identity_state_command(app::CommandContext& call) {
  return call.app.runtime().blocking("读取员工",
                                     [&] { return team_exchange::identity_state(app::team_workstation(call.app)); });
}

json::Json team_operator_select_command(app::CommandContext& call) {
  const auto operator_id = call.args.required<std::string>("operatorId");
  return call.app.runtime().blocking(
      "切换员工", [&] { return team_exchange::select_operator(app::team_workstation(call.app), operator_id); });
}

// The summary is read after the commit, so a failure to read it is reported although the new
// identity was saved.
json::Json team_identity_save_command(app::CommandContext& call) {
  const auto team_name = call.args.required<std::string>("teamName");
  const auto workstation_name = call.args.required<std::string>("workstationName");
  const auto operator_id = call.args.required<std::string>("operatorId");
  const auto operators = call.args.required<std::vector<team_exchange::Operator>>("operators");
  return call.app.runtime().blocking("保存身份", [&] {
    team_exchange::save_identity(app::team_workstation(call.app), team_name, workstation_name, operator_id, operators);
    return team_exchange::state(app::team_workstation(call.app));
  });
}

json::Json team_state_command(app::CommandContext& call) {
  return call.app.runtime().blocking("读取汇总中心",
                                     [&] { return team_exchange::state(app::team_workstation(call.app)); });
}

json::Json team_current_origin_command(app::CommandContext& call) {
  return call.app.runtime().blocking("读取打单身份", [&] {
    return team_exchange::to_json(team_exchange::current_origin(app::team_workstation(call.app)));
  });
}

}  // namespace

void register_team_commands(app::CommandRegistry& registry) {
  registry.add_async("team_identity_state", team_identity_state_command);
  registry.add_async("team_operator_select", team_operator_select_command);
  registry.add_async("team_identity_save", team_identity_save_command);
  registry.add_async("team_current_origin", team_current_origin_command);
  registry.add_async("team_state", team_state_command);
}

}  // namespace parcelory::team
