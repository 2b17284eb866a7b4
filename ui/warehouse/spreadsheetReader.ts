// Reads a filled-in SKU workbook in the web view: the first worksheet's header and rows as texts,
// the pictures floating over its rows, and the WPS cell pictures its DISPIMG formulas name. The
// file is only read; pictures come from inside the package and go through the shrinking routine.
// The package is opened with fflate; only the parts the import needs are inflated, each after its
// size is checked. The sheet and its shared strings are inflated and read a piece at a time, in
// one pass (worksheetText.ts), so a sheet past the row limit is refused after its first rows.

import { type CellPicture, cellPicturesOf, type ShrinkPicture } from "./cellPictures";
import { runPictureJobs } from "./pictureJobs";
import {
  type ImportSource,
  MAX_IMPORT_BYTES,
  MAX_IMPORT_COLUMNS,
  MAX_IMPORT_ROWS,
  MAX_PICTURE_BYTES,
  type SourceRow,
  targetForHeader,
} from "./importFields";
import {
  byLocalName,
  mediaEntry,
  parseXml,
  relationsById,
  relationsPartOf,
  relationTarget,
  RELATIONSHIPS_NS,
  WorkbookPackage,
} from "./workbookPackage";
import { dateStyles, type MergedRange, readSheet, SharedStrings, type SheetRow } from "./worksheetText";

export const NOT_AN_XLSX = "请选择不超过 20MB 的 .xlsx 文件；旧版 .xls 请先另存为 .xlsx。";
export const UNREADABLE_WORKBOOK =
  "无法读取 Excel：文件可能损坏、受密码保护或不是标准 .xlsx，请在表格软件中另存为 .xlsx 后重试。";
export const NO_WORKSHEET = "文件没有工作表";
export const TOO_MANY_COLUMNS = "最多支持 100 列，请拆分文件";
export const NO_ROWS = "未找到货品数据：首行是表头，请从第 2 行填写货品。";
export const TOO_MANY_ROWS = "最多支持 2000 条货品，请拆分文件后导入";
export const HEADER_PICTURE = "表头区域的图片未作为货品图片导入。";
export const SEVERAL_PICTURES = "同一行有多张图片，请重新选择一张或不导入图片";
export const BAD_FLOATING_PICTURE = "图片无法读取或超过 10MB";
export const NO_DISPIMG_PICTURE = "找不到 DISPIMG 对应的内嵌图片，请选择替代图片或不导入图片";

const DISPIMG_CALL = /DISPIMG\s*\(/i;
const DISPIMG_NAME = /(?:_xlfn\.)?DISPIMG\s*\(\s*"([^"]*)"/gi;

const WORKBOOK_PART = "xl/workbook.xml";
const WORKBOOK_RELATIONS = "xl/_rels/workbook.xml.rels";
// A part that inflates past this is no sheet of at most 2,000 rows: the read stops before it.
const MAX_PART_BYTES = 256 * 1024 * 1024;
// Drawings and relationship lists are small.
const MAX_SMALL_PART_BYTES = 16 * 1024 * 1024;
const RELATION_TYPE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

interface FirstSheet {
  name: string;
  part: string;
  // Texts by row and column number (both 1-based): the header row and the rows that hold a value.
  cells: Map<number, Map<number, string>>;
  merged: MergedRange[];
  drawing: string | null;
}

/** A refusal of the read with the user's text, which no other failure of the read may replace. */
class Refusal extends Error {}

function needPart(parts: Record<string, Uint8Array>, name: string): Uint8Array {
  const part = parts[name];
  if (!part) throw new Error(UNREADABLE_WORKBOOK);
  return part;
}

function partOfType(part: string, relations: Map<string, Element>, type: string): string | null {
  for (const relation of relations.values())
    if (relation.getAttribute("Type") === RELATION_TYPE + type) return relationTarget(part, relation);
  return null;
}

// Keeps the rows the import needs as the sheet is read, and ends the read as soon as the sheet
// holds more data rows than the import takes or a value beyond the last column.
function rowKeeper(cells: Map<number, Map<number, string>>) {
  let dataRows = 0;
  return (row: SheetRow) => {
    let hasValue = false;
    for (const [column, text] of row.cells) {
      if (text.trim() === "") continue;
      if (column > MAX_IMPORT_COLUMNS) throw new Refusal(TOO_MANY_COLUMNS);
      hasValue = true;
    }
    if (row.row !== 1 && !hasValue) return;
    if (row.row !== 1 && !cells.has(row.row) && (dataRows += 1) > MAX_IMPORT_ROWS) throw new Refusal(TOO_MANY_ROWS);
    cells.set(row.row, row.cells);
  };
}

