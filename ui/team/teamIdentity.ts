// The team identity as the team settings change it: reading it, saving the names and the staff
// list, and forming a new operator from what the user typed.

import { invokeCommand } from "../lib/bridge";
import type { TeamIdentityState, TeamOperator, TeamOrigin, TeamState } from "../lib/commands";
import { newId } from "../lib/ids";

export type { TeamIdentityState, TeamOperator };

// A member of the origin as text; one that is missing or not a text reads as empty.
export function originText(origin: TeamOrigin, key: "workstationId" | "workstationName" | "operatorId"): string {
  const value = origin[key];
  return typeof value === "string" ? value : "";
}

export function readTeamIdentity(): Promise<TeamIdentityState> {
  return invokeCommand("team_identity_state");
}

export interface IdentityChange {
  teamName: string;
  workstationName: string;
  // The operator selected on this workstation afterwards; empty clears the selection.
  operatorId: string;
  operators: TeamOperator[];
}

export function saveTeamIdentity(change: IdentityChange): Promise<TeamState> {
  return invokeCommand("team_identity_save", change);
}

// The typed employee number, or "E-" and the start of a new random id for a member who has none.
export function employeeNumber(typed: string, randomId: () => string = newId): string {
  const number = typed.trim();
  return number || `E-${randomId().slice(0, 8)}`;
}

// The identifier of a team member: the compact JSON of the team id and the employee number, so
// the same person keeps one id on every workstation of the team.
export function operatorIdOf(teamId: string, employeeNo: string): string {
  return JSON.stringify([teamId, employeeNo]);
}

export type NewOperator = { operator: TeamOperator } | { refusal: string };

// The member to add, or why not. Employee numbers and names are compared trimmed, as the back
// end compares the numbers, so a refusal here never becomes its vaguer one.
export function newOperator(
  team: TeamIdentityState["team"],
  typedName: string,
  typedNumber: string,
  randomId: () => string = newId,
): NewOperator {
  const operatorName = typedName.trim();
  if (!operatorName) return { refusal: "请填写员工姓名。" };
  const employeeNo = employeeNumber(typedNumber, randomId);
  if (team.operators.some((operator) => operator.employeeNo.trim() === employeeNo)) {
    return { refusal: "员工号已存在，请选择现有员工。" };
  }
  if (!typedNumber.trim() && team.operators.some((operator) => operator.operatorName.trim() === operatorName)) {
    return { refusal: "已有同名员工，请优先选择现有员工；确为另一人时，请展开员工号填写不同编号。" };
  }
  return { operator: { operatorId: operatorIdOf(team.teamId, employeeNo), operatorName, employeeNo } };
}

export function operatorLabel(operator: TeamOperator): string {
  return `${operator.operatorName}（${operator.employeeNo}）`;
}
