// The two export writers: a styled .xlsx workbook (exceljs, loaded only when a workbook is made)
// and an XML Spreadsheet 2003 document written by hand and saved as .xls. Both write one sheet
// "收件信息": the header row, then one row per record, with the enabled columns of the profile.

import type { AddressRecord } from "../capture/address_record";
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
// eslint-disable-next-line no-control-regex -- control characters are what is removed
const XML_ILLEGAL = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]/g;
// eslint-disable-next-line no-control-regex -- the same characters, for the quick test
const XML_ILLEGAL_ONE = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]/;

export function withoutXmlIllegalCharacters(text: string): string {
  return XML_ILLEGAL_ONE.test(text) ? text.replace(XML_ILLEGAL, "") : text;
}

// The text of a value with the five XML special characters escaped and the characters XML cannot
// hold removed; null and undefined give "".
export function escapeXml(value: unknown): string {
  const text = withoutXmlIllegalCharacters(value === null || value === undefined ? "" : String(value));
  // Most cells hold nothing to escape; one search is cheaper than five replacements.
  return XML_SPECIAL.test(text) ? text.replace(XML_SPECIAL_ALL, (c) => XML_ENTITIES[c]) : text;
}

const XML_SPECIAL = /[&<>"']/;
const XML_SPECIAL_ALL = /[&<>"']/g;
const XML_ENTITIES: Record<string, string> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&apos;" };

function columnsOf(profile: unknown): EnabledExportColumn[] {
  const columns = enabledExportColumns(profile ?? defaultExportProfile);
  if (columns.length === 0) throw new Error(NO_ENABLED_COLUMN);
  return columns;
}

function cellValue(record: AddressRecord, column: EnabledExportColumn): ExportCellValue {
  const value = column.column.value(record);
  return typeof value === "number" ? value : withoutXmlIllegalCharacters(value);
}

const HAIR_BOTTOM = { bottom: { style: "hair", color: { argb: "FFDDE1E6" } } } as const;
const TOP_WRAP = { vertical: "top", wrapText: true } as const;
// One style object for every body cell: the writer shares it instead of building one per cell,
// and nothing changes a cell's style after it is set.
const BODY_STYLE = { alignment: TOP_WRAP, border: HAIR_BOTTOM };
const HEADER_STYLE = {
  font: { bold: true, color: { argb: "FF27313F" } },
  fill: { type: "pattern", pattern: "solid", fgColor: { argb: "FFEFF2F5" } },
  alignment: TOP_WRAP,
  border: HAIR_BOTTOM,
};

// The .xlsx workbook's bytes.
export async function buildXlsxWorkbook(records: readonly AddressRecord[], profile?: unknown): Promise<Uint8Array> {
  const columns = columnsOf(profile);
  const { default: ExcelJS } = await import("exceljs");
  const workbook = new ExcelJS.Workbook();
  workbook.creator = WORKBOOK_CREATOR;
  workbook.created = new Date();
  const sheet = workbook.addWorksheet(SHEET_NAME, { views: [{ state: "frozen", xSplit: 0, ySplit: 1 }] });
  sheet.columns = columns.map((c) => ({ key: c.key, header: c.header, width: c.column.width }));
  const header = sheet.getRow(1);
  header.height = 26;
  header.eachCell((cell) => {
    cell.style = HEADER_STYLE as never;
  });
  for (const record of records) {
    const row = sheet.addRow(columns.map((c) => cellValue(record, c)));
    row.height = 30;
    row.eachCell((cell) => {
      cell.style = BODY_STYLE as never;
    });
  }
  sheet.autoFilter = { from: "A1", to: `${columnLetter(columns.length)}1` };
  return new Uint8Array(await workbook.xlsx.writeBuffer());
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
  const numeric = key === "quantity" && typeof value === "number" && Number.isFinite(value);
  return `<Cell><Data ss:Type="${numeric ? "Number" : "String"}">${escapeXml(value)}</Data></Cell>`;
}

// The .xls document's bytes: UTF-8 with a byte-order mark.
export function buildXmlSpreadsheet(records: readonly AddressRecord[], profile?: unknown): Uint8Array {
  const columns = columnsOf(profile);
  const parts: string[] = ["\uFEFF", XML_HEAD, "<Row>"];
  for (const c of columns)
    parts.push(`<Cell ss:StyleID="Header"><Data ss:Type="String">${escapeXml(c.header)}</Data></Cell>`);
  parts.push("</Row>");
  for (const record of records) {
    parts.push("<Row>");
    for (const c of columns) parts.push(xmlCell(c.key, c.column.value(record)));
    parts.push("</Row>");
  }
  parts.push(XML_TAIL);
  return new TextEncoder().encode(parts.join(""));
}
