// The changes the widget editor makes to a configuration copy: each returns a new configuration
// and never touches the one it was given.
import { findSource, type WidgetConfig } from "./dashboardModel";
import type { CatalogueEntry, FinanceCatalogue } from "./financeTypes";

export const EDITOR_AGGREGATIONS = [
  { id: "SUM", label: "求和" },
  { id: "AVG", label: "平均" },
  { id: "MAX", label: "最大值" },
  { id: "MIN", label: "最小值" },
] as const;

export const CUSTOMER_PRICES = "customer_prices";
export const DEFAULT_LIMIT = 100;

type Aggregation = (typeof EDITOR_AGGREGATIONS)[number]["id"];

// The aggregation names every chosen metric allows, in the editor's order; all four when no
// metric is chosen.
export function allowedAggregations(
  catalogue: FinanceCatalogue | null | undefined,
  source: string,
  metrics: readonly string[],
): Aggregation[] {
  const catalogueMetrics = findSource(catalogue, source)?.metrics ?? [];
  return EDITOR_AGGREGATIONS.map((entry) => entry.id).filter((name) =>
    metrics.every((id) => catalogueMetrics.find((metric) => metric.id === id)?.aggregations.includes(name) ?? false),
  );
}

// A sort or series that points at a field no longer chosen would make the query fail.
function pruned(config: WidgetConfig): WidgetConfig {
  const next = { ...config };
  if (next.series !== undefined && !next.dimensions.includes(next.series)) delete next.series;
  if (next.dimensions.length < 2) delete next.series;
  if (next.sort) {
    const field = next.sort.field;
    // The time grain sorts under its own id.
    const grain = next.timeGrain !== undefined && next.timeGrain !== "none" && field === next.timeGrain;
    const kept = next.dimensions.includes(field) || next.metrics.includes(field) || grain;
    if (!kept) delete next.sort;
  }
  return next;
}

export function withSource(config: WidgetConfig, source: string): WidgetConfig {
  return pruned({ ...config, dataSource: source, dimensions: [], metrics: [], filters: [], timeGrain: "none" });
}

function toggled(list: readonly string[], id: string, offered: readonly CatalogueEntry[]): string[] {
  const chosen = list.includes(id) ? list.filter((value) => value !== id) : [...list, id];
  // Kept in the catalogue's order, whatever order they were ticked in.
  const order = offered.map((entry) => entry.id);
  return [...chosen].sort((a, b) => order.indexOf(a) - order.indexOf(b));
}

export function withDimension(config: WidgetConfig, id: string, catalogue: FinanceCatalogue | null): WidgetConfig {
  const offered = findSource(catalogue, config.dataSource ?? "business")?.dimensions ?? [];
  return pruned({ ...config, dimensions: toggled(config.dimensions, id, offered) });
}

export function withMetric(config: WidgetConfig, id: string, catalogue: FinanceCatalogue | null): WidgetConfig {
  const source = config.dataSource ?? "business";
  const offered = findSource(catalogue, source)?.metrics ?? [];
  const next = pruned({ ...config, metrics: toggled(config.metrics, id, offered) });
  if (
    next.aggregation &&
    !allowedAggregations(catalogue, source, next.metrics).includes(next.aggregation as Aggregation)
  )
    delete next.aggregation;
  return next;
}

export function withTimeGrain(config: WidgetConfig, grain: WidgetConfig["timeGrain"]): WidgetConfig {
  return pruned({ ...config, timeGrain: grain });
}

// "Top N": empty, zero or not a number is 100; anything else clamped to 1..2000.
export function limitFromEntry(text: string): number {
  const value = Number(text.trim());
  if (text.trim() === "" || !Number.isFinite(value) || value === 0) return DEFAULT_LIMIT;
  return Math.min(2000, Math.max(1, Math.round(value)));
}

// "仪表上限": an empty or zero entry removes it; otherwise at least 1.
export function gaugeMaxFromEntry(text: string): number | undefined {
  const value = Number(text.trim());
  if (text.trim() === "" || !Number.isFinite(value) || value === 0) return undefined;
  return Math.max(1, value);
}

export function columnsFromEntry(text: string): string[] {
  return text
    .split(",")
    .map((part) => part.trim())
    .filter((part) => part !== "");
}

export function valuesFromLines(text: string): string[] {
  return text
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "");
}

// The fields a widget's own filter may use: the source's dimensions and filter fields, without
// the sender (older configurations only) and, on customer prices, without the customer.
export function filterFields(catalogue: FinanceCatalogue | null, source: string): CatalogueEntry[] {
  const entry = findSource(catalogue, source);
  const fields = [...(entry?.dimensions ?? []), ...(entry?.filters ?? [])];
  const seen = new Set<string>();
  return fields.filter((field) => {
    if (field.id === "sender_id" || seen.has(field.id)) return false;
    if (source === CUSTOMER_PRICES && field.id === "customer_id") return false;
    seen.add(field.id);
    return true;
  });
}

// On customer prices one customer at a time: its id replaces every customer filter; "" removes them.
export function withPriceCustomer(config: WidgetConfig, customerId: string): WidgetConfig {
  const others = config.filters.filter((filter) => filter.dimension !== "customer_id");
  const filters =
    customerId === "" ? others : [...others, { dimension: "customer_id", values: [customerId], exclude: false }];
  return { ...config, filters };
}

export function priceCustomer(config: WidgetConfig): string {
  return config.filters.find((filter) => filter.dimension === "customer_id")?.values[0] ?? "";
}
