// The five built-in dashboards and the payloads the template commands take.
import {
  defaultGlobalFilters,
  normalizeConfig,
  type DateRangeId,
  type GlobalFilters,
  type WidgetConfig,
} from "./dashboardModel";

export interface TemplateWidget {
  type: string;
  title: string;
  x: number;
  y: number;
  w: number;
  h: number;
  config: WidgetConfig;
}

export interface DashboardTemplate {
  id: string;
  name: string;
  description: string;
  templateVersion: number;
  globalFilters: GlobalFilters;
  widgets: TemplateWidget[];
}

type Settings = Partial<Omit<WidgetConfig, "dimensions" | "metrics">> & { source?: string };

// Every template widget starts from these; its own settings are laid over them.
function widget(
  type: string,
  title: string,
  [x, y, w, h]: [number, number, number, number],
  dimensions: string[],
  metrics: string[],
  { source = "business", ...settings }: Settings = {},
): TemplateWidget {
  const config = normalizeConfig({
    followGlobalFilters: true,
    legend: true,
    labels: false,
    axis: true,
    showTitle: true,
    theme: "default",
    dataSource: source,
    dimensions,
    metrics,
    ...settings,
  });
  return { type, title, x, y, w, h, config };
}

const stat = (title: string, place: [number, number, number, number], metric: string, settings: Settings = {}) =>
  widget("stat", title, place, [], [metric], { limit: 1, ...settings });

const top = (field: string, limit: number, settings: Settings = {}): Settings => ({
  limit,
  sort: { field, direction: "desc" },
  ...settings,
});

const daily = (settings: Settings = {}): Settings => ({ timeGrain: "day", numberFormat: "compact", ...settings });

// A table whose columns are its dimensions, then its metrics.
function table(
  title: string,
  place: [number, number, number, number],
  dimensions: string[],
  metrics: string[],
  settings: Settings,
): TemplateWidget {
  return widget("table", title, place, dimensions, metrics, {
    limit: 200,
    columns: [...dimensions, ...metrics],
    ...settings,
  });
}

function template(
  id: string,
  name: string,
  description: string,
  dateRange: DateRangeId,
  widgets: TemplateWidget[],
): DashboardTemplate {
  return { id, name, description, templateVersion: 2, globalFilters: defaultGlobalFilters(dateRange), widgets };
}

