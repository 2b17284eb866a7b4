import type { ReactNode } from "react";
import type { StatusSummary } from "./statusSummary";

export interface GridStatusBarProps {
  summary: StatusSummary;
  onCopySelection: () => void;
  onUndo?: () => void;
  onRedo?: () => void;
  canUndo?: boolean;
  canRedo?: boolean;
  statusMessage?: string;
  statusExtra?: ReactNode;
}

export function GridStatusBar({ summary, onCopySelection, onUndo, onRedo, canUndo, canRedo, statusMessage, statusExtra }: GridStatusBarProps) {
  return (
    <div className="grid-status" role="status">
      <div className="grid-status-main">
        <span>计数：{summary.count}</span>
        {summary.groups.map((group) => (
          <span key={group.unit}>
            求和：{group.sum}
            {group.unit} · 平均值：{group.average}
            {group.unit}
          </span>
        ))}
        <button type="button" disabled={summary.count === 0} onClick={onCopySelection}>
          复制选区
        </button>
        {onUndo ? (
          <button type="button" title="Ctrl+Z" disabled={!canUndo} onClick={onUndo}>
            撤销
          </button>
        ) : null}
        {onRedo ? (
          <button type="button" title="Ctrl+Shift+Z" disabled={!canRedo} onClick={onRedo}>
            恢复
          </button>
        ) : null}
        {statusMessage ? <span className="grid-status-message">{statusMessage}</span> : null}
      </div>
      {statusExtra ? <div className="grid-status-extra">{statusExtra}</div> : null}
    </div>
  );
}
