// "AI 校准 ▾": the calibration menu of the results table, with the whole list or the records with
// issues. It closes like every pop-over (outside press, scroll, resize, Escape, window blur).

import { useRef, useState } from "react";
import { usePopoverDismissal } from "../lib/overlays";

export interface CalibrationMenuProps {
  disabled: boolean;
  calibrating: boolean;
  hasRecords: boolean;
  onCalibrateAll: () => void;
  onCalibrateProblems: () => void;
}

export function CalibrationMenu({
  disabled,
  calibrating,
  hasRecords,
  onCalibrateAll,
  onCalibrateProblems,
}: CalibrationMenuProps) {
  const [open, setOpen] = useState(false);
  const trigger = useRef<HTMLButtonElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  usePopoverDismissal({
    open,
    panelRef: panel,
    anchorRef: trigger,
    closeOnWindowBlur: true,
    onClose: () => setOpen(false),
  });
  const itemsDisabled = calibrating || !hasRecords;
  const choose = (action: () => void) => {
    setOpen(false);
    action();
  };
  return (
    <span className="calibration-menu">
      <button
        ref={trigger}
        type="button"
        className="secondary-button"
        aria-haspopup="menu"
        aria-expanded={open}
        disabled={disabled || !hasRecords}
        onClick={() => setOpen((was) => !was)}
      >
        AI 校准 ▾
      </button>
      {open && (
        <div ref={panel} className="calibration-menu-panel" role="menu">
          <button type="button" role="menuitem" disabled={itemsDisabled} onClick={() => choose(onCalibrateAll)}>
            校准全部
          </button>
          <button type="button" role="menuitem" disabled={itemsDisabled} onClick={() => choose(onCalibrateProblems)}>
            {calibrating ? "AI 校准中…" : "仅问题记录"}
          </button>
        </div>
      )}
    </span>
  );
}
