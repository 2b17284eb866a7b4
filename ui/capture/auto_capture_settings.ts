// The auto-capture settings: what triggers a capture, how it is parsed, which switches run it,
// how each outcome sounds and what the overlays show. Stored as JSON and normalised field by
// field on every read, so a damaged or older record never breaks the controller.

import { readStoredJson, writeStoredJson } from "../lib/storage";

export const AUTO_CAPTURE_SETTINGS_KEY = "velto_auto_capture_v2";
// The retired refresh interval of the old polling monitor.
export const RETIRED_INTERVAL_KEY = "velto_clipboard_interval";

export type ParseMode = "auto" | "local" | "ai";
export const PARSE_MODES: readonly ParseMode[] = ["auto", "local", "ai"];

export type RequiredField = "phone" | "address" | "recipient" | "spec";
export type RequiredFields = Record<RequiredField, boolean>;
export const REQUIRED_FIELD_KEYS: readonly RequiredField[] = ["phone", "address", "recipient", "spec"];

export type OutcomeKind = "single" | "multiple" | "duplicate" | "review" | "failed";
export type FeedbackChoice = "voice" | "success" | "warning" | "error" | "off";

export const FEEDBACK_KINDS: ReadonlyArray<{
  kind: OutcomeKind;
  label: string;
  choices: readonly FeedbackChoice[];
  fallback: FeedbackChoice;
  voiceLabel: string;
}> = [
  { kind: "single", label: "单件识别成功", choices: ["success", "off"], fallback: "success", voiceLabel: "" },
  {
    kind: "multiple",
    label: "多件识别成功",
    choices: ["voice", "success", "off"],
    fallback: "voice",
    voiceLabel: "播报“2件/3件…”",
  },
  {
    kind: "duplicate",
    label: "重复订单",
    choices: ["voice", "error", "off"],
    fallback: "voice",
    voiceLabel: "真人“重复”",
  },
  {
    kind: "review",
    label: "需要人工核对",
    choices: ["voice", "warning", "off"],
    fallback: "voice",
    voiceLabel: "真人“请核对”",
  },
  {
    kind: "failed",
    label: "识别失败",
    choices: ["voice", "error", "off"],
    fallback: "voice",
    voiceLabel: "真人“识别失败”",
  },
];

export const CHOICE_LABELS: Record<Exclude<FeedbackChoice, "voice">, string> = {
  success: "使用成功音效",
  warning: "使用警告音效",
  error: "使用错误音效",
  off: "关闭",
};

export type OverlayField =
  | "sender"
  | "captureCount"
  | "successCount"
  | "reviewCount"
  | "recordCount"
  | "totalQuantity"
  | "specSummary"
  | "recipient"
  | "region"
  | "status";

export const OVERLAY_FIELDS: ReadonlyArray<{ key: OverlayField; label: string; shown: boolean }> = [
  { key: "sender", label: "当前寄件人", shown: true },
  { key: "captureCount", label: "捕获次数", shown: true },
  { key: "successCount", label: "成功次数", shown: true },
  { key: "reviewCount", label: "待处理次数", shown: true },
  { key: "recordCount", label: "生成记录数", shown: true },
  { key: "totalQuantity", label: "总件数", shown: true },
  { key: "specSummary", label: "规格统计", shown: true },
  { key: "recipient", label: "最近收件人", shown: false },
  { key: "region", label: "最近地区", shown: false },
  { key: "status", label: "最近状态", shown: true },
];

export const SUCCESS_TONE_NAMES = [
  "叮咚",
  "清脆",
  "双响",
  "轻快",
  "完成",
  "水滴",
  "气泡",
  "木质",
  "短铃",
  "柔和",
  "明亮",
  "极简",
];
export const ERROR_TONE_NAMES = [
  "错误",
  "双低音",
  "警告",
  "蜂鸣",
  "拒绝",
  "低沉",
  "碰撞",
  "滴滴",
  "异常",
  "注意",
  "失败",
  "强提醒",
];

export interface AutoCaptureSettings {
  parseMode: ParseMode;
  requiredFields: RequiredFields;
  autoClipboard: boolean;
  showOverlay: boolean;
  showStats: boolean;
  engineRunning: boolean;
  sound: boolean;
  volume: number;
  successSound: number;
  errorSound: number;
  feedback: Record<OutcomeKind, FeedbackChoice>;
  fields: Record<OverlayField, boolean>;
}

function record(value: unknown): Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

function flag(value: unknown, fallback: boolean): boolean {
  return typeof value === "boolean" ? value : fallback;
}

function toneIndex(value: unknown): number {
  return typeof value === "number" && Number.isInteger(value) && value >= 0 && value <= 11 ? value : 0;
}

export function normalizeParseMode(value: unknown): ParseMode {
  return PARSE_MODES.includes(value as ParseMode) ? (value as ParseMode) : "auto";
}

// Every field read on its own; anything missing or out of range takes its default.
export function normalizeAutoCaptureSettings(value: unknown): AutoCaptureSettings {
  const stored = record(value);
  const required = record(stored.requiredFields);
  const feedback = record(stored.feedback);
  const fields = record(stored.fields);
  // The switches count only from a record that already knew them.
  const knowsSwitches = typeof stored.autoClipboard === "boolean" || typeof stored.engineRunning === "boolean";
  const showOverlay = knowsSwitches ? flag(stored.showOverlay, false) : false;
  const volume = typeof stored.volume === "number" && Number.isFinite(stored.volume) ? stored.volume : 0.6;
  return {
    parseMode: normalizeParseMode(stored.parseMode),
    requiredFields: {
      phone: flag(required.phone, true),
      address: flag(required.address, true),
      recipient: flag(required.recipient, true),
      spec: flag(required.spec, false),
    },
    autoClipboard: knowsSwitches ? flag(stored.autoClipboard, false) : false,
    showOverlay,
    showStats: flag(stored.showStats, stored.showOverlay === true),
    engineRunning: flag(stored.engineRunning, false),
    sound: flag(stored.sound, true),
    volume: Math.min(1, Math.max(0, volume)),
    successSound: toneIndex(stored.successSound),
    errorSound: toneIndex(stored.errorSound),
    feedback: Object.fromEntries(
      FEEDBACK_KINDS.map(({ kind, choices, fallback }) => {
        const choice = feedback[kind] as FeedbackChoice;
        return [kind, choices.includes(choice) ? choice : fallback];
      }),
    ) as Record<OutcomeKind, FeedbackChoice>,
    fields: Object.fromEntries(OVERLAY_FIELDS.map(({ key, shown }) => [key, flag(fields[key], shown)])) as Record<
      OverlayField,
      boolean
    >,
  };
}

export function loadAutoCaptureSettings(): AutoCaptureSettings {
  return normalizeAutoCaptureSettings(readStoredJson(AUTO_CAPTURE_SETTINGS_KEY, {}));
}

// Writes the settings and drops the retired interval. Throws when storage refuses.
export function storeAutoCaptureSettings(settings: AutoCaptureSettings): void {
  writeStoredJson(AUTO_CAPTURE_SETTINGS_KEY, settings);
  try {
    window.localStorage.removeItem(RETIRED_INTERVAL_KEY);
  } catch {
    // Storage unavailable: nothing to remove.
  }
}
