// The order center's question to the back end: the filter object the page keeps, the time preset
// turned into bounds at each request, and the paging rules. Pure, so the page's rules can be
// checked without a window.

import { readStoredJson, writeStoredJson } from "../lib/storage";

export interface OrderFilter {
  query?: string;
  exportStatus?: string;
  qualityStatus?: string;
  recognitionSource?: string;
  aiCalibrated?: boolean;
  customerId?: string;
  operatorId?: string;
  dataCenterBatchId?: string;
  warehouseSkuId?: string;
  cpCode?: string;
  waybillStatus?: string;
  acquiredFromMs?: number;
  acquiredToMs?: number;
  printedFromMs?: number;
  printedToMs?: number;
  fulfillmentView?: string;
  exceptionKind?: string;
  columnFilters?: Record<string, string[]>;
  sortBy: string;
  sortDirection: "asc" | "desc";
  page: number;
  pageSize: number;
  dateFromMs?: number;
  dateToMs?: number;
}

export type TimePreset = "all" | "1h" | "3h" | "12h" | "yesterday" | "3d" | "month" | "custom";

export const TIME_PRESETS: ReadonlyArray<{ value: TimePreset; label: string }> = [
  { value: "all", label: "全部时间" },
  { value: "1h", label: "近1小时" },
  { value: "3h", label: "近3小时" },
  { value: "12h", label: "近12小时" },
  { value: "yesterday", label: "昨天" },
  { value: "3d", label: "近3天" },
  { value: "month", label: "本月" },
  { value: "custom", label: "自定义" },
];

export interface CustomRange {
  from: string;
  to: string;
}

export const PAGE_SIZE_KEY = "velto_data_center_page_size_v1";
export const PAGE_SIZES = [50, 100, 500, 1000] as const;
const DEFAULT_PAGE_SIZE = 100;

export function validPageSize(value: unknown): number {
  return PAGE_SIZES.includes(value as (typeof PAGE_SIZES)[number]) ? (value as number) : DEFAULT_PAGE_SIZE;
}

export function readPageSize(): number {
  return validPageSize(readStoredJson(PAGE_SIZE_KEY, DEFAULT_PAGE_SIZE));
}

// Stores the size and answers the one in force; a full or missing storage only loses the choice.
export function storePageSize(value: unknown): number {
  const size = validPageSize(value);
  try {
    writeStoredJson(PAGE_SIZE_KEY, size);
  } catch {
    // The page keeps working with the size for this run.
  }
  return size;
}

export function initialFilter(pageSize: number): OrderFilter {
  return { sortBy: "saved_at", sortDirection: "desc", page: 1, pageSize };
}

// A filter key's new value; every filter change clears the key when empty and returns to page 1.
export function withFilterValue<K extends keyof OrderFilter>(
  filter: OrderFilter,
  key: K,
  value: OrderFilter[K] | "" | undefined,
): OrderFilter {
  const next: OrderFilter = { ...filter, page: 1 };
  if (value === "" || value === undefined) delete next[key];
  else next[key] = value as OrderFilter[K];
  return next;
}

export type RecognitionChoice = "" | "local" | "ai" | "calibrated";

// "已AI校准" is its own flag rather than a source; the other choices drop the flag.
export function withRecognitionChoice(filter: OrderFilter, choice: RecognitionChoice): OrderFilter {
  const next: OrderFilter = { ...filter, page: 1 };
  delete next.recognitionSource;
  delete next.aiCalibrated;
  if (choice === "calibrated") next.aiCalibrated = true;
  else if (choice !== "") next.recognitionSource = choice;
  return next;
}

export function recognitionChoice(filter: OrderFilter): RecognitionChoice {
  if (filter.aiCalibrated) return "calibrated";
  return filter.recognitionSource === "local" || filter.recognitionSource === "ai" ? filter.recognitionSource : "";
}

const HOUR_MS = 3_600_000;

function localMidnight(now: Date, dayOffset: number): number {
  return new Date(now.getFullYear(), now.getMonth(), now.getDate() + dayOffset).getTime();
}

