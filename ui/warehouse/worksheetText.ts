// The texts of a worksheet's cells, read in one pass over the sheet part and the shared strings
// part as they are inflated. A workbook of 2,000 rows by 100 columns holds 200,000 cells; building
// a document tree or a general cell model for them costs seconds, while a tokenizer that looks at
// the few elements a cell can hold (a value, a formula, an inline string) costs a fraction of
// that. Every character is looked at a bounded number of times whatever the sheet holds, so a
// damaged part (cut tags, elements never closed, huge attributes) costs time in proportion to its
// size, and is refused as malformed. The small parts (workbook, styles, relationships, drawings)
// are parsed as documents by the caller.
//
// What a cell reads as:
//   shared or inline string    its text, rich-text runs joined, phonetic runs left out
//   number                     as JavaScript prints it; a date when its style is a date format
//   boolean                    "true" / "false"
//   error                      its code, e.g. "#N/A"
//   formula                    its cached result; a DISPIMG formula reads as the formula itself
//   merged range               every cell of the range reads as its top-left cell (by the caller)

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

/** A part that is no well-formed XML: cut, with elements left open or closed out of turn. */
export class MalformedPart extends Error {}

/** Decoded text of a part, a piece at a time; null once it has all been given. */
export interface TextSource {
  next(): string | null;
}

/** A source over text already at hand, in pieces of `size` characters. */
export function textSource(text: string, size = 1 << 16): TextSource {
  let at = 0;
  return {
    next() {
      if (at >= text.length) return null;
      const piece = text.slice(at, at + size);
      at += piece.length;
      return piece;
    },
  };
}

// What the tokenizer tells: elements by their local name (the prefix dropped) with the raw text of
// their attributes, and the raw text between them (CDATA already literal).
interface XmlHandler {
  open(name: string, attributes: string, empty: boolean): void;
  close(name: string): void;
  text(raw: string, literal: boolean): void;
  // Whether the text at this point is of any use; other text is skipped without being copied.
  readonly wantsText: boolean;
}

const LT = 0x3c;
const GT = 0x3e;
const SLASH = 0x2f;
const QUOTE = 0x22;
const APOSTROPHE = 0x27;

const isSpace = (code: number) => code === 0x20 || code === 0x09 || code === 0x0a || code === 0x0d;

function localName(name: string): string {
  const colon = name.indexOf(":");
  return colon < 0 ? name : name.slice(colon + 1);
}

/** Counts the characters a read looks at, also when the read throws. */
export interface Meter {
  work: number;
}

/**
 * A streaming XML tokenizer. Text comes in pieces (`write`); what a piece leaves unfinished waits
 * until the text after it has grown at least as long, so a token cut across many pieces is looked
 * at again only as often as its text doubles. `work` counts the characters looked at.
 */
export class XmlScanner {
  private pending = "";
  private waiting: string[] = [];
  private waitingLength = 0;
  private readonly open: string[] = [];

  constructor(
    private readonly handler: XmlHandler,
    private readonly meter: Meter = { work: 0 },
  ) {}

  get work(): number {
    return this.meter.work;
  }

  private set work(value: number) {
    this.meter.work = value;
  }

  write(piece: string): void {
    this.waiting.push(piece);
    this.waitingLength += piece.length;
    if (this.waitingLength < this.pending.length) return;
    const text = this.pending + this.waiting.join("");
    this.waiting = [];
    this.waitingLength = 0;
    this.pending = text.slice(this.scan(text, false));
  }

  /** The end of the part; throws MalformedPart when a token or an element is left open. */
  end(): void {
    const text = this.pending + this.waiting.join("");
    this.pending = "";
    this.waiting = [];
    this.scan(text, true);
    if (this.open.length > 0) throw new MalformedPart(`<${this.open[this.open.length - 1]}> is never closed`);
  }

