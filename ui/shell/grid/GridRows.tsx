import { memo, type ReactNode } from "react";
import type { EditingContext, GridColumn, GridRow } from "./types";

export type FeedbackKind = "fill" | "copy";

interface GridCellProps<R extends GridRow> {
  row: R;
  column: GridColumn<R>;
  selected: boolean;
  feedback: FeedbackKind | null;
  handle: boolean;
  editing: EditingContext | null;
  cellClassName?: (row: R, column: GridColumn<R>, text: string) => string;
  cellOverlay?: (row: R, column: GridColumn<R>) => ReactNode;
}

function GridCellImpl<R extends GridRow>({ row, column, selected, feedback, handle, editing, cellClassName, cellOverlay }: GridCellProps<R>) {
  const text = column.value(row);
  const classes = [`column-${column.id}`];
  const extra = cellClassName?.(row, column, text);
  if (extra) classes.push(extra);
  if (selected) classes.push("matched-cell-selected");
  if (feedback) classes.push(feedback === "fill" ? "grid-fill-feedback" : "grid-copy-feedback");
  return (
    <td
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
  /** One character per visible column, "1" where selected; "" when nothing in the row is. */
  selectedMask: string;
  /** Column ids with cell feedback in this row, null when none. */
  feedback: ReadonlySet<string> | null;
  feedbackKind: FeedbackKind;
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
  const { row, columns, selectedMask, feedback, feedbackKind, handleColumn, editingColumn } = props;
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
      {columns.map((column, index) => (
        <GridCell
          key={column.id}
          row={row}
          column={column}
          selected={selectedMask.charCodeAt(index) === 49}
          feedback={feedback?.has(column.id) ? feedbackKind : null}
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
