import { formatMoneyDisplay, formatMoneyInput, MONEY_TEXT_ERROR, parseMoneyCents } from "./money";

describe("parseMoneyCents", () => {
  it.each([
    [" 12.5 ", 1250],
    ["0.05", 5],
    ["007", 700],
    ["12", 1200],
    ["12.34", 1234],
    ["\u300012.3\u3000", 1230],
    ["", undefined],
    ["   ", undefined],
  ])("reads %j as %j cents", (text, cents) => {
    expect(parseMoneyCents(text)).toBe(cents);
  });

  it.each(["12.", ".5", "1,000", "-1", "¥12", "12.345", "1e3", "12 元", "+5", "９"])(
    "refuses %j",
    (text) => {
      expect(() => parseMoneyCents(text)).toThrow(MONEY_TEXT_ERROR);
    },
  );

  it("refuses an amount whose cents no longer fit a safe integer", () => {
    expect(parseMoneyCents("90071992547409.91")).toBe(Number.MAX_SAFE_INTEGER);
    expect(() => parseMoneyCents("90071992547409.92")).toThrow(MONEY_TEXT_ERROR);
  });
});

describe("money texts", () => {
  it.each([
    [undefined, "", "未设置"],
    [null, "", "未设置"],
    [0, "0", "¥0.00"],
    [1, "0.01", "¥0.01"],
    [10, "0.10", "¥0.10"],
    [1000, "10", "¥10.00"],
    [1200, "12", "¥12.00"],
    [1250, "12.50", "¥12.50"],
    [-5, "-0.05", "¥-0.05"],
    [123456789012345678901n, "1234567890123456789.01", "¥1234567890123456789.01"],
    // A computed amount (an average, a share) may carry a fraction of a cent.
    [1234.4, "12.34", "¥12.34"],
    [99.6, "1", "¥1.00"],
  ])("formats %s cents as input %j and display %j", (cents, input, display) => {
    expect(formatMoneyInput(cents)).toBe(input);
    expect(formatMoneyDisplay(cents)).toBe(display);
  });

  it("reads every input text back to the same cents", () => {
    for (const cents of [0, 1, 9, 10, 99, 100, 101, 1250, 99999, 123456789, Number.MAX_SAFE_INTEGER]) {
      expect(parseMoneyCents(formatMoneyInput(cents))).toBe(cents);
    }
  });
});
