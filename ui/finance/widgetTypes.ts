// The seventeen widget types with their defaults, the palettes, and the check that a widget's
// configuration can be drawn.
import { metricKind, normalizeConfig, sourceOf, type ThemeId, type WidgetConfig } from "./dashboardModel";
import type { FinanceCatalogue } from "./financeTypes";

export type WidgetCategory = "chart" | "metric" | "view" | "other";

export const WIDGET_CATEGORIES: ReadonlyArray<{ id: WidgetCategory; label: string }> = [
  { id: "chart", label: "图表" },
  { id: "metric", label: "指标" },
  { id: "view", label: "视图" },
  { id: "other", label: "其他" },
];

export interface WidgetType {
  type: string;
  label: string;
  category: WidgetCategory;
  w: number;
  h: number;
  // Left out of the add-widget panel.
  hidden?: boolean;
  defaults: Partial<WidgetConfig>;
}

const desc = (field: string) => ({ field, direction: "desc" as const });
const ranked = {
  dataSource: "business",
  dimensions: ["customer_id"],
  metrics: ["agent_revenue"],
  limit: 10,
  sort: desc("agent_revenue"),
};
const timed = {
  dataSource: "business",
  timeGrain: "day" as const,
  metrics: ["agent_revenue"],
  numberFormat: "compact" as const,
};
const shares = {
  dataSource: "business",
  dimensions: ["customer_id"],
  metrics: ["agent_revenue"],
  limit: 8,
  sort: desc("agent_revenue"),
};

export const WIDGET_TYPES: readonly WidgetType[] = [
  { type: "bar", label: "柱状图", category: "chart", w: 6, h: 8, defaults: ranked },
  { type: "hbar", label: "条形图", category: "chart", w: 6, h: 8, defaults: ranked },
  { type: "line", label: "折线图", category: "chart", w: 6, h: 8, defaults: timed },
  { type: "area", label: "面积图", category: "chart", w: 6, h: 8, defaults: timed },
  { type: "pie", label: "饼图", category: "chart", w: 6, h: 8, defaults: shares },
  { type: "donut", label: "环图", category: "chart", w: 6, h: 8, defaults: shares },
  {
    type: "barLine",
    label: "柱线组合图",
    category: "chart",
    w: 6,
    h: 8,
    defaults: { ...timed, metrics: ["agent_revenue", "agent_margin"] },
  },
  {
    type: "scatter",
    label: "散点 / 气泡图",
    category: "chart",
    w: 6,
    h: 8,
    defaults: {
      dataSource: "business",
      dimensions: ["customer_id"],
      metrics: ["agent_revenue", "agent_gross_profit"],
      limit: 200,
    },
  },
  {
    type: "funnel",
    label: "漏斗图",
    category: "chart",
    w: 6,
    h: 8,
    defaults: {
      dataSource: "business",
      dimensions: ["customer"],
      metrics: ["quantity"],
      limit: 10,
      sort: desc("quantity"),
    },
  },
  {
    type: "radar",
    label: "雷达图",
    category: "chart",
    w: 6,
    h: 8,
    defaults: {
      dataSource: "business",
      dimensions: ["product"],
      metrics: ["quantity"],
      limit: 8,
      sort: desc("quantity"),
    },
  },
  {
    type: "sankey",
    label: "桑基图",
    category: "chart",
    w: 8,
    h: 9,
    defaults: { dataSource: "business", dimensions: ["customer_id", "product"], metrics: ["quantity"], limit: 200 },
  },
  {
    type: "table",
    label: "表格",
    category: "view",
    w: 8,
    h: 9,
    defaults: {
      dataSource: "business",
      dimensions: ["customer_id", "product"],
      metrics: ["quantity", "agent_revenue"],
      columns: ["customer_id", "product", "quantity", "agent_revenue"],
      limit: 200,
    },
  },
  {
    type: "stat",
    label: "统计数字",
    category: "metric",
    w: 3,
    h: 3,
    defaults: { dataSource: "business", dimensions: [], metrics: ["agent_revenue"], limit: 1 },
  },
  { type: "rank", label: "排行榜", category: "metric", w: 6, h: 9, defaults: ranked },
  {
    type: "gauge",
    label: "进度 / 仪表图",
    category: "metric",
    w: 3,
    h: 5,
    defaults: { dataSource: "business", dimensions: [], metrics: ["agent_margin"], limit: 1 },
  },
  {
    type: "filter",
    label: "全局筛选器",
    category: "other",
    w: 12,
    h: 3,
    hidden: true,
    defaults: { dataSource: "business", dimensions: [], metrics: [], limit: 1 },
  },
  { type: "text", label: "文本", category: "other", w: 4, h: 3, defaults: { text: "在这里输入说明文字" } },
];

