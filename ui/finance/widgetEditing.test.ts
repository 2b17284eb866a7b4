import { normalizeConfig } from "./dashboardModel";
import { EDITING_CATALOGUE } from "./testdata/catalogue";
import {
  allowedAggregations,
  columnsFromEntry,
  filterFields,
  gaugeMaxFromEntry,
  limitFromEntry,
  valuesFromLines,
  withDimension,
  withMetric,
  withPriceCustomer,
  withSource,
} from "./widgetEditing";

const config = (value: object) => normalizeConfig({ dataSource: "business", ...value });

describe("aggregations offered", () => {
  it.each([
    [
      ["agent_revenue", "quantity"],
      ["SUM", "MAX", "MIN"],
    ],
    [["agent_revenue"], ["SUM", "AVG", "MAX", "MIN"]],
    [[], ["SUM", "AVG", "MAX", "MIN"]],
    [["agent_margin"], []],
    [["unknown_metric"], []],
  ])("for %j", (metrics, expected) => {
    expect(allowedAggregations(EDITING_CATALOGUE, "business", metrics)).toEqual(expected);
  });

  it("drops a stored aggregation that a newly chosen metric does not allow", () => {
    const averaged = config({ metrics: ["agent_revenue"], aggregation: "AVG" });
    expect(withMetric(averaged, "quantity", EDITING_CATALOGUE)).toMatchObject({
      metrics: ["quantity", "agent_revenue"],
    });
    expect(withMetric(averaged, "quantity", EDITING_CATALOGUE).aggregation).toBeUndefined();
    expect(
      withMetric(config({ metrics: ["agent_revenue"], aggregation: "MAX" }), "quantity", EDITING_CATALOGUE).aggregation,
    ).toBe("MAX");
  });
});

describe("configuration changes", () => {
  it("clears dimensions, metrics, filters, series and sort on a source change and sets the grain to none", () => {
    const before = config({
      dimensions: ["customer_id", "product"],
      metrics: ["quantity"],
      series: "product",
      timeGrain: "day",
      filters: [{ dimension: "province", values: ["浙江省"] }],
      sort: { field: "quantity", direction: "asc" },
      limit: 20,
    });
    const after = withSource(before, "inventory");
    expect(after).toMatchObject({
      dataSource: "inventory",
      dimensions: [],
      metrics: [],
      filters: [],
      timeGrain: "none",
      limit: 20,
    });
    expect(after.series).toBeUndefined();
    expect(after.sort).toBeUndefined();
    expect(before.dimensions).toEqual(["customer_id", "product"]);
  });

  it("keeps ticked fields in the catalogue's order and drops a sort on an unticked one", () => {
    const sorted = config({
      dimensions: ["province"],
      metrics: ["quantity"],
      sort: { field: "province", direction: "asc" },
    });
    const both = withDimension(sorted, "customer_id", EDITING_CATALOGUE);
    expect(both.dimensions).toEqual(["customer_id", "province"]);
    expect(both.sort).toEqual({ field: "province", direction: "asc" });
    expect(withDimension(both, "province", EDITING_CATALOGUE).sort).toBeUndefined();
  });

  it("replaces every customer filter on customer prices by the one chosen customer", () => {
    const start = normalizeConfig({
      dataSource: "customer_prices",
      filters: [
        { dimension: "customer_id", values: ["a", "b"] },
        { dimension: "sku", values: ["S1"] },
      ],
    });
    expect(withPriceCustomer(start, "c").filters).toEqual([
      { dimension: "sku", values: ["S1"], exclude: false },
      { dimension: "customer_id", values: ["c"], exclude: false },
    ]);
    expect(withPriceCustomer(start, "").filters).toEqual([{ dimension: "sku", values: ["S1"], exclude: false }]);
    expect(filterFields(EDITING_CATALOGUE, "customer_prices").map((field) => field.id)).toEqual(["sku"]);
    expect(filterFields(EDITING_CATALOGUE, "business").map((field) => field.id)).not.toContain("sender_id");
  });
});

describe("entries", () => {
  it.each([
    ["", 100],
    ["0", 100],
    ["abc", 100],
    ["5000", 2000],
    ["-3", 1],
    ["12.6", 13],
  ])("Top N %j is %d", (text, limit) => {
    expect(limitFromEntry(text)).toBe(limit);
  });

  it("reads the gauge maximum, the table columns and the filter values", () => {
    expect([gaugeMaxFromEntry(""), gaugeMaxFromEntry("0"), gaugeMaxFromEntry("0.5"), gaugeMaxFromEntry("80")]).toEqual([
      undefined,
      undefined,
      1,
      80,
    ]);
    expect(columnsFromEntry(" customer_id, ,quantity ,")).toEqual(["customer_id", "quantity"]);
    expect(valuesFromLines(" 浙江省 \n\n  江苏省")).toEqual(["浙江省", "江苏省"]);
  });
});
