import { parseMeasuredNumber, summarizeTexts } from "./statusSummary";

describe("status-bar statistics", () => {
  it.each([
    { texts: ["1.5斤", "500g"], count: 2, groups: [{ unit: "克", sum: "1,250", average: "625" }] },
    { texts: ["3件", "2件"], count: 2, groups: [{ unit: "件", sum: "5", average: "2.5" }] },
    { texts: ["12", "abc"], count: 2, groups: [{ unit: "", sum: "12", average: "12" }] },
    { texts: ["1234567890", "123456789"], count: 2, groups: [{ unit: "", sum: "123,456,789", average: "123,456,789" }] },
    { texts: ["2件", "1kg", "3", "1件", "2 吨", "x"], count: 6, groups: [
      { unit: "件", sum: "3", average: "1.5" },
      { unit: "克", sum: "2,001,000", average: "1,000,500" },
      { unit: "", sum: "3", average: "3" },
    ] },
    { texts: ["0.1", "0.2"], count: 2, groups: [{ unit: "", sum: "0.3", average: "0.15" }] },
    { texts: ["1", "1", "2"], count: 3, groups: [{ unit: "", sum: "4", average: "1.333" }] },
    { texts: ["0.0005", "0"], count: 2, groups: [{ unit: "", sum: "0.001", average: "0" }] },
    { texts: ["-1.5", "-1"], count: 2, groups: [{ unit: "", sum: "-2.5", average: "-1.25" }] },
    { texts: ["5KG", "5kg"], count: 2, groups: [{ unit: "KG", sum: "5", average: "5" }, { unit: "克", sum: "5,000", average: "5,000" }] },
    { texts: [], count: 0, groups: [] },
  ])("$texts", ({ texts, count, groups }) => {
    expect(summarizeTexts(texts)).toEqual({ count, groups });
  });

  it("keeps every digit of sums past 2^53", () => {
    const texts = Array.from({ length: 20000 }, () => "999999999吨");
    expect(summarizeTexts(texts).groups[0].sum).toBe("19,999,999,980,000,000,000");
  });

  it.each([
    ["  12.5 kg ", { units: 125000n, scale: 1 }, "克"],
    ["3件", { units: 3n, scale: 0 }, "件"],
    ["-2", { units: -2n, scale: 0 }, ""],
    ["1,000", null, null],
    ["1.", null, null],
    [".5", null, null],
    ["12元，", null, null],
    ["1 2", null, null],
    ["12.3456789", { units: 123456789n, scale: 7 }, ""],
    ["1234567.890", null, null],
  ])("reads %j", (text, value, unit) => {
    const read = parseMeasuredNumber(text);
    expect(read === null ? null : read.value).toEqual(value);
    expect(read === null ? null : read.unit).toBe(unit);
  });
});
