// Selection and copy/fill marks are drawn by setting classes on the cells directly. Selecting a
// column of a thousand rows or marking 30,000 copied cells then touches only drawn cells whose
// marks change, instead of redrawing every row. A cell that is drawn or redrawn for its own
// reasons reads its marks from here, so the classes it renders always agree with what is applied.

export type FeedbackKind = "fill" | "copy";

const SELECTED = "matched-cell-selected";
const FEEDBACK_CLASS: Record<FeedbackKind, string> = { fill: "grid-fill-feedback", copy: "grid-copy-feedback" };
const NOTHING: ReadonlySet<string> = new Set();

export class CellDecorations {
  private selection: ReadonlySet<string> = NOTHING;
  private feedback: { keys: ReadonlySet<string>; kind: FeedbackKind } | null = null;
  /** Drawn cells and the marks they carry now. */
  private readonly cells = new Map<string, { element: Element; marks: string }>();

  /** Cells announce themselves when drawn (with the marks they were drawn with) and leave when removed. */
  track(key: string, cell: Element | null): void {
    if (cell) this.cells.set(key, { element: cell, marks: this.classesOf(key) });
    else this.cells.delete(key);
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
    const selected = this.selection.has(key);
    const feedback = this.feedback?.keys.has(key) ? FEEDBACK_CLASS[this.feedback.kind] : "";
    if (selected) return feedback ? `${SELECTED} ${feedback}` : SELECTED;
    return feedback;
  }

  /** Brings the drawn cells in line with the wanted marks, touching only cells that change. */
  apply(): void {
    for (const [key, cell] of this.cells) {
      const next = this.classesOf(key);
      if (next === cell.marks) continue;
      setMarks(cell.element, cell.marks, next);
      cell.marks = next;
    }
  }
}

function setMarks(cell: Element, previous: string, next: string): void {
  const before = previous ? previous.split(" ") : [];
  const after = next ? next.split(" ") : [];
  const gone = before.filter((mark) => !after.includes(mark));
  const added = after.filter((mark) => !before.includes(mark));
  if (gone.length > 0) cell.classList.remove(...gone);
  if (added.length > 0) cell.classList.add(...added);
}