// The first worksheet with its cells, or null when the workbook has none; throws on a package
// that is no readable workbook, and a Refusal past the limits.
function readFirstSheet(workbook: WorkbookPackage): FirstSheet | null {
  const top = workbook.inflate([WORKBOOK_PART, WORKBOOK_RELATIONS], MAX_SMALL_PART_BYTES);
  const book = parseXml(needPart(top, WORKBOOK_PART), UNREADABLE_WORKBOOK);
  const relations = relationsById(parseXml(needPart(top, WORKBOOK_RELATIONS), UNREADABLE_WORKBOOK));
  const first = byLocalName(book, "sheet")
    .map((sheet) => ({
      name: sheet.getAttribute("name") ?? "",
      relation: relations.get(sheet.getAttributeNS(RELATIONSHIPS_NS, "id") ?? ""),
    }))
    .find(({ relation }) => relation?.getAttribute("Type") === `${RELATION_TYPE}worksheet`);
  if (!first) return null;
  const part = relationTarget(WORKBOOK_PART, first.relation);
  if (!part) throw new Error(UNREADABLE_WORKBOOK);
  const stringsPart = partOfType(WORKBOOK_PART, relations, "sharedStrings");
  const stylesPart = partOfType(WORKBOOK_PART, relations, "styles");
  const styles = stylesPart ? workbook.inflate([stylesPart], MAX_PART_BYTES)[stylesPart] : undefined;
  const sheet = workbook.entryText(part, MAX_PART_BYTES);
  if (!sheet) throw new Error(UNREADABLE_WORKBOOK);
  const properties = byLocalName(book, "workbookPr")[0]?.getAttribute("date1904");
  const cells = new Map<number, Map<number, string>>();
  const { merged, drawing } = readSheet(
    sheet,
    {
      strings: new SharedStrings(stringsPart ? workbook.entryText(stringsPart, MAX_PART_BYTES) : null),
      dateStyles: dateStyles(styles ? parseXml(styles, UNREADABLE_WORKBOOK) : null),
      date1904: properties === "1" || properties === "true",
    },
    rowKeeper(cells),
  );
  return { name: first.name, part, cells, merged, drawing };
}

interface RowsRead {
  header: string[];
  rows: Map<number, SourceRow>;
}

// Every cell of a merged range reads as its top-left cell. Ranges are filled only as far as the
// limits reach: past them the read is refused anyway.
function fillMergedRanges(sheet: FirstSheet): Map<number, Map<number, string>> {
  const { cells } = sheet;
  for (const range of sheet.merged) {
    const text = cells.get(range.top)?.get(range.left);
    if (text === undefined) continue;
    for (let row = range.top; row <= Math.min(range.bottom, MAX_IMPORT_ROWS + 2); row += 1) {
      let rowCells = cells.get(row);
      if (!rowCells) cells.set(row, (rowCells = new Map()));
      for (let column = range.left; column <= Math.min(range.right, MAX_IMPORT_COLUMNS + 1); column += 1)
        rowCells.set(column, text);
    }
  }
  return cells;
}

function readRows(sheet: FirstSheet): RowsRead {
  const header: string[] = [];
  const rows = new Map<number, SourceRow>();
  for (const [rowNumber, cells] of fillMergedRanges(sheet)) {
    const values: string[] = [];
    for (const [column, text] of cells) {
      if (column > MAX_IMPORT_COLUMNS && text.trim() !== "") throw new Error(TOO_MANY_COLUMNS);
      if (column <= MAX_IMPORT_COLUMNS) values[column - 1] = text;
    }
    for (let i = 0; i < values.length; i += 1) values[i] ??= "";
    if (rowNumber === 1) header.push(...values);
    else if (values.some((text) => text.trim() !== "")) rows.set(rowNumber, { row: rowNumber, values });
  }
  return { header, rows };
}

interface Anchor {
  row: number;
  media: { entry: string; extension: string } | null;
}

// The pictures anchored on the sheet's drawing, in the drawing's order, with the 1-based row of
// their top-left corner.
function floatingPictures(workbook: WorkbookPackage, sheet: FirstSheet): Anchor[] {
  if (!sheet.drawing) return [];
  const sheetRelationsPart = relationsPartOf(sheet.part);
  const sheetRelations = workbook.inflate([sheetRelationsPart], MAX_SMALL_PART_BYTES)[sheetRelationsPart];
  if (!sheetRelations) return [];
  const drawingPart = relationTarget(
    sheet.part,
    relationsById(parseXml(sheetRelations, UNREADABLE_WORKBOOK)).get(sheet.drawing),
  );
  if (!drawingPart) return [];
  const drawingRelationsPart = relationsPartOf(drawingPart);
  const parts = workbook.inflate([drawingPart, drawingRelationsPart], MAX_SMALL_PART_BYTES);
  if (!parts[drawingPart]) return [];
  const drawing = parseXml(parts[drawingPart], UNREADABLE_WORKBOOK);
  const relations = parts[drawingRelationsPart]
    ? relationsById(parseXml(parts[drawingRelationsPart], UNREADABLE_WORKBOOK))
    : new Map<string, Element>();
  const anchors: Anchor[] = [];
  for (const anchor of Array.from(drawing.documentElement.children)) {
    if (anchor.localName !== "twoCellAnchor" && anchor.localName !== "oneCellAnchor") continue;
    const from = Array.from(anchor.children).find((child) => child.localName === "from");
    const row = from ? byLocalName(from, "row")[0]?.textContent : undefined;
    const blip = byLocalName(anchor, "pic").flatMap((pic) => byLocalName(pic, "blip"))[0];
    if (row === undefined || row === null || !blip) continue;
    const embed = blip.getAttributeNS(RELATIONSHIPS_NS, "embed") ?? "";
    anchors.push({ row: Math.floor(Number(row)) + 1, media: mediaEntry(drawingPart, relations.get(embed)) });
  }
  return anchors;
}

