export { CellButton, type CellButtonProps } from "./CellButton";
export { DataGrid } from "./DataGrid";
export { TextCellEditor, type TextCellEditorProps } from "./TextCellEditor";
export { ColumnFilterPanel, type ColumnFilterPanelProps } from "./ColumnFilterPanel";
export { cellKey, splitCellKey, type Direction } from "./selectionMath";
export { seriesValue } from "./series";
export {
  buildPastePlan,
  copySelection,
  formatClipboardTable,
  parseClipboardTable,
  type CopyPayload,
  type PastePlan,
  type PasteTarget,
} from "./clipboardTable";
export { parseMeasuredNumber } from "./statusSummary";
export { type ColumnLayout, loadColumnLayout } from "./columnLayout";
export type { FilterValue } from "./filterValues";
export type {
  ColumnMenuItem,
  ColumnMenuRequest,
  DataGridProps,
  EditingContext,
  FillResult,
  GridColumn,
  GridRow,
  SortDirection,
} from "./types";
