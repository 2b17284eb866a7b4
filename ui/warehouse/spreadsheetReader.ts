// Reads a filled-in SKU workbook in the web view: the first worksheet's header and rows as texts,
// the pictures floating over its rows, and the WPS cell pictures its DISPIMG formulas name. The
// file is only read; pictures come from inside the package and go through the shrinking routine.

import type { Cell, Workbook, Worksheet } from "exceljs";
import { type CellPicture, readCellPictures, type ShrinkPicture } from "./cellPictures";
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

function resultText(result: unknown): string {
  if (result === null || result === undefined) return "";
  if (typeof result === "object" && "error" in result) return String((result as { error: unknown }).error);
  if (result instanceof Date) return dateText(result);
  return String(result);
}

// Dates read as the day, and as day and time when the time is not midnight (UTC, as stored).
function dateText(date: Date): string {
  if (Number.isNaN(date.getTime())) return "";
  const iso = date.toISOString();
  return iso.endsWith("T00:00:00.000Z") ? iso.slice(0, 10) : iso.slice(0, 19).replace("T", " ");
}

/** A cell as text: a DISPIMG formula as written, any other formula as its cached result. */
export function cellText(cell: Cell): string {
  const value = cell.value as unknown;
  if (value === null || value === undefined) return "";
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean") return String(value);
  if (value instanceof Date) return dateText(value);
  if (typeof value !== "object") return "";
  if ("formula" in value || "sharedFormula" in value) {
    const formula = cell.formula ?? "";
    return DISPIMG_CALL.test(formula) ? formula : resultText((value as { result?: unknown }).result);
  }
  if ("richText" in value)
    return (value as { richText: Array<{ text: string }> }).richText.map((run) => run.text).join("");
  if ("hyperlink" in value) {
    const text = (value as { text?: unknown }).text;
    if (text && typeof text === "object" && "richText" in text)
      return (text as { richText: Array<{ text: string }> }).richText.map((run) => run.text).join("");
    return text === undefined || text === null ? "" : String(text);
  }
  if ("error" in value) return String((value as { error: unknown }).error);
  return "";
}

interface RowsRead {
  header: string[];
  rows: Map<number, SourceRow>;
}

function readRows(sheet: Worksheet): RowsRead {
  const header: string[] = [];
  const rows = new Map<number, SourceRow>();
  sheet.eachRow((row, rowNumber) => {
    const values: string[] = [];
    row.eachCell((cell, column) => {
      const text = cellText(cell);
      if (column > MAX_IMPORT_COLUMNS && text.trim() !== "") throw new Error(TOO_MANY_COLUMNS);
      if (column <= MAX_IMPORT_COLUMNS) values[column - 1] = text;
    });
    for (let i = 0; i < values.length; i += 1) values[i] ??= "";
    if (rowNumber === 1) header.push(...values);
    else if (values.some((text) => text.trim() !== "")) rows.set(rowNumber, { row: rowNumber, values });
  });
  return { header, rows };
}

async function placeFloatingPictures(
  workbook: Workbook,
  sheet: Worksheet,
  rows: Map<number, SourceRow>,
  warnings: string[],
  shrink: ShrinkPicture,
) {
  const pictured = new Set<number>();
  const jobs: Array<() => Promise<void>> = [];
  for (const image of sheet.getImages()) {
    const rowNumber = Math.floor(image.range.tl.nativeRow) + 1;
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
    const picture = workbook.getImage(Number(image.imageId));
    // The library's own Buffer type hides that it is bytes.
    const body = picture?.buffer as unknown as Uint8Array | undefined;
    if (!body || body.length === 0 || body.length > MAX_PICTURE_BYTES) {
      row.imageError = BAD_FLOATING_PICTURE;
      continue;
    }
    const extension = picture.extension;
    const target = row;
    jobs.push(async () => {
      try {
        const file = new File([new Uint8Array(body)], `image.${extension}`, { type: `image/${extension}` });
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
  const { default: ExcelJS } = await import("exceljs");
  const workbook = new ExcelJS.Workbook();
  try {
    await workbook.xlsx.load(bytes as unknown as ArrayBuffer);
  } catch {
    throw new Error(UNREADABLE_WORKBOOK);
  }
  const sheet = workbook.worksheets[0];
  if (!sheet) throw new Error(NO_WORKSHEET);
  const { header, rows } = readRows(sheet);

  const warnings: string[] = [];
  let cellPictures: Map<string, CellPicture> = new Map();
  try {
    cellPictures = await readCellPictures(bytes, shrink);
  } catch (error) {
    warnings.push(`单元格图片读取失败：${(error as Error).message}；可在预览中更换图片或明确选择不导入图片。`);
  }
  await placeFloatingPictures(workbook, sheet, rows, warnings, shrink);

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
