// Selection and copy/fill marks are drawn by setting classes on the cells directly. Selecting a
// column of a thousand rows or marking 30,000 copied cells then touches only the cells whose
// marks change, instead of redrawing every row. Applying looks only at the cells marked now and
// the cells the new marks name, never at every drawn cell. A cell that is drawn or redrawn for its
// own reasons reads its marks from here, so the classes it renders always agree with what is applied.
import { holdsCell, rectangleOf, splitCellKey } from "./selectionMath";

export type FeedbackKind = "fill" | "copy";

// Marks as bits, so that comparing and changing them allocates nothing per cell.
const SELECTED = 1;
const FILL = 2;
const COPY = 4;
const SELECTED_CLASS = "matched-cell-selected";
const FILL_CLASS = "grid-fill-feedback";
const COPY_CLASS = "grid-copy-feedback";
const MARK_CLASSES: ReadonlyArray<readonly [number, string]> = [
  [SELECTED, SELECTED_CLASS],
  [FILL, FILL_CLASS],
  [COPY, COPY_CLASS],
];
const NOTHING: ReadonlySet<string> = new Set();

interface TrackedCell {
  key: string;
  element: Element;
  rowId: string;
  columnId: string;
  marks: number;
  /** The marks gathered for it during one apply; -1 outside of one. */
  wanted: number;
  /** Taken down since it was drawn. */
  gone: boolean;
}

export class CellDecorations {
  private selection: ReadonlySet<string> = NOTHING;
  private feedback: { keys: ReadonlySet<string>; kind: FeedbackKind } | null = null;
  /** Drawn cells and the marks they carry now, by key and by row and column. */
  private readonly cells = new Map<string, TrackedCell>();
  private readonly byRow = new Map<string, Map<string, TrackedCell>>();
  /** The drawn cells carrying at least one mark (and cells taken down since, skipped). */
  private marked: TrackedCell[] = [];

  /**
   * Cells announce themselves when drawn and leave when removed; a drawn cell gets back the mark
   * classes it must carry ("" when unmarked). A caller that knows the key's row and column passes
   * them, sparing the split.
   */
  track(key: string, cell: Element, place?: { rowId: string; columnId: string }): string {
    const old = this.cells.get(key);
    if (old) this.forget(old);
    const { rowId, columnId } = place ?? partsOf(key);
    const tracked = {
      key,
      element: cell,
      rowId,
      columnId,
      marks: this.marksOf(key, rowId, columnId),
      wanted: -1,
      gone: false,
    };
    this.cells.set(key, tracked);
    let row = this.byRow.get(rowId);
    if (!row) this.byRow.set(rowId, (row = new Map()));
    row.set(columnId, tracked);
    if (tracked.marks === 0) return "";
    this.marked.push(tracked);
    return classNames(tracked.marks);
  }

  /**
   * A cell that no longer shows the key's cell leaves. Another cell may stand for the key already:
   * a row that moves to an earlier block of the grid is drawn there before its old place lets go.
   */
  untrack(key: string, cell: Element): void {
    const tracked = this.cells.get(key);
    if (tracked?.element === cell) this.forget(tracked);
  }

  private forget(tracked: TrackedCell): void {
    this.cells.delete(tracked.key);
    this.byRow.get(tracked.rowId)?.delete(tracked.columnId);
    tracked.gone = true;
  }

  /** The drawn cell of a key, if any. */
  cellOf(key: string): Element | undefined {
    return this.cells.get(key)?.element;
  }

  /** Takes the marks' inputs; costs nothing, whatever their size. */
  update(selection: ReadonlySet<string>, feedback: { keys: ReadonlySet<string>; kind: FeedbackKind } | null): void {
    this.selection = selection;
    this.feedback = feedback;
  }

  /** The mark classes of one cell, for its own drawing ("" when unmarked). */
  classesOf(key: string, place?: { rowId: string; columnId: string }): string {
    const { rowId, columnId } = place ?? partsOf(key);
    return classNames(this.marksOf(key, rowId, columnId));
  }

  /** Brings the drawn cells in line with the wanted marks, touching only cells that change. */
  apply(): void {
    // Large selections pass through here whole, and mostly once, before the engine has compiled
    // this code: the loops stay plain, without a callback or an iterator per cell.
    const touched: TrackedCell[] = [];
    const before = this.marked;
    for (let at = 0; at < before.length; at += 1) if (!before[at].gone) want(touched, before[at], 0);
    const feedbackBit = this.feedback ? (this.feedback.kind === "fill" ? FILL : COPY) : 0;
    // A copy marks the selection itself: one walk gives both marks.
    if (this.feedback?.keys === this.selection) {
      this.gather(touched, this.selection, SELECTED | feedbackBit);
    } else {
      this.gather(touched, this.selection, SELECTED);
      if (this.feedback) this.gather(touched, this.feedback.keys, feedbackBit);
    }
    const marked: TrackedCell[] = [];
    for (let at = 0; at < touched.length; at += 1) {
      const cell = touched[at];
      const next = cell.wanted;
      cell.wanted = -1;
      const changed = next ^ cell.marks;
      if (changed !== 0) {
        const classes = cell.element.classList;
        if ((changed & SELECTED) !== 0) classes.toggle(SELECTED_CLASS, (next & SELECTED) !== 0);
        if ((changed & FILL) !== 0) classes.toggle(FILL_CLASS, (next & FILL) !== 0);
        if ((changed & COPY) !== 0) classes.toggle(COPY_CLASS, (next & COPY) !== 0);
        cell.marks = next;
      }
      if (next !== 0) marked.push(cell);
    }
    this.marked = marked;
  }

  /** Adds the drawn cells of a set of keys to touched; a rectangle is walked without making keys. */
  private gather(touched: TrackedCell[], keys: ReadonlySet<string>, bit: number): void {
    const rectangle = rectangleOf(keys);
    if (!rectangle) {
      for (const key of keys) {
        const cell = this.cells.get(key);
        if (cell) want(touched, cell, bit);
      }
      return;
    }
    const { rowIds, columnIds } = rectangle.index;
    const { minRow, maxRow, minColumn, maxColumn } = rectangle.rect;
    for (let row = minRow; row <= maxRow; row += 1) {
      const cells = this.byRow.get(rowIds[row]);
      if (cells === undefined) continue;
      for (let column = minColumn; column <= maxColumn; column += 1) {
        const cell = cells.get(columnIds[column]);
        if (cell !== undefined) want(touched, cell, bit);
      }
    }
  }

  private marksOf(key: string, rowId: string, columnId: string): number {
    let marks = holdsCell(this.selection, key, rowId, columnId) ? SELECTED : 0;
    if (this.feedback && holdsCell(this.feedback.keys, key, rowId, columnId)) marks |= this.feedback.kind === "fill" ? FILL : COPY;
    return marks;
  }
}

function want(touched: TrackedCell[], cell: TrackedCell, bit: number): void {
  if (cell.wanted < 0) {
    cell.wanted = 0;
    touched.push(cell);
  }
  cell.wanted |= bit;
}

function partsOf(key: string): { rowId: string; columnId: string } {
  return splitCellKey(key) ?? { rowId: key, columnId: "" };
}

function classNames(marks: number): string {
  if (marks === 0) return "";
  return MARK_CLASSES.filter(([bit]) => (marks & bit) !== 0)
    .map(([, name]) => name)
    .join(" ");
}
