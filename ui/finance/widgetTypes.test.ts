import { normalizeConfig } from "./dashboardModel";
import { CATALOGUE } from "./testdata/catalogue";
import { checkConfig, defaultConfig, palette, WIDGET_TYPES, widgetType } from "./widgetTypes";

const AXIS = "柱状图 / 条形图 / 折线图 / 面积图";

describe("configuration check", () => {
  const cases: Array<[string, object, string | null]> = [
    ["bar", { metrics: [] }, "请至少选择一个指标。"],
    ["table", { dimensions: ["customer_id"], metrics: [] }, "请至少选择一个指标。"],
    ["line", { metrics: ["quantity"] }, `${AXIS}需要至少 1 个维度，或选择一个时间粒度。`],
    ["area", { metrics: ["quantity"], timeGrain: "none" }, `${AXIS}需要至少 1 个维度，或选择一个时间粒度。`],
    ["line", { metrics: ["quantity"], timeGrain: "day" }, null],
    ["bar", { dimensions: ["customer_id"], metrics: ["agent_revenue", "cost_amount"] }, null],
    [
      "bar",
      { dimensions: ["customer_id"], metrics: ["agent_revenue", "agent_margin"] },
      `${AXIS}中的多个指标需要使用相同单位；不同单位请使用柱线组合图。`,
    ],
    ["hbar", { dimensions: ["customer_id"], metrics: ["quantity", "unknown_metric"] }, null],
    ["stat", { metrics: ["agent_revenue", "agent_margin", "quantity"] }, null],
    ["gauge", { metrics: ["agent_margin", "quantity"] }, "仪表图只能使用 1 个指标，请只保留一个。"],
    ["gauge", { metrics: ["agent_margin"] }, null],
    ["pie", { metrics: ["quantity"] }, "饼图 / 环图 / 漏斗图 / 雷达图需要至少 1 个维度。"],
    ["radar", { metrics: ["quantity"], dimensions: ["product"] }, null],
    ["scatter", { metrics: ["quantity", "agent_revenue"] }, "散点图需要至少 1 个维度。"],
    ["scatter", { dimensions: ["product"], metrics: ["quantity"] }, "散点图需要至少 2 个指标（横轴 + 纵轴）。"],
    [
      "scatter",
      { dimensions: ["product"], metrics: ["quantity", "agent_revenue", "cost_amount", "agent_margin"] },
      "散点图最多支持 3 个指标（第三个作为气泡大小）。",
    ],
    [
      "sankey",
      { dimensions: ["customer_id"], metrics: ["quantity"] },
      "桑基图需要至少 2 个维度（例如：客户 → 商品）。",
    ],
    ["rank", { metrics: ["quantity"] }, "排行榜需要至少 1 个维度。"],
    ["barLine", { metrics: ["quantity"] }, "柱线组合图需要至少 1 个维度，或选择一个时间粒度。"],
    [
      "barLine",
      { timeGrain: "day", metrics: ["agent_revenue", "quantity", "agent_margin"] },
      "柱线组合图最多支持两种不同单位（例如金额 + 箱数 / 金额 + 毛利率）。",
    ],
    ["barLine", { timeGrain: "day", metrics: ["agent_revenue", "agent_margin"] }, null],
    ["text", { metrics: [] }, null],
    ["filter", { metrics: [] }, null],
  ];
  it.each(cases)("%s %j", (type, config, message) => {
    expect(checkConfig(type, normalizeConfig(config), CATALOGUE)).toBe(message);
  });
});

describe("widget types", () => {
  it("offers seventeen types with their defaults, each default passing the check", () => {
    expect(WIDGET_TYPES).toHaveLength(17);
    expect(WIDGET_TYPES.filter((entry) => entry.hidden).map((entry) => entry.type)).toEqual(["filter"]);
    for (const entry of WIDGET_TYPES) expect(checkConfig(entry.type, defaultConfig(entry.type), CATALOGUE)).toBeNull();
    expect(widgetType("sankey")).toMatchObject({ label: "桑基图", category: "chart", w: 8, h: 9 });
    expect(widgetType("gauge")).toMatchObject({ category: "metric", w: 3, h: 5 });
    expect(widgetType("table")).toMatchObject({ category: "view", w: 8, h: 9 });
  });

  it("hands out a fresh default each time", () => {
    const first = defaultConfig("table");
    first.columns.push("spec");
    expect(defaultConfig("table").columns).toEqual(["customer_id", "product", "quantity", "agent_revenue"]);
    expect(defaultConfig("text")).toMatchObject({ text: "在这里输入说明文字", theme: "default", legend: true });
  });

  it("falls back to the default palette", () => {
    expect(palette("cool")[1]).toBe("#18c8c8");
    expect(palette("neon")).toBe(palette("default"));
    expect(palette(undefined)[0]).toBe("#3b7cff");
  });
});