export const DASHBOARD_TEMPLATES: readonly DashboardTemplate[] = [
  template("overview", "经营总览", "默认看板：KPI、每日趋势、Top10、占比与数据完整性", "last30", [
    stat("可计算代理销售额", [0, 0, 2, 3], "agent_revenue"),
    stat("可计算成本", [2, 0, 2, 3], "cost_amount"),
    stat("可计算代理毛利润", [4, 0, 2, 3], "agent_gross_profit"),
    stat("代理毛利率", [6, 0, 2, 3], "agent_margin"),
    stat("总箱数", [8, 0, 2, 3], "quantity"),
    stat("客户数", [10, 0, 2, 3], "customer_count"),
    stat("导出批次数", [0, 3, 2, 3], "batch_count"),
    stat("数据异常 / 缺价格行数", [2, 3, 2, 3], "missing_price_rows"),
    stat("可计算利润行数", [4, 3, 2, 3], "agent_profit_computable_rows"),
    stat("利润覆盖率", [6, 3, 2, 3], "agent_profit_coverage_rate"),
    stat("规格匹配率", [8, 3, 2, 3], "match_rate"),
    stat("零售额（可计算）", [10, 3, 2, 3], "retail_revenue"),
    widget("line", "每日销售额趋势", [0, 6, 6, 8], [], ["agent_revenue", "cost_amount"], daily()),
    widget("line", "每日利润趋势", [6, 6, 6, 8], [], ["agent_gross_profit"], daily({ theme: "accent" })),
    widget("hbar", "客户销售 Top10", [0, 14, 6, 9], ["customer_id"], ["agent_revenue"], top("agent_revenue", 10)),
    widget("hbar", "商品销量 Top10", [6, 14, 6, 9], ["product"], ["quantity"], top("quantity", 10, { theme: "cool" })),
    widget("donut", "客户销售额占比", [0, 23, 4, 9], ["customer_id"], ["agent_revenue"], top("agent_revenue", 8)),
    widget(
      "donut",
      "商品销售额占比",
      [4, 23, 4, 9],
      ["product"],
      ["agent_revenue"],
      top("agent_revenue", 8, { theme: "warm" }),
    ),
    widget("hbar", "省份销售排行", [8, 23, 4, 9], ["province"], ["agent_revenue"], top("agent_revenue", 10)),
    table(
      "数据完整性 / 缺价格明细",
      [0, 32, 12, 10],
      ["export_batch", "customer_id", "product", "spec", "match_status"],
      ["row_count", "quantity", "agent_revenue", "cost_amount", "missing_agent_price_rows", "missing_cost_rows"],
      { sort: { field: "row_count", direction: "desc" }, drilldownTarget: "none" },
    ),
  ]),
  template("customer", "客户分析", "按客户看销售额、箱数、利润、毛利率与商品构成", "last30", [
    stat("客户销售额", [0, 0, 2, 3], "agent_revenue"),
    stat("客户箱数", [2, 0, 2, 3], "quantity"),
    stat("客户毛利润", [4, 0, 2, 3], "agent_gross_profit"),
    stat("客户毛利率", [6, 0, 2, 3], "agent_margin"),
    stat("涉及批次数", [8, 0, 2, 3], "batch_count"),
    stat("涉及 SKU 数", [10, 0, 2, 3], "sku_count"),
    widget("line", "客户销售 / 利润趋势", [0, 3, 12, 8], [], ["agent_revenue", "agent_gross_profit"], daily()),
    widget("donut", "商品构成（销售额）", [0, 11, 6, 9], ["product"], ["agent_revenue"], top("agent_revenue", 8)),
    widget(
      "hbar",
      "商品排行（箱数）",
      [6, 11, 6, 9],
      ["product"],
      ["quantity"],
      top("quantity", 10, { theme: "cool" }),
    ),
    widget(
      "hbar",
      "客户利润贡献",
      [0, 20, 6, 9],
      ["customer_id"],
      ["agent_gross_profit"],
      top("agent_gross_profit", 10, { theme: "accent" }),
    ),
    widget(
      "rank",
      "客户销售额排行榜",
      [6, 20, 6, 9],
      ["customer_id"],
      ["agent_revenue", "quantity", "agent_margin"],
      top("agent_revenue", 10, { labels: true }),
    ),
    table(
      "客户对账明细",
      [0, 29, 12, 10],
      ["customer_id", "export_batch", "product", "spec", "match_status"],
      ["row_count", "quantity", "agent_revenue", "cost_amount", "agent_gross_profit"],
      { sort: { field: "agent_revenue", direction: "desc" }, drilldownTarget: "statement" },
    ),
  ]),
  template("product", "商品分析", "按 SKU / 货品看销量、销售额、成本、利润与当前库存", "last30", [
    stat("销售箱数", [0, 0, 2, 3], "quantity"),
    stat("可计算销售额", [2, 0, 2, 3], "agent_revenue"),
    stat("可计算成本", [4, 0, 2, 3], "cost_amount"),
    stat("可计算毛利润", [6, 0, 2, 3], "agent_gross_profit"),
    stat("涉及客户数", [8, 0, 2, 3], "customer_count"),
    stat("涉及批次数", [10, 0, 2, 3], "batch_count"),
    stat("当前库存", [0, 3, 3, 3], "current_stock_quantity", { source: "inventory" }),
    stat("可计算库存货值", [3, 3, 3, 3], "inventory_cost_value", { source: "inventory" }),
    stat("低库存 SKU 数", [6, 3, 3, 3], "low_stock_sku_count", { source: "inventory" }),
    stat("零库存 SKU 数", [9, 3, 3, 3], "zero_stock_sku_count", { source: "inventory" }),
    widget("line", "商品销量趋势", [0, 6, 6, 8], [], ["quantity"], daily({ numberFormat: "int" })),
    widget(
      "donut",
      "客户分布（箱数）",
      [6, 6, 6, 8],
      ["customer_id"],
      ["quantity"],
      top("quantity", 8, { theme: "cool" }),
    ),
    widget("hbar", "地区销量排行", [0, 14, 6, 9], ["province"], ["quantity"], top("quantity", 10)),
    widget(
      "hbar",
      "SKU 销售额排行",
      [6, 14, 6, 9],
      ["sku"],
      ["agent_revenue"],
      top("agent_revenue", 10, { theme: "accent" }),
    ),
    table(
      "商品销售明细",
      [0, 23, 12, 10],
      ["sku", "product", "spec", "customer_id", "match_status"],
      ["quantity", "agent_revenue", "cost_amount", "agent_gross_profit", "agent_margin"],
      { sort: { field: "quantity", direction: "desc" }, drilldownTarget: "profit" },
    ),
  ]),
  template("inventory", "库存经营", "当前库存、可计算货值、低库存 / 零库存与出入库趋势", "last30", [
    stat("总库存", [0, 0, 2, 3], "current_stock_quantity", { source: "inventory" }),
    stat("可计算库存货值", [2, 0, 2, 3], "inventory_cost_value", { source: "inventory" }),
    stat("在售 SKU 数", [4, 0, 2, 3], "enabled_sku_count", { source: "inventory" }),
    stat("低库存 SKU 数", [6, 0, 2, 3], "low_stock_sku_count", { source: "inventory", theme: "warm" }),
    stat("零库存 SKU 数", [8, 0, 2, 3], "zero_stock_sku_count", { source: "inventory", theme: "warm" }),
    stat("缺成本价 SKU 数", [10, 0, 2, 3], "missing_cost_sku_count", { source: "inventory", theme: "warm" }),
    widget(
      "line",
      "入库趋势",
      [0, 3, 6, 8],
      [],
      ["period_stock_in"],
      daily({ source: "stock_movements", numberFormat: "int" }),
    ),
    widget(
      "line",
      "出库趋势",
      [6, 3, 6, 8],
      [],
      ["period_stock_out"],
      daily({ source: "stock_movements", numberFormat: "int", theme: "warm" }),
    ),
    widget("donut", "库存结构（按状态）", [0, 11, 6, 9], ["stock_level"], ["current_stock_quantity"], {
      source: "inventory",
      limit: 6,
    }),
    widget(
      "rank",
      "低库存排行",
      [6, 11, 6, 9],
      ["product", "spec"],
      ["current_stock_quantity", "low_stock_sku_count"],
      { source: "inventory", limit: 10, sort: { field: "current_stock_quantity", direction: "asc" }, labels: true },
    ),
    widget(
      "rank",
      "库存流水原因分布",
      [0, 20, 6, 9],
      ["reason"],
      ["movement_count", "period_stock_net"],
      top("movement_count", 10, { source: "stock_movements" }),
    ),
    widget(
      "hbar",
      "货品库存货值排行",
      [6, 20, 6, 9],
      ["product"],
      ["inventory_cost_value"],
      top("inventory_cost_value", 10, { source: "inventory", theme: "cool" }),
    ),
    widget(
      "table",
      "当前库存明细",
      [0, 29, 12, 10],
      ["sku", "product", "spec", "stock_level", "enabled_status", "courier"],
      ["current_stock_quantity", "inventory_cost_value", "low_stock_sku_count", "missing_cost_sku_count"],
      {
        source: "inventory",
        limit: 200,
        sort: { field: "current_stock_quantity", direction: "asc" },
        columns: [
          "sku",
          "product",
          "spec",
          "stock_level",
          "enabled_status",
          "courier",
          "current_stock_quantity",
          "inventory_cost_value",
        ],
        drilldownTarget: "warehouse",
      },
    ),
  ]),
  template("statement", "对账总览", "按客户 / 日期看应收金额、箱数、批次与缺代理价情况", "thisMonth", [
    stat("涉及客户数", [0, 0, 2, 3], "customer_count"),
    stat("应收金额（可计算代理销售额）", [2, 0, 2, 3], "agent_revenue"),
    stat("箱数", [4, 0, 2, 3], "quantity"),
    stat("批次数", [6, 0, 2, 3], "batch_count"),
    stat("缺代理价箱数", [8, 0, 2, 3], "missing_agent_price_quantity", { theme: "warm" }),
    stat("缺代理价行数", [10, 0, 2, 3], "missing_agent_price_rows", { theme: "warm" }),
    widget("barLine", "日期趋势（应收金额 / 箱数）", [0, 3, 12, 8], [], ["agent_revenue", "quantity"], daily()),
    widget("donut", "商品构成（应收金额）", [0, 11, 6, 9], ["product"], ["agent_revenue"], top("agent_revenue", 8)),
    widget(
      "hbar",
      "客户应收排行",
      [6, 11, 6, 9],
      ["customer_id"],
      ["agent_revenue"],
      top("agent_revenue", 10, { theme: "accent" }),
    ),
    table(
      "对账明细（按批次 / 客户 / 商品）",
      [0, 20, 12, 12],
      ["export_batch", "customer_id", "product", "spec", "match_status"],
      ["row_count", "quantity", "agent_revenue", "missing_agent_price_rows", "missing_agent_price_quantity"],
      { sort: { field: "agent_revenue", direction: "desc" }, drilldownTarget: "statement" },
    ),
  ]),
];

