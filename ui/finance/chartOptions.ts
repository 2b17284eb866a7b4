// One option builder per chart type: a query result and the widget's configuration in, the chart
// renderer's option object out. Texts from the data reach tooltips only escaped.
import type { WidgetConfig } from "./dashboardModel";
import type { MetricKind, QueryResult, QueryRow } from "./financeTypes";
import { axisLabel, chartValue, tooltipValue } from "./valueFormat";
import { palette } from "./widgetTypes";

export type ChartOption = Record<string, unknown>;

const TEXT_COLOR = "#68717a";

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (char) => `&#${char.charCodeAt(0)};`);
}

// The row's label at a position, else its key there, else empty.
export function rowLabel(row: QueryRow, index = 0): string {
  return row.labels[index] || row.keys[index] || "";
}

type Metric = QueryResult["metrics"][number];

interface TooltipParam {
  marker?: string;
  seriesName?: string;
  name?: string;
  value?: unknown;
  data?: unknown;
  axisValueLabel?: string;
  seriesIndex?: number;
  percent?: number;
  dataType?: string;
}

const tooltipBase = {
  backgroundColor: "rgba(39,49,63,0.92)",
  borderWidth: 0,
  textStyle: { color: "#fff", fontSize: 11 },
  confine: true,
};

function seriesLine(param: TooltipParam, kind: MetricKind): string {
  return `${param.marker ?? ""}${escapeHtml(String(param.seriesName ?? ""))}: ${tooltipValue(param.value, kind)}`;
}

// The axis tooltip: the category, then one line per series in that series' kind.
function axisTooltip(kinds: readonly MetricKind[]) {
  return {
    ...tooltipBase,
    trigger: "axis",
    formatter: (raw: TooltipParam | TooltipParam[]) => {
      const params = Array.isArray(raw) ? raw : [raw];
      const head = escapeHtml(String(params[0]?.axisValueLabel ?? params[0]?.name ?? ""));
      const lines = params.map((param) => seriesLine(param, kinds[param.seriesIndex ?? 0] ?? "count"));
      return [head, ...lines].join("<br/>");
    },
  };
}

function legend(config: WidgetConfig) {
  return config.legend
    ? {
        show: true,
        type: "scroll",
        top: 4,
        textStyle: { fontSize: 10, color: TEXT_COLOR },
        itemWidth: 12,
        itemHeight: 8,
      }
    : { show: false };
}

const grid = { top: 36, left: 8, right: 16, bottom: 8, containLabel: true };

function categoryAxis(categories: string[], config: WidgetConfig) {
  return {
    type: "category",
    data: categories,
    show: config.axis,
    axisLine: { lineStyle: { color: "#e3e7ea" } },
    axisLabel: { color: TEXT_COLOR, fontSize: 10, interval: "auto", rotate: categories.length > 8 ? 30 : 0 },
  };
}

function valueAxis(kind: MetricKind, config: WidgetConfig, splitLines = true) {
  return {
    type: "value",
    show: config.axis,
    axisLabel: { color: TEXT_COLOR, fontSize: 10, formatter: (value: number) => axisLabel(value, kind) },
    splitLine: { show: splitLines, lineStyle: { color: "#eef1f3" } },
  };
}

function metricValue(row: QueryRow | undefined, metric: Metric): number | null {
  return row ? chartValue(row.values[metric.id], metric.kind) : null;
}

function distinct(values: string[]): string[] {
  return [...new Set(values)];
}

type AxisChart = "bar" | "line" | "area" | "barLine";

function axisSeries(type: AxisChart, drawAsBar: boolean, name: string, data: Array<number | null>, yAxisIndex = 0) {
  // A lone category would otherwise get a bar as wide as the chart.
  if (drawAsBar) return { type: "bar", name, data, yAxisIndex, barMaxWidth: 32 };
  return {
    type: "line",
    name,
    data,
    yAxisIndex,
    smooth: true,
    symbol: "circle",
    symbolSize: 5,
    connectNulls: false,
    ...(type === "area" ? { areaStyle: { opacity: 0.12 } } : {}),
  };
}

