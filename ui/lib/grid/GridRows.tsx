// The body's rows. A row draws its text cells with plain DOM calls: a cell is made once per column
// arrangement, its text written only when it changes, and its marks set by CellDecorations, so
// drawing a thousand rows costs about what building the same table by hand costs. Cells that carry
// React content (a column's render, the cell overlay, the check box and the row's actions) are
// React's own tds, children of the row like the rest; the row's layout effect puts every cell in
// column order. The editor and the fill handle are no part of a row: the grid draws them as layers
// over their cells, so an edit or a new selection leaves the row's tds in place and a commit
// changes only the cell's text. No cell gets a portal: React listens for events once per
// container, and a container per cell of a thousand rows cost seconds of listener registration.
// A cell's tooltip, its text, is written by the grid when the pointer first comes over it. A row
// component is a slot (see rowSlots): when it takes in another row, its tds stay and only their
// keys, texts and classes change.
import { Fragment, memo, type ReactNode, useCallback, useLayoutEffect, useMemo, useRef } from "react";
import type { CellDecorations } from "./cellDecorations";
import { cellKey } from "./selectionMath";
import type { GridColumn, GridRow } from "./types";

/** A text cell made with DOM calls, and the text it shows. */
interface PlainCell {
  td: HTMLTableCellElement;
  text: Text;
  shownText: string;
}

/** One data cell: its plain td once it has shown plain text, and the td it is drawn in now. */
interface CellBox {
  key: string;
  plain: PlainCell | null;
  /** The td drawn now (the plain one or React's), as announced to the marks. */
  shown: HTMLTableCellElement | null;
  /** The drawn td's classes without its marks, as last written. */
  baseClass: string | null;
}

/** A row's cells for one column arrangement. */
interface RowBoxes {
  /** The row the cells are keyed and marked for; a row slot takes in other rows. */
  rowId: string | null;
  numberCell: HTMLTableCellElement | null;
  cells: CellBox[];
  columns: ArrangedColumns;
}

/** What every row of one column arrangement shares, by position. */
interface ArrangedColumns {
  /** Each column's empty plain cell, cloned for each row: one call in place of a dozen per cell. */
  templates: HTMLTableCellElement[];
  /** Each column's own class, the class its template carries. */
  classes: string[];
}

const arrangedColumns = new WeakMap<readonly string[], ArrangedColumns>();

function columnsOf(columnIds: readonly string[]): ArrangedColumns {
  let known = arrangedColumns.get(columnIds);
  if (!known) {
    const classes = columnIds.map((columnId) => `column-${columnId}`);
    known = { classes, templates: columnIds.map((columnId, at) => makeCellTemplate(columnId, classes[at])) };
    arrangedColumns.set(columnIds, known);
  }
  return known;
}

function makeBoxes(columnIds: readonly string[], rowNumber: boolean): RowBoxes {
  let numberCell: HTMLTableCellElement | null = null;
  if (rowNumber) {
    numberCell = document.createElement("td");
    numberCell.className = "row-number";
    numberCell.setAttribute("role", "cell");
  }
  const cells = columnIds.map((): CellBox => ({ key: "", plain: null, shown: null, baseClass: null }));
  return { rowId: null, numberCell, cells, columns: columnsOf(columnIds) };
}

function makeCellTemplate(columnId: string, columnClass: string): HTMLTableCellElement {
  const td = document.createElement("td");
  td.className = columnClass;
  td.setAttribute("role", "cell");
  // Marks the cells whose text box can be held (holdCellSize).
  td.setAttribute("data-plain-cell", "");
  td.setAttribute("data-grid-column", columnId);
  const display = document.createElement("div");
  display.className = "grid-cell-display grid-cell-text";
  display.appendChild(document.createTextNode(""));
  td.appendChild(display);
  return td;
}

function makePlainCell(template: HTMLTableCellElement, rowId: string, text: string): PlainCell {
  const td = template.cloneNode(true) as HTMLTableCellElement;
  td.setAttribute("data-grid-row", rowId);
  const node = td.firstChild!.firstChild as Text;
  node.data = text;
  return { td, text: node, shownText: text };
}

/**
 * Lets a plain cell's text change without laying out the table: its text box keeps one size from
 * now on. Called for the cell about to be edited; the hold stays, since letting go would lay out
 * the table again. Other cells do without it, as a held box is a layer of its own and thousands of
 * layers make every frame slow.
 */
export function holdCellSize(td: Element) {
  const display = td.hasAttribute("data-plain-cell") ? td.firstElementChild : null;
  display?.classList.add("grid-cell-held");
}

const CHECK_KEY = "check";
const ACTIONS_KEY = "actions";
const contentKey = (columnId: string) => `cell:${columnId}`;

