// The one way the program puts text on the clipboard. Inside the shell the copy goes through the
// back end, which also tells the clipboard monitor that this copy is the program's own.

import { invokeCommand, isDesktopShell } from "./bridge";

export const LOCAL_COPY_EVENT = "velto-local-copy";

// Completes when the text is on the clipboard, then announces it; a failed write announces nothing.
export async function copyText(text: string): Promise<void> {
  if (isDesktopShell()) {
    await invokeCommand("clipboard_write_local", { text });
  } else {
    await navigator.clipboard.writeText(text);
  }
  window.dispatchEvent(new CustomEvent<string>(LOCAL_COPY_EVENT, { detail: text }));
}
