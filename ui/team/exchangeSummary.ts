// The business summary of the exchange center as plain functions over the team state's items:
// date ranges in local midnights, the seven summary dimensions, filters, exact money sums in
// integer cents, groups and pages. Nothing here renders or calls the back end.

import type { TeamBusinessItem } from "../lib/commands";

export type { TeamBusinessItem };

export type DimensionKey = "operator" | "customer" | "sender" | "product" | "date" | "spec" | "station";

export interface Dimension {
  key: DimensionKey;
  label: string;
}

// In their display order: the first three are offered as buttons, the others in a list.
export const DIMENSIONS: readonly Dimension[] = [
  { key: "operator", label: "员工" },
  { key: "customer", label: "客户" },
  { key: "sender", label: "寄件人" },
  { key: "product", label: "商品" },
  { key: "date", label: "日期" },
  { key: "spec", label: "规格" },
  { key: "station", label: "来源电脑" },
];

export const MAIN_DIMENSIONS = DIMENSIONS.slice(0, 3);
export const OTHER_DIMENSIONS = DIMENSIONS.slice(3);

export function dimensionLabel(key: DimensionKey): string {
  return DIMENSIONS.find((dimension) => dimension.key === key)?.label ?? key;
}

// A chosen key value for each filtered dimension.
export type DimensionFilters = Partial<Record<DimensionKey, string>>;

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

function pad2(value: number): string {
  return String(value).padStart(2, "0");
}

// "YYYY-MM-DD" of a moment on this computer's calendar.
export function localDateText(ms: number): string {
  const date = new Date(ms);
  if (Number.isNaN(date.getTime())) return "";
  return `${date.getFullYear()}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`;
}

export function customerText(item: TeamBusinessItem): string {
  return [text(item.customerCode), text(item.customerName)].filter((part) => part !== "").join(" · ");
}

export function keyValue(item: TeamBusinessItem, dimension: DimensionKey): string {
  switch (dimension) {
    case "operator":
      return text(item.originOperatorId);
    case "customer":
      return text(item.customerId);
    case "sender":
      return text(item.senderName);
    case "product":
      return text(item.productShortName);
    case "date":
      return typeof item.originCreatedAtMs === "number" ? localDateText(item.originCreatedAtMs) : "";
    case "spec":
      return text(item.specName);
    case "station":
      return text(item.originWorkstationId);
  }
}

export function keyLabel(item: TeamBusinessItem, dimension: DimensionKey): string {
  switch (dimension) {
    case "operator": {
      const name = text(item.originOperatorName) || "历史未记录";
      const number = text(item.originOperatorEmployeeNo);
      return number ? `${name}（${number}）` : name;
    }
    case "customer":
      return customerText(item) || "未指定客户";
    case "sender":
    case "product":
    case "spec":
      return keyValue(item, dimension) || "未匹配";
    case "date":
      return keyValue(item, dimension);
    case "station":
      return text(item.originWorkstationName);
  }
}

// Local midnight at the start of a "YYYY-MM-DD" day, `days` later; null for a text that is no date.
function midnight(date: string, days = 0): number | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const moment = new Date(year, month - 1, day + days);
  // 2026-02-30 would roll over into March; such a text is no date.
  const check = new Date(year, month - 1, day);
  if (check.getFullYear() !== year || check.getMonth() !== month - 1 || check.getDate() !== day) return null;
  return moment.getTime();
}

export const END_BEFORE_START = "结束日期不能早于开始日期。";

// The half-open range of origin times that two chosen days cover: from local midnight of the
// start day to local midnight after the end day; an empty date leaves that side open.
export type DateRange = { fromMs: number | null; toMs: number | null } | { error: string };

export function dateRange(start: string, end: string): DateRange {
  const fromMs = start === "" ? null : midnight(start);
  const toMs = end === "" ? null : midnight(end, 1);
  if ((start !== "" && fromMs === null) || (end !== "" && toMs === null)) return { error: "日期无效。" };
  if (start !== "" && end !== "" && start > end) return { error: END_BEFORE_START };
  return { fromMs, toMs };
}

export interface DatePair {
  start: string;
  end: string;
}

