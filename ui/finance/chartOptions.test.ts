import {
  axisChartOption,
  chartOption,
  gaugeOption,
  gaugeScale,
  hbarOption,
  pieOption,
  sankeyOption,
} from "./chartOptions";
import { normalizeConfig } from "./dashboardModel";
import type { MetricKind, QueryResult, QueryRow } from "./financeTypes";

const metric = (id: string, kind: MetricKind) => ({ id, label: `${id} 名`, kind });

function result(dimensions: string[], metrics: Array<ReturnType<typeof metric>>, rows: QueryRow[]): QueryResult {
  return {
    source: "business",
    sourceLabel: "历史经营明细",
    dimensions: dimensions.map((id) => ({ id, label: id })),
    metrics,
    rows,
    totals: {},
    rowCount: rows.length,
    limit: 100,
    hasMore: false,
  };
}

const row = (keys: string[], values: QueryRow["values"], labels = keys): QueryRow => ({ keys, labels, values });
const config = normalizeConfig({});

type Series = { type: string; name: string; data: unknown[]; yAxisIndex?: number; areaStyle?: unknown };
const seriesOf = (option: Record<string, unknown> | null) => (option?.series ?? []) as Series[];

describe("axis charts", () => {
  // Days by customer, one metric: one line per customer over the days.
  const pivot = result(
    ["day", "customer_id"],
    [metric("quantity", "count")],
    [
      row(["2026-03-01", "c1"], { quantity: 2 }, ["2026-03-01", "张三"]),
      row(["2026-03-01", "c2"], { quantity: 3 }, ["2026-03-01", "李四"]),
      row(["2026-03-02", "c1"], { quantity: 4 }, ["2026-03-02", "张三"]),
    ],
  );

  it("draws the pivot form: first keys across, second keys as series, gaps as null", () => {
    const option = axisChartOption("line", pivot, config);
    expect((option.xAxis as { data: string[] }).data).toEqual(["2026-03-01", "2026-03-02"]);
    expect(seriesOf(option).map((series) => [series.type, series.name, series.data])).toEqual([
      ["line", "张三", [2, 4]],
      ["line", "李四", [3, null]],
    ]);
    expect(seriesOf(axisChartOption("area", pivot, config))[0].areaStyle).toEqual({ opacity: 0.12 });
    expect(seriesOf(axisChartOption("barLine", pivot, config)).map((series) => series.type)).toEqual(["bar", "bar"]);
  });

  it("draws the plain form with two metrics: one series per metric over the rows", () => {
    const twoMetrics = result(
      ["day", "customer_id"],
      [metric("quantity", "count"), metric("agent_revenue", "money")],
      [
        row(["2026-03-01", "c1"], { quantity: 2, agent_revenue: 1250 }),
        row(["2026-03-02", "c1"], { quantity: 1, agent_revenue: null }),
      ],
    );
    const option = axisChartOption("line", twoMetrics, config);
    expect((option.xAxis as { data: string[] }).data).toEqual(["2026-03-01", "2026-03-02"]);
    expect(seriesOf(option).map((series) => [series.name, series.data])).toEqual([
      ["quantity 名", [2, 1]],
      ["agent_revenue 名", [12.5, null]],
    ]);
  });

  it("gives a money-and-rate barLine two value axes, the second without split lines", () => {
    const mixed = result(
      ["day"],
      [metric("agent_revenue", "money"), metric("agent_margin", "rate"), metric("cost_amount", "money")],
      [row(["2026-03-01"], { agent_revenue: 10000, agent_margin: 0.25, cost_amount: 7500 })],
    );
    const option = axisChartOption("barLine", mixed, config);
    const axes = option.yAxis as Array<{
      splitLine: { show: boolean };
      axisLabel: { formatter: (v: number) => string };
    }>;
    expect(axes).toHaveLength(2);
    expect(axes.map((axis) => axis.splitLine.show)).toEqual([true, false]);
    expect(axes[0].axisLabel.formatter(25000)).toBe("2.5万");
    expect(axes[1].axisLabel.formatter(25)).toBe("25%");
    expect(seriesOf(option).map((series) => [series.type, series.yAxisIndex, series.data])).toEqual([
      ["bar", 0, [100]],
      ["line", 1, [25]],
      ["line", 0, [75]],
    ]);
    expect(
      Array.isArray(axisChartOption("barLine", result(["day"], [metric("quantity", "count")], []), config).yAxis),
    ).toBe(false);
  });

  it("runs hbar categories from the last row at the bottom and rotates crowded category labels", () => {
    const ranked = result(
      ["customer_id"],
      [metric("quantity", "count")],
      [row(["c1"], { quantity: 9 }, ["张三"]), row(["c2"], { quantity: 5 }, [""])],
    );
    const option = hbarOption(ranked, config);
    expect((option.yAxis as { data: string[] }).data).toEqual(["c2", "张三"]);
    expect(seriesOf(option)[0].data).toEqual([5, 9]);
    const many = result(
      ["day"],
      [metric("quantity", "count")],
      Array.from({ length: 9 }, (_, i) => row([`d${i}`], { quantity: i })),
    );
    expect((axisChartOption("bar", many, config).xAxis as { axisLabel: { rotate: number } }).axisLabel.rotate).toBe(30);
  });

  it("hides both axes when the widget switches them off", () => {
    const shown = (option: Record<string, unknown>) =>
      [option.xAxis, option.yAxis].map((axis) => (axis as { show: boolean }).show);
    const daily = result(["day"], [metric("quantity", "count")], [row(["2026-03-01"], { quantity: 1 })]);
    expect(shown(axisChartOption("bar", daily, normalizeConfig({ axis: false })))).toEqual([false, false]);
    expect(shown(hbarOption(daily, normalizeConfig({ axis: false })))).toEqual([false, false]);
    expect(shown(axisChartOption("bar", daily, config))).toEqual([true, true]);
  });

  it("escapes the data's texts in tooltips", () => {
    const named = result(
      ["customer_id"],
      [metric("quantity", "count")],
      [row(["c1"], { quantity: 1 }, ['<img src=x onerror="1">'])],
    );
    const tooltip = (axisChartOption("bar", named, config).tooltip as { formatter: (p: unknown) => string }).formatter;
    const text = tooltip([
      { axisValueLabel: '<img src=x onerror="1">', seriesName: "<b>", value: 1, seriesIndex: 0, marker: "" },
    ]);
    expect(text).not.toContain("<img");
    expect(text).toContain("&#60;img src=x onerror=&#34;1&#34;&#62;");
    expect(text).toContain("&#60;b&#62;: 1");
  });
});

