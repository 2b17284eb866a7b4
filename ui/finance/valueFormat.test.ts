import type { NumberFormat } from "./dashboardModel";
import type { MetricKind } from "./financeTypes";
import { axisLabel, chartValue, compatibleFormat, coverageText, formatValue, tooltipValue } from "./valueFormat";

describe("value formats", () => {
  const cases: Array<[unknown, MetricKind, NumberFormat | undefined, string]> = [
    [0, "money", "cny", "¥0.00"],
    [123456789, "money", undefined, "¥1,234,567.89"],
    [-5, "money", "cny", "¥-0.05"],
    [123456, "money", "compact", "1,234.6"],
    [250000000, "money", "compact", "250.0万"],
    [1050, "money", "decimal", "10.5"],
    [0.1234, "rate", "percent", "12.3%"],
    [0.1234, "rate", undefined, "12.3%"],
    [1234567, "count", "compact", "123.5万"],
    [12345678, "count", "compact", "1234.6万"],
    [-150000000, "count", "compact", "-1.5亿"],
    [1234567, "count", undefined, "1,234,567"],
    [2.456, "count", "decimal", "2.46"],
    // A box count never shows as money, a rate always as a percent.
    [1234, "count", "cny", "1,234"],
    [0.5, "rate", "int", "50.0%"],
    [0.5, "rate", "compact", "50.0%"],
    [12.5, "count", "percent", "13"],
    [null, "money", "cny", "—"],
    [Number.NaN, "count", "int", "—"],
    [Number.POSITIVE_INFINITY, "rate", "percent", "—"],
    ["12", "count", "int", "—"],
  ];
  it.each(cases)("%s as %s in %s is %s", (value, kind, format, text) => {
    expect(formatValue(value, kind, format)).toBe(text);
  });

  it.each([
    ["money", ["cny", "decimal", "compact"]],
    ["count", ["int", "decimal", "compact"]],
    ["rate", ["percent"]],
  ] as Array<[MetricKind, NumberFormat[]]>)("%s accepts %j", (kind, accepted) => {
    const all: NumberFormat[] = ["cny", "int", "decimal", "percent", "compact"];
    expect(all.filter((format) => compatibleFormat(kind, format) === format)).toEqual(accepted);
    expect(compatibleFormat(kind, undefined)).toBeUndefined();
  });
});

describe("coverage text", () => {
  it.each([
    [1200, 1500, undefined, "可计算 1,200 / 1,500 箱"],
    [80, 100, "件", "可计算 80 / 100 件"],
    [0, 100, undefined, "可计算 0 / 100 箱"],
    [5, 0, undefined, ""],
    [5, -1, undefined, ""],
    [5, null, undefined, ""],
    [null, 100, undefined, ""],
    [Number.NaN, 100, undefined, ""],
  ])("%s of %s", (covered, total, unit, text) => {
    expect(coverageText(covered, total, unit)).toBe(text);
  });
});

describe("chart values", () => {
  it.each([
    [12345, "money", 123.45, "¥123.45", "123.5"],
    [0.25, "rate", 25, "25.0%", "25%"],
    [123456, "count", 123456, "123,456", "12.3万"],
    [null, "money", null, "—", ""],
  ] as Array<[number | null, MetricKind, number | null, string, string]>)(
    "%s of %s",
    (value, kind, drawn, tooltip, axis) => {
      expect(chartValue(value, kind)).toBe(drawn);
      expect(tooltipValue(drawn, kind)).toBe(tooltip);
      expect(axisLabel(drawn, kind)).toBe(axis);
    },
  );
});
