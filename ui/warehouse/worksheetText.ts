// The texts of a worksheet's cells, scanned straight from the sheet part and the shared strings
// part. A workbook of 2,000 rows by 100 columns holds 200,000 cells; building a document tree or
// a general cell model for them costs seconds, while a scan of the few elements a cell can hold
// (a value, a formula, an inline string) costs a fraction of that. The small parts (workbook,
// styles, relationships, drawings) are parsed as documents by the caller.
//
// What a cell reads as:
//   shared or inline string    its text, rich-text runs joined, phonetic runs left out
//   number                     as JavaScript prints it; a date when its style is a date format
//   boolean                    "true" / "false"
//   error                      its code, e.g. "#N/A"
//   formula                    its cached result; a DISPIMG formula reads as the formula itself
//   merged range               every cell of the range reads as its top-left cell

// Element names may carry a namespace prefix ("x:c"); attributes are read by their plain name.
const P = "(?:[A-Za-z_][\\w.-]*:)?";
const ROW = new RegExp(`<${P}row\\b([^>]*?)(?:/>|>([\\s\\S]*?)</${P}row>)`, "g");
const CELL = new RegExp(`<${P}c\\b([^>]*?)(?:/>|>([\\s\\S]*?)</${P}c>)`, "g");
const VALUE = new RegExp(`<${P}v(?:\\s[^>]*)?>([^<]*)</${P}v>`);
const FORMULA = new RegExp(`<${P}f\\b([^>]*?)(?:/>|>([^<]*)</${P}f>)`);
const INLINE = new RegExp(`<${P}is>([\\s\\S]*?)</${P}is>`);
const SHARED_ITEM = new RegExp(`<${P}si(?:\\s[^>]*)?(?:/>|>([\\s\\S]*?)</${P}si>)`, "g");
const TEXT_RUN = new RegExp(`<${P}t(?:\\s[^>]*)?(?:/>|>([^<]*)</${P}t>)`, "g");
const PHONETIC = new RegExp(`<${P}rPh\\b[\\s\\S]*?</${P}rPh>`, "g");
const MERGE = new RegExp(`<${P}mergeCell\\b[^>]*?\\sref=["']([A-Za-z]+\\d+)(?::([A-Za-z]+\\d+))?["']`, "g");
const DRAWING = new RegExp(`<${P}drawing\\b[^>]*?\\s(?:[\\w.-]+:)?id=["']([^"']*)["']`);
const ATTRIBUTE = /(?:^|\s)(r|t|s|si)=(?:"([^"]*)"|'([^']*)')/g;
const REFERENCE = /^([A-Za-z]+)(\d+)$/;
const DISPIMG_CALL = /DISPIMG\s*\(/i;

const ENTITY = /&(?:(lt|gt|amp|quot|apos)|#(\d+)|#x([0-9a-fA-F]+));/g;
const NAMED: Record<string, string> = { lt: "<", gt: ">", amp: "&", quot: '"', apos: "'" };

/** Element text as an XML reader gives it: line breaks as LF, entities and references decoded. */
export function xmlText(raw: string): string {
  const text = raw.includes("\r") ? raw.replace(/\r\n?/g, "\n") : raw;
  if (!text.includes("&")) return text;
  return text.replace(ENTITY, (whole, name: string | undefined, decimal: string | undefined, hex?: string) => {
    if (name) return NAMED[name];
    const code = decimal !== undefined ? Number.parseInt(decimal, 10) : Number.parseInt(hex ?? "", 16);
    return code <= 0x10ffff ? String.fromCodePoint(code) : whole;
  });
}

function attributes(text: string): Record<string, string> {
  const found: Record<string, string> = {};
  for (const match of text.matchAll(ATTRIBUTE)) found[match[1]] = match[2] ?? match[3];
  return found;
}

// The joined text runs of a shared or inline string.
function runsText(body: string): string {
  const visible = body.includes("rPh") ? body.replace(PHONETIC, "") : body;
  let text = "";
  for (const match of visible.matchAll(TEXT_RUN)) text += match[1] ?? "";
  return xmlText(text);
}

export function sharedStrings(part: string): string[] {
  return Array.from(part.matchAll(SHARED_ITEM), (match) => runsText(match[1] ?? ""));
}

/** 1 for "A", 27 for "AA". */
export function columnNumber(letters: string): number {
  let n = 0;
  for (const letter of letters.toUpperCase()) n = n * 26 + letter.charCodeAt(0) - 64;
  return n;
}

// Built-in number formats that show dates and times (the ones Excel and WPS use).
const DATE_FORMAT_IDS = new Set([
  14, 15, 16, 17, 18, 19, 20, 21, 22, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 45, 46, 47, 50, 51, 52, 53, 54, 55, 56,
  57, 58,
]);

/** Whether a custom format code shows a date or a time: a y m d h s token outside quotes and brackets. */
export function isDateFormat(code: string): boolean {
  return /[ymdhs]/i.test(
    code
      .replace(/\[[^\]]*\]/g, "")
      .replace(/"[^"]*"/g, "")
      .replace(/\\./g, ""),
  );
}

/** Which styles (cellXfs by number) show a date, from the styles part. */
export function dateStyles(styles: Document | null): boolean[] {
  if (!styles) return [];
  const custom = new Map<number, string>();
  for (const format of Array.from(styles.getElementsByTagNameNS("*", "numFmt")))
    custom.set(Number(format.getAttribute("numFmtId")), format.getAttribute("formatCode") ?? "");
  const cellFormats = styles.getElementsByTagNameNS("*", "cellXfs")[0];
  if (!cellFormats) return [];
  return Array.from(cellFormats.children)
    .filter((xf) => xf.localName === "xf")
    .map((xf) => {
      const id = Number(xf.getAttribute("numFmtId") ?? "0");
      const code = custom.get(id);
      return code !== undefined ? isDateFormat(code) : DATE_FORMAT_IDS.has(id);
    });
}

// Serial day numbers count from 1899-12-30 (from 1904-01-01 in 1904-based workbooks).
function serialDateText(serial: number, date1904: boolean): string {
  const date = new Date(Math.round((serial + (date1904 ? 1462 : 0) - 25569) * 86_400_000));
  return dateText(date);
}

// Dates read as the day, and as day and time when the time is not midnight (UTC, as stored).
export function dateText(date: Date): string {
  if (Number.isNaN(date.getTime())) return "";
  const iso = date.toISOString();
  return iso.endsWith("T00:00:00.000Z") ? iso.slice(0, 10) : iso.slice(0, 19).replace("T", " ");
}

export interface SheetContext {
  strings: readonly string[];
  dateStyles: readonly boolean[];
  date1904: boolean;
}

export interface SheetRow {
  row: number;
  // Texts by column number (1-based) of the cells that hold something.
  cells: Map<number, string>;
}

function cellText(
  type: string | undefined,
  style: number,
  body: string,
  context: SheetContext,
  formula: string | null,
) {
  if (formula !== null && DISPIMG_CALL.test(formula)) return formula;
  if (type === "inlineStr") {
    const inline = INLINE.exec(body);
    if (inline) return runsText(inline[1]);
  }
  const raw = VALUE.exec(body)?.[1];
  if (raw === undefined) return null;
  const value = xmlText(raw);
  switch (type) {
    case "s":
      return context.strings[Number(value)] ?? "";
    case "str":
    case "inlineStr":
    case "e":
      return value;
    case "b":
      return value === "1" || value === "true" ? "true" : "false";
    case "d":
      return dateText(new Date(value));
    default: {
      const number = Number(value);
      if (value.trim() === "" || Number.isNaN(number)) return value;
      return context.dateStyles[style] ? serialDateText(number, context.date1904) : String(number);
    }
  }
}

/** The rows of a sheet part with the texts of their cells, in the order they are written. */
export function sheetRows(part: string, context: SheetContext): SheetRow[] {
  const rows: SheetRow[] = [];
  // Shared formulas are written once and named by number in the cells that repeat them.
  const sharedFormulas = new Map<string, string>();
  let rowNumber = 0;
  for (const rowMatch of part.matchAll(ROW)) {
    const rowAttributes = attributes(rowMatch[1]);
    rowNumber = rowAttributes.r ? Number(rowAttributes.r) : rowNumber + 1;
    const cells = new Map<number, string>();
    let column = 0;
    for (const cellMatch of (rowMatch[2] ?? "").matchAll(CELL)) {
      const cell = attributes(cellMatch[1]);
      const reference = cell.r ? REFERENCE.exec(cell.r) : null;
      column = reference ? columnNumber(reference[1]) : column + 1;
      const body = cellMatch[2] ?? "";
      let formula: string | null = null;
      const formulaMatch = body.includes("f") ? FORMULA.exec(body) : null;
      if (formulaMatch) {
        const formulaAttributes = attributes(formulaMatch[1]);
        formula = formulaMatch[2] !== undefined ? xmlText(formulaMatch[2]) : null;
        if (formulaAttributes.t === "shared" && formulaAttributes.si !== undefined) {
          if (formula) sharedFormulas.set(formulaAttributes.si, formula);
          else formula = sharedFormulas.get(formulaAttributes.si) ?? null;
        }
      }
      const text = cellText(cell.t, Number(cell.s ?? "0"), body, context, formula);
      if (text !== null) cells.set(column, text);
    }
    rows.push({ row: rowNumber, cells });
  }
  return rows;
}

export interface MergedRange {
  top: number;
  left: number;
  bottom: number;
  right: number;
}

export function mergedRanges(part: string): MergedRange[] {
  const ranges: MergedRange[] = [];
  for (const match of part.matchAll(MERGE)) {
    const from = REFERENCE.exec(match[1]);
    const to = REFERENCE.exec(match[2] ?? match[1]);
    if (!from || !to) continue;
    const [a, b] = [Number(from[2]), Number(to[2])];
    const [c, d] = [columnNumber(from[1]), columnNumber(to[1])];
    ranges.push({ top: Math.min(a, b), bottom: Math.max(a, b), left: Math.min(c, d), right: Math.max(c, d) });
  }
  return ranges;
}

/** The relationship id of the sheet's drawing, or null. */
export function drawingRelation(part: string): string | null {
  return DRAWING.exec(part)?.[1] ?? null;
}