  // Hands on every whole token of `text` and gives back where an unfinished tag starts.
  private scan(text: string, final: boolean): number {
    const n = text.length;
    let at = 0;
    while (at < n) {
      if (text.charCodeAt(at) !== LT) {
        const lt = text.indexOf("<", at);
        this.work += (lt < 0 ? n : lt) - at;
        if (lt < 0) {
          // Handlers gather text by appending, so text cut at the piece's end goes on now.
          if (this.handler.wantsText) this.handler.text(text.slice(at), false);
          return n;
        }
        if (this.handler.wantsText) this.handler.text(text.slice(at, lt), false);
        at = lt;
        continue;
      }
      // A markup declaration is known by its first nine characters at most.
      if (!final && n - at < 9 && text.charCodeAt(at + 1) === 0x21) return at;
      const next = this.token(text, at, n);
      if (next < 0) {
        if (final) throw new MalformedPart("the part ends inside a tag");
        return at;
      }
      at = next;
    }
    return n;
  }

  // One token starting with "<" at `at`; the position after it, or -1 when it is unfinished.
  private token(text: string, at: number, n: number): number {
    const closing = (marker: string, from: number) => {
      const found = text.indexOf(marker, from);
      this.work += (found < 0 ? n : found + marker.length) - at;
      return found;
    };
    if (text.startsWith("<!--", at)) {
      const end = closing("-->", at + 4);
      return end < 0 ? -1 : end + 3;
    }
    if (text.startsWith("<![CDATA[", at)) {
      const end = closing("]]>", at + 9);
      if (end < 0) return -1;
      if (this.handler.wantsText) this.handler.text(text.slice(at + 9, end), true);
      return end + 3;
    }
    if (text.startsWith("<?", at)) {
      const end = closing("?>", at + 2);
      return end < 0 ? -1 : end + 2;
    }
    if (text.startsWith("<!", at)) {
      const end = closing(">", at + 2);
      return end < 0 ? -1 : end + 1;
    }
    // A tag: it ends at the first ">" outside quoted attribute values.
    let end = at + 1;
    for (;;) {
      if (end >= n) {
        this.work += n - at;
        return -1;
      }
      const code = text.charCodeAt(end);
      if (code === GT) break;
      if (code === LT) throw new MalformedPart("a tag cut by another");
      if (code === QUOTE || code === APOSTROPHE) {
        const close = text.indexOf(code === QUOTE ? '"' : "'", end + 1);
        if (close < 0) {
          this.work += n - at;
          return -1;
        }
        end = close;
      }
      end += 1;
    }
    this.work += end + 1 - at;
    if (text.charCodeAt(at + 1) === SLASH) {
      const name = text.slice(at + 2, end).trimEnd();
      if (this.open.pop() !== name) throw new MalformedPart(`</${name}> closes no open element`);
      this.handler.close(localName(name));
      return end + 1;
    }
    const empty = text.charCodeAt(end - 1) === SLASH;
    const inner = text.slice(at + 1, empty ? end - 1 : end);
    let nameEnd = 0;
    while (nameEnd < inner.length && !isSpace(inner.charCodeAt(nameEnd))) nameEnd += 1;
    const name = inner.slice(0, nameEnd);
    if (name === "") throw new MalformedPart("a tag without a name");
    if (!empty) this.open.push(name);
    this.handler.open(localName(name), inner.slice(nameEnd), empty);
    if (empty) this.handler.close(localName(name));
    return end + 1;
  }
}

// CDATA is literal: its "&" must survive the entity decoding of the text it joins.
const escapeLiteral = (raw: string) => (raw.includes("&") ? raw.replaceAll("&", "&amp;") : raw);

/**
 * The attributes of a tag by their written name ("r", "t", "r:id"), values decoded. One pass;
 * anything but name="value" or name='value' pairs is malformed.
 */
export function tagAttributes(text: string): Map<string, string> {
  const found = new Map<string, string>();
  const n = text.length;
  let at = 0;
  for (;;) {
    while (at < n && isSpace(text.charCodeAt(at))) at += 1;
    if (at >= n) return found;
    const equals = text.indexOf("=", at);
    if (equals < 0) throw new MalformedPart("an attribute without a value");
    const name = text.slice(at, equals).trim();
    at = equals + 1;
    while (at < n && isSpace(text.charCodeAt(at))) at += 1;
    const quote = text[at];
    if (quote !== '"' && quote !== "'") throw new MalformedPart("an attribute value without quotes");
    const close = text.indexOf(quote, at + 1);
    if (close < 0 || name === "" || /\s/.test(name)) throw new MalformedPart("a broken attribute");
    if (!found.has(name)) found.set(name, xmlText(text.slice(at + 1, close)));
    at = close + 1;
  }
}

