// Selection and copy/fill marks are drawn by setting classes on the cells directly. Selecting a
// column of a thousand rows or marking 30,000 copied cells then touches only the cells whose
// marks change, instead of redrawing every row. A cell that is drawn or redrawn for its own
// reasons reads its marks from here, so the classes it renders always agree with what is applied.
import { holdsCell, splitCellKey } from "./selectionMath";

export type FeedbackKind = "fill" | "copy";

// Marks as bits, so that comparing and changing them allocates nothing per cell.
const SELECTED = 1;
const FILL = 2;
const COPY = 4;
const MARK_CLASSES: ReadonlyArray<readonly [number, string]> = [
  [SELECTED, "matched-cell-selected"],
  [FILL, "grid-fill-feedback"],
  [COPY, "grid-copy-feedback"],
];
const NOTHING: ReadonlySet<string> = new Set();

interface TrackedCell {
  element: Element;
  rowId: string;
  columnId: string;
  marks: number;
}

export class CellDecorations {
  private selection: ReadonlySet<string> = NOTHING;
  private feedback: { keys: ReadonlySet<string>; kind: FeedbackKind } | null = null;
  /** Drawn cells and the marks they carry now. */
  private readonly cells = new Map<string, TrackedCell>();

  /** Cells announce themselves when drawn (with the marks they were drawn with) and leave when removed. */
  track(key: string, cell: Element | null): void {
    if (!cell) {
      this.cells.delete(key);
      return;
    }
    const parts = partsOf(key);
    this.cells.set(key, { element: cell, rowId: parts.rowId, columnId: parts.columnId, marks: this.marksOf(key, parts.rowId, parts.columnId) });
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
  classesOf(key: string): string {
    const parts = partsOf(key);
    return classNames(this.marksOf(key, parts.rowId, parts.columnId));
  }

  /** Brings the drawn cells in line with the wanted marks, touching only cells that change. */
  apply(): void {
    for (const [key, cell] of this.cells) {
      const next = this.marksOf(key, cell.rowId, cell.columnId);
      if (next === cell.marks) continue;
      for (const [bit, name] of MARK_CLASSES) {
        if ((next & bit) !== (cell.marks & bit)) cell.element.classList.toggle(name, (next & bit) !== 0);
      }
      cell.marks = next;
    }
  }

  private marksOf(key: string, rowId: string, columnId: string): number {
    let marks = holdsCell(this.selection, key, rowId, columnId) ? SELECTED : 0;
    if (this.feedback && holdsCell(this.feedback.keys, key, rowId, columnId)) marks |= this.feedback.kind === "fill" ? FILL : COPY;
    return marks;
  }
}

function partsOf(key: string): { rowId: string; columnId: string } {
  return splitCellKey(key) ?? { rowId: key, columnId: "" };
}

function classNames(marks: number): string {
  return MARK_CLASSES.filter(([bit]) => (marks & bit) !== 0)
    .map(([, name]) => name)
    .join(" ");
}
