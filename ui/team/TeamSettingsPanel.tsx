// The team settings: who works at this computer. A team without operators is first asked how it
// starts: by receiving a colleague's configuration, or by naming the team and this computer and
// adding operators, each new one becoming the current operator so that the seller can export at
// once. The configuration is exported for colleagues, and a received one is reviewed entry by
// entry before it is taken over.

import { useCallback, useEffect, useRef, useState } from "react";
import type { PendingTeamPreferences } from "../lib/commands";
import { errorText } from "../lib/errors";
import { ConfigReview } from "./ConfigReview";
import {
  confirmTeamConfig,
  discardTeamPreview,
  exportTeamConfig,
  previewTeamConfig,
  type LocalTeamPreferences,
  type TeamConfigReview,
} from "./teamConfigCommands";
import { newOperator, operatorLabel, originText, saveTeamIdentity, type TeamIdentityState } from "./teamIdentity";
import "./team.css";

const MIGRATION_TEXT =
  "包含员工、客户／寄件人、商品图片与库存快照、价格、匹配规则、导出模板及工作流设置。配置含业务资料，请只交给可信团队成员；" +
  "API Key、Token、Cookie、账号凭据、设备身份和本机路径绝不包含。导入时已有库存默认保留，只有勾选差异项才采用文件库存。";

export interface TeamSettingsPanelProps {
  identity: TeamIdentityState;
  // This workstation's customers, rules and export profile as they are now.
  preferences: () => LocalTeamPreferences;
  // Takes merged preferences over into this workstation's storage; throws when they are refused.
  applyPreferences: (preferences: PendingTeamPreferences) => Promise<void>;
  // Reloads the identity after a change.
  onChanged: () => unknown;
  onBusy: (busy: boolean) => void;
}

type Choice = "choose" | "new" | "existing";

interface Reviewing {
  review: TeamConfigReview;
  // Keys of the differing entries whose file content is taken.
  selected: string[];
  consent: boolean;
}

// The last component of a written path, whichever separator it uses.
export function fileNameOf(path: string): string {
  return path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
}

// One operation of the panel at a time: a start while another runs does nothing. A panel that has
// gone away shows nothing of a late result, but still lowers the busy flag.
function usePanelOperation(onBusy: (busy: boolean) => void) {
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState("");
  const running = useRef(false);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);
  const busyReport = useRef(onBusy);
  busyReport.current = onBusy;

  // The operation answers the message to show, or nothing to leave the message line empty.
  const run = useCallback(async (operation: () => Promise<string | void>) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    busyReport.current(true);
    setMessage("");
    try {
      const done = await operation();
      if (live.current && done) setMessage(done);
    } catch (failure) {
      if (live.current) setMessage(errorText(failure));
    } finally {
      running.current = false;
      busyReport.current(false);
      if (live.current) setBusy(false);
    }
  }, []);
  return { busy, message, setMessage, run, live };
}

