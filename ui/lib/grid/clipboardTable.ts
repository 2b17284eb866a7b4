// Grid clipboard text: cells separated by a tab, rows by a line feed, no quoting. Copy and paste
// plans are built here from positions and values, so the grid component only gathers its inputs.

import { copyText } from "../clipboard";
import { type CellRect, cellKey, type GridIndex, knownRectangle } from "./selectionMath";

const CELL_BREAKS = /[\t\r\n]/g;
const HAS_BREAK = /[\t\r\n]/;

export function formatClipboardTable(matrix: ReadonlyArray<ReadonlyArray<string | null | undefined>>): string {
  return matrix
    .map((row) => row.map((cell) => (cell ?? "").replace(CELL_BREAKS, " ")).join("\t"))
    .join("\n");
}

/** A spreadsheet cell holding a line break arrives as two rows: there is no quoting. */
export function parseClipboardTable(text: string): string[][] {
  let normalized = text.replace(/\r\n?/g, "\n");
  if (normalized.endsWith("\n")) normalized = normalized.slice(0, -1);
  if (normalized === "") return [];
  return normalized.split("\n").map((line) => line.split("\t"));
}

export interface CopyPayload {
  text: string;
  cells: ReadonlySet<string>;
  rowIds: string[];
}

/**
 * Puts a grid's copy on the clipboard through the program's own copy and reports how it went;
 * the grid marks the copied cells only when this answers true.
 */
export async function copySelection(payload: CopyPayload, report: (message: string) => void): Promise<boolean> {
  try {
    await copyText(payload.text);
    report("复制单元格：选区已复制，可粘贴到 Excel。");
    return true;
  } catch {
    report("复制失败，请检查剪贴板权限。");
    return false;
  }
}

/**
 * The copy of a selection over its bounding rectangle: unselected positions inside it copy as
 * empty texts, so gaps keep their place. Null when no row holds a selected cell.
 */
export function buildCopyPayload(
  index: GridIndex,
  selection: ReadonlySet<string>,
  rect: CellRect,
  valueAt: (row: number, column: number) => string,
): CopyPayload | null {
  const known = knownRectangle(index, selection);
  if (known && sameRect(known, rect)) {
    // Every position is selected: no key to test, the cells are the selection itself, and the
    // text is written in one pass without a table of the values.
    let text = "";
    for (let row = rect.minRow; row <= rect.maxRow; row += 1) {
      if (row > rect.minRow) text += "\n";
      for (let column = rect.minColumn; column <= rect.maxColumn; column += 1) {
        if (column > rect.minColumn) text += "\t";
        const value = valueAt(row, column);
        text += HAS_BREAK.test(value) ? value.replace(CELL_BREAKS, " ") : value;
      }
    }
    return { text, cells: selection, rowIds: index.rowIds.slice(rect.minRow, rect.maxRow + 1) };
  }
  const matrix: string[][] = [];
  const cells = new Set<string>();
  const rowIds: string[] = [];
  for (let row = rect.minRow; row <= rect.maxRow; row += 1) {
    const rowId = index.rowIds[row];
    const line: string[] = [];
    let any = false;
    for (let column = rect.minColumn; column <= rect.maxColumn; column += 1) {
      const key = cellKey(rowId, index.columnIds[column]);
      if (selection.has(key)) {
        line.push(valueAt(row, column));
        cells.add(key);
        any = true;
      } else {
        line.push("");
      }
    }
    matrix.push(line);
    if (any) rowIds.push(rowId);
  }
  if (rowIds.length === 0) return null;
  return { text: formatClipboardTable(matrix), cells, rowIds };
}

function sameRect(a: CellRect, b: CellRect): boolean {
  return a.minRow === b.minRow && a.maxRow === b.maxRow && a.minColumn === b.minColumn && a.maxColumn === b.maxColumn;
}

export interface PasteTarget {
  rowId: string;
  columnId: string;
  value: string;
  rowOffset: number;
  columnOffset: number;
}

export interface PastePlan {
  text: string;
  matrix: string[][];
  anchor: { rowId: string; columnId: string } | null;
  targetCells: PasteTarget[];
  /** Matrix cells that fall outside the rows or the visible columns. */
  overflowCount: number;
}

/**
 * Lays the clipboard table out from the top-left position, as far as the table reaches (not
 * bounded by the selection). Hidden columns are skipped because positions count visible columns.
 */
export function buildPastePlan(
  text: string,
  rowIds: readonly string[],
  columnIds: readonly string[],
  topLeft: { row: number; column: number },
): PastePlan {
  const matrix = parseClipboardTable(text);
  const anchorRow = rowIds[topLeft.row];
  const anchorColumn = columnIds[topLeft.column];
  const anchor =
    anchorRow !== undefined && anchorColumn !== undefined ? { rowId: anchorRow, columnId: anchorColumn } : null;
  const targetCells: PasteTarget[] = [];
  let overflowCount = 0;
  matrix.forEach((line, rowOffset) => {
    line.forEach((value, columnOffset) => {
      const rowId = rowIds[topLeft.row + rowOffset];
      const columnId = columnIds[topLeft.column + columnOffset];
      if (rowId === undefined || columnId === undefined) overflowCount += 1;
      else targetCells.push({ rowId, columnId, value, rowOffset, columnOffset });
    });
  });
  return { text, matrix, anchor, targetCells, overflowCount };
}
