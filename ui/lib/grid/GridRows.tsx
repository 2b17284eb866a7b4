import { memo, type ReactNode, useCallback } from "react";
import type { CellDecorations } from "./cellDecorations";
import { cellKey } from "./selectionMath";
import type { EditingContext, GridColumn, GridRow } from "./types";

interface GridCellProps<R extends GridRow> {
  row: R;
  column: GridColumn<R>;
  decorations: CellDecorations;
  handle: boolean;
  editing: EditingContext | null;
  cellClassName?: (row: R, column: GridColumn<R>, text: string) => string;
  cellOverlay?: (row: R, column: GridColumn<R>) => ReactNode;
}

function GridCellImpl<R extends GridRow>({ row, column, decorations, handle, editing, cellClassName, cellOverlay }: GridCellProps<R>) {
  const text = column.value(row);
  const classes = [`column-${column.id}`];
  const extra = cellClassName?.(row, column, text);
  if (extra) classes.push(extra);
  // Marks change later without redrawing the cell (see CellDecorations).
  const key = cellKey(row.id, column.id);
  const marks = decorations.classesOf(key);
  if (marks) classes.push(marks);
  const track = useCallback((cell: HTMLTableCellElement | null) => decorations.track(key, cell), [decorations, key]);
  return (
    <td
      ref={track}
      className={classes.join(" ")}
      data-grid-row={row.id}
      data-grid-column={column.id}
      data-result-row={row.id}
      data-result-column={column.id}
    >
      {editing && column.editor ? (
        <div className="grid-editing">{column.editor(row, editing)}</div>
      ) : (
        <div className="grid-cell-display" title={text}>
          {column.render ? column.render(row) : text}
        </div>
      )}
      {cellOverlay?.(row, column)}
      {handle ? <span className="grid-fill-handle" aria-hidden="true" /> : null}
    </td>
  );
}

const GridCell = memo(GridCellImpl) as typeof GridCellImpl;

export interface GridBodyRowProps<R extends GridRow> {
  row: R;
  position: number;
  columns: readonly GridColumn<R>[];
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
  const { row, columns, handleColumn, editingColumn } = props;
  return (
    <tr className={props.rowClassName?.(row) || undefined}>
      {props.rowNumber ? <td className="row-number">{props.position + 1}</td> : null}
      {props.checkbox ? (
        <td className="check-cell">
          <input
            type="checkbox"
            checked={props.isChecked}
            onChange={(event) => props.onCheck(row, event.target.checked)}
          />
        </td>
      ) : null}
      {columns.map((column) => (
        <GridCell
          key={column.id}
          row={row}
          column={column}
          decorations={props.decorations}
          handle={handleColumn === column.id}
          editing={editingColumn === column.id ? props.editing : null}
          cellClassName={props.cellClassName}
          cellOverlay={props.cellOverlay}
        />
      ))}
      {props.actions ? <td className="actions-cell">{props.actions(row)}</td> : null}
    </tr>
  );
}

export const GridBodyRow = memo(GridBodyRowImpl) as typeof GridBodyRowImpl;
