import { beforeAll, describe, expect, it } from "vitest";
import { loadBarcodeGenerator } from "./barcodeGenerator";
import {
  type BarcodeGenerator,
  cleanCodeContent,
  cleanGeneratorError,
  drawBarcode,
  drawQrCode,
  EAN13_DIGITS,
  QR_EMPTY,
  BARCODE_EMPTY,
} from "./codes";

let generator: BarcodeGenerator;
beforeAll(async () => {
  generator = await loadBarcodeGenerator();
});

const viewBox = (svg: string) => /viewBox="([^"]*)"/.exec(svg)?.[1];

// A generator that answers a fixed symbol, to see exactly what is drawn around it.
const fixed = (modules: number[], size?: number, widths: number[] = []): BarcodeGenerator => ({
  name: "stub",
  qrMatrix: () => ({ modules, size }),
  barWidths: () => widths,
});

describe("content cleaning", () => {
  it.each([
    ["  A\u0007B  ", "AB"],
    ["\u0001\u0002  \u007f ", ""],
    [null, ""],
    [undefined, ""],
    [12345, "12345"],
    ["x".repeat(600), "x".repeat(512)],
    ["\t中文\n", "中文"],
  ])("%j becomes %j", (input, expected) => {
    expect(cleanCodeContent(input)).toBe(expected);
  });

  it("cuts by UTF-16 units after dropping control characters", () => {
    const text = "\u0003" + "😀".repeat(300);
    expect(cleanCodeContent(text)).toHaveLength(512);
  });
});

describe("generator errors", () => {
  it.each([
    [new Error("bwipp.ean13badCheckDigit#6915: Incorrect EAN-13 check digit provided"), "Incorrect EAN-13 check digit provided"],
    [new Error("first line\nsecond line"), "first line"],
    ["plain text", "plain text"],
    [new Error(""), "未知错误"],
    [{ message: "x".repeat(300) }, "x".repeat(160)],
  ])("%s gives %j", (error, expected) => {
    expect(cleanGeneratorError(error)).toBe(expected);
  });
});

describe("QR codes", () => {
  it("draws the content encoded without spaces around it or control characters", () => {
    const result = drawQrCode(generator, "  HELLO\u0007 ", "M", 2);
    expect(result).toMatchObject({ ok: true, text: "HELLO" });
    if (result.ok) {
      expect(viewBox(result.svg)).toBe("0 0 25 25");
      expect(result.svg).toContain('preserveAspectRatio="xMidYMid meet"');
    }
  });

  it.each([
    [20, 16],
    [1.6, 2],
    [-3, 0],
    ["x", 0],
    [Number.NaN, 0],
    [undefined, 2], // the default
  ])("margin %s gives a quiet zone of %i modules", (margin, quiet) => {
    const result = drawQrCode(fixed([1, 0, 0, 1], 2), "A", "M", margin);
    expect(result.ok && viewBox(result.svg)).toBe(`0 0 ${2 + 2 * quiet} ${2 + 2 * quiet}`);
    expect(result.ok && result.svg).toContain(`M${quiet} ${quiet}h1v1h-1zM${quiet + 1} ${quiet + 1}h1v1h-1z`);
  });

  it("takes the side from the module count when the generator names none", () => {
    const result = drawQrCode(fixed([1, 1, 1, 1, 0, 1, 1, 1, 1]), "A", "M", 0);
    expect(result.ok && viewBox(result.svg)).toBe("0 0 3 3");
  });

  it.each([
    ["\u0001  ", fixed([1]), QR_EMPTY],
    ["A", fixed([]), "stub 没有返回二维码矩阵"],
  ])("fails for %j", (content, stub, message) => {
    expect(drawQrCode(stub, content)).toEqual({ ok: false, message });
  });

  it("grows with the error-correction level", () => {
    const sides = (["L", "H"] as const).map((level) => {
      const result = drawQrCode(generator, "https://example.com/order/79035257614163", level, 0);
      return result.ok ? Number(viewBox(result.svg)?.split(" ")[2]) : 0;
    });
    expect(sides[1]).toBeGreaterThan(sides[0]);
  });
});

describe("barcodes", () => {
  it.each([
    ["ab-12", "code39", true, "AB-12"],
    ["79035257614163", "code128", true, "79035257614163"],
    ["123456789012", "ean13", true, "123456789012"],
    ["4006381333931", "ean13", true, "4006381333931"],
  ] as const)("%s as %s draws and captions %s", (content, format, ok, text) => {
    const result = drawBarcode(generator, content, format);
    expect(result.ok).toBe(ok);
    if (result.ok) {
      expect(result.text).toBe(text);
      expect(viewBox(result.svg)).toMatch(/^0 0 \d+ 1$/);
      expect(result.svg).toContain('preserveAspectRatio="none"');
    }
  });

  it.each([
    ["12345678901", "ean13", EAN13_DIGITS],
    ["12345678901a", "ean13", EAN13_DIGITS],
    ["  ", "code128", BARCODE_EMPTY],
  ] as const)("%j as %s fails with our text", (content, format, message) => {
    expect(drawBarcode(generator, content, format)).toEqual({ ok: false, message });
  });

  it.each([
    ["1234567890123", "ean13", /check digit/i],
    ["中文", "code39", /Code 39 must contain only/],
  ] as const)("%s as %s shows the generator's own message", (content, format, pattern) => {
    const result = drawBarcode(generator, content, format);
    expect(result.ok).toBe(false);
    if (!result.ok) {
      expect(result.message).toMatch(pattern);
      expect(result.message).not.toMatch(/#\d+:/);
    }
  });

  it("draws bars at even positions after a quiet zone of 10 modules, one unit high", () => {
    const result = drawBarcode(fixed([], undefined, [2, 1, 3]), "A");
    expect(result).toEqual({
      ok: true,
      text: "A",
      svg:
        '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 26 1" shape-rendering="crispEdges" preserveAspectRatio="none">' +
        '<rect width="26" height="1" fill="#ffffff"/><path d="M10 0h2v1h-2zM13 0h3v1h-3z" fill="#000000"/></svg>',
    });
  });

  it("names the generator when it returns no widths", () => {
    expect(drawBarcode(fixed([]), "A")).toEqual({ ok: false, message: "stub 没有返回条空序列" });
  });
});

describe("stored values outside the vocabulary", () => {
  it("draws an unknown format as Code 128 and an unknown level as M", () => {
    const asked: string[] = [];
    const spy: BarcodeGenerator = {
      name: "spy",
      qrMatrix: (_text, level) => (asked.push(level), { modules: [1], size: 1 }),
      barWidths: (_text, format) => (asked.push(format), [1]),
    };
    drawBarcode(spy, "A", "datamatrix" as never);
    drawQrCode(spy, "A", "Z" as never);
    expect(asked).toEqual(["code128", "M"]);
  });
});
