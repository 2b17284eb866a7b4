// The interface's model of the finance dashboards: global filters and their date ranges, the
// widget configuration a widget stores as JSON text, the normalisers of the stored records, the
// catalogue look-ups and the spec builder that turns one widget into its query.
import type {
  CatalogueMetric,
  CatalogueSource,
  FinanceCatalogue,
  FinanceFilter,
  FinanceQuerySpec,
  FinanceSort,
  MetricKind,
} from "./financeTypes";

export const DATE_RANGES = [
  { id: "today", label: "今天" },
  { id: "yesterday", label: "昨天" },
  { id: "last7", label: "最近 7 天" },
  { id: "last30", label: "最近 30 天" },
  { id: "thisMonth", label: "本月" },
  { id: "lastMonth", label: "上月" },
  { id: "thisYear", label: "今年" },
  { id: "custom", label: "自定义" },
  { id: "all", label: "全部" },
] as const;

export type DateRangeId = (typeof DATE_RANGES)[number]["id"];

// The eight selections of the global filters, in the order they become query filters.
export const FILTER_SELECTIONS = [
  { key: "customers", dimension: "customer_id", label: "客户" },
  { key: "skus", dimension: "sku", label: "SKU" },
  { key: "products", dimension: "product", label: "商品" },
  { key: "specs", dimension: "spec", label: "规格" },
  { key: "provinces", dimension: "province", label: "省份" },
  { key: "cities", dimension: "city", label: "城市" },
  { key: "exportBatches", dimension: "export_batch", label: "导出批次" },
  { key: "matchStatuses", dimension: "match_status", label: "匹配状态" },
] as const;

export type SelectionKey = (typeof FILTER_SELECTIONS)[number]["key"];

export type GlobalFilters = {
  dateRange: DateRangeId;
  dateFromMs?: number;
  dateToMs?: number;
} & Record<SelectionKey, string[]>;

export const AGGREGATIONS = ["SUM", "AVG", "MIN", "MAX", "COUNT"] as const;
export const TIME_GRAINS = ["none", "hour", "day", "week", "month", "quarter", "year"] as const;
export const NUMBER_FORMATS = ["cny", "int", "decimal", "percent", "compact"] as const;
export const THEMES = ["default", "accent", "warm", "cool"] as const;
export const DRILLDOWN_TARGETS = ["statement", "profit", "warehouse", "none"] as const;

export type NumberFormat = (typeof NUMBER_FORMATS)[number];
export type ThemeId = (typeof THEMES)[number];
export type DrilldownTarget = (typeof DRILLDOWN_TARGETS)[number];

export interface WidgetConfig {
  subtitle?: string;
  dataSource?: string;
  dimensions: string[];
  metrics: string[];
  aggregation?: (typeof AGGREGATIONS)[number];
  timeGrain?: (typeof TIME_GRAINS)[number];
  series?: string;
  filters: Array<Required<FinanceFilter>>;
  sort?: FinanceSort;
  limit?: number;
  numberFormat?: NumberFormat;
  legend: boolean;
  labels: boolean;
  axis: boolean;
  showTitle: boolean;
  theme: ThemeId;
  followGlobalFilters: boolean;
  gaugeMax?: number;
  columns: string[];
  drilldownTarget?: DrilldownTarget;
  text?: string;
}

export interface Widget {
  id: string;
  dashboardId: string;
  type: string;
  title: string;
  x: number;
  y: number;
  w: number;
  h: number;
  config: WidgetConfig;
  sortOrder: number;
  createdAtMs: number;
  updatedAtMs: number;
}

export interface DashboardTheme {
  accent?: ThemeId;
  templateId?: string;
  templateVersion?: number;
}

export interface Dashboard {
  id: string;
  name: string;
  isDefault: boolean;
  sortOrder: number;
  globalFilters: GlobalFilters;
  theme: DashboardTheme;
  createdAtMs: number;
  updatedAtMs: number;
  widgets: Widget[];
}

type Loose = Record<string, unknown>;

function isObject(value: unknown): value is Loose {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

// JSON text as an object: anything that is not text of an object counts as an empty one.
export function parseObjectText(text: unknown): Loose {
  if (typeof text !== "string" || text.trim() === "") return {};
  try {
    const value: unknown = JSON.parse(text);
    return isObject(value) ? value : {};
  } catch {
    return {};
  }
}

function stringList(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((item): item is string => typeof item === "string") : [];
}

function finite(value: unknown): number | undefined {
  return typeof value === "number" && Number.isFinite(value) ? value : undefined;
}

function flag(value: unknown, fallback: boolean): boolean {
  return typeof value === "boolean" ? value : fallback;
}

function oneOf<T extends string>(allowed: readonly T[], value: unknown): T | undefined {
  return typeof value === "string" && (allowed as readonly string[]).includes(value) ? (value as T) : undefined;
}

function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}

