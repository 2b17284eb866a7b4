// How a metric value reads on a card, a ranking or a table, and how charts show theirs.
import type { NumberFormat } from "./dashboardModel";
import type { MetricKind } from "./financeTypes";

const formatters = new Map<string, Intl.NumberFormat>();

// Grouped as Chinese text writes numbers, with `min` to `max` decimals; made once per pair.
function grouped(value: number, min: number, max: number): string {
  const key = `${min}:${max}`;
  let formatter = formatters.get(key);
  if (!formatter) {
    formatter = new Intl.NumberFormat("zh-CN", { minimumFractionDigits: min, maximumFractionDigits: max });
    formatters.set(key, formatter);
  }
  return formatter.format(value);
}

// 万 and 亿 for large magnitudes, with `decimals` decimals; below 10^4 grouped with at most that many.
export function compactNumber(value: number, decimals = 1): string {
  const sign = value < 0 ? "-" : "";
  const magnitude = Math.abs(value);
  if (magnitude >= 1e8) return `${sign}${(magnitude / 1e8).toFixed(decimals)}亿`;
  if (magnitude >= 1e4) return `${sign}${(magnitude / 1e4).toFixed(decimals)}万`;
  return grouped(value, 0, decimals);
}

const DEFAULT_FORMAT: Record<MetricKind, NumberFormat> = { money: "cny", rate: "percent", count: "int" };

const COMPATIBLE: Record<MetricKind, readonly NumberFormat[]> = {
  money: ["cny", "decimal", "compact"],
  rate: ["percent"],
  count: ["int", "decimal", "compact"],
};

// The format when it suits the kind, else nothing (so a box count never shows as money).
export function compatibleFormat(kind: MetricKind, format: NumberFormat | undefined): NumberFormat | undefined {
  return format !== undefined && COMPATIBLE[kind].includes(format) ? format : undefined;
}

function isFiniteNumber(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

export function formatValue(value: unknown, kind: MetricKind, format?: NumberFormat): string {
  if (!isFiniteNumber(value)) return "—";
  const shown = compatibleFormat(kind, format) ?? DEFAULT_FORMAT[kind];
  const number = kind === "money" ? value / 100 : value;
  switch (shown) {
    case "cny":
      return `¥${grouped(number, 2, 2)}`;
    case "int":
      return grouped(Math.round(number), 0, 0);
    case "decimal":
      return grouped(number, 0, 2);
    case "percent":
      return `${(kind === "rate" ? number * 100 : number).toFixed(1)}%`;
    case "compact":
      return compactNumber(number, 1);
  }
}

// "可计算 1,200 / 1,500 箱"; empty without a positive total or a covered figure.
export function coverageText(covered: unknown, total: unknown, unit = "箱"): string {
  if (!isFiniteNumber(total) || total <= 0 || !isFiniteNumber(covered)) return "";
  return `可计算 ${grouped(covered, 0, 2)} / ${grouped(total, 0, 2)} ${unit}`;
}

// A value as a chart draws it: money in yuan, rates in percent; null for a gap.
export function chartValue(value: unknown, kind: MetricKind): number | null {
  if (!isFiniteNumber(value)) return null;
  if (kind === "money") return value / 100;
  if (kind === "rate") return value * 100;
  return value;
}

// A chart value in a tooltip.
export function tooltipValue(value: unknown, kind: MetricKind): string {
  if (!isFiniteNumber(value)) return "—";
  if (kind === "money") return `¥${grouped(value, 2, 2)}`;
  if (kind === "rate") return `${value.toFixed(1)}%`;
  return grouped(Math.round(value), 0, 0);
}

// A chart value on a value axis.
export function axisLabel(value: unknown, kind: MetricKind): string {
  if (!isFiniteNumber(value)) return "";
  if (kind === "rate") return `${Math.round(value)}%`;
  return compactNumber(value, 1);
}
