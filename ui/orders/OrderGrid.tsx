// The order list's grid: the shown orders with their checkboxes, sorting and column filters,
// the row actions "编辑" and "追溯", the context menu, copying and, where the page edits, fill,
// paste, undo and redo; the review panel stands beside it.

import { useCallback, useRef, type Dispatch, type ReactNode } from "react";
import {
  CellButton,
  DataGrid,
  type ColumnMenuItem,
  type ColumnMenuRequest,
  type CopyPayload,
  type GridColumn,
} from "../lib/grid";
import { shownColumnValue, storedColumnValue, type WaybillValueLabels } from "./columnValues";
import type { OrderCenterAction } from "./orderCenterStore";
import { OLD_ORDER_COLUMNS_KEY, ORDER_COLUMNS_KEY, type OrderRow } from "./orderColumns";
import { withColumnFilter, type OrderFilter } from "./orderFilter";
import type { OrderGridEditing } from "./useOrderGridEditing";

export interface OrderGridProps {
  grid: OrderGridEditing<OrderRow>;
  columns: readonly GridColumn<OrderRow>[];
  editable: boolean;
  widthsToken: number;
  selected: ReadonlySet<string>;
  dispatch: Dispatch<OrderCenterAction>;
  rowClassName: (row: OrderRow) => string;
  rowInputs: (row: OrderRow) => readonly unknown[];
  onCellClick: (row: OrderRow, column: GridColumn<OrderRow>) => void;
  filter: OrderFilter;
  comparing: boolean;
  onFilter: (next: OrderFilter) => void;
  columnValues: (column: string) => Promise<{ value: string; count: number }[]>;
  waybillLabels: WaybillValueLabels;
  // "编辑" opens the order's edit dialog; without it the row has no such button.
  onEditRow?: (row: OrderRow) => void;
  onTraceRow: (row: OrderRow) => void;
  // Row actions that other parts of the program add (the waybill actions).
  rowActions?: (row: OrderRow) => ReactNode;
  loading: boolean;
  comparisonLoading: boolean;
  contextMenuItems: (request: ColumnMenuRequest) => ColumnMenuItem[];
  onCopy: (payload: CopyPayload) => boolean | Promise<boolean>;
  reviewPanel: ReactNode;
}

// "编辑", "查看", "更多" and "追溯" side by side.
const WAYBILL_ACTIONS_WIDTH = 200;

export function OrderGrid({
  grid,
  columns,
  editable,
  widthsToken,
  selected,
  dispatch,
  rowClassName,
  rowInputs,
  onCellClick,
  filter,
  comparing,
  onFilter: change,
  columnValues,
  waybillLabels,
  onEditRow,
  onTraceRow,
  rowActions,
  loading,
  comparisonLoading,
  contextMenuItems,
  onCopy: copyCells,
  reviewPanel,
}: OrderGridProps) {
  // The grid draws a row again only when one of its inputs changes: these stay the same across
  // the page's renders, so a load or a status line leaves a thousand rows alone.
  const isSelected = useCallback((row: OrderRow) => selected.has(row.id), [selected]);
  const checkRow = useCallback((row: OrderRow, on: boolean) => dispatch({ type: "check", id: row.id, on }), [dispatch]);
  const rowHandlers = useRef({ onEditRow, onTraceRow });
  rowHandlers.current = { onEditRow, onTraceRow };
  const canEdit = onEditRow !== undefined;
  const rowActionCell = useCallback(
    (row: OrderRow) => (
      <span className="order-row-actions">
        {canEdit && (
          <CellButton className="order-row-action" onPress={() => rowHandlers.current.onEditRow?.(row)}>
            编辑
          </CellButton>
        )}
        {rowActions?.(row)}
        <CellButton className="order-row-action" onPress={() => rowHandlers.current.onTraceRow(row)}>
          追溯
        </CellButton>
      </span>
    ),
    [canEdit, rowActions],
  );
  return (
    <div className="order-center-grid">
      <div className="order-center-table">
        <DataGrid<OrderRow>
          rows={grid.rows}
          columns={columns}
          layoutKey={ORDER_COLUMNS_KEY}
          layoutMigrateFrom={OLD_ORDER_COLUMNS_KEY}
          resetWidthsToken={widthsToken}
          rowNumber
          checkbox
          checked={isSelected}
          onCheck={checkRow}
          onCheckAll={(on) => dispatch({ type: "select", ids: on ? grid.rows.map((row) => row.id) : [] })}
          rowClassName={rowClassName}
          rowInputs={rowInputs}
          onCellClick={onCellClick}
          sortBy={filter.sortBy}
          sortDirection={filter.sortDirection}
          onSort={(columnId, direction) => {
            // The comparison keeps its groups together: only the save time orders them.
            if (comparing && columnId !== "saved_at") return;
            change({ ...filter, sortBy: columnId, sortDirection: direction, page: 1 });
          }}
          filterValues={columnValues}
          activeFilter={(column) =>
            filter.columnFilters?.[column]?.map((value) => shownColumnValue(column, value, waybillLabels))
          }
          onApplyFilter={(column, shown) =>
            change(
              withColumnFilter(
                filter,
                column,
                shown.map((text) => storedColumnValue(column, text, waybillLabels)),
              ),
            )
          }
          onClearFilter={(column) => change(withColumnFilter(filter, column, null))}
          actions={rowActionCell}
          actionsWidth={rowActions ? WAYBILL_ACTIONS_WIDTH : undefined}
          empty={
            comparing && comparisonLoading
              ? "正在筛选当前筛选范围的全部重复数据…"
              : loading
                ? "正在读取…"
                : "当前筛选没有正式订单"
          }
          contextMenuItems={contextMenuItems}
          onCopy={copyCells}
          {...(editable && {
            onFill: grid.onFill,
            fillPreviewLabel: grid.fillPreviewLabel,
            onPaste: grid.onPaste,
            onUndo: grid.undo,
            onRedo: grid.redo,
            canUndo: grid.canUndo,
            canRedo: grid.canRedo,
          })}
        />
      </div>
      {reviewPanel}
    </div>
  );
}