// bar, line, area and barLine.
export function axisChartOption(type: AxisChart, result: QueryResult, config: WidgetConfig): ChartOption {
  const metrics = result.metrics;
  const base = { color: [...palette(config.theme)], grid, legend: legend(config) };
  if (result.dimensions.length >= 2 && metrics.length === 1) {
    // Pivot: first keys across, second keys as series.
    const metric = metrics[0];
    const categoryKeys = distinct(result.rows.map((row) => row.keys[0] ?? ""));
    const seriesKeys = distinct(result.rows.map((row) => row.keys[1] ?? ""));
    const labelOf = (position: number, key: string) => {
      const row = result.rows.find((candidate) => (candidate.keys[position] ?? "") === key);
      return row ? rowLabel(row, position) : key;
    };
    const cell = new Map(result.rows.map((row) => [`${row.keys[0] ?? ""}\u0000${row.keys[1] ?? ""}`, row]));
    const bars = type === "bar" || type === "barLine";
    return {
      ...base,
      tooltip: axisTooltip(seriesKeys.map(() => metric.kind)),
      xAxis: categoryAxis(
        categoryKeys.map((key) => labelOf(0, key)),
        config,
      ),
      yAxis: valueAxis(metric.kind, config),
      series: seriesKeys.map((seriesKey) =>
        axisSeries(
          type,
          bars,
          labelOf(1, seriesKey),
          categoryKeys.map((key) => metricValue(cell.get(`${key}\u0000${seriesKey}`), metric)),
        ),
      ),
    };
  }
  const categories = result.rows.map((row) => rowLabel(row));
  const kinds = distinct(metrics.map((metric) => metric.kind)) as MetricKind[];
  const twoAxes = type === "barLine" && kinds.length > 1;
  const axisOf = (metric: Metric) => (twoAxes && metric.kind !== kinds[0] ? 1 : 0);
  return {
    ...base,
    tooltip: axisTooltip(metrics.map((metric) => metric.kind)),
    xAxis: categoryAxis(categories, config),
    yAxis: twoAxes
      ? [valueAxis(kinds[0], config), valueAxis(kinds[1], config, false)]
      : valueAxis(metrics[0]?.kind ?? "count", config),
    series: metrics.map((metric, index) =>
      axisSeries(
        type,
        type === "bar" || (type === "barLine" && index === 0),
        metric.label,
        result.rows.map((row) => metricValue(row, metric)),
        axisOf(metric),
      ),
    ),
  };
}

export function hbarOption(result: QueryResult, config: WidgetConfig): ChartOption {
  const rows = [...result.rows].reverse();
  const kind = result.metrics[0]?.kind ?? "count";
  const category = categoryAxis(
    rows.map((row) => rowLabel(row)),
    config,
  );
  return {
    color: [...palette(config.theme)],
    grid,
    legend: legend(config),
    tooltip: axisTooltip(result.metrics.map((metric) => metric.kind)),
    xAxis: valueAxis(kind, config),
    yAxis: { ...category, axisLabel: { ...category.axisLabel, rotate: 0, width: 120, overflow: "truncate" } },
    series: result.metrics.map((metric) => ({
      type: "bar",
      name: metric.label,
      barMaxWidth: 18,
      data: rows.map((row) => metricValue(row, metric)),
    })),
  };
}

function itemTooltip(formatter: (param: TooltipParam) => string) {
  return { ...tooltipBase, trigger: "item", formatter };
}

export function pieOption(type: "pie" | "donut", result: QueryResult, config: WidgetConfig): ChartOption {
  const metric = result.metrics[0];
  const data = result.rows.flatMap((row) => {
    const value = metric ? metricValue(row, metric) : null;
    return value === null ? [] : [{ name: rowLabel(row), value }];
  });
  const kind = metric?.kind ?? "count";
  return {
    color: [...palette(config.theme)],
    legend: legend(config),
    tooltip: itemTooltip((param) => {
      const share = typeof param.percent === "number" ? `（${param.percent.toFixed(1)}%）` : "";
      return `${escapeHtml(String(param.name ?? ""))}<br/>${tooltipValue(param.value, kind)}${share}`;
    }),
    series: [
      {
        type: "pie",
        name: metric?.label ?? "",
        radius: type === "pie" ? ["0%", "68%"] : ["42%", "70%"],
        center: ["50%", "56%"],
        itemStyle: { borderColor: "#fff", borderWidth: 1 },
        emphasis: { itemStyle: { shadowBlur: 8, shadowColor: "rgba(0,0,0,0.15)" } },
        label: { show: config.labels, fontSize: 10, formatter: "{b}" },
        labelLine: { show: config.labels },
        data,
      },
    ],
  };
}

