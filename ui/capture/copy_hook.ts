// While an auto-capture session is not stopped, copies made in the page go through copyText, so
// the clipboard monitor knows them as the program's own and never captures them as orders.
import { useEffect, useRef } from "react";
import { copyText } from "../lib/clipboard";

export const COPY_FAILED_MESSAGE = "复制失败，请重试。";

// What the copy would put on the clipboard: the selected part of the text input or text area it
// happened in, otherwise the document's selection.
export function copiedText(event: Event, doc: Document = document): string {
  const target = event.target;
  if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement) {
    const { selectionStart, selectionEnd, value } = target;
    if (selectionStart !== null && selectionEnd !== null) return value.slice(selectionStart, selectionEnd);
  }
  return doc.getSelection()?.toString() ?? "";
}

// Installs the hook on the document's copy event; returns the function that removes it. A copy
// that a component already handled, or one from a password input, is left alone.
export function installCopyHook(onError: (message: string) => void, doc: Document = document): () => void {
  const onCopy = (event: Event) => {
    if (event.defaultPrevented) return;
    if (event.target instanceof HTMLInputElement && event.target.type === "password") return;
    const text = copiedText(event, doc);
    if (!text) return;
    event.preventDefault();
    copyText(text).catch(() => onError(COPY_FAILED_MESSAGE));
  };
  doc.addEventListener("copy", onCopy);
  return () => doc.removeEventListener("copy", onCopy);
}

// The hook installed while `active` holds.
export function useCopyHook(active: boolean, onError: (message: string) => void): void {
  const report = useRef(onError);
  report.current = onError;
  useEffect(() => {
    if (!active) return undefined;
    return installCopyHook((message) => report.current(message));
  }, [active]);
}
