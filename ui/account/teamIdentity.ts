// The team identity as the operator bar reads it: the team with its operators and this
// workstation's origin, and the switch of the current operator.

import { invokeCommand } from "../lib/bridge";
import type { TeamOperator, TeamIdentityState } from "../lib/commands";

export type { TeamOperator, TeamIdentityState };

export function readTeamIdentity(): Promise<TeamIdentityState> {
  return invokeCommand("team_identity_state");
}

// An empty id clears the choice.
export function selectOperator(operatorId: string): Promise<TeamIdentityState> {
  return invokeCommand("team_operator_select", { operatorId });
}

export function operatorLabel(operator: TeamOperator): string {
  return `${operator.operatorName}（${operator.employeeNo}）`;
}