export function findTemplate(id: string | undefined): DashboardTemplate | undefined {
  return DASHBOARD_TEMPLATES.find((candidate) => candidate.id === id);
}

export interface TemplatePayload {
  id?: string;
  name: string;
  globalFilters: GlobalFilters;
  theme: { templateId: string; templateVersion: number };
  widgets: Array<Omit<TemplateWidget, "config"> & { config: WidgetConfig; sortOrder: number }>;
}

// What the template commands take; `withId` for the initial install, where the template's id
// becomes the dashboard's.
export function templatePayload(template: DashboardTemplate, withId = false): TemplatePayload {
  const payload: TemplatePayload = {
    name: template.name,
    globalFilters: structuredClone(template.globalFilters),
    theme: { templateId: template.id, templateVersion: template.templateVersion },
    widgets: template.widgets.map((item, sortOrder) => ({ ...item, config: structuredClone(item.config), sortOrder })),
  };
  return withId ? { id: template.id, ...payload } : payload;
}

// Shown while a dashboard made from a built-in template is older than that template.
export const NEW_VERSION_HINT = "此内置模板有新版，可点击「恢复默认模板」更新";

export function hasNewTemplateVersion(theme: { templateId?: string; templateVersion?: number }): boolean {
  const template = findTemplate(theme.templateId);
  return template !== undefined && (theme.templateVersion ?? 0) < template.templateVersion;
}