export function TeamSettingsPanel({
  identity,
  preferences,
  applyPreferences,
  onChanged,
  onBusy,
}: TeamSettingsPanelProps) {
  const { team, origin } = identity;
  const workstationNow = originText(origin, "workstationName");
  const hasOperators = team.operators.length > 0;
  const [teamName, setTeamName] = useState(team.teamName);
  const [workstationName, setWorkstationName] = useState(workstationNow);
  const [shownNames, setShownNames] = useState([team.teamName, workstationNow]);
  const [operatorName, setOperatorName] = useState("");
  const [employeeNo, setEmployeeNo] = useState("");
  const [choice, setChoice] = useState<Choice>(hasOperators ? "new" : "choose");
  const { busy, message, setMessage, run, live } = usePanelOperation(onBusy);
  const [reviewing, setReviewing] = useState<Reviewing | null>(null);
  // The token of the review on screen: discarded when the review is cancelled or the panel goes
  // away, forgotten once handed to a confirmation.
  const token = useRef<string | null>(null);
  useEffect(
    () => () => {
      if (token.current !== null) discardTeamPreview(token.current);
      token.current = null;
    },
    [],
  );

  // Names changed elsewhere (a reload after a save) replace what the inputs hold.
  if (shownNames[0] !== team.teamName || shownNames[1] !== workstationNow) {
    setShownNames([team.teamName, workstationNow]);
    setTeamName(team.teamName);
    setWorkstationName(workstationNow);
  }

  const saveNames = () =>
    run(async () => {
      await saveTeamIdentity({
        teamName,
        workstationName,
        operatorId: originText(origin, "operatorId"),
        operators: team.operators,
      });
      await onChanged();
      setOperatorName("");
      setEmployeeNo("");
      return "名称已保存。";
    });

  const addOperator = () =>
    run(async () => {
      const made = newOperator(team, operatorName, employeeNo);
      if ("refusal" in made) throw new Error(made.refusal);
      const { operator } = made;
      await saveTeamIdentity({
        teamName,
        workstationName,
        operatorId: operator.operatorId,
        operators: [...team.operators, operator],
      });
      await onChanged();
      setOperatorName("");
      setEmployeeNo("");
      return `已新增并切换为 ${operator.operatorName}，可以回到地址处理开始打单。`;
    });

  const receive = (onboarding: boolean) =>
    run(async () => {
      if (onboarding) setChoice("existing");
      const review = await previewTeamConfig(preferences());
      if (review === null) return;
      if (!live.current) {
        discardTeamPreview(review.token);
        return;
      }
      token.current = review.token;
      setReviewing({ review, selected: [], consent: false });
    });

  const cancelReview = () => {
    if (busy) return;
    if (token.current !== null) discardTeamPreview(token.current);
    token.current = null;
    setReviewing(null);
    setMessage("已取消，配置未改动。");
  };

  const confirmReview = () => {
    if (reviewing === null || token.current === null) return;
    const { selected, consent } = reviewing;
    const handedIn = token.current;
    return run(async () => {
      token.current = null;
      setReviewing(null);
      const result = await confirmTeamConfig({
        token: handedIn,
        local: preferences(),
        selected,
        allowTeamChange: consent,
      });
      await applyPreferences(result.preferences);
      await onChanged();
      return `配置已接收：新增 ${result.added} 项，更新 ${result.updated} 项，相同 ${result.unchanged} 项跳过，保留本机 ${result.kept} 项。`;
    });
  };

  const exportConfig = () =>
    run(async () => {
      const path = await exportTeamConfig(preferences());
      return path === null ? "已取消导出配置。" : `配置已导出：${fileNameOf(path)}`;
    });

  if (reviewing !== null) {
    return (
      <div className="team-settings" aria-busy={busy}>
        {message && (
          <p className="team-settings-message" role="status">
            {message}
          </p>
        )}
        <ConfigReview
          review={reviewing.review}
          selected={reviewing.selected}
          consent={reviewing.consent}
          busy={busy}
          onToggle={(key, ticked) =>
            setReviewing((current) =>
              current === null
                ? null
                : {
                    ...current,
                    selected: ticked
                      ? [...current.selected.filter((known) => known !== key), key]
                      : current.selected.filter((known) => known !== key),
                  },
            )
          }
          onConsent={(consent) => setReviewing((current) => (current === null ? null : { ...current, consent }))}
          onCancel={cancelReview}
          onConfirm={() => void confirmReview()}
        />
      </div>
    );
  }

  return (
    <div className="team-settings" aria-busy={busy}>
      {message && (
        <p className="team-settings-message" role="status">
          {message}
        </p>
      )}
      {!hasOperators && (
        <section className="team-settings-block team-onboarding">
          <h3>先告诉软件，谁在这台电脑上打单</h3>
          <p className="muted">已有团队请接收同事的配置，避免重复建立员工。每台电脑权限相同。</p>
          <div className="team-settings-actions">
            <button type="button" className="secondary-button" disabled={busy} onClick={() => void receive(true)}>
              已有团队：接收配置
            </button>
            <button
              type="button"
              className={choice === "new" ? "secondary-button" : "primary-button"}
              disabled={busy}
              onClick={() => setChoice("new")}
            >
              新团队：首次设置
            </button>
          </div>
        </section>
      )}

      {(hasOperators || choice === "new") && (
        <section className="team-settings-block">
          <h3>团队与本机名称</h3>
          <div className="team-settings-row">
            <label className="team-settings-field">
              团队名称
              <input
                value={teamName}
                maxLength={60}
                disabled={busy}
                onChange={(event) => setTeamName(event.target.value)}
              />
            </label>
            <label className="team-settings-field">
              本机名称
              <input
                value={workstationName}
                maxLength={60}
                disabled={busy}
                onChange={(event) => setWorkstationName(event.target.value)}
              />
            </label>
            <button type="button" className="secondary-button" disabled={busy} onClick={() => void saveNames()}>
              保存名称
            </button>
          </div>

          <h3>员工</h3>
          {hasOperators && (
            <p className="team-settings-operators">
              {`已有员工：${team.operators.map(operatorLabel).join("、")}。回到打单页可直接切换。`}
            </p>
          )}
          <div className="team-settings-row">
            <label className="team-settings-field">
              新增员工姓名
              <input
                value={operatorName}
                maxLength={40}
                disabled={busy}
                onChange={(event) => setOperatorName(event.target.value)}
              />
            </label>
            <button
              type="button"
              className="primary-button"
              disabled={busy || !operatorName.trim()}
              onClick={() => void addOperator()}
            >
              新增并设为当前员工
            </button>
          </div>
          <details className="team-settings-details">
            <summary>指定员工号（可选，默认自动生成）</summary>
            <label className="team-settings-field">
              指定员工号
              <input
                value={employeeNo}
                maxLength={30}
                disabled={busy}
                onChange={(event) => setEmployeeNo(event.target.value)}
              />
            </label>
          </details>
        </section>
      )}

      <section className="team-settings-block">
        <h3>配置迁移</h3>
        <p className="muted">{MIGRATION_TEXT}</p>
        <div className="team-settings-actions">
          <button type="button" className="secondary-button" disabled={busy} onClick={() => void exportConfig()}>
            导出配置
          </button>
          <button type="button" className="secondary-button" disabled={busy} onClick={() => void receive(false)}>
            导入配置
          </button>
        </div>
      </section>

      <details className="team-settings-details">
        <summary>技术详情</summary>
        <p>{`团队 ID：${team.teamId}`}</p>
        <p>{`本机 ID：${originText(origin, "workstationId")}`}</p>
      </details>
    </div>
  );
}
