// The body's rows. A row draws its cells with plain DOM calls: a cell is made once per column
// arrangement, its text written only when it changes, and its marks set by CellDecorations, so
// drawing a thousand rows costs about what building the same table by hand costs. React draws only
// what callers hand over as React content (a column's render and editor, the cell overlay, the
// check box and the row's actions), through portals into the row's own cells.
import { memo, type ReactNode, type ReactPortal, useLayoutEffect, useMemo, useRef } from "react";
import { createPortal } from "react-dom";
import type { CellDecorations } from "./cellDecorations";
import { cellKey } from "./selectionMath";
import type { EditingContext, GridColumn, GridRow } from "./types";

/** One data cell's elements and what they show now. */
interface CellBox {
  key: string;
  td: HTMLTableCellElement;
  display: HTMLDivElement;
  /** The text drawn as a node of its own, out of the display while React draws the cell's content. */
  text: Text | null;
  shownText: string | null;
  /** The cell's classes without its marks, as last written. */
  baseClass: string | null;
  handle: HTMLSpanElement | null;
}

/** A row's cells in drawing order, made for one column arrangement. */
interface RowBoxes {
  numberCell: HTMLTableCellElement | null;
  checkCell: HTMLTableCellElement | null;
  cells: CellBox[];
  actionsCell: HTMLTableCellElement | null;
  /** Every td in order, as the row holds them. */
  all: HTMLTableCellElement[];
}

// Made during render: the elements are new and detached, so making them shows nothing until the
// row's layout effect puts them in.
function makeBoxes(rowId: string, columnIds: readonly string[], rowNumber: boolean, checkbox: boolean, actions: boolean): RowBoxes {
  const all: HTMLTableCellElement[] = [];
  const plainCell = (className: string) => {
    const td = document.createElement("td");
    td.className = className;
    all.push(td);
    return td;
  };
  const numberCell = rowNumber ? plainCell("row-number") : null;
  const checkCell = checkbox ? plainCell("check-cell") : null;
  const cells = columnIds.map((columnId): CellBox => {
    const td = document.createElement("td");
    td.setAttribute("data-grid-row", rowId);
    td.setAttribute("data-grid-column", columnId);
    td.setAttribute("data-result-row", rowId);
    td.setAttribute("data-result-column", columnId);
    const display = document.createElement("div");
    display.className = "grid-cell-display";
    td.appendChild(display);
    all.push(td);
    return { key: cellKey(rowId, columnId), td, display, text: null, shownText: null, baseClass: null, handle: null };
  });
  const actionsCell = actions ? plainCell("actions-cell") : null;
  return { numberCell, checkCell, cells, actionsCell, all };
}

export interface GridBodyRowProps<R extends GridRow> {
  row: R;
  position: number;
  columns: readonly GridColumn<R>[];
  /** The ids of `columns`, the same array for as long as the ids are the same. */
  columnIds: readonly string[];
  decorations: CellDecorations;
  handleColumn: string | null;
  editingColumn: string | null;
  editing: EditingContext | null;
  rowNumber: boolean;
  checkbox: boolean;
  isChecked: boolean;
  onCheck: (row: R, checked: boolean) => void;
  actions?: (row: R) => ReactNode;
  rowClassName?: (row: R) => string;
  cellClassName?: (row: R, column: GridColumn<R>, text: string) => string;
  cellOverlay?: (row: R, column: GridColumn<R>) => ReactNode;
}