export function widgetType(type: string): WidgetType | undefined {
  return WIDGET_TYPES.find((entry) => entry.type === type);
}

// A fresh copy of a type's default configuration, normalised as a stored one would be.
export function defaultConfig(type: string): WidgetConfig {
  return normalizeConfig(structuredClone(widgetType(type)?.defaults ?? {}));
}

export const PALETTES: Readonly<Record<ThemeId, { label: string; colors: readonly string[] }>> = {
  default: {
    label: "基础蓝绿",
    colors: ["#3b7cff", "#52c41a", "#ff9f43", "#7262fd", "#18c8c8", "#ff5c8a", "#9aa5b1", "#e0b341"],
  },
  accent: {
    label: "强调红橙",
    colors: ["#e04f3d", "#ff9f43", "#e0b341", "#3b7cff", "#52c41a", "#7262fd", "#18c8c8", "#9aa5b1"],
  },
  warm: {
    label: "暖色",
    colors: ["#e08c3a", "#d4602a", "#f0b45c", "#9c6b3c", "#e04f3d", "#8fae4d", "#52c41a", "#3b7cff"],
  },
  cool: {
    label: "冷色",
    colors: ["#3b7cff", "#18c8c8", "#7262fd", "#52c41a", "#5b8def", "#2bb3a3", "#8a94ff", "#9aa5b1"],
  },
};

export function palette(theme: string | undefined): readonly string[] {
  return (Object.prototype.hasOwnProperty.call(PALETTES, theme ?? "") ? PALETTES[theme as ThemeId] : PALETTES.default)
    .colors;
}

const AXIS_TYPES = "柱状图 / 条形图 / 折线图 / 面积图";

// Null when the widget can be drawn, else what is missing.
export function checkConfig(
  type: string,
  config: WidgetConfig,
  catalogue: FinanceCatalogue | null | undefined,
): string | null {
  if (type === "text" || type === "filter") return null;
  const metrics = config.metrics;
  const dimensions = config.dimensions;
  const grain = config.timeGrain !== undefined && config.timeGrain !== "none";
  const kinds = new Set(metrics.map((metric) => metricKind(catalogue, sourceOf(config), metric)));
  if (metrics.length === 0) return "请至少选择一个指标。";
  switch (type) {
    case "bar":
    case "hbar":
    case "line":
    case "area":
      if (!grain && dimensions.length === 0) return `${AXIS_TYPES}需要至少 1 个维度，或选择一个时间粒度。`;
      if (metrics.length > 1 && kinds.size > 1)
        return `${AXIS_TYPES}中的多个指标需要使用相同单位；不同单位请使用柱线组合图。`;
      return null;
    case "stat":
      return null;
    case "gauge":
      return metrics.length === 1 ? null : "仪表图只能使用 1 个指标，请只保留一个。";
    case "pie":
    case "donut":
    case "funnel":
    case "radar":
      return dimensions.length === 0 ? "饼图 / 环图 / 漏斗图 / 雷达图需要至少 1 个维度。" : null;
    case "scatter":
      if (dimensions.length === 0) return "散点图需要至少 1 个维度。";
      if (metrics.length < 2) return "散点图需要至少 2 个指标（横轴 + 纵轴）。";
      if (metrics.length > 3) return "散点图最多支持 3 个指标（第三个作为气泡大小）。";
      return null;
    case "sankey":
      return dimensions.length < 2 ? "桑基图需要至少 2 个维度（例如：客户 → 商品）。" : null;
    case "rank":
      return dimensions.length === 0 ? "排行榜需要至少 1 个维度。" : null;
    case "barLine":
      if (!grain && dimensions.length === 0) return "柱线组合图需要至少 1 个维度，或选择一个时间粒度。";
      if (kinds.size > 2) return "柱线组合图最多支持两种不同单位（例如金额 + 箱数 / 金额 + 毛利率）。";
      return null;
    default:
      return null;
  }
}
