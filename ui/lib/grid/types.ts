import type { MouseEvent, ReactNode } from "react";
import type { CopyPayload, PastePlan } from "./clipboardTable";
import type { FilterValue } from "./filterValues";
import type { Direction } from "./selectionMath";

export interface GridRow {
  /** Unique within the grid. */
  id: string;
}

export interface EditingContext {
  /** Ends editing; with a direction the selection moves to the neighbouring cell. */
  commit: (direction?: Direction) => void;
  cancel: () => void;
}

export interface GridColumn<R extends GridRow = GridRow> {
  /** Unique; never contains "::". */
  id: string;
  label: string;
  /** Default width in pixels. */
  width: number;
  /** The cell's text: display, tooltip, copied text, status-bar input. */
  value: (row: R) => string;
  /**
   * The cell's content in place of its text. A text answered here is drawn as a plain cell, as a
   * column without content is, which costs a fraction of a cell React draws.
   */
  render?: (row: R) => ReactNode;
  editor?: (row: R, context: EditingContext) => ReactNode;
  sortable?: boolean;
  fillable?: boolean;
  /** Read by the callers' paste and fill handlers, not by the grid. */
  pasteable?: boolean;
}

export type SortDirection = "asc" | "desc";

export interface FillResult {
  keys: string[];
  kind: "fill" | "copy";
}

export interface ColumnMenuRequest {
  column: string;
  rowId?: string;
  selectedRowIds: string[];
  selectedCells: number;
  inSelection: boolean;
  revealColumn: (columnId: string, side?: "left" | "right") => void;
  hideColumn: (columnId: string) => void;
  isHidden: (columnId: string) => boolean;
}

export interface ColumnMenuItem {
  label: string;
  onClick: () => void;
  disabled?: boolean;
  danger?: boolean;
}

export interface DataGridProps<R extends GridRow> {
  rows: readonly R[];
  columns: readonly GridColumn<R>[];
  layoutKey: string;
  layoutMigrateFrom?: string;
  defaultHiddenColumns?: readonly string[];
  resetWidthsToken?: number;
  rowNumber?: boolean;
  checkbox?: boolean;
  checked?: (row: R) => boolean;
  onCheck?: (row: R, checked: boolean) => void;
  onCheckAll?: (checked: boolean) => void;
  actions?: (row: R) => ReactNode;
  // Width of the actions column in pixels (120 unless given).
  actionsWidth?: number;
  sortBy?: string;
  sortDirection?: SortDirection;
  rowClassName?: (row: R) => string;
  cellClassName?: (row: R, column: GridColumn<R>, text: string) => string;
  cellOverlay?: (row: R, column: GridColumn<R>) => ReactNode;
  /**
   * What a row's cells, classes and overlays show besides the row itself, compared item by item.
   * Given it, a row is drawn again only when the row, these inputs, its place or the grid's own
   * state for it change: new column functions or class callbacks alone leave it as drawn, so a
   * host may rebuild them on every change of one record without redrawing every row.
   */
  rowInputs?: (row: R) => readonly unknown[];
  onCellClick?: (row: R, column: GridColumn<R>) => void;
  empty?: ReactNode;

  onSelectionChange?: (keys: ReadonlySet<string>) => void;
  onCopy?: (payload: CopyPayload) => boolean | Promise<boolean>;
  onPaste?: (plan: PastePlan) => void;
  onFill?: (source: string[], target: string[]) => FillResult | null | undefined | void | Promise<FillResult | null | undefined | void>;
  fillPreviewLabel?: (source: string[], target: string[]) => string | null | undefined;
  onUndo?: () => void;
  onRedo?: () => void;
  canUndo?: boolean;
  canRedo?: boolean;
  statusMessage?: string;
  statusExtra?: ReactNode;

  onSort?: (columnId: string, direction: SortDirection) => void;
  contextMenuItems?: (request: ColumnMenuRequest) => ColumnMenuItem[];
  onContextMenu?: (event: MouseEvent, rowId: string | undefined, columnId: string) => void;
  filterValues?: (columnId: string) => ReadonlyArray<FilterValue | string> | Promise<ReadonlyArray<FilterValue | string>>;
  activeFilter?: (columnId: string) => readonly string[] | null | undefined;
  onApplyFilter?: (columnId: string, values: string[]) => void;
  onClearFilter?: (columnId: string) => void;
}