/** 1 for "A", 27 for "AA". */
export function columnNumber(letters: string): number {
  let n = 0;
  for (const letter of letters.toUpperCase()) n = n * 26 + letter.charCodeAt(0) - 64;
  return n;
}

/**
 * The shared strings of a workbook, read from their part only as far as the cells ask: a sheet
 * refused after its first rows never waits for the strings of the rest.
 */
export class SharedStrings {
  private readonly items: string[] = [];
  private readonly scanner: XmlScanner | null;
  private done: boolean;

  constructor(private readonly source: TextSource | null) {
    this.done = source === null;
    this.scanner = source === null ? null : new XmlScanner(this.handler());
  }

  get work(): number {
    return this.scanner?.work ?? 0;
  }

  /** The text of item `index`; "" for an index past the last item. */
  get(index: number): string {
    while (index >= this.items.length && !this.done) this.pump();
    return this.items[index] ?? "";
  }

  private pump() {
    const piece = this.source?.next() ?? null;
    if (piece === null) {
      this.done = true;
      this.scanner?.end();
    } else this.scanner?.write(piece);
  }

  private handler(): XmlHandler {
    const read = { item: null as string | null, inText: 0, inPhonetic: 0 };
    const items = this.items;
    return {
      get wantsText() {
        return read.inText > 0 && read.inPhonetic === 0 && read.item !== null;
      },
      open(name, _attributes, empty) {
        if (name === "si") read.item = "";
        else if (name === "rPh" && !empty) read.inPhonetic += 1;
        else if (name === "t" && !empty) read.inText += 1;
      },
      close(name) {
        if (name === "si" && read.item !== null) {
          items.push(xmlText(read.item));
          read.item = null;
        } else if (name === "rPh") read.inPhonetic = Math.max(0, read.inPhonetic - 1);
        else if (name === "t") read.inText = Math.max(0, read.inText - 1);
      },
      text(raw, literal) {
        read.item += literal ? escapeLiteral(raw) : raw;
      },
    };
  }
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
  strings: { get(index: number): string };
  dateStyles: readonly boolean[];
  date1904: boolean;
}

export interface SheetRow {
  row: number;
  // Texts by column number (1-based) of the cells that hold something.
  cells: Map<number, string>;
}

export interface MergedRange {
  top: number;
  left: number;
  bottom: number;
  right: number;
}

export interface SheetRead {
  merged: MergedRange[];
  // The relationship id of the sheet's drawing, or null.
  drawing: string | null;
  // Characters the tokenizer looked at.
  work: number;
}

// A cell while its element is open.
interface OpenCell {
  type: string | undefined;
  style: number;
  value: string | null;
  // The formula as written (null without one) and the number of the shared formula it names.
  formula: string | null;
  sharedIndex: string | undefined;
  inline: string | null;
}

function cellText(cell: OpenCell, formula: string | null, context: SheetContext): string | null {
  if (formula !== null && DISPIMG_CALL.test(formula)) return formula;
  if (cell.type === "inlineStr" && cell.inline !== null) return xmlText(cell.inline);
  if (cell.value === null) return null;
  const value = xmlText(cell.value);
  switch (cell.type) {
    case "s":
      return context.strings.get(Number(value));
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
      return context.dateStyles[cell.style] ? serialDateText(number, context.date1904) : String(number);
    }
  }
}

function mergedRange(reference: string): MergedRange | null {
  const [first, second] = reference.split(":");
  const from = REFERENCE.exec(first ?? "");
  const to = REFERENCE.exec(second ?? first ?? "");
  if (!from || !to) return null;
  const [a, b] = [Number(from[2]), Number(to[2])];
  const [c, d] = [columnNumber(from[1]), columnNumber(to[1])];
  return { top: Math.min(a, b), bottom: Math.max(a, b), left: Math.min(c, d), right: Math.max(c, d) };
}

/**
 * Reads a sheet part: every row goes to `take` as it closes, in the order written; `take` may
 * throw to end the read there, and the part is read no further. Throws MalformedPart for a part
 * that is no well-formed XML or nests rows or cells.
 */
