// The in-page modal dialog. It never closes itself: the owner decides on every close request, so
// dialogs whose operation is running can refuse it.

import type { MouseEvent, ReactNode } from "react";
import { X } from "lucide-react";

export interface ModalProps {
  open: boolean;
  title: string;
  // What assistive technology calls a dialog without a visible title.
  label?: string;
  onClose: () => void;
  wide?: boolean;
  headerExtra?: ReactNode;
  children?: ReactNode;
}

export function Modal({ open, title, label, onClose, wide = false, headerExtra, children }: ModalProps) {
  if (!open) return null;
  const hasTitle = title.trim() !== "";
  // Only a press that starts on the backdrop itself closes: dragging a text selection out of the
  // dialog and releasing over the backdrop must not lose the user's work. Escape does not close.
  const onBackdropMouseDown = (event: MouseEvent<HTMLDivElement>) => {
    if (event.target === event.currentTarget) onClose();
  };
  return (
    <div className="modal-backdrop" role="presentation" onMouseDown={onBackdropMouseDown}>
      <div
        className={wide ? "modal modal-wide" : "modal"}
        role="dialog"
        aria-modal="true"
        aria-label={hasTitle ? title : (label ?? "关闭")}
      >
        <div className={hasTitle ? "modal-header" : "modal-header modal-header--bare"}>
          {hasTitle && <h2>{title}</h2>}
          <div className="modal-header-actions">
            {headerExtra}
            <button type="button" className="icon-button" aria-label="关闭" onClick={onClose}>
              <X size={18} />
            </button>
          </div>
        </div>
        <div className="modal-body">{children}</div>
      </div>
    </div>
  );
}
