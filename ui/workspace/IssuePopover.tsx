// "问题说明": the issues of one record under its issue badge, with their reasons and what the
// seller may do about them. The results table and the order grid both open it from the badge.

import { useRef } from "react";
import { createPortal } from "react-dom";
import type { QualityIssue } from "../capture/quality_audit";
import { usePopoverDismissal } from "../lib/overlays";

export interface IssuePopoverPlace {
  top: number;
  left: number;
}

// Five pixels under the badge, its left edge kept inside the window.
export function issuePopoverPlace(anchor: HTMLElement): IssuePopoverPlace {
  const box = anchor.getBoundingClientRect();
  return { top: box.bottom + 5, left: Math.max(10, Math.min(box.left, window.innerWidth - 330)) };
}

export interface IssuePopoverProps {
  place: IssuePopoverPlace;
  issues: readonly QualityIssue[];
  blocking: boolean;
  onClose: () => void;
  // Left out where the duplicates cannot be shown.
  onShowDuplicates?: () => void;
  onIgnore: (code: string) => void;
  onOpenDetail: () => void;
}

export function IssuePopover({
  place,
  issues,
  blocking,
  onClose,
  onShowDuplicates,
  onIgnore,
  onOpenDetail,
}: IssuePopoverProps) {
  const panel = useRef<HTMLDivElement>(null);
  usePopoverDismissal({ open: true, panelRef: panel, onClose });
  return createPortal(
    <div
      ref={panel}
      className="issue-popover"
      role="dialog"
      aria-label="问题说明"
      style={{ top: place.top, left: place.left }}
    >
      <h3>问题说明</h3>
      <ul>
        {issues.map((issue) => (
          <li key={issue.code}>
            <strong>{issue.label}</strong> {issue.reason}
            {issue.code === "duplicate" && onShowDuplicates && (
              <button
                type="button"
                onClick={() => {
                  onClose();
                  onShowDuplicates();
                }}
              >
                仅看重复数据
              </button>
            )}
            {!issue.blocking && (
              <button type="button" onClick={() => onIgnore(issue.code)}>
                忽略提醒
              </button>
            )}
          </li>
        ))}
      </ul>
      {blocking && (
        <button
          type="button"
          onClick={() => {
            onClose();
            onOpenDetail();
          }}
        >
          需要修复 · 打开详情
        </button>
      )}
    </div>,
    document.body,
  );
}
