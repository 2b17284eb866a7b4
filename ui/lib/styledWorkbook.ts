// A one-sheet .xlsx workbook in the program's spreadsheet look, written by hand and zipped with
// fflate (loaded only when a workbook is made): a bold dark header row on a light fill, frozen
// and filtered, and a hair line under every cell. A general workbook library holds every cell as
// an object and takes tens of seconds and gigabytes for 100,000 rows; this writes the sheet in
// slices of rows encoded as they come, so no string of the whole sheet is ever held.

export type CellValue = string | number | null;

// The header cell, a plain cell, an amount in yuan ("#,##0.00"), a bold label, a whole number.
export type CellStyle = "header" | "body" | "money" | "label" | "integer";

export interface SheetRow {
  values: readonly CellValue[];
  // One per value.
  styles: readonly CellStyle[];
}

export interface StyledSheet {
  name: string;
  creator: string;
  headers: readonly string[];
  // In characters, one per header.
  widths: readonly number[];
  headerHeight: number;
  rows: Iterable<SheetRow>;
}

const STYLE_NUMBER: Record<CellStyle, number> = { header: 1, body: 2, money: 3, label: 4, integer: 5 };

// The column letters of a 1-based column number: 1 "A", 26 "Z", 27 "AA".
export function columnLetters(n: number): string {
  let letters = "";
  let rest = n;
  while (rest > 0) {
    rest -= 1;
    letters = String.fromCharCode(65 + (rest % 26)) + letters;
    rest = Math.floor(rest / 26);
  }
  return letters;
}

