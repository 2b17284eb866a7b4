import {
  buildSpec,
  customDayShown,
  dateBounds,
  defaultGlobalFilters,
  dimensionLabel,
  metricKind,
  metricLabel,
  normalizeConfig,
  normalizeDashboard,
  normalizeWidget,
  withCustomDay,
  type DateRangeId,
  type GlobalFilters,
} from "./dashboardModel";
import { CATALOGUE } from "./testdata/catalogue";

const at = (iso: string) => new Date(iso).getTime();

// A fixed zone with a daylight-saving change (8 March 2026 and 1 November 2026 in New York); the
// worker's own zone comes back afterwards for the files that run after this one.
const zone = process.env.TZ;
beforeAll(() => {
  process.env.TZ = "America/New_York";
});
afterAll(() => {
  if (zone === undefined) delete process.env.TZ;
  else process.env.TZ = zone;
});

describe("date bounds", () => {
  const cases: Array<[DateRangeId, string, string | undefined, string | undefined]> = [
    ["today", "2026-03-10T15:00:00-04:00", "2026-03-10T00:00:00-04:00", "2026-03-11T00:00:00-04:00"],
    // The day of the change is 23 hours long; the bounds stay on midnight.
    ["today", "2026-03-08T12:00:00-04:00", "2026-03-08T00:00:00-05:00", "2026-03-09T00:00:00-04:00"],
    ["yesterday", "2026-03-09T08:00:00-04:00", "2026-03-08T00:00:00-05:00", "2026-03-09T00:00:00-04:00"],
    ["last7", "2026-03-10T15:00:00-04:00", "2026-03-04T00:00:00-05:00", "2026-03-11T00:00:00-04:00"],
    ["last30", "2026-03-10T15:00:00-04:00", "2026-02-09T00:00:00-05:00", "2026-03-11T00:00:00-04:00"],
    ["last30", "2026-11-15T23:59:00-05:00", "2026-10-17T00:00:00-04:00", "2026-11-16T00:00:00-05:00"],
    ["thisMonth", "2026-03-31T23:30:00-04:00", "2026-03-01T00:00:00-05:00", "2026-04-01T00:00:00-04:00"],
    ["lastMonth", "2026-01-15T10:00:00-05:00", "2025-12-01T00:00:00-05:00", "2026-01-01T00:00:00-05:00"],
    ["lastMonth", "2026-04-02T10:00:00-04:00", "2026-03-01T00:00:00-05:00", "2026-04-01T00:00:00-04:00"],
    ["thisYear", "2026-07-04T10:00:00-04:00", "2026-01-01T00:00:00-05:00", "2026-07-05T00:00:00-04:00"],
    ["all", "2026-07-04T10:00:00-04:00", undefined, undefined],
  ];
  it.each(cases)("%s at %s", (dateRange, now, from, to) => {
    const bounds = dateBounds({ ...defaultGlobalFilters(), dateRange }, at(now));
    expect(bounds).toEqual({
      ...(from ? { dateFromMs: at(from) } : {}),
      ...(to ? { dateToMs: at(to) } : {}),
    });
  });

  it("stores custom days as local midnights and shows the end as its own day", () => {
    const start = withCustomDay(defaultGlobalFilters(), "from", { year: 2026, month: 3, day: 7 });
    const both = withCustomDay(start, "to", { year: 2026, month: 3, day: 8 });
    expect(both).toMatchObject({
      dateRange: "custom",
      dateFromMs: at("2026-03-07T00:00:00-05:00"),
      dateToMs: at("2026-03-09T00:00:00-04:00"),
    });
    expect(customDayShown(both, "to")?.getTime()).toBe(at("2026-03-08T00:00:00-05:00"));
    expect(dateBounds(start)).toEqual({ dateFromMs: at("2026-03-07T00:00:00-05:00") });
    const cleared = withCustomDay(both, "from", undefined);
    expect("dateFromMs" in cleared).toBe(false);
    expect(dateBounds(cleared)).toEqual({ dateToMs: at("2026-03-09T00:00:00-04:00") });
  });
});