export function scatterOption(result: QueryResult, config: WidgetConfig): ChartOption {
  const [xMetric, yMetric, sizeMetric] = result.metrics;
  const sizes = sizeMetric
    ? result.rows.map((row) => metricValue(row, sizeMetric)).filter((value): value is number => value !== null)
    : [];
  const low = Math.min(...sizes);
  const high = Math.max(...sizes);
  const symbolSize = (row: QueryRow) => {
    if (!sizeMetric) return 20;
    const value = metricValue(row, sizeMetric);
    if (value === null) return 8;
    if (high === low) return 20;
    return 8 + ((value - low) / (high - low)) * 42;
  };
  const point = (row: QueryRow, metric: Metric | undefined) => (metric ? (metricValue(row, metric) ?? 0) : 0);
  const shown = [xMetric, yMetric, sizeMetric].filter((metric): metric is Metric => metric !== undefined);
  const axis = (metric: Metric | undefined) => ({
    ...valueAxis(metric?.kind ?? "count", config),
    name: metric?.label ?? "",
    nameTextStyle: { color: TEXT_COLOR, fontSize: 10 },
  });
  return {
    color: [...palette(config.theme)],
    grid,
    legend: { show: false },
    tooltip: itemTooltip((param) => {
      const row = (param.data as { row?: QueryRow } | undefined)?.row;
      const lines = shown.map(
        (metric) => `${escapeHtml(metric.label)}: ${tooltipValue(row ? metricValue(row, metric) : null, metric.kind)}`,
      );
      return [escapeHtml(String(param.name ?? "")), ...lines].join("<br/>");
    }),
    xAxis: axis(xMetric),
    yAxis: axis(yMetric),
    series: [
      {
        type: "scatter",
        data: result.rows.map((row) => ({
          name: rowLabel(row),
          value: [point(row, xMetric), point(row, yMetric)],
          symbolSize: symbolSize(row),
          row,
        })),
      },
    ],
  };
}

export function funnelOption(result: QueryResult, config: WidgetConfig): ChartOption {
  const metric = result.metrics[0];
  const data = result.rows
    .map((row) => ({ name: rowLabel(row), value: (metric ? metricValue(row, metric) : null) ?? 0 }))
    .sort((a, b) => b.value - a.value);
  return {
    color: [...palette(config.theme)],
    legend: legend(config),
    tooltip: itemTooltip(
      (param) =>
        `${escapeHtml(String(param.name ?? ""))}<br/>${escapeHtml(metric?.label ?? "")}: ${tooltipValue(param.value, metric?.kind ?? "count")}`,
    ),
    series: [
      {
        type: "funnel",
        top: 44,
        bottom: 8,
        left: 12,
        right: 12,
        gap: 2,
        sort: "descending",
        itemStyle: { borderColor: "#fff" },
        label: { show: config.labels, position: "inside", fontSize: 10 },
        data,
      },
    ],
  };
}

export function radarOption(result: QueryResult, config: WidgetConfig): ChartOption {
  const metric = result.metrics[0];
  const values = result.rows.map((row) => (metric ? metricValue(row, metric) : null) ?? 0);
  const max = Math.max(1.2, 1.2 * Math.max(0, ...values));
  const names = result.rows.map((row) => rowLabel(row));
  const kind = metric?.kind ?? "count";
  return {
    color: [...palette(config.theme)],
    legend: legend(config),
    tooltip: itemTooltip(() =>
      names.map((name, index) => `${escapeHtml(name)}: ${tooltipValue(values[index], kind)}`).join("<br/>"),
    ),
    radar: {
      radius: "62%",
      indicator: names.map((name) => ({ name, max })),
      axisName: { color: TEXT_COLOR, fontSize: 10 },
    },
    series: [{ type: "radar", data: [{ name: metric?.label ?? "", value: values, areaStyle: { opacity: 0.15 } }] }],
  };
}

