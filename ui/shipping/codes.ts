// QR codes and barcodes of document elements, drawn as our own SVG. The generator is asked only
// for the bare symbol (the QR module matrix, or the bar and space widths of a linear code); quiet
// zones, sizing and the error texts are ours, so the canvas and the preview draw the same code.

export type QrLevel = "L" | "M" | "Q" | "H";
export type BarcodeFormat = "code128" | "code39" | "ean13";

export const QR_LEVELS: ReadonlyArray<{ level: QrLevel; label: string }> = [
  { level: "L", label: "L（约 7% 容错）" },
  { level: "M", label: "M（约 15% 容错，推荐）" },
  { level: "Q", label: "Q（约 25% 容错）" },
  { level: "H", label: "H（约 30% 容错，最耐脏）" },
];

export const BARCODE_FORMATS: ReadonlyArray<{ format: BarcodeFormat; label: string }> = [
  { format: "code128", label: "CODE128（推荐，支持数字与字母）" },
  { format: "code39", label: "CODE39（仅大写字母与数字）" },
  { format: "ean13", label: "EAN13（必须 12/13 位数字）" },
];

export const CODE_CONTENT_LIMIT = 512;
export const QR_MAX_QUIET_ZONE = 16;
export const QR_DEFAULT_QUIET_ZONE = 2;
export const BARCODE_QUIET_ZONE = 10;

export const QR_EMPTY = "二维码内容为空：请先填写内容或绑定一个字段。";
export const BARCODE_EMPTY = "条形码内容为空：请先填写内容或绑定一个字段。";
export const EAN13_DIGITS = "EAN13 只支持 12 位或 13 位数字，请检查编码内容。";

// What the interface needs of a barcode generator; each call throws for content the symbology
// cannot encode.
export interface BarcodeGenerator {
  readonly name: string;
  // Row-major module values (non-zero is dark) and the side length when the generator knows it.
  qrMatrix(text: string, level: QrLevel): { modules: ArrayLike<number>; size?: number };
  // Bar and space widths in modules, starting with a bar, without quiet zones.
  barWidths(text: string, format: BarcodeFormat): ArrayLike<number>;
}

export type CodeResult = { ok: true; svg: string; text: string } | { ok: false; message: string };

// Text of any value with control characters dropped, trimmed and cut to the content limit.
export function cleanCodeContent(value: unknown): string {
  const text = value === undefined || value === null ? "" : String(value);
  let kept = "";
  for (const char of text) {
    const unit = char.charCodeAt(0);
    if (unit < 32 || unit === 127) continue;
    kept += char;
  }
  return kept.trim().slice(0, CODE_CONTENT_LIMIT);
}

// The generator's message: first line, without its leading code ("bwipp.x#123: "), 160 at most.
export function cleanGeneratorError(error: unknown): string {
  const raw = error instanceof Error ? error.message : typeof error === "object" && error !== null && "message" in error ? String((error as { message: unknown }).message) : String(error ?? "");
  const firstLine = raw.split(/\r?\n/)[0] ?? "";
  const text = firstLine.replace(/^[A-Za-z_][\w.]*#\d+:\s*/, "").trim().slice(0, 160);
  return text === "" ? "未知错误" : text;
}

export function qrQuietZone(marginModules: unknown): number {
  const value = typeof marginModules === "number" ? marginModules : Number(marginModules ?? Number.NaN);
  if (!Number.isFinite(value)) return 0;
  return Math.min(QR_MAX_QUIET_ZONE, Math.max(0, Math.round(value)));
}

// Stored templates may hold any text: unknown levels and formats draw as the defaults.
export const qrLevelOf = (value: unknown): QrLevel => (QR_LEVELS.some((entry) => entry.level === value) ? (value as QrLevel) : "M");
export const barcodeFormatOf = (value: unknown): BarcodeFormat =>
  BARCODE_FORMATS.some((entry) => entry.format === value) ? (value as BarcodeFormat) : "code128";

export function drawQrCode(
  generator: BarcodeGenerator,
  content: unknown,
  ecLevel: QrLevel = "M",
  marginModules: unknown = QR_DEFAULT_QUIET_ZONE,
): CodeResult {
  const level = qrLevelOf(ecLevel);
  const text = cleanCodeContent(content);
  if (text === "") return { ok: false, message: QR_EMPTY };
  const quiet = qrQuietZone(marginModules);
  let symbol: { modules: ArrayLike<number>; size?: number };
  try {
    symbol = generator.qrMatrix(text, level);
  } catch (error) {
    return { ok: false, message: cleanGeneratorError(error) };
  }
  const count = symbol?.modules?.length ?? 0;
  if (count === 0) return { ok: false, message: `${generator.name} 没有返回二维码矩阵` };
  const side = symbol.size && symbol.size > 0 ? symbol.size : Math.round(Math.sqrt(count));
  const full = side + 2 * quiet;
  let path = "";
  for (let index = 0; index < count; index += 1) {
    if (!symbol.modules[index]) continue;
    const row = Math.floor(index / side);
    const column = index % side;
    path += `M${column + quiet} ${row + quiet}h1v1h-1z`;
  }
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${full} ${full}" shape-rendering="crispEdges" preserveAspectRatio="xMidYMid meet">` +
    `<rect width="${full}" height="${full}" fill="#ffffff"/><path d="${path}" fill="#000000"/></svg>`;
  return { ok: true, svg, text };
}

export function drawBarcode(generator: BarcodeGenerator, content: unknown, requested: BarcodeFormat = "code128"): CodeResult {
  const format = barcodeFormatOf(requested);
  let text = cleanCodeContent(content);
  if (text === "") return { ok: false, message: BARCODE_EMPTY };
  if (format === "code39") text = text.toUpperCase();
  if (format === "ean13" && !/^(\d{12}|\d{13})$/.test(text)) return { ok: false, message: EAN13_DIGITS };
  let widths: ArrayLike<number>;
  try {
    widths = generator.barWidths(text, format);
  } catch (error) {
    return { ok: false, message: cleanGeneratorError(error) };
  }
  if (!widths || widths.length === 0) return { ok: false, message: `${generator.name} 没有返回条空序列` };
  let units = 0;
  for (let index = 0; index < widths.length; index += 1) units += widths[index];
  const total = units + 2 * BARCODE_QUIET_ZONE;
  let x = BARCODE_QUIET_ZONE;
  let path = "";
  for (let index = 0; index < widths.length; index += 1) {
    const width = widths[index];
    if (index % 2 === 0) path += `M${x} 0h${width}v1h-${width}z`;
    x += width;
  }
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${total} 1" shape-rendering="crispEdges" preserveAspectRatio="none">` +
    `<rect width="${total}" height="1" fill="#ffffff"/><path d="${path}" fill="#000000"/></svg>`;
  return { ok: true, svg, text };
}