describe("normalisers", () => {
  it("brings a widget onto the grid and leaves out one without an id or type", () => {
    const widget = normalizeWidget({ id: "w1", type: "bar", w: 20, x: 5, y: -3, h: 0.4, configJson: "not json" }, "d1");
    expect(widget).toMatchObject({ id: "w1", dashboardId: "d1", title: "", w: 12, x: 0, y: 0, h: 1, sortOrder: 0 });
    expect(widget?.config).toEqual(normalizeConfig({}));
    expect(normalizeWidget({ id: "w2", w: "wide" }, "d1")).toBeNull();
    expect(normalizeWidget({ type: "bar" }, "d1")).toBeNull();
    expect(normalizeWidget({ id: "w3", type: "bar" }, "d1")).toMatchObject({ w: 4, h: 3, x: 0, y: 0 });
    expect(normalizeWidget({ id: "w4", type: "bar", w: 6, x: 9.6 }, "d1")).toMatchObject({ w: 6, x: 6 });
  });

  it("keeps only the known configuration fields, each in its allowed values", () => {
    const config = normalizeConfig({
      dataSource: "business",
      dimensions: ["customer_id", 3, "product"],
      metrics: "quantity",
      aggregation: "sum",
      timeGrain: "day",
      series: "",
      filters: [
        { dimension: "sender_id", values: ["c1", 2], exclude: "yes" },
        { dimension: "product", values: [] },
        { dimension: 7, values: ["x"] },
        "spec",
        { dimension: "spec", values: ["5斤装"], exclude: true },
      ],
      sort: { field: "quantity", direction: "ASC" },
      limit: 0,
      numberFormat: "money",
      legend: "no",
      labels: true,
      theme: "neon",
      gaugeMax: 0,
      drilldownTarget: "profit",
      script: "alert(1)",
    });
    expect(config).toEqual({
      dataSource: "business",
      dimensions: ["customer_id", "product"],
      metrics: [],
      timeGrain: "day",
      filters: [
        { dimension: "customer_id", values: ["c1"], exclude: false },
        { dimension: "spec", values: ["5斤装"], exclude: true },
      ],
      sort: { field: "quantity", direction: "desc" },
      limit: 1,
      legend: true,
      labels: true,
      axis: true,
      showTitle: true,
      theme: "default",
      followGlobalFilters: true,
      columns: [],
      drilldownTarget: "profit",
    });
    expect(normalizeConfig({ limit: 5000 }).limit).toBe(2000);
    expect(normalizeConfig({ limit: 12.6, gaugeMax: 80 })).toMatchObject({ limit: 13, gaugeMax: 80 });
    // A filter on the sender is saved back as one on the customer.
    expect(JSON.parse(JSON.stringify(config)).filters[0].dimension).toBe("customer_id");
  });

  it("reads a dashboard's texts, theme and widgets", () => {
    const dashboard = normalizeDashboard({
      id: "d1",
      name: "",
      isDefault: 1,
      globalFiltersJson: '{"dateRange":"lastWeek","customers":["c1",2],"dateFromMs":"5"}',
      themeJson: '{"accent":"warm","templateId":"","templateVersion":2.5,"extra":1}',
      widgets: [{ id: "w1", type: "stat" }, { id: "w2" }, null, { id: "w3", type: "text", dashboardId: "other" }],
    });
    expect(dashboard).toMatchObject({
      id: "d1",
      name: "仪表盘",
      isDefault: false,
      sortOrder: 0,
      theme: { accent: "warm" },
    });
    expect(dashboard?.globalFilters).toEqual({ ...defaultGlobalFilters(), customers: ["c1"] });
    expect(dashboard?.widgets.map((widget) => [widget.id, widget.dashboardId])).toEqual([
      ["w1", "d1"],
      ["w3", "other"],
    ]);
    expect(normalizeDashboard({ name: "无标识" })).toBeNull();
    expect(normalizeDashboard({ id: "d2", themeJson: '{"templateId":"overview","templateVersion":2}' })?.theme).toEqual(
      {
        templateId: "overview",
        templateVersion: 2,
      },
    );
  });
});

describe("catalogue look-ups", () => {
  it.each([
    ["metric label", () => metricLabel(CATALOGUE, "business", "agent_revenue"), "可计算代理销售额"],
    ["unknown metric label", () => metricLabel(CATALOGUE, "business", "nope"), "nope"],
    ["metric kind", () => metricKind(CATALOGUE, "business", "agent_margin"), "rate"],
    ["unknown metric kind", () => metricKind(null, "business", "agent_margin"), "count"],
    ["dimension label", () => dimensionLabel(CATALOGUE, "business", "customer_id"), "客户"],
    ["grain label", () => dimensionLabel(CATALOGUE, "business", "month"), "月"],
    ["filter field is no dimension", () => dimensionLabel(CATALOGUE, "business", "sender_id"), "sender_id"],
  ])("%s", (_, look, expected) => {
    expect(look()).toBe(expected);
  });
});

