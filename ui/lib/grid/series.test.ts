import { seriesValue } from "./series";

describe("seriesValue", () => {
  it.each([
    [["1", "3"], 2, true, "5"],
    [["1", "3"], -1, true, "-1"],
    [["0.1", "0.2"], 2, true, "0.3"],
    [["0.1", "0.2"], 7, true, "0.8"],
    [["1.10", "1.20"], 2, true, "1.3"],
    [["5", "5"], 4, true, "5"],
    [["-2", "-4"], 3, true, "-8"],
    [["1", "-1"], 1, true, "-1"],
    [["0.5", "0"], 1, true, "0"],
    [["1", "2", "4"], 3, true, "1"],
    [["1", "2", "4"], 5, true, "4"],
    [["a", "b"], -1, true, "b"],
    [["a", "b"], -4, true, "a"],
    [["a", "b", "c"], 4, true, "b"],
    [["1", "3"], 2, false, "1"],
    [["7"], 3, true, "7"],
    [["1", "3 "], 2, true, "1"],
    [["1", "x"], 2, true, "1"],
    [[], 1, true, ""],
    [["123456789012345678", "123456789012345679"], 2, true, "123456789012345680"],
  ])("%j at offset %d (series %s) gives %j", (values, offset, allowSeries, want) => {
    expect(seriesValue(values, offset, allowSeries)).toBe(want);
  });

  it("rounds beyond eight decimals, halves upwards", () => {
    expect(seriesValue(["0.000000001", "0.000000006"], 1, true)).toBe("0.00000001");
    expect(seriesValue(["0.000000005", "0.000000010"], 0, true)).toBe("0.00000001");
    expect(seriesValue(["-0.000000005", "0"], 0, true)).toBe("0");
  });

  it("treats steps within 1e-8 as even", () => {
    expect(seriesValue(["1", "2", "3.000000001"], 3, true)).toBe("4");
    expect(seriesValue(["1", "2", "3.0000001"], 3, true)).toBe("1");
  });

  it("tells a series from repeated values by comparing with series off", () => {
    const isSeries = (values: string[]) => seriesValue(values, values.length, true) !== seriesValue(values, values.length, false);
    expect(isSeries(["1", "2"])).toBe(true);
    expect(isSeries(["4", "4"])).toBe(false);
    expect(isSeries(["a", "b"])).toBe(false);
  });
});
