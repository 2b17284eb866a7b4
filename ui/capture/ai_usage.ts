// AI usage records: how one AI call's result becomes a record, the local price estimate, the AI
// points of built-in calls, the running summary with its per-mode counters, the reduced event that
// own-key calls send for statistics, and what the usage dialog computes and shows of them.
// Everything here is pure; the stored summary and the sync queue are ai_usage_store's.

import { groupedNumber } from "../lib/format";

export type AiMode = "builtin" | "byok";
export type PricingPeriod = "peak" | "off_peak";
export type AiOperation = "识别" | "地区辅助" | "校准";

export interface AiUsageRecord {
  at: string;
  operation: string;
  model: string;
  promptTokens: number;
  completionTokens: number;
  totalTokens: number;
  eventId: string;
  requestId?: string;
  inputContent?: string;
  outputContent?: string;
  cacheHitTokens?: number;
  cacheMissTokens?: number;
  estimatedCost?: number;
  pricingPeriod?: PricingPeriod;
  mode?: AiMode;
  reasoningTokens?: number;
  chargedCny?: string;
  chargedPoints?: number;
  walletAvailablePoints?: number;
  walletAvailableCny?: string;
  providerHost?: string;
  clientRttMs?: number;
  durationMs?: number;
}

export interface AiUsageCounter {
  promptTokens: number;
  completionTokens: number;
  totalTokens: number;
  calls: number;
  cacheHitTokens: number;
  cacheMissTokens: number;
  cost: number;
  costCalls: number;
  points: number;
  pointCalls: number;
}

export type AiUsageClass = AiMode | "unclassified";

export interface AiUsageSummary extends AiUsageCounter {
  recent: AiUsageRecord[];
  counters: Record<AiUsageClass, AiUsageCounter>;
}

export const RECENT_LIMIT = 200;

const COUNTER_KEYS = [
  "promptTokens",
  "completionTokens",
  "totalTokens",
  "calls",
  "cacheHitTokens",
  "cacheMissTokens",
  "cost",
  "costCalls",
  "points",
  "pointCalls",
] as const satisfies ReadonlyArray<keyof AiUsageCounter>;

// Yuan per million tokens.
export interface PriceRow {
  cacheHit: number;
  cacheMiss: number;
  output: number;
}

export const PRICE_TABLE: Readonly<Record<string, Record<PricingPeriod, PriceRow>>> = {
  "deepseek-flash": {
    off_peak: { cacheHit: 0.02, cacheMiss: 1, output: 4 },
    peak: { cacheHit: 0.04, cacheMiss: 2, output: 8 },
  },
};

export const PERIOD_LABELS: Readonly<Record<PricingPeriod, string>> = { off_peak: "空闲时段", peak: "高峰时段" };

// ---------------------------------------------------------------------------------------------
// Beijing calendar and pricing periods

export interface BeijingCalendar {
  dayKey: string;
  monthKey: string;
  weekday: number;
  minuteOfDay: number;
}

// Beijing time is UTC+8 all year: shifted by 480 minutes and read in UTC, never the local zone.
export function beijingCalendar(at: string | number | Date): BeijingCalendar | null {
  const ms = at instanceof Date ? at.getTime() : typeof at === "number" ? at : Date.parse(at);
  if (!Number.isFinite(ms)) return null;
  const shifted = new Date(ms + 480 * 60_000);
  const iso = shifted.toISOString();
  return {
    dayKey: iso.slice(0, 10),
    monthKey: iso.slice(0, 7),
    weekday: shifted.getUTCDay(),
    minuteOfDay: shifted.getUTCHours() * 60 + shifted.getUTCMinutes(),
  };
}

export function pricingPeriodAt(at: string | number | Date): PricingPeriod {
  const calendar = beijingCalendar(at);
  if (!calendar || calendar.weekday < 1 || calendar.weekday > 5) return "off_peak";
  const minute = calendar.minuteOfDay;
  return (minute >= 540 && minute < 720) || (minute >= 840 && minute < 1080) ? "peak" : "off_peak";
}

export function priceRowsFor(model: string): Record<PricingPeriod, PriceRow> | null {
  const key = model.trim().toLowerCase();
  if (PRICE_TABLE[key]) return PRICE_TABLE[key];
  const prefix = Object.keys(PRICE_TABLE).find((name) => key.startsWith(name));
  return prefix ? PRICE_TABLE[prefix] : null;
}

function isCount(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value) && value >= 0;
}

