// The workbench's keys, installed on the window by the root: on the parser page Ctrl/Cmd+Z
// undoes and Ctrl/Cmd+Shift+Z redoes, Ctrl/Cmd+Enter starts a parse; on every page Ctrl/Cmd+E
// says where exports start.

import { useEffect, useRef } from "react";
import { isEditableElement } from "./useRecordHistory";

export const EXPORT_FROM_ORDER_CENTER = "正式导出只能从订单中心发起，请先保存工作台。";
const DETAIL_DIALOG = "地址详情与追溯";

export interface WorkbenchKeyboardOptions {
  onParserPage: boolean;
  guardPending: boolean;
  undo: () => void;
  redo: () => void;
  parse: () => void;
  setMessage: (message: string) => void;
}

// A dialog other than the record detail dialog is open.
function otherDialogOpen(): boolean {
  return [...document.querySelectorAll('[role="dialog"]')].some(
    (dialog) => dialog.getAttribute("aria-label") !== DETAIL_DIALOG && dialog.closest(".issue-popover") === null,
  );
}

export function handleWorkbenchKey(event: KeyboardEvent, o: WorkbenchKeyboardOptions): void {
  if (!(event.ctrlKey || event.metaKey) || event.altKey || event.isComposing) return;
  const key = event.key.toLowerCase();
  if (key === "e") {
    event.preventDefault();
    o.setMessage(EXPORT_FROM_ORDER_CENTER);
    return;
  }
  if (!o.onParserPage) return;
  if (key === "enter") {
    if (document.activeElement instanceof HTMLTextAreaElement || o.guardPending) return;
    event.preventDefault();
    o.parse();
    return;
  }
  if (key !== "z" || event.defaultPrevented) return;
  if (isEditableElement(document.activeElement) || otherDialogOpen()) return;
  event.preventDefault();
  if (event.shiftKey) o.redo();
  else o.undo();
}

export function useWorkbenchKeyboard(options: WorkbenchKeyboardOptions): void {
  const latest = useRef(options);
  latest.current = options;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => handleWorkbenchKey(event, latest.current);
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
}