// The date shortcuts, relative to `now`.
export function shortcutDates(shortcut: "today" | "yesterday" | "month" | "all", now: number = Date.now()): DatePair {
  const today = new Date(now);
  const day = (offset: number) =>
    localDateText(new Date(today.getFullYear(), today.getMonth(), today.getDate() + offset).getTime());
  switch (shortcut) {
    case "today":
      return { start: day(0), end: day(0) };
    case "yesterday":
      return { start: day(-1), end: day(-1) };
    case "month":
      return { start: localDateText(new Date(today.getFullYear(), today.getMonth(), 1).getTime()), end: day(0) };
    case "all":
      return { start: "", end: "" };
  }
}

// Items inside the range whose key value equals the chosen one for every filtered dimension; an
// invalid range selects nothing.
export function selectItems(
  items: readonly TeamBusinessItem[],
  range: DateRange,
  filters: DimensionFilters,
): TeamBusinessItem[] {
  if ("error" in range) return [];
  const { fromMs, toMs } = range;
  const chosen = DIMENSIONS.filter(({ key }) => filters[key] !== undefined).map(
    ({ key }) => [key, filters[key] as string] as const,
  );
  return items.filter((item) => {
    const at = item.originCreatedAtMs;
    if (fromMs !== null && !(at >= fromMs)) return false;
    if (toMs !== null && !(at < toMs)) return false;
    return chosen.every(([key, value]) => keyValue(item, key) === value);
  });
}

export interface FilterChoice {
  value: string;
  label: string;
}

// The distinct key values among all items, in order of first appearance, each shown by the label
// of its first item.
export function filterChoices(items: readonly TeamBusinessItem[], dimension: DimensionKey): FilterChoice[] {
  const seen = new Map<string, string>();
  for (const item of items) {
    const value = keyValue(item, dimension);
    if (!seen.has(value)) seen.set(value, keyLabel(item, dimension) || "未记录");
  }
  return [...seen].map(([value, label]) => ({ value, label }));
}

// "{dimension}：{label}" for each filter, labelled by the first item of the whole state that has
// the chosen value.
export function filterLabels(items: readonly TeamBusinessItem[], filters: DimensionFilters): string[] {
  return DIMENSIONS.filter(({ key }) => filters[key] !== undefined).map(({ key, label }) => {
    const first = items.find((item) => keyValue(item, key) === filters[key]);
    return `${label}：${first ? keyLabel(first, key) : "所选项"}`;
  });
}

export const NO_FILTER_TEXT = "全部员工、客户及商品";

export function rangeText(start: string, end: string): string {
  return `${start || "最早"} 至 ${end || "最新"}`;
}

export function filterLineText(start: string, end: string, labels: readonly string[], count: number): string {
  return [rangeText(start, end), labels.length ? labels.join(" · ") : NO_FILTER_TEXT, `${count} 条业务`].join(" · ");
}

export type MoneyField = "agentPriceCents" | "costPriceCents" | "retailPriceCents" | "profit";

export interface MoneySum {
  cents: bigint;
  missing: number;
}

function exactInteger(value: unknown): value is number {
  return typeof value === "number" && Number.isSafeInteger(value);
}

function priceOf(item: TeamBusinessItem, field: MoneyField): number | null {
  if (field !== "profit") {
    const value = item[field];
    return exactInteger(value) ? value : null;
  }
  const agent = item.agentPriceCents;
  const cost = item.costPriceCents;
  if (!exactInteger(agent) || !exactInteger(cost)) return null;
  const profit = agent - cost;
  // Two exact cents can differ by more than 2^53; such a profit is no longer exact as a number.
  return Number.isSafeInteger(profit) ? profit : null;
}

// The sum of price × quantity in integer cents, exact however large. Terms are added as numbers
// while the running sum stays exact and moved into a bigint before it would not.
export function moneySum(items: readonly TeamBusinessItem[], field: MoneyField): MoneySum {
  let whole = 0n;
  let running = 0;
  let missing = 0;
  for (const item of items) {
    const price = priceOf(item, field);
    const quantity = item.quantity;
    if (price === null || !exactInteger(quantity)) {
      missing += 1;
      continue;
    }
    const term = price * quantity;
    if (!Number.isSafeInteger(term)) {
      whole += BigInt(price) * BigInt(quantity);
      continue;
    }
    if (Math.abs(running) + Math.abs(term) > Number.MAX_SAFE_INTEGER) {
      whole += BigInt(running);
      running = 0;
    }
    running += term;
  }
  return { cents: whole + BigInt(running), missing };
}