// The local estimate in yuan; missing without a price row or without both cache counts.
export function estimateCost(
  model: string,
  cacheHitTokens: number | undefined,
  cacheMissTokens: number | undefined,
  completionTokens: number,
  at: string,
): { cost?: number; period: PricingPeriod } {
  const period = pricingPeriodAt(at);
  const rows = priceRowsFor(model);
  if (!rows || !isCount(cacheHitTokens) || !isCount(cacheMissTokens)) return { period };
  const row = rows[period];
  const output = isCount(completionTokens) ? completionTokens : 0;
  const cost =
    (cacheHitTokens / 1_000_000) * row.cacheHit +
    (cacheMissTokens / 1_000_000) * row.cacheMiss +
    (output / 1_000_000) * row.output;
  return Number.isFinite(cost) ? { cost, period } : { period };
}

// ---------------------------------------------------------------------------------------------
// Records

function toNumberOrZero(value: unknown): number {
  const number = Number(value);
  return Number.isFinite(number) ? number : 0;
}

function nonBlank(value: unknown): value is string {
  return typeof value === "string" && value.trim() !== "";
}

function finite(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

// 32-bit FNV-1a over the key's UTF-16 code units, in lower-case hex, and the key's length.
export function aiUsageEventId(record: {
  at?: string;
  operation?: string;
  model?: string;
  requestId?: string;
  totalTokens?: number;
  promptTokens?: number;
}): string {
  const key = [
    record.at ?? "",
    record.operation ?? "",
    record.model ?? "",
    record.requestId ?? "",
    String(record.totalTokens ?? 0),
    String(record.promptTokens ?? 0),
  ].join("|");
  let hash = 2166136261;
  for (let index = 0; index < key.length; index++) {
    hash ^= key.charCodeAt(index);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return `aiu-${hash.toString(16)}-${key.length.toString(16)}`;
}

// A stored or recorded record with only its well-formed members; null for what is not an object.
export function normalizeAiUsageRecord(value: unknown): AiUsageRecord | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const raw = value as Record<string, unknown>;
  const record: AiUsageRecord = {
    at: typeof raw.at === "string" ? raw.at : "",
    operation: nonBlank(raw.operation) ? raw.operation : "识别",
    model: typeof raw.model === "string" ? raw.model : "",
    promptTokens: toNumberOrZero(raw.promptTokens),
    completionTokens: toNumberOrZero(raw.completionTokens),
    totalTokens: toNumberOrZero(raw.totalTokens),
    eventId: "",
  };
  if (typeof raw.requestId === "string" && raw.requestId !== "") record.requestId = raw.requestId;
  record.eventId = nonBlank(raw.eventId) ? raw.eventId : aiUsageEventId(record);
  if (typeof raw.inputContent === "string") record.inputContent = raw.inputContent;
  if (typeof raw.outputContent === "string") record.outputContent = raw.outputContent;
  if (finite(raw.cacheHitTokens)) record.cacheHitTokens = raw.cacheHitTokens;
  if (finite(raw.cacheMissTokens)) record.cacheMissTokens = raw.cacheMissTokens;
  if (finite(raw.estimatedCost)) record.estimatedCost = raw.estimatedCost;
  if (raw.pricingPeriod === "peak" || raw.pricingPeriod === "off_peak") record.pricingPeriod = raw.pricingPeriod;
  if (raw.mode === "builtin" || raw.mode === "byok") record.mode = raw.mode;
  if (isCount(raw.reasoningTokens)) record.reasoningTokens = raw.reasoningTokens;
  if (nonBlank(raw.chargedCny)) record.chargedCny = raw.chargedCny;
  if (isCount(raw.chargedPoints)) record.chargedPoints = Math.round(raw.chargedPoints);
  if (isCount(raw.walletAvailablePoints)) record.walletAvailablePoints = Math.round(raw.walletAvailablePoints);
  if (nonBlank(raw.walletAvailableCny)) record.walletAvailableCny = raw.walletAvailableCny;
  if (nonBlank(raw.providerHost)) record.providerHost = raw.providerHost;
  if (isCount(raw.clientRttMs)) record.clientRttMs = raw.clientRttMs;
  if (isCount(raw.durationMs)) record.durationMs = raw.durationMs;
  return record;
}

// What an AI command returns, as far as the usage recorder reads it.
export interface AiResultPayload {
  usage?: unknown;
  model?: unknown;
  requestId?: unknown;
  mode?: unknown;
  billing?: unknown;
  timings?: unknown;
  inputContent?: unknown;
  outputContent?: unknown;
}

function member(object: unknown, snake: string, camel: string): unknown {
  if (typeof object !== "object" || object === null) return undefined;
  const raw = object as Record<string, unknown>;
  return raw[snake] ?? raw[camel] ?? undefined;
}

function yuanText(value: unknown): string | undefined {
  if (nonBlank(value)) return value;
  return finite(value) ? String(value) : undefined;
}

function roundedCount(value: unknown): number | undefined {
  return finite(value) ? Math.max(0, Math.round(value)) : undefined;
}

function firstPresent(usage: Record<string, unknown>, ...names: string[]): unknown {
  for (const name of names) if (usage[name] !== undefined && usage[name] !== null) return usage[name];
  return undefined;
}

// One record from an AI call's result, or null when the result reports no usable token counts.
export function buildAiUsageRecord(
  payload: AiResultPayload,
  fallbackModel: string,
  operation: string,
  context: { now: number; clientRttMs?: number },
): AiUsageRecord | null {
  const usage = payload.usage;
  if (typeof usage !== "object" || usage === null || Array.isArray(usage)) return null;
  const counts = usage as Record<string, unknown>;
  const promptTokens = firstPresent(counts, "prompt_tokens", "input_tokens") ?? 0;
  const completionTokens = firstPresent(counts, "completion_tokens", "output_tokens") ?? 0;
  if (!finite(promptTokens) || !finite(completionTokens)) return null;
  const totalTokens = firstPresent(counts, "total_tokens") ?? promptTokens + completionTokens;
  if (!finite(totalTokens)) return null;

  const at = new Date(context.now).toISOString();
  const mode: AiMode = payload.mode === "builtin" ? "builtin" : "byok";
  const model = nonBlank(payload.model) ? payload.model : fallbackModel;
  const cacheHitTokens = isCount(counts.prompt_cache_hit_tokens) ? counts.prompt_cache_hit_tokens : undefined;
  const cacheMissTokens = isCount(counts.prompt_cache_miss_tokens) ? counts.prompt_cache_miss_tokens : undefined;
  const estimate = estimateCost(model, cacheHitTokens, cacheMissTokens, completionTokens, at);
  const billing = payload.billing;
  const billedPeriod = member(billing, "pricing_period", "pricingPeriod");

  const record: Record<string, unknown> = {
    at,
    operation,
    model,
    promptTokens,
    completionTokens,
    totalTokens,
    requestId: payload.requestId,
    cacheHitTokens,
    cacheMissTokens,
    reasoningTokens: counts.reasoning_tokens,
    estimatedCost: estimate.cost,
    pricingPeriod: billedPeriod === "peak" || billedPeriod === "off_peak" ? billedPeriod : estimate.period,
    mode,
    chargedCny: yuanText(member(billing, "charged_cny", "chargedCny")),
    chargedPoints: roundedCount(member(billing, "charged_points", "chargedPoints")),
    walletAvailablePoints: roundedCount(member(billing, "wallet_available_points", "walletAvailablePoints")),
    walletAvailableCny: yuanText(member(billing, "wallet_available_cny", "walletAvailableCny")),
    durationMs: roundedCount(member(payload.timings, "gateway_total_ms", "gatewayTotalMs")),
    inputContent: payload.inputContent,
    outputContent: payload.outputContent,
  };
  if (mode === "builtin" && finite(context.clientRttMs)) record.clientRttMs = context.clientRttMs;
  return normalizeAiUsageRecord(record);
}

// AI points of a built-in record: the gateway's charge, else its yuan at 100 points per yuan,
// rounded up to at least 1; own-key records have none.
export function recordPoints(record: AiUsageRecord): number | undefined {
  if (record.mode !== "builtin") return undefined;
  if (finite(record.chargedPoints)) return Math.max(0, Math.round(record.chargedPoints));
  if (record.chargedCny === undefined) return undefined;
  const yuan = Number(record.chargedCny);
  if (!Number.isFinite(yuan) || yuan < 0) return undefined;
  if (yuan === 0) return 0;
  return Math.max(1, Math.ceil(yuan * 100 - 1e-9));
}

function chargedYuan(record: AiUsageRecord): number | undefined {
  if (record.mode !== "builtin" || record.chargedCny === undefined) return undefined;
  const yuan = Number(record.chargedCny);
  return Number.isFinite(yuan) && yuan >= 0 ? yuan : undefined;
}

// What a record cost: the gateway's charge for a built-in call, else the local estimate.
export function recordCost(record: AiUsageRecord): number | undefined {
  return chargedYuan(record) ?? (finite(record.estimatedCost) ? record.estimatedCost : undefined);
}

export function usageClassOf(record: AiUsageRecord): AiUsageClass {
  return record.mode ?? "unclassified";
}

// ---------------------------------------------------------------------------------------------
// Summary

export function emptyCounter(): AiUsageCounter {
  return {
    promptTokens: 0,
    completionTokens: 0,
    totalTokens: 0,
    calls: 0,
    cacheHitTokens: 0,
    cacheMissTokens: 0,
    cost: 0,
    costCalls: 0,
    points: 0,
    pointCalls: 0,
  };
}

export function emptyAiUsageSummary(): AiUsageSummary {
  return {
    ...emptyCounter(),
    recent: [],
    counters: { builtin: emptyCounter(), byok: emptyCounter(), unclassified: emptyCounter() },
  };
}

function readCounter(value: unknown, positiveOnly: boolean): AiUsageCounter {
  const raw = typeof value === "object" && value !== null ? (value as Record<string, unknown>) : {};
  const counter = emptyCounter();
  for (const key of COUNTER_KEYS) {
    const number = raw[key];
    if (finite(number) && (!positiveOnly || number > 0)) counter[key] = number;
  }
  return counter;
}

export function normalizeAiUsageSummary(value: unknown): AiUsageSummary {
  const raw = typeof value === "object" && value !== null ? (value as Record<string, unknown>) : {};
  const counters =
    typeof raw.counters === "object" && raw.counters !== null ? (raw.counters as Record<string, unknown>) : {};
  const recent = Array.isArray(raw.recent) ? raw.recent : [];
  return {
    ...readCounter(raw, true),
    recent: recent
      .map(normalizeAiUsageRecord)
      .filter((record): record is AiUsageRecord => record !== null)
      .slice(0, RECENT_LIMIT),
    counters: {
      builtin: readCounter(counters.builtin, false),
      byok: readCounter(counters.byok, false),
      unclassified: readCounter(counters.unclassified, false),
    },
  };
}

function addToCounter(counter: AiUsageCounter, record: AiUsageRecord, points?: number, cost?: number): AiUsageCounter {
  return {
    promptTokens: counter.promptTokens + record.promptTokens,
    completionTokens: counter.completionTokens + record.completionTokens,
    totalTokens: counter.totalTokens + record.totalTokens,
    calls: counter.calls + 1,
    cacheHitTokens: counter.cacheHitTokens + (record.cacheHitTokens ?? 0),
    cacheMissTokens: counter.cacheMissTokens + (record.cacheMissTokens ?? 0),
    cost: counter.cost + (cost ?? 0),
    costCalls: counter.costCalls + (cost === undefined ? 0 : 1),
    points: counter.points + (points ?? 0),
    pointCalls: counter.pointCalls + (points === undefined ? 0 : 1),
  };
}

// The summary with one more record: running totals, its mode's counter, and the recent list.
export function addAiUsageRecord(summary: AiUsageSummary, value: AiUsageRecord): AiUsageSummary {
  const record = normalizeAiUsageRecord(value);
  if (!record) return summary;
  const points =
    record.mode === "builtin" && finite(record.chargedPoints)
      ? Math.max(0, Math.round(record.chargedPoints))
      : undefined;
  const cost = recordCost(record);
  const usageClass = usageClassOf(record);
  const { recent, counters, ...totals } = summary;
  return {
    ...addToCounter(totals, record, points, cost),
    recent: [record, ...recent].slice(0, RECENT_LIMIT),
    counters: { ...counters, [usageClass]: addToCounter(counters[usageClass], record, points, cost) },
  };
}

// ---------------------------------------------------------------------------------------------
// Synchronisation event: own-key calls only, never any text of the call.

export interface AiUsageSyncEvent {
  eventId: string;
  operation: string;
  model: string;
  providerHost: string;
  inputTokens: number;
  outputTokens: number;
  totalTokens: number;
  cacheHitTokens?: number;
  cacheMissTokens?: number;
  reasoningTokens?: number;
  durationMs?: number;
  clientRttMs?: number;
  createdAt: string;
}

export function aiUsageSyncEvent(record: AiUsageRecord): AiUsageSyncEvent {
  const event: AiUsageSyncEvent = {
    eventId: record.eventId,
    operation: record.operation,
    model: record.model,
    providerHost: record.providerHost ?? "",
    inputTokens: record.promptTokens,
    outputTokens: record.completionTokens,
    totalTokens: record.totalTokens,
    createdAt: record.at,
  };
  for (const key of ["cacheHitTokens", "cacheMissTokens", "reasoningTokens", "durationMs", "clientRttMs"] as const) {
    if (record[key] !== undefined) event[key] = record[key];
  }
  return event;
}

// ---------------------------------------------------------------------------------------------
// The usage dialog's views and texts

export type AiUsageView = AiMode | "all";

export const VIEW_FILE_LABELS: Readonly<Record<AiUsageView, string>> = {
  builtin: "砚舟AI用量",
  byok: "自备API用量",
  all: "总用量",
};

export function viewRecords(summary: AiUsageSummary, view: AiUsageView): AiUsageRecord[] {
  return view === "all" ? summary.recent : summary.recent.filter((record) => record.mode === view);
}

export function viewCounter(summary: AiUsageSummary, view: AiUsageView): AiUsageCounter {
  if (view === "all") {
    const { recent: _recent, counters: _counters, ...totals } = summary;
    return totals;
  }
  return summary.counters[view];
}

export interface AiUsageViewSummary {
  todayPoints: number;
  todayPointCalls: number;
  monthPoints: number;
  monthPointCalls: number;
  todayCost: number;
  todayCostCalls: number;
  monthCost: number;
  monthCostCalls: number;
  recordsWithoutCost: number;
  builtinWithoutPoints: number;
  averagePoints?: number;
  cacheHitRate?: number;
}

// Today's and this month's consumption by the Beijing calendar at `now`, and the view's rates.
export function summarizeView(
  records: readonly AiUsageRecord[],
  counter: AiUsageCounter,
  now: number,
): AiUsageViewSummary {
  const today = beijingCalendar(now);
  const result: AiUsageViewSummary = {
    todayPoints: 0,
    todayPointCalls: 0,
    monthPoints: 0,
    monthPointCalls: 0,
    todayCost: 0,
    todayCostCalls: 0,
    monthCost: 0,
    monthCostCalls: 0,
    recordsWithoutCost: 0,
    builtinWithoutPoints: 0,
  };
  for (const record of records) {
    const calendar = beijingCalendar(record.at);
    const points = recordPoints(record);
    if (record.mode === "builtin" && points === undefined) result.builtinWithoutPoints++;
    if (points !== undefined && calendar && today) {
      if (calendar.dayKey === today.dayKey) {
        result.todayPoints += points;
        result.todayPointCalls++;
      }
      if (calendar.monthKey === today.monthKey) {
        result.monthPoints += points;
        result.monthPointCalls++;
      }
    }
    const cost = recordCost(record);
    if (cost === undefined) {
      result.recordsWithoutCost++;
      continue;
    }
    if (points !== undefined || !calendar || !today) continue;
    if (calendar.dayKey === today.dayKey) {
      result.todayCost += cost;
      result.todayCostCalls++;
    }
    if (calendar.monthKey === today.monthKey) {
      result.monthCost += cost;
      result.monthCostCalls++;
    }
  }
  if (counter.pointCalls > 0) result.averagePoints = counter.points / counter.pointCalls;
  const cacheTokens = counter.cacheHitTokens + counter.cacheMissTokens;
  if (cacheTokens !== 0) result.cacheHitRate = counter.cacheHitTokens / cacheTokens;
  return result;
}

export function pointsText(points: number | undefined): string {
  return points === undefined ? "--" : `${groupedNumber(points)} 积分`;
}

function trimZeros(fixed: string, keep: number): string {
  const [whole, fraction] = fixed.split(".");
  let digits = fraction;
  while (digits.length > keep && digits.endsWith("0")) digits = digits.slice(0, -1);
  return `${whole}.${digits}`;
}

export function moneyText(cost: number | undefined): string {
  if (cost === undefined) return "费用未知";
  if (cost === 0) return "¥0.00";
  const magnitude = Math.abs(cost);
  if (magnitude < 0.000001) return "¥<0.000001";
  const digits = magnitude >= 1 ? trimZeros(magnitude.toFixed(4), 2) : trimZeros(magnitude.toFixed(6), 4);
  return `¥${cost < 0 ? "-" : ""}${digits}`;
}

export function rateText(rate: number | undefined): string {
  return rate === undefined ? "--" : `${(rate * 100).toFixed(1)}%`;
}

export const MODE_BADGES: Readonly<Record<AiUsageClass, string>> = {
  builtin: "内置 AI",
  byok: "自备 API",
  unclassified: "历史未分类",
};
