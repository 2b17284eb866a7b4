// The operating system's message box and a confirmation built on it. Failures of the shell's
// dialog function reach the caller unchanged: each caller says in its own words what did not happen.

import { invokeShell } from "./bridge";

export type DialogButtonsChoice =
  | string
  | { ok?: string; cancel?: string; yes?: string; no?: string }
  | undefined;

export type DialogButtons = string | { ok: string; cancel: string } | { yes: string; no: string; cancel: string } | { ok: string };

// The `buttons` argument for the message box, or undefined to leave the shell's default buttons.
export function toDialogButtons(choice: DialogButtonsChoice): DialogButtons | undefined {
  if (choice === undefined || choice === null) return undefined;
  if (typeof choice === "string") return choice;
  const { ok, cancel, yes, no } = choice;
  if (ok !== undefined && cancel !== undefined) return { ok, cancel };
  if (yes !== undefined && no !== undefined && cancel !== undefined) return { yes, no, cancel };
  if (ok !== undefined) return { ok };
  return undefined;
}

export interface MessageDialogOptions {
  title?: string;
  kind?: string;
  buttons?: DialogButtonsChoice;
}

// Shows the message box and answers the label of the pressed button ("Ok" for the confirming
// button of the OK/Cancel preset, the caller's own text for a custom button).
export function showMessageDialog(message: string, options: MessageDialogOptions = {}): Promise<string> {
  const args: Record<string, unknown> = { message };
  if (options.title !== undefined) args.title = options.title;
  if (options.kind !== undefined) args.kind = options.kind;
  const buttons = toDialogButtons(options.buttons);
  if (buttons !== undefined) args.buttons = buttons;
  return invokeShell<string>("dialog.message", args);
}

export interface ConfirmDialogOptions {
  title?: string;
  kind?: string;
  okLabel?: string;
  cancelLabel?: string;
}

// True when the user pressed the confirming button. A text in place of the options is the title.
export async function confirmDialog(message: string, options: string | ConfirmDialogOptions = {}): Promise<boolean> {
  const { title, kind, okLabel, cancelLabel } = typeof options === "string" ? { title: options } : options;
  const custom = Boolean(okLabel) || Boolean(cancelLabel);
  const confirming = okLabel || "Ok";
  const answer = await showMessageDialog(message, {
    title,
    kind,
    buttons: custom ? { ok: confirming, cancel: cancelLabel || "Cancel" } : "OkCancel",
  });
  return answer === confirming;
}