export function moneyText({ cents, missing }: MoneySum): string {
  const negative = cents < 0n;
  const magnitude = negative ? -cents : cents;
  const amount = `${negative ? "-" : ""}¥${magnitude / 100n}.${(magnitude % 100n).toString().padStart(2, "0")}`;
  return missing > 0 ? `${amount}（${missing}条缺价）` : amount;
}

// The sum of the quantities that are whole numbers, exact.
export function quantitySum(items: readonly TeamBusinessItem[]): bigint {
  let sum = 0n;
  let running = 0;
  for (const item of items) {
    const quantity = item.quantity;
    if (!exactInteger(quantity)) continue;
    if (Math.abs(running) + Math.abs(quantity) > Number.MAX_SAFE_INTEGER) {
      sum += BigInt(running);
      running = 0;
    }
    running += quantity;
  }
  return sum + BigInt(running);
}

export interface Totals {
  count: number;
  quantity: bigint;
  agent: MoneySum;
  cost: MoneySum;
  profit: MoneySum;
}

export function totalsOf(items: readonly TeamBusinessItem[]): Totals {
  return {
    count: items.length,
    quantity: quantitySum(items),
    agent: moneySum(items, "agentPriceCents"),
    cost: moneySum(items, "costPriceCents"),
    profit: moneySum(items, "profit"),
  };
}

export interface MoreMetrics {
  customers: number;
  operators: number;
  computers: number;
  retail: MoneySum;
}

export function moreMetrics(items: readonly TeamBusinessItem[]): MoreMetrics {
  const customers = new Set<string>();
  const operators = new Set<string>();
  const computers = new Set<string>();
  for (const item of items) {
    if (text(item.customerId)) customers.add(text(item.customerId));
    if (text(item.originOperatorId)) operators.add(text(item.originOperatorId));
    computers.add(text(item.originWorkstationId));
  }
  return {
    customers: customers.size,
    operators: operators.size,
    computers: computers.size,
    retail: moneySum(items, "retailPriceCents"),
  };
}

export interface ItemGroup {
  key: string;
  label: string;
  items: TeamBusinessItem[];
}

// The items grouped by their key value: larger groups first, equal ones in the order in which
// their first items appear (the sort is stable over first-appearance order).
export function groupItems(items: readonly TeamBusinessItem[], dimension: DimensionKey): ItemGroup[] {
  const groups = new Map<string, ItemGroup>();
  for (const item of items) {
    const key = keyValue(item, dimension);
    const group = groups.get(key);
    if (group) group.items.push(item);
    else groups.set(key, { key, label: keyLabel(item, dimension), items: [item] });
  }
  return [...groups.values()].sort((a, b) => b.items.length - a.items.length);
}

export interface GroupRow extends ItemGroup {
  totals: Totals;
}

export function groupRows(items: readonly TeamBusinessItem[], dimension: DimensionKey): GroupRow[] {
  return groupItems(items, dimension).map((group) => ({ ...group, totals: totalsOf(group.items) }));
}

export const DETAIL_PAGE_SIZE = 50;

export function pageCount(count: number, size: number = DETAIL_PAGE_SIZE): number {
  return Math.max(1, Math.ceil(count / size));
}

export function pageOf<T>(items: readonly T[], page: number, size: number = DETAIL_PAGE_SIZE): T[] {
  return items.slice(page * size, (page + 1) * size);
}

// What a share sends: the copied items, or only those this workstation produced itself.
export function itemsToShare(
  items: readonly TeamBusinessItem[],
  localOnly: boolean,
  workstationId: string,
): TeamBusinessItem[] {
  return localOnly ? items.filter((item) => item.originWorkstationId === workstationId) : [...items];
}

export interface ShareSelection {
  items: TeamBusinessItem[];
  start: string;
  end: string;
  labels: string[];
  workstationId: string;
}

export function shareArguments(selection: ShareSelection, localOnly: boolean) {
  const range = dateRange(selection.start, selection.end);
  const bounds = "error" in range ? { fromMs: null, toMs: null } : range;
  return {
    scope: localOnly ? "local-only" : "known-summary",
    dateFromMs: bounds.fromMs,
    dateToMs: bounds.toMs,
    selectedIds: itemsToShare(selection.items, localOnly, selection.workstationId).map((item) => item.globalItemId),
  };
}
