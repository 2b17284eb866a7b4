// The operator bar of the parser page: who is working at this computer now. Choosing a team
// member saves the choice at once; it stamps only the orders saved and exported after it.

import { useEffect, useRef, useState } from "react";
import type { TeamOrigin } from "../lib/commands";
import { errorText } from "../lib/errors";
import { operatorLabel, readTeamIdentity, selectOperator, type TeamIdentityState } from "./teamIdentity";
import "./account.css";

export interface OperatorBarProps {
  // Absent until the root has read it.
  origin: TeamOrigin | null;
  // While an export file is written or team work runs.
  disabled: boolean;
  onOrigin: (origin: TeamOrigin) => void;
  setTeamBusy: (busy: boolean) => void;
  onOpenTeamSettings: () => void;
}

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

export function OperatorBar({ origin, disabled, onOrigin, setTeamBusy, onOpenTeamSettings }: OperatorBarProps) {
  const [identity, setIdentity] = useState<TeamIdentityState | null>(null);
  const [error, setError] = useState("");
  const [switching, setSwitching] = useState(false);
  const switchingRef = useRef(false);
  const teamId = origin ? text(origin.teamId) : "";

  useEffect(() => {
    let live = true;
    readTeamIdentity().then(
      (state) => live && setIdentity(state),
      (failure: unknown) => live && setError(errorText(failure)),
    );
    return () => {
      live = false;
    };
  }, [teamId]);

  const choose = async (operatorId: string) => {
    if (switchingRef.current || disabled) return;
    switchingRef.current = true;
    setSwitching(true);
    setTeamBusy(true);
    setError("");
    try {
      const state = await selectOperator(operatorId);
      onOrigin(state.origin);
      setIdentity(state);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setTeamBusy(false);
      switchingRef.current = false;
      setSwitching(false);
    }
  };

  const operators = identity?.team.operators ?? [];
  const workstation = origin ? text(origin.workstationName) : "";
  return (
    <div className="team-operator-bar">
      <label>
        {"当前员工 "}
        <select
          aria-label="当前打单员工"
          value={origin ? text(origin.operatorId) : ""}
          disabled={disabled || switching || !identity}
          onChange={(event) => void choose(event.target.value)}
        >
          <option value="">请选择员工</option>
          {operators.map((operator) => (
            <option key={operator.operatorId} value={operator.operatorId}>
              {operatorLabel(operator)}
            </option>
          ))}
        </select>
      </label>
      <span className="team-workstation">{`本机：${workstation || "读取中"}`}</span>
      <span className="team-hint muted">{switching ? "正在切换…" : "选择即保存，只影响之后的打单"}</span>
      <button type="button" className="secondary-button" disabled={disabled || switching} onClick={onOpenTeamSettings}>
        {operators.length > 0 ? "团队设置" : "首次使用 / 接收团队配置"}
      </button>
      {error && (
        <div className="team-error" role="alert">
          <span>{error}</span>
          <button type="button" disabled={switching} onClick={onOpenTeamSettings}>
            查看团队设置
          </button>
        </div>
      )}
    </div>
  );
}