// "2024-01-31 08:05:09", "2024-01-31T08:05", "2024-01-31T08:05:09.000" (as date-time inputs may
// give it; the fraction is dropped) or a date alone, as local time; null when unreadable.
export function parseLocalDateTime(text: string): number | null {
  const match = /^\s*(\d{4})-(\d{1,2})-(\d{1,2})(?:[T\s]+(\d{1,2}):(\d{2})(?::(\d{2})(?:\.\d{1,3})?)?)?\s*$/.exec(text);
  if (!match) return null;
  const [year, month, day, hour, minute, second] = match.slice(1).map((part) => (part ? Number(part) : 0));
  const date = new Date(year, month - 1, day, hour, minute, second);
  if (date.getFullYear() !== year || date.getMonth() !== month - 1 || date.getDate() !== day) return null;
  if (hour > 23 || minute > 59 || second > 59) return null;
  return date.getTime();
}

export function timeBounds(
  preset: TimePreset,
  custom: CustomRange,
  now: Date,
): { dateFromMs?: number; dateToMs?: number } {
  const nowMs = now.getTime();
  switch (preset) {
    case "1h":
    case "3h":
    case "12h":
      return { dateFromMs: nowMs - Number.parseInt(preset, 10) * HOUR_MS, dateToMs: nowMs };
    case "yesterday":
      return { dateFromMs: localMidnight(now, -1), dateToMs: localMidnight(now, 0) - 1 };
    case "3d":
      return { dateFromMs: localMidnight(now, -2), dateToMs: localMidnight(now, 1) - 1 };
    case "month":
      return {
        dateFromMs: new Date(now.getFullYear(), now.getMonth(), 1).getTime(),
        dateToMs: localMidnight(now, 1) - 1,
      };
    case "custom": {
      const from = parseLocalDateTime(custom.from);
      const to = parseLocalDateTime(custom.to);
      return { ...(from === null ? {} : { dateFromMs: from }), ...(to === null ? {} : { dateToMs: to }) };
    }
    default:
      return {};
  }
}

// The filter as sent: the page's keys plus the preset's bounds at this moment.
export function requestFilter(filter: OrderFilter, preset: TimePreset, custom: CustomRange, now: Date): OrderFilter {
  const sent: OrderFilter = { ...filter };
  delete sent.dateFromMs;
  delete sent.dateToMs;
  return { ...sent, ...timeBounds(preset, custom, now) };
}

// What decides that a load is due; the moving presets stand in by name so time passing alone
// does not reload.
export function loadKey(filter: OrderFilter, preset: TimePreset, custom: CustomRange, now: Date): string {
  const moving = preset === "1h" || preset === "3h" || preset === "12h";
  return JSON.stringify([moving ? { ...filter, preset } : requestFilter(filter, preset, custom, now)]);
}

export function pageCount(total: number, pageSize: number): number {
  return Math.max(1, Math.ceil(total / pageSize));
}

// The last page when the answered page lies beyond it (after a deletion, say), else null.
export function pageToMoveBackTo(total: number, pageSize: number, page: number): number | null {
  const last = pageCount(total, pageSize);
  return page > last ? last : null;
}

// The filter a column's value list is read under: the current one without that column's own
// column filter, so its choices are not narrowed by themselves.
export function withoutColumnFilter(filter: OrderFilter, column: string): OrderFilter {
  const rest = { ...(filter.columnFilters ?? {}) };
  delete rest[column];
  const next: OrderFilter = { ...filter };
  if (Object.keys(rest).length === 0) delete next.columnFilters;
  else next.columnFilters = rest;
  return next;
}

// Sets (with values) or clears (without) one column's entry of the column filters.
export function withColumnFilter(filter: OrderFilter, column: string, values: readonly string[] | null): OrderFilter {
  const next = withoutColumnFilter(filter, column);
  next.page = 1;
  if (values === null) return next;
  return { ...next, columnFilters: { ...(next.columnFilters ?? {}), [column]: [...values] } };
}