function GridBodyRowImpl<R extends GridRow>(props: GridBodyRowProps<R>) {
  const { row, position, columns, columnIds, decorations, handleColumn, editingColumn, editing, cellClassName } = props;
  const { rowNumber, checkbox, actions } = props;
  const hasActions = !!actions;
  const tr = useRef<HTMLTableRowElement>(null);
  const boxes = useMemo(
    () => makeBoxes(row.id, columnIds, rowNumber, checkbox, hasActions),
    [row.id, columnIds, rowNumber, checkbox, hasActions],
  );

  // What React draws into the cells; a cell being edited shows its editor instead of its content.
  const editingAt = editing ? editingColumn : null;
  const portals: ReactPortal[] = [];
  columns.forEach((column, at) => {
    const box = boxes.cells[at];
    const edited = editingAt === column.id && !!column.editor;
    const overlay = props.cellOverlay?.(row, column);
    if (edited || (overlay !== null && overlay !== undefined && overlay !== false)) {
      portals.push(
        createPortal(
          <>
            {edited ? <div className="grid-editing">{column.editor!(row, editing!)}</div> : null}
            {overlay}
          </>,
          box.td,
          `cell:${column.id}`,
        ),
      );
    }
    if (column.render && !edited) portals.push(createPortal(column.render(row), box.display, `content:${column.id}`));
  });
  if (boxes.checkCell) {
    portals.push(
      createPortal(
        <input
          type="checkbox"
          checked={props.isChecked}
          onChange={(event) => props.onCheck(row, event.target.checked)}
        />,
        boxes.checkCell,
        "check",
      ),
    );
  }
  if (boxes.actionsCell && actions) portals.push(createPortal(actions(row), boxes.actionsCell, "actions"));

  // Cells announce themselves to the marks for as long as they are drawn.
  useLayoutEffect(() => {
    for (const box of boxes.cells) decorations.track(box.key, box.td);
    return () => {
      for (const box of boxes.cells) decorations.track(box.key, null);
    };
  }, [boxes, decorations]);

  // Writes what changed since the row was last drawn; new cells are filled before they go in.
  useLayoutEffect(() => {
    if (boxes.numberCell) writeText(boxes.numberCell, String(position + 1));
    columns.forEach((column, at) => {
      const box = boxes.cells[at];
      const text = column.value(row);
      const extra = cellClassName?.(row, column, text);
      const baseClass = extra ? `column-${column.id} ${extra}` : `column-${column.id}`;
      if (box.baseClass !== baseClass) {
        // Marks change later without drawing the cell again (see CellDecorations).
        const marks = decorations.classesOf(box.key);
        box.td.className = marks ? `${baseClass} ${marks}` : baseClass;
        box.baseClass = baseClass;
      }
      if (box.shownText !== text) {
        box.display.title = text;
        if (box.text) box.text.data = text;
        box.shownText = text;
      }
      const edited = editingAt === column.id && !!column.editor;
      const ownText = !edited && !column.render;
      if (ownText && !box.text) box.text = document.createTextNode(text);
      if (ownText && box.text && box.text.parentNode !== box.display)
        box.display.insertBefore(box.text, box.display.firstChild);
      if (!ownText && box.text?.parentNode) box.text.remove();
      if (edited === (box.display.parentNode === box.td)) {
        if (edited) box.display.remove();
        else box.td.insertBefore(box.display, box.td.firstChild);
      }
      const handle = handleColumn === column.id;
      if (handle && !box.handle) {
        box.handle = document.createElement("span");
        box.handle.className = "grid-fill-handle";
        box.handle.setAttribute("aria-hidden", "true");
      }
      if (handle && box.handle!.parentNode !== box.td) box.td.appendChild(box.handle!);
      if (!handle && box.handle?.parentNode) box.handle.remove();
    });
    const element = tr.current!;
    if (element.firstChild !== boxes.all[0] || element.childNodes.length !== boxes.all.length)
      element.replaceChildren(...boxes.all);
  });

  return (
    <tr ref={tr} className={props.rowClassName?.(row) || undefined}>
      {portals}
    </tr>
  );
}

function writeText(cell: HTMLElement, text: string) {
  if (cell.textContent !== text) cell.textContent = text;
}

export const GridBodyRow = memo(GridBodyRowImpl) as typeof GridBodyRowImpl;
