// The two export writers: a styled .xlsx workbook and an XML Spreadsheet 2003 document saved as
// .xls, both written by hand (the .xlsx package zipped with fflate, loaded only when a workbook is
// made). Both write one sheet "收件信息": the header row, then one row per record, with the enabled
// columns of the profile. Each is built in slices of rows encoded as they come, so no string of
// the whole sheet is ever held.

import type { AddressRecord } from "../records/address_record";
import {
  defaultExportProfile,
  enabledExportColumns,
  type EnabledExportColumn,
  type ExportCellValue,
} from "./exportColumns";

export const NO_ENABLED_COLUMN = "导出模板至少需要启用一个字段";
export const SHEET_NAME = "收件信息";
export const WORKBOOK_CREATOR = "砚舟·寄单匣";

// The column letters of a 1-based column number: 1 "A", 26 "Z", 27 "AA"; 0 gives "".
export function columnLetter(n: number): string {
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
// These and the five special characters are everything escapeXml changes.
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

function columnsOf(profile: unknown): EnabledExportColumn[] {
  const columns = enabledExportColumns(profile ?? defaultExportProfile);
  if (columns.length === 0) throw new Error(NO_ENABLED_COLUMN);
  return columns;
}

// Rows are turned into bytes this many at a time: few enough that a slice's text stays small,
// many enough that the encoder's calls cost nothing.
const ROWS_PER_SLICE = 500;

const XML_DECLARATION = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';
const MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const PACKAGE_REL_NS = "http://schemas.openxmlformats.org/package/2006/relationships";
const HEADER_ROW_HEIGHT = 26;
const BODY_ROW_HEIGHT = 30;
// Style numbers of the styles part below: the header cell and the body cell.
const HEADER_STYLE = 1;
const BODY_STYLE = 2;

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

// Fonts: the default and the header's bold dark one. Fills: the two every workbook reserves, then
// the header's. Borders: none, and the hair line under a cell. Styles: the default, the header
// and the body cell, both aligned to the top and wrapped.
const TOP_WRAP = '<alignment vertical="top" wrapText="1"/>';
const STYLES =
  XML_DECLARATION +
  `<styleSheet xmlns="${MAIN_NS}">` +
  '<fonts count="2">' +
  '<font><sz val="11"/><name val="Calibri"/><family val="2"/></font>' +
  '<font><b/><sz val="11"/><color rgb="FF27313F"/><name val="Calibri"/><family val="2"/></font>' +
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
  '<cellXfs count="3">' +
  '<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>' +
  `<xf numFmtId="0" fontId="1" fillId="2" borderId="1" xfId="0" applyFont="1" applyFill="1" applyBorder="1" applyAlignment="1">${TOP_WRAP}</xf>` +
  `<xf numFmtId="0" fontId="0" fillId="0" borderId="1" xfId="0" applyBorder="1" applyAlignment="1">${TOP_WRAP}</xf>` +
  "</cellXfs>" +
  '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>' +
  "</styleSheet>";

function coreProperties(now: Date): string {
  const stamp = now.toISOString().replace(/\.\d+Z$/, "Z");
  return (
    XML_DECLARATION +
    '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" ' +
    'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" ' +
    'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">' +
    `<dc:creator>${escapeXml(WORKBOOK_CREATOR)}</dc:creator>` +
    `<cp:lastModifiedBy>${escapeXml(WORKBOOK_CREATOR)}</cp:lastModifiedBy>` +
    `<dcterms:created xsi:type="dcterms:W3CDTF">${stamp}</dcterms:created>` +
    `<dcterms:modified xsi:type="dcterms:W3CDTF">${stamp}</dcterms:modified>` +
    "</cp:coreProperties>"
  );
}

function workbookPart(filterRange: string): string {
  return (
    XML_DECLARATION +
    `<workbook xmlns="${MAIN_NS}" xmlns:r="${REL_NS}">` +
    '<bookViews><workbookView xWindow="0" yWindow="0" windowWidth="28800" windowHeight="12300"/></bookViews>' +
    `<sheets><sheet name="${SHEET_NAME}" sheetId="1" r:id="rId1"/></sheets>` +
    // Excel keeps an auto-filter's range under this hidden name; without it the filter is lost
    // when the file is saved again by some programs.
    `<definedNames><definedName name="_xlnm._FilterDatabase" localSheetId="0" hidden="1">'${SHEET_NAME}'!${filterRange}</definedName></definedNames>` +
    "</workbook>"
  );
}

// Texts go into the shared-strings part once each; a cell holds the text's number. Excel and WPS
// read this form most reliably, and repeated texts (couriers, provinces, senders) are stored once.
class SharedStrings {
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

// A text in a <t> element: spaces at either end or line breaks need xml:space="preserve".
function sharedStringItem(text: string): string {
  const escaped = escapeXml(text);
  return /^\s|\s$|[\n\t]/.test(escaped)
    ? `<si><t xml:space="preserve">${escaped}</t></si>`
    : `<si><t>${escaped}</t></si>`;
}

function* sharedStringsPart(strings: SharedStrings): Generator<string> {
  yield (
    XML_DECLARATION + `<sst xmlns="${MAIN_NS}" count="${strings.references}" uniqueCount="${strings.texts.length}">`
  );
  const { texts } = strings;
  for (let start = 0; start < texts.length; start += ROWS_PER_SLICE * 20) {
    let slice = "";
    for (const text of texts.slice(start, start + ROWS_PER_SLICE * 20)) slice += sharedStringItem(text);
    yield slice;
  }
  yield "</sst>";
}

// 数量 is written as a number when it reads as one; every other cell is a text.
function xlsxCell(reference: string, style: number, value: ExportCellValue, strings: SharedStrings): string {
  if (typeof value === "number" && Number.isFinite(value))
    return `<c r="${reference}" s="${style}"><v>${value}</v></c>`;
  const text = String(value);
  if (text === "") return `<c r="${reference}" s="${style}"/>`;
  return `<c r="${reference}" s="${style}" t="s"><v>${strings.numberOf(text)}</v></c>`;
}

function* worksheetPart(
  records: readonly AddressRecord[],
  columns: readonly EnabledExportColumn[],
  strings: SharedStrings,
): Generator<string> {
  const letters = columns.map((_, i) => columnLetter(i + 1));
  const last = letters[letters.length - 1];
  let head =
    XML_DECLARATION +
    `<worksheet xmlns="${MAIN_NS}" xmlns:r="${REL_NS}">` +
    `<dimension ref="A1:${last}${records.length + 1}"/>` +
    '<sheetViews><sheetView workbookViewId="0">' +
    '<pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/>' +
    '<selection pane="bottomLeft" activeCell="A2" sqref="A2"/>' +
    "</sheetView></sheetViews>" +
    '<sheetFormatPr defaultRowHeight="15"/><cols>';
  columns.forEach((c, i) => (head += `<col min="${i + 1}" max="${i + 1}" width="${c.column.width}" customWidth="1"/>`));
  head += `</cols><sheetData><row r="1" ht="${HEADER_ROW_HEIGHT}" customHeight="1">`;
  columns.forEach((c, i) => (head += xlsxCell(`${letters[i]}1`, HEADER_STYLE, c.header, strings)));
  yield head + "</row>";
  for (let start = 0; start < records.length; start += ROWS_PER_SLICE) {
    let slice = "";
    const end = Math.min(records.length, start + ROWS_PER_SLICE);
    for (let index = start; index < end; index++) {
      const r = index + 2;
      slice += `<row r="${r}" ht="${BODY_ROW_HEIGHT}" customHeight="1">`;
      for (let i = 0; i < columns.length; i++)
        slice += xlsxCell(`${letters[i]}${r}`, BODY_STYLE, columns[i].column.value(records[index]), strings);
      slice += "</row>";
    }
    yield slice;
  }
  yield (
    `</sheetData><autoFilter ref="A1:${last}1"/>` +
    '<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/></worksheet>'
  );
}

// The .xlsx workbook's bytes. The sheet goes into the package before the shared strings, which are
// only complete once every row has been written.
export async function buildXlsxWorkbook(records: readonly AddressRecord[], profile?: unknown): Promise<Uint8Array> {
  const columns = columnsOf(profile);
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
  const last = columnLetter(columns.length);
  addPart("[Content_Types].xml", [CONTENT_TYPES]);
  addPart("_rels/.rels", [PACKAGE_RELS]);
  addPart("docProps/core.xml", [coreProperties(new Date())]);
  addPart("xl/workbook.xml", [workbookPart(`$A$1:$${last}$1`)]);
  addPart("xl/_rels/workbook.xml.rels", [WORKBOOK_RELS]);
  addPart("xl/styles.xml", [STYLES]);
  addPart("xl/worksheets/sheet1.xml", worksheetPart(records, columns, strings));
  addPart("xl/sharedStrings.xml", sharedStringsPart(strings));
  zip.end();
  if (failure) throw failure;
  return joinBytes(output);
}

function joinBytes(pieces: readonly Uint8Array[]): Uint8Array {
  const bytes = new Uint8Array(pieces.reduce((size, piece) => size + piece.length, 0));
  let offset = 0;
  for (const piece of pieces) {
    bytes.set(piece, offset);
    offset += piece.length;
  }
  return bytes;
}

const XML_HEAD =
  '<?xml version="1.0"?>\n<?mso-application progid="Excel.Sheet"?>\n' +
  '<Workbook xmlns="urn:schemas-microsoft-com:office:spreadsheet" xmlns:ss="urn:schemas-microsoft-com:office:spreadsheet">' +
  "<Styles>" +
  '<Style ss:ID="Default"><Alignment ss:Vertical="Top" ss:WrapText="1"/><Font ss:FontName="Microsoft YaHei" ss:Size="10"/></Style>' +
  '<Style ss:ID="Header"><Font ss:FontName="Microsoft YaHei" ss:Bold="1"/><Interior ss:Color="#E8EDF2" ss:Pattern="Solid"/></Style>' +
  "</Styles>" +
  `<Worksheet ss:Name="${SHEET_NAME}"><Table>`;

const XML_TAIL =
  '</Table><WorksheetOptions xmlns="urn:schemas-microsoft-com:office:excel">' +
  "<FreezePanes/><FrozenNoSplit/><SplitHorizontal>1</SplitHorizontal></WorksheetOptions></Worksheet></Workbook>";

function xmlCell(key: string, value: ExportCellValue): string {
  return key === "quantity" && typeof value === "number" && Number.isFinite(value)
    ? `<Cell><Data ss:Type="Number">${value}</Data></Cell>`
    : `<Cell><Data ss:Type="String">${escapeXml(value)}</Data></Cell>`;
}

// The .xls document's bytes: UTF-8 with a byte-order mark.
export function buildXmlSpreadsheet(records: readonly AddressRecord[], profile?: unknown): Uint8Array {
  const columns = columnsOf(profile);
  const encoder = new TextEncoder();
  let head = "\uFEFF" + XML_HEAD + "<Row>";
  for (const c of columns)
    head += `<Cell ss:StyleID="Header"><Data ss:Type="String">${escapeXml(c.header)}</Data></Cell>`;
  const pieces = [encoder.encode(head + "</Row>")];
  for (let start = 0; start < records.length; start += ROWS_PER_SLICE) {
    let slice = "";
    const end = Math.min(records.length, start + ROWS_PER_SLICE);
    for (let index = start; index < end; index++) {
      slice += "<Row>";
      for (const c of columns) slice += xmlCell(c.key, c.column.value(records[index]));
      slice += "</Row>";
    }
    pieces.push(encoder.encode(slice));
  }
  pieces.push(encoder.encode(XML_TAIL));
  return joinBytes(pieces);
}
