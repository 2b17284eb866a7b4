// The update state as the back end records it, the progress of an installation started from this
// window, and the texts the update screens derive from both. No React, no DOM.

import type { AppUpdateState } from "../lib/commands";
import { formatByteSize } from "../lib/format";

export const BACKGROUND_CHECK_DELAY_MS = 5000;
// An installation error containing this counts as a cancellation, not a failure.
export const CANCEL_MARKER = "已取消更新下载";
export const DEFAULT_RELEASE_NOTES = "本次更新包含稳定性改进。";

export type UpdatePhase =
  | "idle"
  | "checking"
  | "noUpdate"
  | "available"
  | "skipped"
  | "downloading"
  | "retrying"
  | "downloaded"
  | "verified"
  | "preparing"
  | "installing"
  | "failed"
  | "interrupted"
  | "cancelled";

// The state itself is part of the command map.
export type { AppUpdateState };

// One message of the installation's progress channel.
export type AppUpdateEvent =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number; downloaded: number } }
  | { event: "Retrying"; data: { attempt: number; maxAttempts: number; message: string } }
  | { event: "Cancelled" }
  | { event: "Downloaded" }
  | { event: "Verified"; data: { sha256: string } }
  | { event: "Preparing" }
  | { event: "Installing" }
  | { event: "Failed"; data: { message: string } };

export interface UpdateActivity {
  active: boolean;
  status: string;
  progress: number;
  downloadedBytes: number;
  totalBytes: number | null;
  canCancel: boolean;
  failed: boolean;
}

export const IDLE_ACTIVITY: UpdateActivity = {
  active: false,
  status: "",
  progress: 0,
  downloadedBytes: 0,
  totalBytes: null,
  canCancel: false,
  failed: false,
};

export function currentVersionText(state: AppUpdateState | null): string {
  return state?.currentVersion || state?.displayVersion || "—";
}

export function newVersionText(state: AppUpdateState | null): string {
  return state?.targetVersion || state?.targetDisplayVersion || "—";
}

// The activity as an installation begins, before the first event.
export function startingActivity(state: AppUpdateState | null): UpdateActivity {
  const target = state?.targetVersion || state?.targetDisplayVersion || "更新";
  return {
    active: true,
    status: `正在准备下载寄单匣 ${target}…`,
    progress: 0,
    downloadedBytes: 0,
    totalBytes: state?.totalBytes ?? null,
    canCancel: true,
    failed: false,
  };
}

export function failedActivity(activity: UpdateActivity, status: string): UpdateActivity {
  return { ...activity, active: true, status, canCancel: false, failed: true };
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null;
}

function finalStep(activity: UpdateActivity, status: string): UpdateActivity {
  return { ...activity, status, progress: 1, canCancel: false };
}

// What one channel message does to the activity; a message of no known kind changes nothing.
export function applyUpdateEvent(activity: UpdateActivity, message: unknown): UpdateActivity {
  if (!isObject(message)) return activity;
  const data = isObject(message.data) ? message.data : {};
  switch (message.event) {
    case "Started": {
      const length = data.contentLength;
      return {
        ...activity,
        active: true,
        status: "正在下载软件更新…",
        totalBytes: typeof length === "number" ? length : activity.totalBytes,
        canCancel: true,
        failed: false,
      };
    }
    case "Progress": {
      if (typeof data.downloaded !== "number") return activity;
      const total = activity.totalBytes;
      const progress = total !== null && total > 0 ? Math.min(1, data.downloaded / total) : activity.progress;
      return { ...activity, downloadedBytes: data.downloaded, progress };
    }
    case "Retrying":
      return {
        ...activity,
        status: `下载中断，正在进行第 ${String(data.attempt)} / ${String(data.maxAttempts)} 次安全重试…`,
        downloadedBytes: 0,
        progress: 0,
        canCancel: true,
      };
    case "Downloaded":
      return finalStep(activity, "下载完成，正在验证更新签名和文件完整性…");
    case "Verified":
      return finalStep(activity, "签名和 SHA-256 校验通过，正在准备安装…");
    case "Preparing":
      return finalStep(activity, "正在准备安装，本地数据不会被删除…");
    case "Installing":
      return finalStep(activity, "正在安装，寄单匣将自动重启…");
    case "Cancelled":
      return IDLE_ACTIVITY;
    case "Failed":
      return failedActivity(activity, typeof data.message === "string" ? data.message : "");
    default:
      return activity;
  }
}

// What a check asked for by the user tells: whether the prompt opens, and the message to show
// (none when the prompt opens).
export function onDemandCheckOutcome(state: AppUpdateState): { promptVisible: boolean; message: string | null } {
  if (state.phase === "available") return { promptVisible: true, message: null };
  if (state.phase === "noUpdate") {
    const version = state.currentVersion || state.displayVersion;
    return { promptVisible: false, message: state.status || `当前已是最新版本：${version}` };
  }
  if (state.phase === "failed" || state.error !== "") {
    return { promptVisible: false, message: state.status || state.error };
  }
  return { promptVisible: false, message: state.status || "当前没有可安装的新版本。" };
}

// Release notes as paragraphs: one per line, each trimmed; an empty line keeps its place with a
// no-break space.
export function releaseNoteParagraphs(notes: string): string[] {
  const text = notes.trim() || DEFAULT_RELEASE_NOTES;
  return text.split(/\r?\n/).map((line) => line.trim() || "\u00a0");
}

export function progressPercent(progress: number): number {
  return Math.round(progress * 100);
}

// The status line with the percentage after an ideographic space once something has arrived.
export function statusWithPercent(activity: UpdateActivity): string {
  return activity.progress > 0 ? `${activity.status}\u3000${progressPercent(activity.progress)}%` : activity.status;
}

export function downloadedText(activity: UpdateActivity): string {
  return `已下载 ${formatByteSize(activity.downloadedBytes)} / ${formatByteSize(activity.totalBytes)}`;
}
