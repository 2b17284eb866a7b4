// The finance back end's objects as the interface reads them: the catalogue of sources,
// dimensions and metrics, one widget query and its answer.

export type MetricKind = "money" | "count" | "rate";

export interface CatalogueEntry {
  id: string;
  label: string;
}

export interface CatalogueMetric extends CatalogueEntry {
  kind: MetricKind;
  aggregations: string[];
}

export interface CatalogueSource extends CatalogueEntry {
  supportsTime: boolean;
  dimensions: CatalogueEntry[];
  filters: CatalogueEntry[];
  metrics: CatalogueMetric[];
}

export interface FinanceCatalogue {
  sources: CatalogueSource[];
  timeGrains: CatalogueEntry[];
}

export interface FinanceFilter {
  dimension: string;
  values: string[];
  exclude?: boolean;
}

export interface FinanceSort {
  field: string;
  direction: "asc" | "desc";
}

export interface FinanceQuerySpec {
  source: string;
  dimensions: string[];
  metrics: string[];
  timeGrain: string;
  dateFromMs?: number;
  dateToMs?: number;
  filters: FinanceFilter[];
  sort?: FinanceSort;
  limit: number;
  aggregation?: string;
}

// Money in integer cents or null, counts as integers, rates as fractions or null.
export type MetricValue = number | null;

export interface QueryRow {
  keys: string[];
  labels: string[];
  values: Record<string, MetricValue>;
}

export interface QueryResult {
  source: string;
  sourceLabel: string;
  dimensions: CatalogueEntry[];
  metrics: Array<CatalogueEntry & { kind: MetricKind }>;
  rows: QueryRow[];
  totals: Record<string, MetricValue>;
  rowCount: number;
  limit: number;
  hasMore: boolean;
}

export type QueryEntry = { ok: true; result: QueryResult } | { ok: false; error: string };
