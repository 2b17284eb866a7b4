// The pure parts of the export history page: the date presets and their bounds, the filter sent
// to the back end, the outcome labels and the cells of the snapshot table.

import { combined_detail, type AddressRecord } from "../records/address_record";
import { issue_label } from "../capture/quality_audit";
import type { ExportHistoryFilter } from "../lib/commands";
import { customerLabel } from "./exportColumns";

export type DatePreset = "all" | "today" | "yesterday" | "7d" | "30d" | "custom";

export const DATE_PRESETS: ReadonlyArray<readonly [DatePreset, string]> = [
  ["all", "全部日期"],
  ["today", "今天"],
  ["yesterday", "昨天"],
  ["7d", "最近 7 天"],
  ["30d", "最近 30 天"],
  ["custom", "自定义日期"],
];

const DAY_MS = 86_400_000;

export interface DateBounds {
  dateFromMs?: number;
  dateToMs?: number;
}

// A "YYYY-MM-DD" date input at the given local time of day; undefined when empty or invalid.
function localDate(text: string, hours: number, minutes: number, seconds: number, ms: number): number | undefined {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!match) return undefined;
  return new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]), hours, minutes, seconds, ms).getTime();
}

export function dateBounds(preset: DatePreset, from: string, to: string, now: Date): DateBounds {
  const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
  switch (preset) {
    case "today":
      return { dateFromMs: midnight, dateToMs: midnight + DAY_MS - 1 };
    case "yesterday":
      return { dateFromMs: midnight - DAY_MS, dateToMs: midnight - 1 };
    case "7d":
      return { dateFromMs: midnight - 6 * DAY_MS, dateToMs: now.getTime() };
    case "30d":
      return { dateFromMs: midnight - 29 * DAY_MS, dateToMs: now.getTime() };
    case "custom": {
      const bounds: DateBounds = {};
      const fromMs = localDate(from, 0, 0, 0, 0);
      const toMs = localDate(to, 23, 59, 59, 999);
      if (fromMs !== undefined) bounds.dateFromMs = fromMs;
      if (toMs !== undefined) bounds.dateToMs = toMs;
      return bounds;
    }
    default:
      return {};
  }
}

// The filter of a request: bounds that are not set are left out.
export function historyFilter(
  query: string,
  outcome: string,
  minUnits: number | null,
  maxUnits: number | null,
  bounds: DateBounds,
): ExportHistoryFilter {
  const filter: ExportHistoryFilter = { query, outcome, ...bounds };
  if (minUnits !== null) filter.minUnits = minUnits;
  if (maxUnits !== null) filter.maxUnits = maxUnits;
  return filter;
}

export type OutcomeStyle = "success" | "warning" | "danger";

// An export whose outcome was never recorded (interrupted before its file was written) is shown
// as unfinished; a legacy summary's own text is shown as it was stored.
export function outcomeLabel(outcome: string): { label: string; style: OutcomeStyle } {
  switch (outcome) {
    case "success":
      return { label: "成功", style: "success" };
    case "failed":
      return { label: "失败", style: "danger" };
    case "cancelled":
      return { label: "已取消", style: "danger" };
    case "pending":
      return { label: "未完成", style: "warning" };
    default:
      return { label: outcome.trim() === "" ? "未知结果" : outcome, style: "danger" };
  }
}

export const OUTCOME_CHOICES: ReadonlyArray<readonly [value: string, label: string]> = [
  ["", "全部状态"],
  ["success", "成功"],
  ["failed", "失败"],
  ["cancelled", "取消"],
  ["pending", "未完成"],
];

// The template name kept with the export, or "旧版兼容模板".
export function snapshotTemplateName(snapshotJson: string): string {
  try {
    const parsed: unknown = JSON.parse(snapshotJson);
    const name = (parsed as { profile?: { templateName?: unknown } } | null)?.profile?.templateName;
    if (typeof name === "string" && name !== "") return name;
  } catch {
    // An unreadable snapshot is an old one.
  }
  return "旧版兼容模板";
}

export function structuredAddress(r: AddressRecord): string {
  const text = r.province + r.city + r.district + combined_detail(r.township, r.detail_address);
  return r.region_status === "ambiguous" ? `${text}（有歧义）` : text;
}

export function senderLines(r: AddressRecord): [string, string] {
  const region =
    r.sender_province + r.sender_city + r.sender_district + combined_detail(r.sender_township, r.sender_detail_address);
  return [`${r.sender_name} ${r.sender_phone}`, region || r.sender_address];
}

export function ownerLabel(r: AddressRecord): string {
  return customerLabel(r.customer_code, r.customer_name) || "未指定客户";
}

export function ignoredLabels(r: AddressRecord): string {
  return r.quality_ignored.length ? r.quality_ignored.map(issue_label).join("、") : "—";
}