export const SANKEY_MESSAGE = "桑基图需要至少两个维度（例如：客户 → 商品）";

// Nothing when no row links two labels: the card shows the message instead.
export function sankeyOption(result: QueryResult, config: WidgetConfig): ChartOption | null {
  const metric = result.metrics[0];
  const links = result.rows.flatMap((row) => {
    const source = rowLabel(row, 0);
    const target = rowLabel(row, 1);
    if (row.keys.length < 2 || source === "" || target === "") return [];
    return [{ source, target, value: (metric ? metricValue(row, metric) : null) ?? 0 }];
  });
  if (links.length === 0) return null;
  const nodes = distinct(links.flatMap((link) => [link.source, link.target])).map((name) => ({ name }));
  const kind = metric?.kind ?? "count";
  return {
    color: [...palette(config.theme)],
    tooltip: itemTooltip((param) => {
      if (param.dataType === "edge") {
        const link = param.data as { source: string; target: string; value: number };
        return `${escapeHtml(link.source)} → ${escapeHtml(link.target)}<br/>${escapeHtml(metric?.label ?? "")}: ${tooltipValue(link.value, kind)}`;
      }
      return escapeHtml(String(param.name ?? ""));
    }),
    series: [
      {
        type: "sankey",
        nodeWidth: 12,
        nodeGap: 10,
        layoutIterations: 32,
        left: 8,
        top: 24,
        right: 60,
        bottom: 8,
        lineStyle: { color: "gradient", curveness: 0.5 },
        label: { fontSize: 10, color: TEXT_COLOR },
        data: nodes,
        links,
      },
    ],
  };
}

// The gauge's scale top: gaugeMax, else 100 for a rate, else 1.2 × a positive value, else 100.
export function gaugeScale(value: number | null, kind: MetricKind, gaugeMax: number | undefined): number {
  if (gaugeMax !== undefined) return gaugeMax;
  if (kind === "rate") return 100;
  if (value !== null && value > 0) return 1.2 * value;
  return 100;
}

export function gaugeOption(result: QueryResult, config: WidgetConfig, centre: string): ChartOption {
  const metric = result.metrics.find((candidate) => candidate.id === config.metrics[0]) ?? result.metrics[0];
  const kind = metric?.kind ?? "count";
  const value = metric ? chartValue(result.totals[metric.id], kind) : null;
  return {
    series: [
      {
        type: "gauge",
        startAngle: 210,
        endAngle: -30,
        min: 0,
        max: gaugeScale(value, kind, config.gaugeMax),
        progress: { show: true, width: 10, itemStyle: { color: palette(config.theme)[0] } },
        axisLine: { lineStyle: { width: 10, color: [[1, "#eef1f3"]] } },
        axisTick: { show: false },
        splitLine: { show: false },
        axisLabel: { show: false },
        pointer: { show: false },
        anchor: { show: false },
        title: { show: false },
        detail: {
          valueAnimation: false,
          offsetCenter: [0, 0],
          fontSize: 22,
          fontWeight: 700,
          color: "#27313f",
          formatter: () => centre,
        },
        data: [{ value: value ?? 0 }],
      },
    ],
  };
}

// The option of a chart widget; nothing for a sankey without links or a type that is no chart.
export function chartOption(type: string, result: QueryResult, config: WidgetConfig): ChartOption | null {
  switch (type) {
    case "bar":
    case "line":
    case "area":
    case "barLine":
      return axisChartOption(type, result, config);
    case "hbar":
      return hbarOption(result, config);
    case "pie":
    case "donut":
      return pieOption(type, result, config);
    case "scatter":
      return scatterOption(result, config);
    case "funnel":
      return funnelOption(result, config);
    case "radar":
      return radarOption(result, config);
    case "sankey":
      return sankeyOption(result, config);
    default:
      return null;
  }
}
