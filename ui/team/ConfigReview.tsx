// The review of a colleague's configuration before it is taken over: what is new, what is the
// same, and every differing item with this computer's and the file's values side by side. Only
// the ticked differences take the file's content; joining another team needs its own consent.

import { conflictEntries, newEntryLabels, reviewRows } from "./reviewDisplay";
import type { TeamConfigReview } from "./teamConfigCommands";

export interface ConfigReviewProps {
  review: TeamConfigReview;
  selected: readonly string[];
  consent: boolean;
  busy: boolean;
  onToggle: (key: string, ticked: boolean) => void;
  onConsent: (consent: boolean) => void;
  onCancel: () => void;
  onConfirm: () => void;
}

export function ConfigReview({
  review,
  selected,
  consent,
  busy,
  onToggle,
  onConsent,
  onCancel,
  onConfirm,
}: ConfigReviewProps) {
  const conflicts = conflictEntries(review);
  const added = newEntryLabels(review);
  const confirmOff = busy || (review.teamChanged && !consent);
  return (
    <section className="team-settings-block team-review" aria-label="确认接收团队配置">
      <h3>确认接收团队配置</h3>
      <p className="team-review-file">{review.fileName}</p>
      <p>{`新增 ${review.added} 项 · 相同 ${review.unchanged} 项自动跳过 · ${review.conflicts} 项有差异`}</p>
      {review.teamChanged && (
        <div className="team-review-team">
          <p>
            {`文件来自“${review.incomingTeamName}”，本机当前是“${review.currentTeamName}”。加入后保留旧业务、电脑身份和当前员工。`}
          </p>
          <label className="team-review-check">
            <input
              type="checkbox"
              checked={consent}
              disabled={busy}
              onChange={(event) => onConsent(event.target.checked)}
            />
            {`我确认加入“${review.incomingTeamName}”`}
          </label>
        </div>
      )}
      <p className="muted">以下差异默认保留本机值。只勾选你确认要更新的项目；不会修改已经打过的订单价格。</p>
      {conflicts.map((change) => {
        const ticked = selected.includes(change.key);
        return (
          <div className="team-review-conflict" key={change.key}>
            <label className="team-review-check">
              <input
                type="checkbox"
                checked={ticked}
                disabled={busy}
                onChange={(event) => onToggle(change.key, event.target.checked)}
              />
              {`${change.label} · ${ticked ? "采用文件内容" : "保留本机内容"}`}
            </label>
            <table className="team-review-table">
              <thead>
                <tr>
                  <th scope="col">差异</th>
                  <th scope="col">本机</th>
                  <th scope="col">文件</th>
                </tr>
              </thead>
              <tbody>
                {reviewRows(change.fields).map((row) => (
                  <tr key={row.name}>
                    <th scope="row">{row.label}</th>
                    <td>{row.current}</td>
                    <td>{row.incoming}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        );
      })}
      {review.added > 0 && (
        <details className="team-settings-details team-review-added">
          <summary>{`查看将新增的 ${review.added} 项`}</summary>
          <ul>
            {added.map((label, index) => (
              <li key={index}>{label}</li>
            ))}
          </ul>
        </details>
      )}
      <div className="team-settings-actions team-review-actions">
        <button type="button" className="secondary-button" disabled={busy} onClick={onCancel}>
          取消
        </button>
        <button type="button" className="primary-button" disabled={confirmOff} onClick={onConfirm}>
          {busy ? "正在应用…" : `确认接收（更新 ${selected.length} 项）`}
        </button>
      </div>
    </section>
  );
}