// XML 1.0 admits no control characters but tab, line feed and carriage return, nor U+FFFE and
// U+FFFF; a pasted chat text can carry them, and one of them makes the whole file unreadable.
// eslint-disable-next-line no-control-regex -- control characters are what is removed
const XML_UNSAFE = /[&<>"'\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]/;
// eslint-disable-next-line no-control-regex -- the same characters, for the replacement
const XML_UNSAFE_ALL = /[&<>"'\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]/g;
const XML_ENTITIES: Record<string, string> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&apos;" };

// The text of a value with the five XML special characters escaped and the characters XML cannot
// hold removed; null and undefined give "". Most cells hold nothing to change, so one search
// decides, and one replacement does both jobs.
export function escapeXml(value: unknown): string {
  const text = value === null || value === undefined ? "" : String(value);
  return XML_UNSAFE.test(text) ? text.replace(XML_UNSAFE_ALL, (c) => XML_ENTITIES[c] ?? "") : text;
}

export const XML_DECLARATION = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';
export const MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
export const REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const PACKAGE_REL_NS = "http://schemas.openxmlformats.org/package/2006/relationships";
const ROWS_PER_SLICE = 500;

const CONTENT_TYPES =
  XML_DECLARATION +
  '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
  '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
  '<Default Extension="xml" ContentType="application/xml"/>' +
  '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>' +
  '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>' +
  '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>' +
  '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>' +
  '<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>' +
  "</Types>";

const PACKAGE_RELS =
  XML_DECLARATION +
  `<Relationships xmlns="${PACKAGE_REL_NS}">` +
  `<Relationship Id="rId1" Type="${REL_NS}/officeDocument" Target="xl/workbook.xml"/>` +
  '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>' +
  "</Relationships>";

const WORKBOOK_RELS =
  XML_DECLARATION +
  `<Relationships xmlns="${PACKAGE_REL_NS}">` +
  `<Relationship Id="rId1" Type="${REL_NS}/worksheet" Target="worksheets/sheet1.xml"/>` +
  `<Relationship Id="rId2" Type="${REL_NS}/styles" Target="styles.xml"/>` +
  `<Relationship Id="rId3" Type="${REL_NS}/sharedStrings" Target="sharedStrings.xml"/>` +
  "</Relationships>";

// Fonts: the default, the header's bold dark one, a plain bold one. Fills: the two every workbook
// reserves, then the header's. Borders: none, and the hair line under a cell. Styles in the order
// of STYLE_NUMBER, after the default.
const STYLES =
  XML_DECLARATION +
  `<styleSheet xmlns="${MAIN_NS}">` +
  '<numFmts count="2"><numFmt numFmtId="164" formatCode="#,##0.00"/><numFmt numFmtId="165" formatCode="0"/></numFmts>' +
  '<fonts count="3">' +
  '<font><sz val="11"/><name val="Calibri"/><family val="2"/></font>' +
  '<font><b/><sz val="11"/><color rgb="FF27313F"/><name val="Calibri"/><family val="2"/></font>' +
  '<font><b/><sz val="11"/><name val="Calibri"/><family val="2"/></font>' +
  "</fonts>" +
  '<fills count="3">' +
  '<fill><patternFill patternType="none"/></fill>' +
  '<fill><patternFill patternType="gray125"/></fill>' +
  '<fill><patternFill patternType="solid"><fgColor rgb="FFEFF2F5"/><bgColor indexed="64"/></patternFill></fill>' +
  "</fills>" +
  '<borders count="2">' +
  "<border><left/><right/><top/><bottom/><diagonal/></border>" +
  '<border><left/><right/><top/><bottom style="hair"><color rgb="FFDDE1E6"/></bottom><diagonal/></border>' +
  "</borders>" +
  '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>' +
  '<cellXfs count="6">' +
  '<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>' +
  '<xf numFmtId="0" fontId="1" fillId="2" borderId="1" xfId="0" applyFont="1" applyFill="1" applyBorder="1"/>' +
  '<xf numFmtId="0" fontId="0" fillId="0" borderId="1" xfId="0" applyBorder="1"/>' +
  '<xf numFmtId="164" fontId="0" fillId="0" borderId="1" xfId="0" applyNumberFormat="1" applyBorder="1"/>' +
  '<xf numFmtId="0" fontId="2" fillId="0" borderId="1" xfId="0" applyFont="1" applyBorder="1"/>' +
  '<xf numFmtId="165" fontId="0" fillId="0" borderId="1" xfId="0" applyNumberFormat="1" applyBorder="1"/>' +
  "</cellXfs>" +
  '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>' +
  "</styleSheet>";

function coreProperties(creator: string, now: Date): string {
  const stamp = now.toISOString().replace(/\.\d+Z$/, "Z");
  return (
    XML_DECLARATION +
    '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" ' +
    'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" ' +
    'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">' +
    `<dc:creator>${escapeXml(creator)}</dc:creator>` +
    `<cp:lastModifiedBy>${escapeXml(creator)}</cp:lastModifiedBy>` +
    `<dcterms:created xsi:type="dcterms:W3CDTF">${stamp}</dcterms:created>` +
    `<dcterms:modified xsi:type="dcterms:W3CDTF">${stamp}</dcterms:modified>` +
    "</cp:coreProperties>"
  );
}

function workbookPart(sheetName: string, filterRange: string): string {
  const name = escapeXml(sheetName);
  return (
    XML_DECLARATION +
    `<workbook xmlns="${MAIN_NS}" xmlns:r="${REL_NS}">` +
    '<bookViews><workbookView xWindow="0" yWindow="0" windowWidth="28800" windowHeight="12300"/></bookViews>' +
    `<sheets><sheet name="${name}" sheetId="1" r:id="rId1"/></sheets>` +
    // Excel keeps an auto-filter's range under this hidden name; without it some programs lose
    // the filter when they save the file again.
    `<definedNames><definedName name="_xlnm._FilterDatabase" localSheetId="0" hidden="1">'${name}'!${filterRange}</definedName></definedNames>` +
    "</workbook>"
  );
}

// Texts go into the shared-strings part once each; a cell holds the text's number. Excel and WPS
// read this form most reliably, and repeated texts are stored once.
export class SharedStrings {
  private readonly numbers = new Map<string, number>();
  readonly texts: string[] = [];
  references = 0;

  numberOf(text: string): number {
    this.references++;
    let n = this.numbers.get(text);
    if (n === undefined) {
      n = this.texts.length;
      this.numbers.set(text, n);
      this.texts.push(text);
    }
    return n;
  }
}

function* sharedStringsPart(strings: SharedStrings): Generator<string> {
  yield (
    XML_DECLARATION + `<sst xmlns="${MAIN_NS}" count="${strings.references}" uniqueCount="${strings.texts.length}">`
  );
  const { texts } = strings;
  const step = ROWS_PER_SLICE * 20;
  for (let start = 0; start < texts.length; start += step) {
    let slice = "";
    for (const text of texts.slice(start, start + step)) {
      const escaped = escapeXml(text);
      // Spaces at either end or line breaks need xml:space="preserve".
      slice += /^\s|\s$|[\n\t]/.test(escaped)
        ? `<si><t xml:space="preserve">${escaped}</t></si>`
        : `<si><t>${escaped}</t></si>`;
    }
    yield slice;
  }
  yield "</sst>";
}

function cell(reference: string, style: number, value: CellValue, strings: SharedStrings): string {
  if (typeof value === "number" && Number.isFinite(value))
    return `<c r="${reference}" s="${style}"><v>${value}</v></c>`;
  if (value === null || value === "" || typeof value === "number") return `<c r="${reference}" s="${style}"/>`;
  return `<c r="${reference}" s="${style}" t="s"><v>${strings.numberOf(value)}</v></c>`;
}

function* worksheetPart(sheet: StyledSheet, letters: readonly string[], strings: SharedStrings): Generator<string> {
  const last = letters[letters.length - 1];
  let head =
    XML_DECLARATION +
    `<worksheet xmlns="${MAIN_NS}" xmlns:r="${REL_NS}">` +
    '<sheetViews><sheetView workbookViewId="0">' +
    '<pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/>' +
    '<selection pane="bottomLeft" activeCell="A2" sqref="A2"/>' +
    "</sheetView></sheetViews>" +
    '<sheetFormatPr defaultRowHeight="15"/><cols>';
  sheet.widths.forEach((width, i) => (head += `<col min="${i + 1}" max="${i + 1}" width="${width}" customWidth="1"/>`));
  head += `</cols><sheetData><row r="1" ht="${sheet.headerHeight}" customHeight="1">`;
  sheet.headers.forEach((header, i) => (head += cell(`${letters[i]}1`, STYLE_NUMBER.header, header, strings)));
  yield head + "</row>";
  let r = 1;
  let slice = "";
  let inSlice = 0;
  for (const row of sheet.rows) {
    r += 1;
    slice += `<row r="${r}">`;
    for (let i = 0; i < row.values.length; i++)
      slice += cell(`${letters[i]}${r}`, STYLE_NUMBER[row.styles[i]], row.values[i], strings);
    slice += "</row>";
    if (++inSlice === ROWS_PER_SLICE) {
      yield slice;
      slice = "";
      inSlice = 0;
    }
  }
  yield (
    slice +
    `</sheetData><autoFilter ref="A1:${last}1"/>` +
    '<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/></worksheet>'
  );
}

// The parts of a one-sheet package besides its sheet: the sheet's own styles and rows come from
// the writer, everything else is the same in every workbook the program writes.
export interface WorkbookPackage {
  sheetName: string;
  creator: string;
  // The letters of the last column, for the header row's filter.
  lastColumn: string;
  styles: string;
  // Adds its texts to the shared strings as it goes.
  worksheet: (strings: SharedStrings) => Iterable<string>;
}

// The package's bytes. The sheet goes into the package before the shared strings, which are
// only complete once every row has been written.
export async function zipWorkbook(pkg: WorkbookPackage, now: Date): Promise<Uint8Array> {
  const { Zip, ZipDeflate } = await import("fflate");
  const encoder = new TextEncoder();
  const output: Uint8Array[] = [];
  let failure: Error | null = null;
  const zip = new Zip((error, data) => {
    if (error) failure = error;
    else output.push(data);
  });
  const addPart = (name: string, texts: Iterable<string>) => {
    const part = new ZipDeflate(name, { level: 1 });
    zip.add(part);
    for (const text of texts) part.push(encoder.encode(text));
    part.push(new Uint8Array(0), true);
  };
  const strings = new SharedStrings();
  const last = pkg.lastColumn;
  addPart("[Content_Types].xml", [CONTENT_TYPES]);
  addPart("_rels/.rels", [PACKAGE_RELS]);
  addPart("docProps/core.xml", [coreProperties(pkg.creator, now)]);
  addPart("xl/workbook.xml", [workbookPart(pkg.sheetName, `$A$1:$${last}$1`)]);
  addPart("xl/_rels/workbook.xml.rels", [WORKBOOK_RELS]);
  addPart("xl/styles.xml", [pkg.styles]);
  addPart("xl/worksheets/sheet1.xml", pkg.worksheet(strings));
  addPart("xl/sharedStrings.xml", sharedStringsPart(strings));
  zip.end();
  if (failure) throw failure;
  return joinBytes(output);
}

export function joinBytes(pieces: readonly Uint8Array[]): Uint8Array {
  const bytes = new Uint8Array(pieces.reduce((size, piece) => size + piece.length, 0));
  let offset = 0;
  for (const piece of pieces) {
    bytes.set(piece, offset);
    offset += piece.length;
  }
  return bytes;
}

// The workbook's bytes.
export async function buildStyledWorkbook(sheet: StyledSheet, now = new Date()): Promise<Uint8Array> {
  if (sheet.headers.length === 0) throw new Error("a workbook needs at least one column");
  const letters = sheet.headers.map((_, i) => columnLetters(i + 1));
  return zipWorkbook(
    {
      sheetName: sheet.name,
      creator: sheet.creator,
      lastColumn: letters[letters.length - 1],
      styles: STYLES,
      worksheet: (strings) => worksheetPart(sheet, letters, strings),
    },
    now,
  );
}