function rounded(value: unknown, fallback: number): number {
  const number = finite(value);
  return number === undefined ? fallback : Math.round(number);
}

export function defaultGlobalFilters(dateRange: DateRangeId = "last30"): GlobalFilters {
  const filters = { dateRange } as GlobalFilters;
  for (const selection of FILTER_SELECTIONS) filters[selection.key] = [];
  return filters;
}

export function normalizeGlobalFilters(value: unknown): GlobalFilters {
  const source = isObject(value) ? value : {};
  const filters = defaultGlobalFilters(
    oneOf(
      DATE_RANGES.map((range) => range.id),
      source.dateRange,
    ) ?? "last30",
  );
  const from = finite(source.dateFromMs);
  const to = finite(source.dateToMs);
  if (from !== undefined) filters.dateFromMs = from;
  if (to !== undefined) filters.dateToMs = to;
  for (const selection of FILTER_SELECTIONS) filters[selection.key] = stringList(source[selection.key]);
  return filters;
}

// Local midnight of a calendar day; the day may run past the month, as Date counts on.
function localMidnight(year: number, month: number, day: number): number {
  return new Date(year, month, day).getTime();
}

// The half-open bounds of the date range, computed from the local calendar at `now`.
export function dateBounds(
  filters: GlobalFilters,
  now: number = Date.now(),
): { dateFromMs?: number; dateToMs?: number } {
  const today = new Date(now);
  const [year, month, day] = [today.getFullYear(), today.getMonth(), today.getDate()];
  const d = (offset: number) => localMidnight(year, month, day + offset);
  switch (filters.dateRange) {
    case "today":
      return { dateFromMs: d(0), dateToMs: d(1) };
    case "yesterday":
      return { dateFromMs: d(-1), dateToMs: d(0) };
    case "last7":
      return { dateFromMs: d(-6), dateToMs: d(1) };
    case "last30":
      return { dateFromMs: d(-29), dateToMs: d(1) };
    case "thisMonth":
      return { dateFromMs: localMidnight(year, month, 1), dateToMs: d(1) };
    case "lastMonth":
      return { dateFromMs: localMidnight(year, month - 1, 1), dateToMs: localMidnight(year, month, 1) };
    case "thisYear":
      return { dateFromMs: localMidnight(year, 0, 1), dateToMs: d(1) };
    case "custom": {
      const bounds: { dateFromMs?: number; dateToMs?: number } = {};
      if (filters.dateFromMs !== undefined) bounds.dateFromMs = filters.dateFromMs;
      if (filters.dateToMs !== undefined) bounds.dateToMs = filters.dateToMs;
      return bounds;
    }
    default:
      return {};
  }
}

// A custom day as the filters store it: a start as its local midnight, an end as the midnight
// after it; `undefined` clears the key.
export function withCustomDay(
  filters: GlobalFilters,
  edge: "from" | "to",
  day: { year: number; month: number; day: number } | undefined,
): GlobalFilters {
  const next: GlobalFilters = { ...filters, dateRange: "custom" };
  const key = edge === "from" ? "dateFromMs" : "dateToMs";
  if (day === undefined) delete next[key];
  else next[key] = localMidnight(day.year, day.month - 1, day.day + (edge === "to" ? 1 : 0));
  return next;
}

// The day a stored custom bound shows: the start's own day, the day before the end.
export function customDayShown(filters: GlobalFilters, edge: "from" | "to"): Date | undefined {
  const stored = edge === "from" ? filters.dateFromMs : filters.dateToMs;
  if (stored === undefined) return undefined;
  const date = new Date(stored);
  return edge === "from" ? date : new Date(date.getFullYear(), date.getMonth(), date.getDate() - 1);
}

