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

/**
 * The selection of one rectangle, a read-only set of its cell keys. It answers `has` and `size`
 * from positions and makes its keys only when it is walked, so selecting 30,000 cells makes no
 * key; the grid reads its rectangle directly for the bounds, the status bar and the copy.
 */
class RectangleSelection implements ReadonlySet<string> {
  private listed: Set<string> | null = null;

  constructor(
    readonly index: GridIndex,
    readonly rect: CellRect,
  ) {}

  get size(): number {
    return (this.rect.maxRow - this.rect.minRow + 1) * (this.rect.maxColumn - this.rect.minColumn + 1);
  }

  has(key: string): boolean {
    const parts = splitCellKey(key);
    return parts !== null && this.hasCell(parts.rowId, parts.columnId);
  }

  hasCell(rowId: string, columnId: string): boolean {
    const row = this.index.rowIndex.get(rowId);
    const column = this.index.columnIndex.get(columnId);
    if (row === undefined || column === undefined) return false;
    const { minRow, maxRow, minColumn, maxColumn } = this.rect;
    return row >= minRow && row <= maxRow && column >= minColumn && column <= maxColumn;
  }

  private all(): Set<string> {
    this.listed ??= new Set(rectKeys(this.index, this.rect));
    return this.listed;
  }

  forEach(callback: (value: string, key: string, set: ReadonlySet<string>) => void, thisArg?: unknown): void {
    for (const key of this.all()) callback.call(thisArg, key, key, this);
  }

  keys() {
    return this.all().keys();
  }

  values() {
    return this.all().values();
  }

  entries() {
    return this.all().entries();
  }

  [Symbol.iterator]() {
    return this.all()[Symbol.iterator]();
  }
}

/** The selection of one rectangle, after the keys of `base` when there are any. */
export function rectSelection(index: GridIndex, rect: CellRect, base: Iterable<string> = []): ReadonlySet<string> {
  const selection = new Set(base);
  if (selection.size === 0 && rect.minRow <= rect.maxRow && rect.minColumn <= rect.maxColumn) {
    return new RectangleSelection(index, { ...rect });
  }
  for (const key of rectKeys(index, rect)) selection.add(key);
  return selection;
}

/** Whether a set of cell keys holds a cell; a rectangle answers without building the key. */
export function holdsCell(keys: ReadonlySet<string>, key: string, rowId: string, columnId: string): boolean {
  return keys instanceof RectangleSelection ? keys.hasCell(rowId, columnId) : keys.has(key);
}

/** The positions behind a set made of one rectangle, so its cells can be walked without making keys. */
export function rectangleOf(keys: ReadonlySet<string>): { index: GridIndex; rect: CellRect } | null {
  return keys instanceof RectangleSelection ? { index: keys.index, rect: keys.rect } : null;
}

/** The rectangle a selection was made of, when it was made of one over this index. */
export function knownRectangle(index: GridIndex, selection: Iterable<string>): CellRect | null {
  return selection instanceof RectangleSelection && selection.index === index ? selection.rect : null;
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
