// Cell keys and the geometry of a selection. A selection is an insertion-ordered set of cell keys;
// positions are a row's index in the grid's rows and a column's index among the visible columns.

const SEPARATOR = "::";

/** The key of one cell. Row and column ids never contain "::". */
export function cellKey(rowId: string, columnId: string): string {
  return `${rowId}${SEPARATOR}${columnId}`;
}

export function splitCellKey(key: string): { rowId: string; columnId: string } | null {
  const at = key.indexOf(SEPARATOR);
  if (at < 0) return null;
  return { rowId: key.slice(0, at), columnId: key.slice(at + SEPARATOR.length) };
}

export interface CellPosition {
  row: number;
  column: number;
}

export interface CellRect {
  minRow: number;
  maxRow: number;
  minColumn: number;
  maxColumn: number;
}

export type Direction = "up" | "down" | "left" | "right";

/** Looks up positions by id; built once per change of the rows or visible columns. */
export interface GridIndex {
  rowIds: readonly string[];
  columnIds: readonly string[];
  rowIndex: ReadonlyMap<string, number>;
  columnIndex: ReadonlyMap<string, number>;
}

export function buildGridIndex(rowIds: readonly string[], columnIds: readonly string[]): GridIndex {
  return {
    rowIds,
    columnIds,
    rowIndex: new Map(rowIds.map((id, index) => [id, index])),
    columnIndex: new Map(columnIds.map((id, index) => [id, index])),
  };
}

export function positionOf(index: GridIndex, key: string): CellPosition | null {
  const parts = splitCellKey(key);
  if (!parts) return null;
  const row = index.rowIndex.get(parts.rowId);
  const column = index.columnIndex.get(parts.columnId);
  if (row === undefined || column === undefined) return null;
  return { row, column };
}

export function rectBetween(a: CellPosition, b: CellPosition): CellRect {
  return {
    minRow: Math.min(a.row, b.row),
    maxRow: Math.max(a.row, b.row),
    minColumn: Math.min(a.column, b.column),
    maxColumn: Math.max(a.column, b.column),
  };
}

/** The keys of a rectangle, row by row, left to right. */
export function rectKeys(index: GridIndex, rect: CellRect): string[] {
  const keys: string[] = [];
  for (let row = rect.minRow; row <= rect.maxRow; row += 1) {
    for (let column = rect.minColumn; column <= rect.maxColumn; column += 1) {
      keys.push(cellKey(index.rowIds[row], index.columnIds[column]));
    }
  }
  return keys;
}

export interface SelectionBounds {
  rect: CellRect;
  /** Every position inside the rectangle is selected. */
  rectangular: boolean;
}

// A selection made of one rectangle knows its bounds, so a large one is not walked again to find them.
const rectangleOf = new WeakMap<object, { index: GridIndex; rect: CellRect }>();

/** The selection of one rectangle (plus the keys of `base`, added first). */
export function rectSelection(index: GridIndex, rect: CellRect, base: Iterable<string> = []): Set<string> {
  const selection = new Set(base);
  const alone = selection.size === 0;
  for (let row = rect.minRow; row <= rect.maxRow; row += 1) {
    for (let column = rect.minColumn; column <= rect.maxColumn; column += 1) {
      selection.add(cellKey(index.rowIds[row], index.columnIds[column]));
    }
  }
  if (alone && rect.minRow <= rect.maxRow && rect.minColumn <= rect.maxColumn) rectangleOf.set(selection, { index, rect: { ...rect } });
  return selection;
}

/** The rectangle a selection was made of, when it was made of one over this index. */
export function knownRectangle(index: GridIndex, selection: Iterable<string>): CellRect | null {
  const known = rectangleOf.get(selection);
  return known && known.index === index ? known.rect : null;
}

/** Bounding rectangle of the selected cells that are still present; null when none is. */
export function selectionBounds(index: GridIndex, selection: Iterable<string>): SelectionBounds | null {
  const known = knownRectangle(index, selection);
  if (known) return { rect: { ...known }, rectangular: true };
  let rect: CellRect | null = null;
  let present = 0;
  for (const key of selection) {
    const position = positionOf(index, key);
    if (!position) continue;
    present += 1;
    if (!rect) {
      rect = { minRow: position.row, maxRow: position.row, minColumn: position.column, maxColumn: position.column };
      continue;
    }
    if (position.row < rect.minRow) rect.minRow = position.row;
    if (position.row > rect.maxRow) rect.maxRow = position.row;
    if (position.column < rect.minColumn) rect.minColumn = position.column;
    if (position.column > rect.maxColumn) rect.maxColumn = position.column;
  }
  if (!rect) return null;
  // Keys are unique, so the rectangle is full exactly when it holds as many cells as are selected.
  const area = (rect.maxRow - rect.minRow + 1) * (rect.maxColumn - rect.minColumn + 1);
  return { rect, rectangular: present === area };
}

/** The neighbouring position in a direction, or null at the table's edge. */
export function neighbour(
  position: CellPosition,
  direction: Direction,
  rowCount: number,
  columnCount: number,
): CellPosition | null {
  const next = { ...position };
  if (direction === "up") next.row -= 1;
  if (direction === "down") next.row += 1;
  if (direction === "left") next.column -= 1;
  if (direction === "right") next.column += 1;
  if (next.row < 0 || next.row >= rowCount || next.column < 0 || next.column >= columnCount) return null;
  return next;
}

/** Distinct row ids of the selected cells in selection order, limited to rows still present. */
export function selectedRowIds(index: GridIndex, selection: Iterable<string>): string[] {
  const rows = new Set<string>();
  for (const key of selection) {
    const parts = splitCellKey(key);
    if (parts && index.rowIndex.has(parts.rowId)) rows.add(parts.rowId);
  }
  return [...rows];
}
