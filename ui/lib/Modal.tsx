// The in-page modal dialog. It never closes itself: the owner decides on every close request, so
// dialogs whose operation is running can refuse it. While open it holds the keyboard: focus moves
// into it, Tab cycles inside it, and on close focus returns to the control that opened it.

import { useEffect, useRef } from "react";
import type { MouseEvent, ReactNode, RefObject } from "react";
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

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"]), [contenteditable="true"]';
const FIELD = 'input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled])';

function visible(element: Element): boolean {
  return element.closest("[hidden], [inert]") === null;
}

function focusables(dialog: HTMLElement): HTMLElement[] {
  return [...dialog.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(visible);
}

// The dialog the keyboard belongs to: the last open one in the document (a dialog opened from
// inside another comes after it).
function topmostDialog(): Element | null {
  const open = document.querySelectorAll('[role="dialog"][aria-modal="true"]');
  return open.length ? open[open.length - 1] : null;
}

// Where focus goes when the dialog opens: what its content focused itself, else the first field,
// else the primary button, else the dialog itself (never the close button, where Enter would close).
function initialFocus(dialog: HTMLElement): HTMLElement {
  const body = dialog.querySelector(".modal-body");
  const fields = body ? [...body.querySelectorAll<HTMLElement>(FIELD)].filter(visible) : [];
  const primary = [...dialog.querySelectorAll<HTMLElement>(".primary-button:not([disabled])")].filter(visible);
  return fields[0] ?? primary[0] ?? dialog;
}

// Shared with the dialogs that draw their own frame.
export function useModalFocus(open: boolean, dialogRef: RefObject<HTMLDivElement | null>) {
  useEffect(() => {
    const dialog = dialogRef.current;
    if (!open || !dialog) return;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    if (!dialog.contains(document.activeElement)) initialFocus(dialog).focus();

    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Tab" || event.defaultPrevented || topmostDialog() !== dialog) return;
      const inside = focusables(dialog);
      const current = document.activeElement;
      if (inside.length === 0) {
        event.preventDefault();
        dialog.focus();
        return;
      }
      const first = inside[0];
      const last = inside[inside.length - 1];
      const outside = !dialog.contains(current);
      if (event.shiftKey && (outside || current === first || current === dialog)) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && (outside || current === last)) {
        event.preventDefault();
        first.focus();
      }
    };
    document.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("keydown", onKeyDown);
      // Give focus back only when it was in the dialog (or lost with it), not when something else
      // has taken it meanwhile.
      const now = document.activeElement;
      const lost = now === null || now === document.body || dialog.contains(now);
      if (lost && opener?.isConnected) opener.focus();
    };
  }, [open, dialogRef]);
}

export function Modal({ open, title, label, onClose, wide = false, headerExtra, children }: ModalProps) {
  const dialogRef = useRef<HTMLDivElement>(null);
  useModalFocus(open, dialogRef);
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
        ref={dialogRef}
        className={wide ? "modal modal-wide" : "modal"}
        role="dialog"
        aria-modal="true"
        aria-label={hasTitle ? title : (label ?? "关闭")}
        tabIndex={-1}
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
