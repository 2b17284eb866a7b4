// For tests: the one fake of the shell's bridge object, installed on the window like the real
// one. Commands are answered by handlers typed by the command map; a command without a handler
// rejects with the back end's text for an unknown name, or waits (`unanswered: "hold"`). Calls can be failed once, held until the
// test settles them, and are recorded in order. Events and progress channels reach the page's
// listeners as the shell would deliver them.

import type { ShellBridge } from "./bridge";
import type { CommandArgs, CommandName, CommandResult } from "./commands";

export interface RecordedCall {
  name: string;
  args: Record<string, unknown>;
}

// A call that waits until the test answers it.
export interface HeldCall extends RecordedCall {
  settled: boolean;
  resolve(value?: unknown): void;
  reject(error: unknown): void;
}

export type CommandHandler<N extends CommandName> = (
  args: CommandArgs<N>,
) => CommandResult<N> | Promise<CommandResult<N>>;

export type CommandHandlers = { [N in CommandName]?: CommandHandler<N> };

// A standing answer: a value, a rejection with this error, or no answer ever.
export type Answer = { ok: unknown } | { error: unknown } | { pending: true };

export interface FakeBridge {
  readonly calls: RecordedCall[];
  // The names called so far, in order.
  readonly names: string[];
  // The arguments of each call of one name, in order.
  argsOf(name: string): Array<Record<string, unknown>>;
  // Answers every later call of a command (replaces an earlier handler).
  handle<N extends CommandName>(name: N, handler: CommandHandler<N>): void;
  // Answers a shell function ("dialog.message", "opener.open_url", ...).
  handleShell(fn: string, handler: (args: Record<string, unknown>) => unknown): void;
  // Gives a command (or "shell:" function) a standing answer.
  answer(name: string, answer: Answer): void;
  // Makes the next call of a command (or "shell:" function) reject with this error.
  fail(name: string, error: unknown): void;
  // Makes every later call of a command wait in held(name) until the test settles it.
  hold(name: string): void;
  // The calls of a command still waiting, oldest first; settling one leaves it in the list.
  held(name: string): HeldCall[];
  // Delivers an event to the page's listeners, and a message to the last channel opened.
  emit(event: string, payload: unknown): void;
  sendToChannel(message: unknown): void;
  uninstall(): void;
}

export interface FakeBridgeOptions {
  label?: string;
  handlers?: CommandHandlers;
  answers?: Record<string, Answer>;
  // What a call without handler or answer does: reject as an unknown name (the default), wait
  // in held(name), or whatever this function answers.
  unanswered?: "reject" | "hold" | ((name: string, args: Record<string, unknown>) => unknown);
}

function answering(answer: Answer): () => unknown {
  if ("pending" in answer) return () => new Promise(() => {});
  if ("error" in answer) return () => Promise.reject(answer.error);
  return () => answer.ok;
}

export function installFakeBridge(options: FakeBridgeOptions = {}): FakeBridge {
  const calls: RecordedCall[] = [];
  const names: string[] = [];
  const handlers = new Map<string, (args: Record<string, unknown>) => unknown>(
    Object.entries(options.handlers ?? {}) as Array<[string, (args: Record<string, unknown>) => unknown]>,
  );
  for (const [name, answer] of Object.entries(options.answers ?? {})) handlers.set(name, answering(answer));
  const failures = new Map<string, unknown[]>();
  const holding = new Set<string>();
  const heldCalls = new Map<string, HeldCall[]>();
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const channels: Array<(message: unknown) => void> = [];
  const held = (name: string): HeldCall[] => {
    const list = heldCalls.get(name) ?? [];
    heldCalls.set(name, list);
    return list;
  };

  const bridge: ShellBridge = {
    label: options.label ?? "main",
    invoke: async (name, args) => {
      calls.push({ name, args });
      names.push(name);
      const queued = failures.get(name);
      if (queued && queued.length > 0) throw queued.shift();
      const handler = handlers.get(name);
      if (holding.has(name) || (!handler && options.unanswered === "hold")) {
        return new Promise((resolve, reject) => {
          const call: HeldCall = {
            name,
            args,
            settled: false,
            resolve: (value) => {
              call.settled = true;
              resolve(value ?? null);
            },
            reject: (error) => {
              call.settled = true;
              reject(error);
            },
          };
          held(name).push(call);
        });
      }
      if (handler) return handler(args);
      if (typeof options.unanswered === "function") return options.unanswered(name, args);
      throw `Command ${name} not found`;
    },
    listen: (event, callback) => {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      set.add(callback);
      return () => set.delete(callback);
    },
    channel: (onMessage) => {
      channels.push(onMessage);
      return { __channel: channels.length };
    },
  };
  window.__PARCELORY_BRIDGE__ = bridge;

  return {
    calls,
    names,
    argsOf: (name) => calls.filter((call) => call.name === name).map((call) => call.args),
    handle: (name, handler) => void handlers.set(name, handler as (args: Record<string, unknown>) => unknown),
    handleShell: (fn, handler) => void handlers.set(`shell:${fn}`, handler),
    answer: (name, answer) => void handlers.set(name, answering(answer)),
    fail: (name, error) => void failures.set(name, [...(failures.get(name) ?? []), error]),
    hold: (name) => void holding.add(name),
    held,
    emit: (event, payload) => {
      for (const callback of [...(listeners.get(event) ?? [])]) callback(payload);
    },
    sendToChannel: (message) => {
      const channel = channels.at(-1);
      if (!channel) throw new Error("no channel");
      channel(message);
    },
    uninstall: () => {
      if (window.__PARCELORY_BRIDGE__ === bridge) delete window.__PARCELORY_BRIDGE__;
    },
  };
}