export interface GridBodyRowProps<R extends GridRow> {
  row: R;
  position: number;
  columns: readonly GridColumn<R>[];
  /** The ids of `columns`, the same array for as long as the ids are the same. */
  columnIds: readonly string[];
  decorations: CellDecorations;
  rowNumber: boolean;
  checkbox: boolean;
  isChecked: boolean;
  onCheck: (row: R, checked: boolean) => void;
  actions?: (row: R) => ReactNode;
  rowClassName?: (row: R) => string;
  cellClassName?: (row: R, column: GridColumn<R>, text: string) => string;
  cellOverlay?: (row: R, column: GridColumn<R>) => ReactNode;
  /** The host's row inputs; given them, the functions below do not by themselves redraw the row. */
  inputs?: readonly unknown[];
}

// Read afresh whenever the row is drawn, but no reason by themselves to draw it when the host
// names the row's inputs.
const FUNCTIONS_OF_INPUTS = new Set(["columns", "rowClassName", "cellClassName", "cellOverlay", "inputs"]);

/**
 * Whether two sets of row properties draw the same, `inputs` aside: with the host's row inputs
 * (`byInputs`) a new function or a new list of the same columns is no reason to draw again.
 */
export function sameDrawingProps(before: object, after: object, byInputs: boolean): boolean {
  const keys = Object.keys(after);
  if (keys.length !== Object.keys(before).length) return false;
  for (const key of keys) {
    if (byInputs && FUNCTIONS_OF_INPUTS.has(key)) continue;
    if (!Object.is((before as Record<string, unknown>)[key], (after as Record<string, unknown>)[key])) return false;
  }
  return true;
}

export function sameInputs(before: readonly unknown[] | undefined, after: readonly unknown[] | undefined): boolean {
  if (before === after) return true;
  if (!before || !after || before.length !== after.length) return false;
  return before.every((item, at) => Object.is(item, after[at]));
}

function sameRowDrawing<R extends GridRow>(before: GridBodyRowProps<R>, after: GridBodyRowProps<R>): boolean {
  const byInputs = before.inputs !== undefined && after.inputs !== undefined;
  if (!sameDrawingProps(before, after, byInputs)) return false;
  // The arrangement (columnIds) is compared above; a new list of the same columns draws the same.
  return !byInputs || sameInputs(before.inputs, after.inputs);
}

function GridBodyRowImpl<R extends GridRow>(props: GridBodyRowProps<R>) {
  const { row, position, columns, columnIds, decorations, cellClassName } = props;
  const { rowNumber, checkbox, actions, onCheck } = props;
  const tr = useRef<HTMLTableRowElement>(null);
  const boxes = useMemo(() => makeBoxes(columnIds, rowNumber), [columnIds, rowNumber]);

  // React's tds by key, kept by one ref callback per key.
  const reactCells = useRef(new Map<string, HTMLTableCellElement>());
  const refCallbacks = useRef(new Map<string, (td: HTMLTableCellElement | null) => void>());
  const refFor = useCallback((key: string) => {
    let callback = refCallbacks.current.get(key);
    if (!callback) {
      callback = (td) => {
        if (td) reactCells.current.set(key, td);
        else reactCells.current.delete(key);
      };
      refCallbacks.current.set(key, callback);
    }
    return callback;
  }, []);

  // The cells React draws.
  const drawn: ReactNode[] = [];
  if (checkbox) {
    drawn.push(
      <td key={CHECK_KEY} ref={refFor(CHECK_KEY)} className="check-cell" role="cell">
        <input type="checkbox" checked={props.isChecked} onChange={(event) => onCheck(row, event.target.checked)} />
      </td>,
    );
  }
  // Which columns React draws, by position; the others are plain cells, showing the column's text
  // or the text its render answered.
  const byReactAt: boolean[] = [];
  const renderedTexts: (string | undefined)[] = [];
  for (const column of columns) {
    const overlay = props.cellOverlay?.(row, column);
    const hasOverlay = overlay !== null && overlay !== undefined && overlay !== false;
    const content = column.render ? column.render(row) : undefined;
    const renderedText = typeof content === "string" ? content : undefined;
    const fromReact = hasOverlay || (column.render !== undefined && renderedText === undefined);
    byReactAt.push(fromReact);
    renderedTexts.push(fromReact ? undefined : renderedText);
    if (!fromReact) continue;
    const text = column.value(row);
    drawn.push(
      <td
        key={contentKey(column.id)}
        ref={refFor(contentKey(column.id))}
        role="cell"
        data-grid-row={row.id}
        data-grid-column={column.id}
        data-cell-overlay={hasOverlay ? "" : undefined}
      >
        {/* Keyed by the row, so a slot that takes in another row starts its content afresh. */}
        <div key={row.id} className="grid-cell-display">
          {column.render ? content : text}
        </div>
        {hasOverlay ? <Fragment key={row.id}>{overlay}</Fragment> : null}
      </td>,
    );
  }
  if (actions) {
    drawn.push(
      <td key={ACTIONS_KEY} ref={refFor(ACTIONS_KEY)} className="actions-cell" role="cell">
        <Fragment key={row.id}>{actions(row)}</Fragment>
      </td>,
    );
  }

  // Cells leave the marks when their arrangement goes; the drawing below announces them.
  useLayoutEffect(
    () => () => {
      for (const box of boxes.cells) {
        if (box.shown) decorations.untrack(box.key, box.shown);
        box.shown = null;
        box.baseClass = null;
      }
    },
    [boxes, decorations],
  );

  // Writes what changed since the row was last drawn and puts every cell in column order.
  useLayoutEffect(() => {
    if (boxes.rowId !== row.id) {
      // The slot takes in another row: its cells are keyed and marked for that row from now on.
      boxes.cells.forEach((box, at) => {
        if (box.shown) decorations.untrack(box.key, box.shown);
        box.shown = null;
        box.baseClass = null;
        box.key = cellKey(row.id, columnIds[at]);
        box.plain?.td.setAttribute("data-grid-row", row.id);
      });
      boxes.rowId = row.id;
    }
    const ordered: HTMLTableCellElement[] = [];
    const byReact: boolean[] = [];
    const place = (td: HTMLTableCellElement | undefined, fromReact: boolean) => {
      if (!td) return;
      ordered.push(td);
      byReact.push(fromReact);
    };
    if (boxes.numberCell) {
      writeText(boxes.numberCell, String(position + 1));
      place(boxes.numberCell, false);
    }
    const own = reactCells.current;
    place(own.get(CHECK_KEY), true);
    columns.forEach((column, at) => {
      const box = boxes.cells[at];
      const text = renderedTexts[at] ?? column.value(row);
      // Plain cells, most of a table, skip the lookup of a React cell.
      let td = byReactAt[at] ? own.get(contentKey(column.id)) : undefined;
      const fromReact = td !== undefined;
      let made = false;
      if (!td) {
        if (!box.plain) {
          box.plain = makePlainCell(boxes.columns.templates[at], row.id, text);
          made = true;
        }
        writePlainText(box.plain, text);
        td = box.plain.td;
      }
      const columnClass = boxes.columns.classes[at];
      if (box.shown !== td) {
        const marks = decorations.track(box.key, td, { rowId: row.id, columnId: column.id });
        box.shown = td;
        // A new plain cell comes with its column's class; any other, or a marked one, is written.
        box.baseClass = made && !marks ? columnClass : null;
      }
      const extra = cellClassName?.(row, column, text);
      const baseClass = extra ? `${columnClass} ${extra}` : columnClass;
      if (box.baseClass !== baseClass) {
        // Marks change later without drawing the cell again (see CellDecorations).
        const marks = decorations.classesOf(box.key, { rowId: row.id, columnId: column.id });
        td.className = marks ? `${baseClass} ${marks}` : baseClass;
        box.baseClass = baseClass;
      }
      place(td, fromReact);
    });
    place(own.get(ACTIONS_KEY), true);
    putInOrder(tr.current!, ordered, byReact);
  });

  return (
    <tr ref={tr} role="row" className={props.rowClassName?.(row) || undefined}>
      {drawn}
    </tr>
  );
}

