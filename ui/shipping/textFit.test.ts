import { describe, expect, it } from "vitest";
import { fitText, normalizeFontSize, type MeasureText } from "./textFit";

// A measurer whose text is 10 mm wide per point of size, as many lines as it has, 0.5 mm high per point.
const widthPerPoint =
  (mmPerPt: number): MeasureText =>
  (_text, size) => ({ width: size * mmPerPt, height: size * 0.5 });

describe("text fitting", () => {
  it.each([
    [0, 9],
    [-4, 9],
    [Number.NaN, 9],
    ["12", 9],
    [300, 200],
    [0.5, 1],
    [12.5, 12.5],
  ])("size %s normalises to %s", (input, expected) => {
    expect(normalizeFontSize(input)).toBe(expected);
  });

  it.each([
    // box width, expected size, shrunk, overflow: text width = 10 mm per point
    [90, 9, false, false],
    [75, 7.5, true, false],
    [75.2, 7.5, true, false], // within the 0.2 mm tolerance of 7.5 pt
    [50, 5, true, false], // fits at 5 exactly
    [49, 5, true, true],
    [54.7, 5, true, false], // misses 5.5 pt by 0.1 mm beyond the tolerance, fits at 5
  ])("in a %s mm box fits at %s pt", (boxWidthMm, size, shrunk, overflow) => {
    expect(fitText({ text: "x", fontSizePt: 9, autoFit: true, measure: widthPerPoint(10), boxWidthMm, boxHeightMm: 100 })).toEqual({
      fontSizePt: size,
      shrunk,
      overflow,
    });
  });

  it("measures at every half point from the start down to the minimum, and no more", () => {
    const sizes: number[] = [];
    const measure: MeasureText = (_text, size) => {
      sizes.push(size);
      return { width: 1000, height: 1 };
    };
    fitText({ text: "x", fontSizePt: 7, autoFit: true, measure, boxWidthMm: 10, boxHeightMm: 10 });
    expect(sizes).toEqual([7, 6.5, 6, 5.5, 5]);
  });

  it.each([
    [{ autoFit: false, measure: widthPerPoint(100) }, 12],
    [{ autoFit: true, measure: undefined }, 12],
  ])("leaves the size alone without fitting (%o)", (options, size) => {
    expect(fitText({ text: "x", fontSizePt: 12, boxWidthMm: 1, boxHeightMm: 1, ...options })).toEqual({
      fontSizePt: size,
      shrunk: false,
      overflow: false,
    });
  });

  it("keeps the start size when the minimum is above it", () => {
    expect(fitText({ text: "x", fontSizePt: 6, minFontSizePt: 8, autoFit: true, measure: widthPerPoint(10), boxWidthMm: 1, boxHeightMm: 1 })).toEqual({
      fontSizePt: 6,
      shrunk: false,
      overflow: true,
    });
  });

  it("starts at 9 pt from 0 and at 200 pt from 300", () => {
    const sizes: number[] = [];
    const measure: MeasureText = (_text, size) => {
      sizes.push(size);
      return { width: 0, height: 0 };
    };
    fitText({ text: "", fontSizePt: 0, autoFit: true, measure, boxWidthMm: 1, boxHeightMm: 1 });
    fitText({ text: "", fontSizePt: 300, autoFit: true, measure, boxWidthMm: 1, boxHeightMm: 1 });
    expect(sizes).toEqual([9, 200]);
  });

  it("takes the height into account as well", () => {
    expect(fitText({ text: "x", fontSizePt: 9, autoFit: true, measure: widthPerPoint(1), boxWidthMm: 100, boxHeightMm: 3 }).fontSizePt).toBe(6);
  });
});
