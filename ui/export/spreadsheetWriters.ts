// The two export writers: a styled .xlsx workbook and an XML Spreadsheet 2003 document saved as
// .xls, both written by hand (the .xlsx package zipped with fflate, loaded only when a workbook is
// made). Both write one sheet "收件信息": the header row, then one row per record, with the enabled
// columns of the profile. Each is built in slices of rows encoded as they come, so no string of
// the whole sheet is ever held.

import {
  columnLetters,
  escapeXml,
  joinBytes,
  MAIN_NS,
  REL_NS,
  XML_DECLARATION,
  zipWorkbook,
  type SharedStrings,
} from "../lib/styledWorkbook";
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
export const columnLetter = columnLetters;
export { escapeXml };

function columnsOf(profile: unknown): EnabledExportColumn[] {
  const columns = enabledExportColumns(profile ?? defaultExportProfile);
  if (columns.length === 0) throw new Error(NO_ENABLED_COLUMN);
  return columns;
}

// Rows are turned into bytes this many at a time: few enough that a slice's text stays small,
// many enough that the encoder's calls cost nothing.
const ROWS_PER_SLICE = 500;

const HEADER_ROW_HEIGHT = 26;
const BODY_ROW_HEIGHT = 30;
// Style numbers of the styles part below: the header cell and the body cell.
const HEADER_STYLE = 1;
const BODY_STYLE = 2;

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

// The .xlsx workbook's bytes.
export async function buildXlsxWorkbook(records: readonly AddressRecord[], profile?: unknown): Promise<Uint8Array> {
  const columns = columnsOf(profile);
  return zipWorkbook(
    {
      sheetName: SHEET_NAME,
      creator: WORKBOOK_CREATOR,
      lastColumn: columnLetter(columns.length),
      styles: STYLES,
      worksheet: (strings) => worksheetPart(records, columns, strings),
    },
    new Date(),
  );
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