describe("spec builder", () => {
  const now = at("2026-03-10T15:00:00-04:00");
  const filters: GlobalFilters = {
    ...defaultGlobalFilters("last7"),
    provinces: ["浙江省"],
    customers: ["c1", "c2"],
    cities: ["杭州市"],
  };
  const last7 = { dateFromMs: at("2026-03-04T00:00:00-05:00"), dateToMs: at("2026-03-11T00:00:00-04:00") };
  const spec = (type: string, config: object, globals = filters) =>
    buildSpec({ type, config: normalizeConfig(config) }, globals, CATALOGUE, now);

  it("adds a stat or gauge card's companion and the box count", () => {
    expect(spec("stat", { metrics: ["agent_revenue"] })?.metrics).toEqual([
      "agent_revenue",
      "missing_agent_price_quantity",
      "quantity",
    ]);
    expect(spec("gauge", { metrics: ["agent_margin", "quantity"] })?.metrics).toEqual([
      "agent_margin",
      "quantity",
      "agent_profit_computable_quantity",
    ]);
    expect(spec("stat", { metrics: ["quantity"] })?.metrics).toEqual(["quantity"]);
    expect(spec("bar", { metrics: ["agent_revenue"] })?.metrics).toEqual(["agent_revenue"]);
    expect(spec("stat", { dataSource: "customer_prices", metrics: ["agent_revenue"] })?.metrics).toEqual([
      "agent_revenue",
    ]);
  });

  it("sends the selections the source offers, in their order, then the widget's own filters", () => {
    const own = { dimension: "product", values: ["苹果"], exclude: true };
    expect(spec("table", { dimensions: ["customer_id"], metrics: ["quantity"], filters: [own] })).toEqual({
      source: "business",
      dimensions: ["customer_id"],
      metrics: ["quantity"],
      timeGrain: "none",
      filters: [{ dimension: "customer_id", values: ["c1", "c2"] }, { dimension: "province", values: ["浙江省"] }, own],
      limit: 200,
      ...last7,
    });
    // Neither province nor customer is a dimension of the inventory, which has no time either.
    expect(
      spec("table", { dataSource: "inventory", dimensions: ["sku"], metrics: ["current_stock_quantity"] }),
    ).toEqual({
      source: "inventory",
      dimensions: ["sku"],
      metrics: ["current_stock_quantity"],
      timeGrain: "none",
      filters: [],
      limit: 200,
    });
    expect(
      spec("line", { dataSource: "stock_movements", timeGrain: "day", metrics: ["period_stock_in"] }),
    ).toMatchObject({
      filters: [],
      timeGrain: "day",
      ...last7,
    });
    // A source the catalogue does not know gets no selections but the dates.
    expect(spec("bar", { dataSource: "elsewhere", metrics: ["x"] })).toMatchObject({ filters: [], ...last7 });
  });

  it("gives a widget that does not follow the global filters only its own", () => {
    const own = { dimension: "spec", values: ["5斤装"], exclude: false };
    const built = spec("bar", { followGlobalFilters: false, metrics: ["quantity"], filters: [own] });
    expect(built?.filters).toEqual([own]);
    expect(built && ("dateFromMs" in built || "dateToMs" in built)).toBe(false);
  });

  it("reads a stored sender filter as a customer filter", () => {
    const built = spec(
      "bar",
      { metrics: ["quantity"], filters: [{ dimension: "sender_id", values: ["c9"] }] },
      defaultGlobalFilters("all"),
    );
    expect(built?.filters).toEqual([{ dimension: "customer_id", values: ["c9"], exclude: false }]);
  });

  it.each([
    [{ limit: 0 }, "bar", 1],
    [{ limit: 5000 }, "bar", 2000],
    [{}, "bar", 100],
    [{}, "table", 200],
  ])("limit %o of a %s is %i", (config, type, limit) => {
    expect(spec(type, { metrics: ["quantity"], ...config })?.limit).toBe(limit);
  });

  it("adds the series, the sort and the aggregation, and queries no text or filter widget", () => {
    expect(
      spec("bar", {
        dimensions: ["customer_id"],
        series: "product",
        metrics: ["agent_revenue"],
        sort: { field: "agent_revenue", direction: "asc" },
        aggregation: "AVG",
      }),
    ).toMatchObject({
      dimensions: ["customer_id", "product"],
      sort: { field: "agent_revenue", direction: "asc" },
      aggregation: "AVG",
    });
    expect(spec("bar", { dimensions: ["product"], series: "product", metrics: ["quantity"] })?.dimensions).toEqual([
      "product",
    ]);
    expect(spec("text", { metrics: ["quantity"] })).toBeNull();
    expect(spec("filter", {})).toBeNull();
  });
});
