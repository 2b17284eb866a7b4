import { WEIGHT_PRECISION_ERROR, WEIGHT_TEXT_ERROR, formatWeight, parseWeightText, type WeightUnit } from "./weight";

describe("parseWeightText", () => {
  it.each<[string, WeightUnit | undefined, number, WeightUnit]>([
    ["5斤", undefined, 2500, "斤"],
    ["1.5 KG", undefined, 1500, "千克"],
    ["2", "斤", 1000, "斤"],
    ["0.001千克", undefined, 1, "千克"],
    ["3公斤", undefined, 3000, "千克"],
    ["\u30002 t ", undefined, 2_000_000, "吨"],
    ["120G", "吨", 120, "克"],
    ["0", undefined, 0, "克"],
  ])("reads %j (default %s) as %i g in %s", (text, unit, grams, wantUnit) => {
    expect(parseWeightText(text, unit)).toEqual({ weightGrams: grams, weightUnit: wantUnit });
  });

  it.each([
    ["0.5克", WEIGHT_PRECISION_ERROR],
    ["1.0005千克", WEIGHT_PRECISION_ERROR],
    ["9007199254740992克", WEIGHT_PRECISION_ERROR],
    ["1" + "0".repeat(400), WEIGHT_PRECISION_ERROR],
    ["-5斤", WEIGHT_TEXT_ERROR],
    ["5 磅", WEIGHT_TEXT_ERROR],
    ["", WEIGHT_TEXT_ERROR],
    ["5.", WEIGHT_TEXT_ERROR],
    [".5kg", WEIGHT_TEXT_ERROR],
    ["5斤斤", WEIGHT_TEXT_ERROR],
  ])("refuses %j", (text, error) => {
    expect(() => parseWeightText(text)).toThrow(error);
  });
});

describe("formatWeight", () => {
  it.each([
    [2500, "斤", "5斤"],
    [1500, "千克", "1.5千克"],
    [1, "千克", "0.001千克"],
    [1, "吨", "0.000001吨"],
    [333, "斤", "0.666斤"],
    [700, "", "700克"],
    [700, null, "700克"],
    [700, "磅", "700磅"],
  ])("shows %i g in %j as %s", (grams, unit, want) => {
    expect(formatWeight(grams, unit)).toBe(want);
  });

  it("shows what the parser reads back to the same grams", () => {
    for (const [grams, unit] of [
      [2500, "斤"],
      [1234567, "吨"],
      [1, "千克"],
    ] as const)
      expect(parseWeightText(formatWeight(grams, unit), unit).weightGrams).toBe(grams);
  });
});