export function normalizeConfig(value: unknown): WidgetConfig {
  const source = isObject(value) ? value : {};
  const config: WidgetConfig = {
    dimensions: stringList(source.dimensions),
    metrics: stringList(source.metrics),
    filters: [],
    legend: flag(source.legend, true),
    labels: flag(source.labels, false),
    axis: flag(source.axis, true),
    showTitle: flag(source.showTitle, true),
    theme: oneOf(THEMES, source.theme) ?? "default",
    followGlobalFilters: flag(source.followGlobalFilters, true),
    columns: stringList(source.columns),
  };
  if (typeof source.subtitle === "string") config.subtitle = source.subtitle;
  if (typeof source.dataSource === "string") config.dataSource = source.dataSource;
  if (typeof source.text === "string") config.text = source.text;
  if (typeof source.series === "string" && source.series !== "") config.series = source.series;
  const aggregation = oneOf(AGGREGATIONS, source.aggregation);
  if (aggregation) config.aggregation = aggregation;
  const timeGrain = oneOf(TIME_GRAINS, source.timeGrain);
  if (timeGrain) config.timeGrain = timeGrain;
  const numberFormat = oneOf(NUMBER_FORMATS, source.numberFormat);
  if (numberFormat) config.numberFormat = numberFormat;
  const drilldownTarget = oneOf(DRILLDOWN_TARGETS, source.drilldownTarget);
  if (drilldownTarget) config.drilldownTarget = drilldownTarget;
  if (Array.isArray(source.filters)) {
    for (const filter of source.filters) {
      if (!isObject(filter)) continue;
      let dimension = typeof filter.dimension === "string" ? filter.dimension : "";
      // Older configurations filtered by sender; the sender is the customer.
      if (dimension === "sender_id") dimension = "customer_id";
      const values = stringList(filter.values);
      if (dimension === "" || values.length === 0) continue;
      config.filters.push({ dimension, values, exclude: filter.exclude === true });
    }
  }
  if (isObject(source.sort) && typeof source.sort.field === "string" && source.sort.field !== "") {
    config.sort = { field: source.sort.field, direction: source.sort.direction === "asc" ? "asc" : "desc" };
  }
  const limit = finite(source.limit);
  if (limit !== undefined) config.limit = clamp(Math.round(limit), 1, 2000);
  const gaugeMax = finite(source.gaugeMax);
  if (gaugeMax !== undefined && gaugeMax > 0) config.gaugeMax = gaugeMax;
  return config;
}

export function normalizeWidget(value: unknown, dashboardId: string): Widget | null {
  if (!isObject(value)) return null;
  if (typeof value.id !== "string" || value.id === "" || typeof value.type !== "string" || value.type === "")
    return null;
  const w = clamp(rounded(value.w, 4), 1, 12);
  const h = clamp(rounded(value.h, 3), 1, 60);
  return {
    id: value.id,
    dashboardId: typeof value.dashboardId === "string" && value.dashboardId !== "" ? value.dashboardId : dashboardId,
    type: value.type,
    title: typeof value.title === "string" ? value.title : "",
    x: clamp(rounded(value.x, 0), 0, 12 - w),
    y: Math.max(0, rounded(value.y, 0)),
    w,
    h,
    config: normalizeConfig(parseObjectText(value.configJson)),
    sortOrder: rounded(value.sortOrder, 0),
    createdAtMs: finite(value.createdAtMs) ?? 0,
    updatedAtMs: finite(value.updatedAtMs) ?? 0,
  };
}

function normalizeTheme(value: Loose): DashboardTheme {
  const theme: DashboardTheme = {};
  const accent = oneOf(THEMES, value.accent);
  if (accent) theme.accent = accent;
  if (typeof value.templateId === "string" && value.templateId !== "") theme.templateId = value.templateId;
  if (Number.isInteger(value.templateVersion)) theme.templateVersion = value.templateVersion as number;
  return theme;
}

export function normalizeDashboard(value: unknown): Dashboard | null {
  if (!isObject(value) || typeof value.id !== "string" || value.id === "") return null;
  const id = value.id;
  const widgets = Array.isArray(value.widgets) ? value.widgets : [];
  return {
    id,
    name: typeof value.name === "string" && value.name !== "" ? value.name : "仪表盘",
    isDefault: value.isDefault === true,
    sortOrder: rounded(value.sortOrder, 0),
    globalFilters: normalizeGlobalFilters(parseObjectText(value.globalFiltersJson)),
    theme: normalizeTheme(parseObjectText(value.themeJson)),
    createdAtMs: finite(value.createdAtMs) ?? 0,
    updatedAtMs: finite(value.updatedAtMs) ?? 0,
    widgets: widgets.flatMap((widget) => normalizeWidget(widget, id) ?? []),
  };
}

export function normalizeDashboards(value: unknown): Dashboard[] {
  return Array.isArray(value) ? value.flatMap((dashboard) => normalizeDashboard(dashboard) ?? []) : [];
}

// Catalogue look-ups.

export function findSource(
  catalogue: FinanceCatalogue | null | undefined,
  id: string | undefined,
): CatalogueSource | undefined {
  if (!catalogue || id === undefined) return undefined;
  return catalogue.sources.find((source) => source.id === id);
}