describe("pie, sankey and gauge", () => {
  it("leaves rows without a value out of a pie and sets the donut's radius", () => {
    const shares = result(
      ["product"],
      [metric("agent_revenue", "money")],
      [row(["苹果"], { agent_revenue: 5000 }), row(["梨"], { agent_revenue: null })],
    );
    const [series] = seriesOf(pieOption("donut", shares, config)) as Array<Series & { radius: string[] }>;
    expect(series.data).toEqual([{ name: "苹果", value: 50 }]);
    expect(series.radius).toEqual(["42%", "70%"]);
  });

  it("links first to second labels, and has nothing to draw without a second label", () => {
    const flows = result(
      ["customer_id", "product"],
      [metric("quantity", "count")],
      [
        row(["c1", "p1"], { quantity: 3 }, ["张三", "苹果"]),
        row(["c2", "p1"], { quantity: 2 }, ["李四", "苹果"]),
        row(["c3", ""], { quantity: 1 }, ["王五", ""]),
      ],
    );
    const [series] = seriesOf(sankeyOption(flows, config)) as Array<Series & { links: unknown[] }>;
    expect(series.data).toEqual([{ name: "张三" }, { name: "苹果" }, { name: "李四" }]);
    expect(series.links).toEqual([
      { source: "张三", target: "苹果", value: 3 },
      { source: "李四", target: "苹果", value: 2 },
    ]);
    const unlinked = result(
      ["customer_id", "product"],
      [metric("quantity", "count")],
      [row(["c1", ""], { quantity: 1 }, ["张三", ""])],
    );
    expect(chartOption("sankey", unlinked, config)).toBeNull();
  });

  it.each([
    [30, "rate", undefined, 100],
    [5000, "money", undefined, 6000],
    [0, "count", undefined, 100],
    [null, "count", undefined, 100],
    [5000, "money", 8000, 8000],
  ] as Array<[number | null, MetricKind, number | undefined, number]>)(
    "gauge of %s %s with top %s runs to %s",
    (value, kind, top, scale) => {
      expect(gaugeScale(value, kind, top)).toBe(scale);
    },
  );

  it("draws a rate gauge in percent on a scale of 100", () => {
    const margin = {
      ...result([], [metric("agent_margin", "rate")], [row([], { agent_margin: 0.3 })]),
      totals: { agent_margin: 0.3 },
    };
    const [series] = seriesOf(gaugeOption(margin, normalizeConfig({ metrics: ["agent_margin"] }), "30.0%")) as Array<
      Series & { max: number; data: Array<{ value: number }>; detail: { formatter: () => string } }
    >;
    expect(series.max).toBe(100);
    expect(series.data[0].value).toBeCloseTo(30);
    expect(series.detail.formatter()).toBe("30.0%");
  });
});
