// The interface's one door to the back end. Inside the desktop shell (or the end-to-end host) an
// injected bridge object sits on `window.__PARCELORY_BRIDGE__`; in a plain browser it is absent
// and every command fails with NOT_IN_SHELL.

import type { CommandArgList, CommandName, CommandResult } from "./commands";

export const NOT_IN_SHELL = "此操作需要在桌面应用中完成。";

export interface ChannelObject {
  readonly __channel: number;
}

// What the shell injects into every page before any script of the page runs.
export interface ShellBridge {
  readonly label: string;
  // A program command, or a shell function when the name starts with "shell:".
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
  // Registers an event listener; returns its removal.
  listen(event: string, handler: (payload: unknown) => void): () => void;
  // A progress channel for one call; put the returned object into the arguments.
  channel(onMessage: (message: unknown) => void): ChannelObject;
}

declare global {
  interface Window {
    __PARCELORY_BRIDGE__?: ShellBridge;
  }
}

function bridge(): ShellBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__PARCELORY_BRIDGE__;
}

export function isDesktopShell(): boolean {
  return bridge() !== undefined;
}

// The shell's plain call, without the refusal outside the shell. Rejects with the back end's
// error string.
function invokeRaw<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const shell = bridge();
  if (!shell) return Promise.reject(new Error(NOT_IN_SHELL));
  return shell.invoke(name, args) as Promise<T>;
}

// Calls a named command of the back end with the arguments the command map gives it; rejects at
// once outside the shell.
export function invokeCommand<N extends CommandName>(name: N, ...[args]: CommandArgList<N>): Promise<CommandResult<N>> {
  if (!isDesktopShell()) return Promise.reject(new Error(NOT_IN_SHELL));
  return invokeRaw<CommandResult<N>>(name, args ?? {});
}

// Calls one of the shell's own functions ("dialog.message", "opener.open_url", ...).
export function invokeShell<T>(fn: string, args: Record<string, unknown> = {}): Promise<T> {
  return invokeRaw<T>(`shell:${fn}`, args);
}

// The label of this page's window: "main" outside the shell.
export function currentWindowLabel(): string {
  return bridge()?.label ?? "main";
}

// Shows the file or folder selected in the file manager; does nothing outside the shell.
export async function revealInFileManager(path: string): Promise<void> {
  if (!isDesktopShell()) return;
  await invokeShell<null>("opener.reveal_item_in_dir", { paths: [path] });
}

// Opens an address in the system's browser, within the shell's URL scope.
export async function openUrl(url: string): Promise<void> {
  await invokeShell<null>("opener.open_url", { url });
}

// Listens to an event from the back end or another window. Outside the shell nothing arrives.
export function listenEvent<T>(event: string, handler: (payload: T) => void): () => void {
  const shell = bridge();
  if (!shell) return () => {};
  return shell.listen(event, (payload) => handler(payload as T));
}

// Sends an event to every window, or to one named window.
export function emitEvent(event: string, payload?: unknown): Promise<void> {
  return invokeShell<void>("event.emit", { event, payload: payload ?? null });
}

export function emitEventTo(target: string, event: string, payload?: unknown): Promise<void> {
  return invokeShell<void>("event.emit_to", { target, event, payload: payload ?? null });
}

// A progress channel to pass as a command argument (for example "onEvent").
export function createChannel<T>(onMessage: (message: T) => void): ChannelObject {
  const shell = bridge();
  if (!shell) throw new Error(NOT_IN_SHELL);
  return shell.channel((message) => onMessage(message as T));
}
