// Text fitting of field and text elements: the largest size, from the element's own down to a
// minimum in half-point steps, at which the text fits the box, measured on one hidden element.

export const MIN_FONT_SIZE_PT = 5;
export const FIT_STEP_PT = 0.5;
export const FIT_TOLERANCE_MM = 0.2;
export const PX_PER_MM = 96 / 25.4;
export const PX_PER_PT = 96 / 72;
export const TEXT_LINE_HEIGHT = 1.25;

export interface Measurement {
  width: number;
  height: number;
}

export type MeasureText = (text: string, fontSizePt: number) => Measurement;

export interface FitInput {
  text?: string;
  fontSizePt: unknown;
  minFontSizePt?: unknown;
  autoFit: boolean;
  measure?: MeasureText;
  boxWidthMm: number;
  boxHeightMm: number;
}

export interface FitResult {
  fontSizePt: number;
  shrunk: boolean;
  overflow: boolean;
}

// 9 pt for anything that is not a finite positive number; else clamped to 1..200.
export function normalizeFontSize(value: unknown): number {
  const size = typeof value === "number" ? value : Number.NaN;
  if (!Number.isFinite(size) || size <= 0) return 9;
  return Math.min(200, Math.max(1, size));
}

export function fitText(input: FitInput): FitResult {
  const start = normalizeFontSize(input.fontSizePt);
  const minimum = Math.min(input.minFontSizePt === undefined ? MIN_FONT_SIZE_PT : normalizeFontSize(input.minFontSizePt), start);
  const measure = input.measure;
  if (!input.autoFit || !measure) return { fontSizePt: start, shrunk: false, overflow: false };
  const text = input.text ?? "";
  const fits = (size: number) => {
    const measured = measure(text, size);
    return measured.width <= input.boxWidthMm + FIT_TOLERANCE_MM && measured.height <= input.boxHeightMm + FIT_TOLERANCE_MM;
  };
  if (fits(start)) return { fontSizePt: start, shrunk: false, overflow: false };
  // Steps counted from the start, so repeated subtraction adds no drift.
  for (let step = 1; start - step * FIT_STEP_PT > minimum; step += 1) {
    const size = start - step * FIT_STEP_PT;
    if (fits(size)) return { fontSizePt: Math.round(size * 100) / 100, shrunk: true, overflow: false };
  }
  return { fontSizePt: minimum, shrunk: minimum < start, overflow: !fits(minimum) };
}

export interface MeasurerOptions {
  fontFamily: string;
  fontWeight: string;
  fontStyle: string;
  wrap: boolean;
  boxWidthMm: number;
  pxPerMm: number;
}

let measuringElement: HTMLDivElement | null = null;

function measurer(): HTMLDivElement | null {
  if (typeof document === "undefined" || !document.body) return null;
  if (measuringElement?.isConnected) return measuringElement;
  const element = document.createElement("div");
  element.setAttribute("aria-hidden", "true");
  Object.assign(element.style, {
    position: "absolute",
    left: "-10000px",
    top: "0",
    visibility: "hidden",
    pointerEvents: "none",
    margin: "0",
    padding: "0",
    border: "0",
    lineHeight: String(TEXT_LINE_HEIGHT),
  });
  document.body.appendChild(element);
  measuringElement = element;
  return element;
}

// A measure function for one element's font settings; its results are cached by size, wrap mode,
// box width and text for as long as the function lives.
export function createMeasurer(options: MeasurerOptions): MeasureText {
  const cache = new Map<string, Measurement>();
  return (text, fontSizePt) => {
    const key = `${fontSizePt}|${options.wrap ? 1 : 0}|${options.boxWidthMm}|${text}`;
    const known = cache.get(key);
    if (known) return known;
    const element = measurer();
    let result: Measurement = { width: 0, height: 0 };
    if (element) {
      const style = element.style;
      style.fontFamily = options.fontFamily;
      style.fontWeight = options.fontWeight === "bold" ? "700" : "400";
      style.fontStyle = options.fontStyle === "italic" ? "italic" : "normal";
      style.fontSize = `${fontSizePt * PX_PER_PT}px`;
      if (options.wrap) {
        style.whiteSpace = "pre-wrap";
        style.display = "block";
        style.width = `${options.boxWidthMm * options.pxPerMm}px`;
      } else {
        style.whiteSpace = "nowrap";
        style.display = "inline-block";
        style.width = "auto";
      }
      element.textContent = text === "" ? " " : text;
      const width = element.offsetWidth || element.scrollWidth;
      const height = element.offsetHeight || element.scrollHeight;
      result = { width: width / options.pxPerMm, height: height / options.pxPerMm };
    }
    cache.set(key, result);
    return result;
  };
}
