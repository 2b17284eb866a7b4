// Selection and copy/fill marks are drawn by setting classes on the cells directly. Selecting a
// column of a thousand rows or marking 30,000 copied cells then touches only the cells whose marks
// change, instead of redrawing every row. A cell that is redrawn for its own reasons reads its
// marks from here, so the classes it renders always agree with what is applied.

export type FeedbackKind = "fill" | "copy";

const SELECTED = "matched-cell-selected";
const FEEDBACK_CLASS: Record<FeedbackKind, string> = { fill: "grid-fill-feedback", copy: "grid-copy-feedback" };

export class CellDecorations {
  private wanted = new Map<string, string>();
  private applied = new Map<string, string>();
  private selection: ReadonlySet<string> | null = null;
  private feedback: { keys: ReadonlySet<string>; kind: FeedbackKind } | null = null;
  private readonly cells = new Map<string, Element>();

  /** Cells announce themselves when drawn and leave when removed. */
  track(key: string, cell: Element | null): void {
    if (cell) this.cells.set(key, cell);
    else this.cells.delete(key);
  }

  /** Works out the marks of every cell; cheap when neither input changed. */
  update(selection: ReadonlySet<string>, feedback: { keys: ReadonlySet<string>; kind: FeedbackKind } | null): void {
    if (selection === this.selection && feedback === this.feedback) return;
    this.selection = selection;
    this.feedback = feedback;
    const wanted = new Map<string, string>();
    for (const key of selection) wanted.set(key, SELECTED);
    if (feedback) {
      const mark = FEEDBACK_CLASS[feedback.kind];
      const both = `${SELECTED} ${mark}`;
      for (const key of feedback.keys) wanted.set(key, wanted.has(key) ? both : mark);
    }
    this.wanted = wanted;
  }

  /** The mark classes of one cell, for its own drawing ("" when unmarked). */
  classesOf(key: string): string {
    return this.wanted.get(key) ?? "";
  }

  /** Brings the drawn cells in line with the wanted marks, touching only cells that change. */
  apply(): void {
    const { wanted, applied, cells } = this;
    for (const [key, marks] of applied) {
      const next = wanted.get(key) ?? "";
      if (next !== marks) setMarks(cells.get(key), marks, next);
    }
    for (const [key, marks] of wanted) {
      if (!applied.has(key)) setMarks(cells.get(key), "", marks);
    }
    this.applied = wanted;
  }
}

function setMarks(cell: Element | undefined, previous: string, next: string): void {
  if (!cell) return;
  const before = previous ? previous.split(" ") : [];
  const after = next ? next.split(" ") : [];
  const gone = before.filter((mark) => !after.includes(mark));
  const added = after.filter((mark) => !before.includes(mark));
  if (gone.length > 0) cell.classList.remove(...gone);
  if (added.length > 0) cell.classList.add(...added);
}
