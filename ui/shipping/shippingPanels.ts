// What the shipping page shows about its gateway and component calls: the three status panels
// with their summary and debug shape, the cache's age, and the texts of a failure. Plain data and
// functions; the page keeps the panels in its state.

import { asObject, safeError } from "./waybillRecords";

export type PanelPhase = "idle" | "loading" | "success" | "error";

export interface StatusPanelState {
  phase: PanelPhase;
  text: string;
  summary: string[];
  shape: string[];
  ts: number;
}

export const IDLE_PANEL: StatusPanelState = { phase: "idle", text: "", summary: [], shape: [], ts: 0 };

export function panel(phase: PanelPhase, text: string, now: number, summary: string[] = [], shape: string[] = []) {
  return { phase, text, summary, shape, ts: now };
}

// The text of a failure as the page shows it, never empty.
export function failureText(error: unknown): string {
  return safeError(error) || "发生未知错误，请稍后重试。";
}

export interface SummaryInput {
  api: string;
  responseShape: Record<string, unknown> | null;
  ok: boolean;
  upstream?: number | null;
  recognised?: number | null;
  cpCodes?: readonly string[];
  requestId?: string;
}

const present = (value: unknown) => value !== undefined && value !== null && value !== "";

export function summaryLines(input: SummaryInput): string[] {
  const status = input.responseShape?.httpStatus;
  const lines = [`接口：${input.api}`, `HTTP：${present(status) ? String(status) : "—"}`];
  lines.push(input.ok ? "结果：成功" : "结果：失败");
  if (present(input.upstream)) lines.push(`上游记录：${input.upstream}`);
  if (present(input.recognised)) lines.push(`识别记录：${input.recognised}`);
  if (input.cpCodes && input.cpCodes.length > 0) lines.push(`CP：${input.cpCodes.join(" / ")}`);
  if (input.requestId) lines.push(`requestId：${input.requestId}`);
  return lines;
}

export interface ShapeExtras {
  candidates?: number | null;
  normalised?: number | null;
  identityKind?: string;
}

// The reply's response shape as lines: names, counts and kinds only, never a value of the data.
export function shapeLines(shape: Record<string, unknown> | null, extras: ShapeExtras = {}): string[] {
  const source = shape ?? {};
  const lines: string[] = [];
  if (present(source.msgType)) lines.push(`接口：${String(source.msgType)}`);
  if (present(source.httpStatus)) lines.push(`HTTP：${String(source.httpStatus)}`);
  if (present(source.success)) lines.push(`上游 success：${String(source.success)}`);
  if ("errorCode" in source || "hasErrorCode" in source) {
    const has = source.hasErrorCode === true || (typeof source.errorCode === "string" && source.errorCode !== "");
    lines.push(has ? "上游 errorCode：有" : "上游 errorCode：无");
  }
  const messageType = typeof source.errorMsgType === "string" ? source.errorMsgType : "";
  if (messageType !== "" && messageType !== "missing") {
    const kind = messageType === "text" ? "可读文案" : "不可直接展示的编码数据";
    const length = typeof source.errorMsgLength === "number" ? `，长度 ${source.errorMsgLength}` : "";
    lines.push(`上游 errorMsg：${kind}${length}`);
  }
  const keys = Array.isArray(source.topLevelKeys) ? source.topLevelKeys.filter((k) => typeof k === "string") : [];
  if (keys.length > 0) lines.push(`顶层字段：${keys.join(" / ")}`);
  for (const [key, value] of Object.entries(source)) {
    if (key === "msgType" || key === "errorMsgType" || !present(value) || asObject(value)) continue;
    if (key.endsWith("Type") && key.length > 4) lines.push(`${key.slice(0, -4)} 类型：${String(value)}`);
    else if (key.endsWith("Count") && key.length > 5) lines.push(`${key.slice(0, -5)} 条数：${String(value)}`);
  }
  if (present(extras.candidates)) lines.push(`上游候选记录：${extras.candidates}`);
  if (present(extras.normalised)) lines.push(`归一化记录：${extras.normalised}`);
  if (extras.identityKind) lines.push(`来源身份：${extras.identityKind}`);
  return lines;
}

const DAY_MS = 86_400_000;

// Whole days since the fetch; null without a fetch time.
export function cacheAgeDays(fetchedAtMs: number | null, nowMs: number): number | null {
  if (fetchedAtMs === null) return null;
  return Math.floor((nowMs - fetchedAtMs) / DAY_MS);
}

export const STALE_CACHE_DAYS = 7;

const pad2 = (value: number) => String(value).padStart(2, "0");

// "YYYY-MM-DD HH:mm" in local time.
export function formatMinute(ms: number): string {
  const at = new Date(ms);
  return `${at.getFullYear()}-${pad2(at.getMonth() + 1)}-${pad2(at.getDate())} ${pad2(at.getHours())}:${pad2(at.getMinutes())}`;
}

// The system named to the seller when choosing the component's installer.
export function systemOf(userAgent: string): string {
  return /Linux/i.test(userAgent) ? "Linux" : "当前系统";
}
