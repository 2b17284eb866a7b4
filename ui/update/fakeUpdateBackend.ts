// For tests: the fake bridge with the update commands answering when the test says so. A command with a
// standing answer (`answer`) replies at once; any other call waits until `settle` resolves or
// rejects the oldest waiting call of that name. `emit` sends a message on the last channel.

import { installFakeBridge } from "../lib/fakeBridge";
import type { AppUpdateState } from "./updateState";

export interface FakeUpdateBackend {
  calls: Array<{ name: string; args: Record<string, unknown> }>;
  names(): string[];
  answer(command: string, reply: { ok: unknown } | { error: unknown }): void;
  waiting(command: string): number;
  settle(command: string, reply: { ok: unknown } | { error: unknown }): void;
  emit(message: unknown): void;
  uninstall(): void;
}

export function installFakeUpdateBackend(): FakeUpdateBackend {
  const fake = installFakeBridge({ unanswered: "hold" });
  return {
    calls: fake.calls,
    names: () => fake.names,
    answer: fake.answer,
    waiting: (command) => fake.held(command).length,
    settle(command, reply) {
      const next = fake.held(command).shift();
      if (!next) throw new Error(`no waiting call of ${command}`);
      if ("error" in reply) next.reject(reply.error);
      else next.resolve(reply.ok);
    },
    emit: fake.sendToChannel,
    uninstall: fake.uninstall,
  };
}

// A full update record as the back end answers it, running 0.30.1.
export function updateState(overrides: Partial<AppUpdateState> = {}): AppUpdateState {
  return {
    phase: "idle",
    status: "",
    error: "",
    currentVersion: "0.30.1",
    displayVersion: "0.30",
    buildNumber: 3001,
    targetVersion: "",
    targetDisplayVersion: "",
    targetBuildNumber: 0,
    releaseNotes: "",
    totalBytes: null,
    downloadedBytes: 0,
    progress: 0,
    canInstall: false,
    canCancel: false,
    skippedVersion: "",
    previousVersion: "",
    ...overrides,
  };
}

// The record of a check that found 0.31.0.
export function availableState(overrides: Partial<AppUpdateState> = {}): AppUpdateState {
  return updateState({
    phase: "available",
    status: "发现新版本：0.31（机器版本 0.31.0，构建 3100）",
    targetVersion: "0.31.0",
    targetDisplayVersion: "0.31",
    targetBuildNumber: 3100,
    releaseNotes: "修复导出\n\n新增面单模板",
    totalBytes: 2 * 1024 * 1024,
    canInstall: true,
    previousVersion: "0.30.1",
    ...overrides,
  });
}