export function readSheet(
  source: TextSource,
  context: SheetContext,
  take: (row: SheetRow) => void,
  meter: Meter = { work: 0 },
): SheetRead {
  const merged: MergedRange[] = [];
  let drawing: string | null = null;
  // Shared formulas are written once and named by number in the cells that repeat them.
  const sharedFormulas = new Map<string, string>();
  let rowNumber = 0;
  let row: SheetRow | null = null;
  let column = 0;
  let cell: OpenCell | null = null;
  // Which text of the open cell is being gathered, and how deep inside an inline string.
  let gathering: "value" | "formula" | "inline" | null = null;
  let inInline = 0;
  let inPhonetic = 0;

  const handler: XmlHandler = {
    get wantsText() {
      return gathering !== null && inPhonetic === 0;
    },
    open(name, text, empty) {
      switch (name) {
        case "row": {
          if (row) throw new MalformedPart("a row inside a row");
          const r = tagAttributes(text).get("r");
          rowNumber = r !== undefined ? Number(r) : rowNumber + 1;
          row = { row: rowNumber, cells: new Map() };
          column = 0;
          return;
        }
        case "c": {
          if (!row) return;
          if (cell) throw new MalformedPart("a cell inside a cell");
          const attributes = tagAttributes(text);
          const reference = REFERENCE.exec(attributes.get("r") ?? "");
          column = reference ? columnNumber(reference[1]) : column + 1;
          cell = {
            type: attributes.get("t"),
            style: Number(attributes.get("s") ?? "0"),
            value: null,
            formula: null,
            sharedIndex: undefined,
            inline: null,
          };
          return;
        }
        case "v":
          if (cell && !empty && cell.value === null && inInline === 0) {
            cell.value = "";
            gathering = "value";
          }
          return;
        case "f": {
          if (!cell || inInline > 0 || cell.sharedIndex !== undefined || cell.formula !== null) return;
          const attributes = tagAttributes(text);
          if (attributes.get("t") === "shared") cell.sharedIndex = attributes.get("si");
          if (!empty) {
            cell.formula = "";
            gathering = "formula";
          }
          return;
        }
        case "is":
          if (cell && !empty) {
            inInline += 1;
            cell.inline ??= "";
          }
          return;
        case "rPh":
          if (inInline > 0 && !empty) inPhonetic += 1;
          return;
        case "t":
          if (cell && inInline > 0 && !empty) gathering = "inline";
          return;
        case "mergeCell": {
          const range = mergedRange(tagAttributes(text).get("ref") ?? "");
          if (range) merged.push(range);
          return;
        }
        case "drawing":
          if (drawing === null)
            for (const [key, value] of tagAttributes(text)) if (localName(key) === "id") drawing = value;
          return;
        default:
      }
    },
    close(name) {
      switch (name) {
        case "row":
          if (row) {
            const done = row;
            row = null;
            take(done);
          }
          return;
        case "c":
          if (cell && row) {
            let formula = cell.formula === null ? null : xmlText(cell.formula);
            if (cell.sharedIndex !== undefined) {
              if (formula) sharedFormulas.set(cell.sharedIndex, formula);
              else formula = sharedFormulas.get(cell.sharedIndex) ?? null;
            }
            const text = cellText(cell, formula, context);
            if (text !== null) row.cells.set(column, text);
          }
          cell = null;
          gathering = null;
          inInline = 0;
          inPhonetic = 0;
          return;
        case "is":
          inInline = Math.max(0, inInline - 1);
          return;
        case "rPh":
          inPhonetic = Math.max(0, inPhonetic - 1);
          return;
        case "v":
        case "f":
        case "t":
          gathering = null;
          return;
        default:
      }
    },
    text(raw, literal) {
      if (!cell || gathering === null) return;
      const piece = literal ? escapeLiteral(raw) : raw;
      if (gathering === "value") cell.value += piece;
      else if (gathering === "formula") cell.formula += piece;
      else cell.inline += piece;
    },
  };

  const scanner = new XmlScanner(handler, meter);
  for (let piece = source.next(); piece !== null; piece = source.next()) scanner.write(piece);
  scanner.end();
  return { merged, drawing, work: scanner.work };
}