function writePlainText(cell: PlainCell, text: string) {
  if (cell.shownText === text) return;
  cell.text.data = text;
  cell.shownText = text;
}

/**
 * Makes the row's children exactly `cells`, in order. React's own tds are never moved or removed
 * here: React keeps them in the right order among themselves (it inserts before its own next
 * sibling, wherever the plain cells stand), and moving one would take the focus from a field
 * inside it. Only plain cells move: each run of them goes, in one insertion, just before the React
 * cell that follows it (or to the end).
 */
function putInOrder(tr: HTMLTableRowElement, cells: readonly HTMLTableCellElement[], byReact: readonly boolean[]) {
  if (!tr.firstChild) {
    // A first drawing of a row without React cells: everything goes in at once.
    const all = document.createDocumentFragment();
    for (const cell of cells) all.appendChild(cell);
    tr.appendChild(all);
    return;
  }
  if (tr.childNodes.length === cells.length) {
    let node: ChildNode | null = tr.firstChild;
    let at = 0;
    while (at < cells.length && node === cells[at]) {
      node = node.nextSibling;
      at += 1;
    }
    if (at === cells.length) return;
  }
  const wanted = new Set<Node>(cells);
  // What is not wanted is a plain cell of a column that left or whose content React draws now.
  for (const child of Array.from(tr.childNodes)) if (!wanted.has(child)) child.remove();
  let next: HTMLTableCellElement | null = null;
  let last = cells.length - 1;
  while (last >= 0) {
    if (byReact[last]) {
      next = cells[last];
      last -= 1;
      continue;
    }
    let first = last;
    while (first > 0 && !byReact[first - 1]) first -= 1;
    let node = next ? next.previousSibling : tr.lastChild;
    let at = last;
    while (at >= first && node === cells[at]) {
      node = node.previousSibling;
      at -= 1;
    }
    if (at >= first) {
      const run = document.createDocumentFragment();
      for (let k = first; k <= last; k += 1) run.appendChild(cells[k]);
      tr.insertBefore(run, next);
    }
    next = cells[first];
    last = first - 1;
  }
}

function writeText(cell: HTMLElement, text: string) {
  if (cell.textContent !== text) cell.textContent = text;
}

export const GridBodyRow = memo(GridBodyRowImpl, sameRowDrawing) as typeof GridBodyRowImpl;