async function placeFloatingPictures(
  workbook: WorkbookPackage,
  anchors: readonly Anchor[],
  rows: Map<number, SourceRow>,
  warnings: string[],
  shrink: ShrinkPicture,
) {
  const pictured = new Set<number>();
  const jobs: Array<() => Promise<void>> = [];
  for (const { row: rowNumber, media } of anchors) {
    if (rowNumber <= 1) {
      if (!warnings.includes(HEADER_PICTURE)) warnings.push(HEADER_PICTURE);
      continue;
    }
    let row = rows.get(rowNumber);
    if (!row) {
      row = { row: rowNumber, values: [] };
      rows.set(rowNumber, row);
    }
    if (pictured.has(rowNumber)) {
      row.imageError = SEVERAL_PICTURES;
      continue;
    }
    pictured.add(rowNumber);
    const size = media ? workbook.sizes.get(media.entry) : undefined;
    if (!media || !size || size > MAX_PICTURE_BYTES) {
      row.imageError = BAD_FLOATING_PICTURE;
      continue;
    }
    const { entry, extension } = media;
    const target = row;
    jobs.push(async () => {
      let body: Uint8Array | undefined;
      try {
        body = workbook.inflate([entry], MAX_PICTURE_BYTES)[entry];
      } catch {
        body = undefined;
      }
      if (!body || body.length === 0) {
        target.imageError = BAD_FLOATING_PICTURE;
        return;
      }
      try {
        const file = new File([body as Uint8Array<ArrayBuffer>], `image.${extension}`, { type: `image/${extension}` });
        target.imageData = await shrink(file);
      } catch (error) {
        target.imageError = (error as Error).message;
      }
    });
  }
  await runPictureJobs(jobs);
}

function placeCellPictures(rows: readonly SourceRow[], pictures: ReadonlyMap<string, CellPicture>) {
  for (const row of rows) {
    for (const value of row.values) {
      if (!value || !DISPIMG_CALL.test(value)) continue;
      for (const match of value.matchAll(DISPIMG_NAME)) {
        const picture = pictures.get(match[1]);
        if (picture && "imageData" in picture) {
          if (!row.imageData) row.imageData = picture.imageData;
        } else {
          row.imageError = picture?.error ?? NO_DISPIMG_PICTURE;
        }
        break;
      }
    }
  }
}

function fileBytes(file: Blob): Promise<Uint8Array> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.onerror = () => reject(new Error(UNREADABLE_WORKBOOK));
    reader.readAsArrayBuffer(file);
  });
}

/** Reads a chosen .xlsx file into the preview's source; throws the message the page shows. */
export async function readSkuSpreadsheet(file: File, shrink: ShrinkPicture): Promise<ImportSource> {
  if (!file.name.toLowerCase().endsWith(".xlsx") || file.size > MAX_IMPORT_BYTES) throw new Error(NOT_AN_XLSX);
  const bytes = await fileBytes(file);
  const fflate = await import("fflate");
  let workbook: WorkbookPackage;
  let sheet: FirstSheet | null;
  let anchors: Anchor[];
  try {
    workbook = new WorkbookPackage(fflate, bytes);
    sheet = readFirstSheet(workbook);
    anchors = sheet ? floatingPictures(workbook, sheet) : [];
  } catch (error) {
    throw new Error(error instanceof Refusal ? error.message : UNREADABLE_WORKBOOK, { cause: error });
  }
  if (!sheet) throw new Error(NO_WORKSHEET);
  const { header, rows } = readRows(sheet);

  const warnings: string[] = [];
  let cellPictures: Map<string, CellPicture> = new Map();
  try {
    cellPictures = await cellPicturesOf(workbook, shrink);
  } catch (error) {
    warnings.push(`单元格图片读取失败：${(error as Error).message}；可在预览中更换图片或明确选择不导入图片。`);
  }
  await placeFloatingPictures(workbook, anchors, rows, warnings, shrink);

  const sorted = [...rows.values()].sort((a, b) => a.row - b.row);
  if (sorted.length === 0) throw new Error(NO_ROWS);
  if (sorted.length > MAX_IMPORT_ROWS) throw new Error(TOO_MANY_ROWS);
  const columnCount = Math.max(header.length, ...sorted.map((row) => row.values.length));
  if (columnCount > MAX_IMPORT_COLUMNS) throw new Error(TOO_MANY_COLUMNS);
  const columns = Array.from({ length: columnCount }, (_, index) => {
    const title = (header[index] ?? "").trim();
    return { title, target: targetForHeader(title) };
  });
  placeCellPictures(sorted, cellPictures);
  return { name: file.name, sheet: sheet.name, columns, rows: sorted, warnings };
}