export function findMetric(
  catalogue: FinanceCatalogue | null | undefined,
  sourceId: string | undefined,
  metricId: string,
): CatalogueMetric | undefined {
  return findSource(catalogue, sourceId)?.metrics.find((metric) => metric.id === metricId);
}

export function metricLabel(
  catalogue: FinanceCatalogue | null | undefined,
  sourceId: string | undefined,
  metricId: string,
): string {
  return findMetric(catalogue, sourceId, metricId)?.label ?? metricId;
}

export function metricKind(
  catalogue: FinanceCatalogue | null | undefined,
  sourceId: string | undefined,
  metricId: string,
): MetricKind {
  return findMetric(catalogue, sourceId, metricId)?.kind ?? "count";
}

export function dimensionLabel(
  catalogue: FinanceCatalogue | null | undefined,
  sourceId: string | undefined,
  dimensionId: string,
): string {
  const own = findSource(catalogue, sourceId)?.dimensions.find((dimension) => dimension.id === dimensionId);
  if (own) return own.label;
  return catalogue?.timeGrains.find((grain) => grain.id === dimensionId)?.label ?? dimensionId;
}

// For a stat or gauge card of the business source: the metric that tells how many boxes its first
// metric covers. `negate`: the companion counts the boxes it can not cover.
export const COMPANION_METRICS: Readonly<Record<string, { companion: string; negate: boolean }>> = {
  agent_revenue: { companion: "missing_agent_price_quantity", negate: true },
  retail_revenue: { companion: "missing_retail_price_quantity", negate: true },
  cost_amount: { companion: "missing_cost_quantity", negate: true },
  agent_gross_profit: { companion: "agent_profit_computable_quantity", negate: false },
  retail_gross_profit: { companion: "retail_profit_computable_quantity", negate: false },
  agent_margin: { companion: "agent_profit_computable_quantity", negate: false },
  retail_margin: { companion: "retail_profit_computable_quantity", negate: false },
};

export function companionOf(sourceId: string, metricId: string | undefined) {
  if (sourceId !== "business" || metricId === undefined) return undefined;
  return Object.prototype.hasOwnProperty.call(COMPANION_METRICS, metricId) ? COMPANION_METRICS[metricId] : undefined;
}

export function sourceOf(config: WidgetConfig): string {
  return config.dataSource ?? "business";
}

// The query of one widget under its dashboard's global filters; none for text and filter widgets.
export function buildSpec(
  widget: Pick<Widget, "type" | "config">,
  filters: GlobalFilters,
  catalogue: FinanceCatalogue | null | undefined,
  now: number = Date.now(),
): FinanceQuerySpec | null {
  if (widget.type === "text" || widget.type === "filter") return null;
  const { config } = widget;
  const source = sourceOf(config);
  const dimensions = [...config.dimensions];
  if (config.series !== undefined && !dimensions.includes(config.series)) dimensions.push(config.series);
  const metrics = [...config.metrics];
  const companion = widget.type === "stat" || widget.type === "gauge" ? companionOf(source, metrics[0]) : undefined;
  if (companion) {
    for (const extra of [companion.companion, "quantity"]) if (!metrics.includes(extra)) metrics.push(extra);
  }
  const queryFilters: FinanceFilter[] = [];
  const catalogueSource = findSource(catalogue, source);
  if (config.followGlobalFilters) {
    const offered = new Set([
      ...(catalogueSource?.dimensions ?? []).map((dimension) => dimension.id),
      ...(catalogueSource?.filters ?? []).map((filter) => filter.id),
    ]);
    for (const selection of FILTER_SELECTIONS) {
      const values = filters[selection.key];
      if (values.length > 0 && offered.has(selection.dimension)) {
        queryFilters.push({ dimension: selection.dimension, values: [...values] });
      }
    }
  }
  for (const filter of config.filters) queryFilters.push({ ...filter, values: [...filter.values] });
  const spec: FinanceQuerySpec = {
    source,
    dimensions,
    metrics,
    timeGrain: config.timeGrain ?? "none",
    filters: queryFilters,
    limit: config.limit ?? (widget.type === "table" ? 200 : 100),
  };
  // A source the catalogue does not know counts as having time.
  if (config.followGlobalFilters && catalogueSource?.supportsTime !== false)
    Object.assign(spec, dateBounds(filters, now));
  if (config.sort) spec.sort = { ...config.sort };
  if (config.aggregation) spec.aggregation = config.aggregation;
  return spec;
}
