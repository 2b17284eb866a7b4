// The order grid's rows and columns: the shown orders with their edits (fill, paste, undo and
// redo, the save queue), their live review, the workbench's record columns followed by the page's
// own, and the per-row inputs that let the grid skip rows whose drawing did not change.

import { useCallback, useMemo, useRef, type Dispatch } from "react";
import type { GridColumn } from "../lib/grid";
import type { OrderCenterAction, OrderCenterView } from "./orderCenterStore";
import type { OrderCenterPageProps } from "./orderCenterSlots";
import { NO_WAYBILL_LABELS } from "./columnValues";
import { orderCenterColumns, type OrderColumnHandlers, type OrderRow } from "./orderColumns";
import { useOrderGridEditing, type OrderEditing } from "./useOrderGridEditing";
import { useOrderReview } from "./useOrderReview";

const NOT_EDITING: OrderEditing<OrderRow> = {
  store: async () => {},
  sameRecord: (a, b) => a === b,
  writeCells: (order) => order,
};

export interface OrderGridInputs extends Pick<
  OrderCenterPageProps,
  "recordColumns" | "editing" | "checks" | "groupDuplicates" | "editDialog"
> {
  view: OrderCenterView;
  dispatch: Dispatch<OrderCenterAction>;
  listed: readonly OrderRow[];
  loadKey: string;
  skus: readonly object[];
  rules: readonly object[];
  calibrating: boolean;
  // The page's own columns' actions, read when a cell asks.
  columnActions: OrderColumnHandlers;
  onCalibrate: (id: string) => void;
  onOpenEditor: (order: OrderRow) => void;
  report: (message: string) => void;
  onStoreError: (message: string) => void;
  reload: () => void;
}

export function useOrderGrid({
  recordColumns,
  editing,
  checks,
  groupDuplicates,
  editDialog,
  view,
  dispatch,
  listed,
  loadKey,
  skus,
  rules,
  calibrating,
  columnActions,
  onCalibrate,
  onOpenEditor,
  report,
  onStoreError,
  reload,
}: OrderGridInputs) {
  const { comparing, comparison } = view;
  const columnHandlers = useRef(columnActions);
  columnHandlers.current = columnActions;
  const ownColumns = useMemo(
    () =>
      orderCenterColumns({
        onBatch: (batchId) => columnHandlers.current.onBatch(batchId),
        onRevealFile: (path) => columnHandlers.current.onRevealFile(path),
        onCopyTracking: (number) => columnHandlers.current.onCopyTracking(number),
        onException: (row) => columnHandlers.current.onException?.(row),
        waybillLabels: () => columnHandlers.current.waybillLabels?.() ?? NO_WAYBILL_LABELS,
      }),
    [],
  );
  const editRef = useRef<(id: string, change: (order: OrderRow) => OrderRow) => void>(() => {});
  const editable = editing !== undefined;
  const viewKey = `${loadKey}\u0000${comparing ? "duplicates" : "list"}`;
  const shownColumns = useRef<readonly GridColumn<OrderRow>[]>([]);
  const grid = useOrderGridEditing<OrderRow>({
    loaded: comparing ? comparison.rows : listed,
    viewKey,
    // The columns depend on the rows the grid shows (their live check): fill and paste read them
    // when they run.
    get columns() {
      return shownColumns.current;
    },
    editing: editing ?? NOT_EDITING,
    refresh: reload,
    setStatus: report,
    onStoreError,
  });
  editRef.current = grid.edit;
  const enterComparison = useRef(() => {});
  enterComparison.current = () => dispatch({ type: "enterComparison" });
  const calibrateOne = useRef(onCalibrate);
  calibrateOne.current = onCalibrate;
  const review = useOrderReview<OrderRow>({
    rows: grid.rows,
    checks: editing ? checks : undefined,
    edit: grid.edit,
    report,
    calibrating,
    onCalibrate: (id) => calibrateOne.current(id),
    onOpenDetail: (order) => editDialog && onOpenEditor(order),
    onShowDuplicates: groupDuplicates && !comparing ? () => enterComparison.current() : undefined,
  });
  const openIssue = review.openIssue;
  const opensDialog = editDialog !== undefined;
  const openSourceRef = useRef((_id: string) => {});
  const columns = useMemo(
    () => [
      ...recordColumns({
        skus,
        rules,
        orders: grid.rows,
        assessments: review.assessments,
        edit: editable ? (id, change) => editRef.current(id, change) : undefined,
        showDuplicates: groupDuplicates && !comparing ? () => enterComparison.current() : undefined,
        openSource: opensDialog ? (id) => openSourceRef.current(id) : undefined,
        openIssue,
      }),
      ...ownColumns,
    ],
    [
      recordColumns,
      skus,
      rules,
      grid.rows,
      review.assessments,
      ownColumns,
      editable,
      groupDuplicates,
      comparing,
      opensDialog,
      openIssue,
    ],
  );
  shownColumns.current = columns;
  openSourceRef.current = (id) => {
    const order = grid.rows.find((row) => row.id === id);
    if (!order) return;
    review.setInspectedId(id);
    onOpenEditor(order);
  };
  const inspectedId = review.inspectedId;
  const assessments = review.assessments;
  // A row whose issue cell shows a button (an order with issues) is taller, and says so.
  const rowClassName = useCallback(
    (row: OrderRow) =>
      [row.id === inspectedId ? "inspected" : "", assessments?.get(row.id)?.issues.length ? "issue-button-row" : ""]
        .filter(Boolean)
        .join(" "),
    [inspectedId, assessments],
  );
  // An edit rebuilds the columns (the rows and their check changed), but a row is drawn again only
  // when what it shows changed: the order, its findings, its highlight or what every row shows.
  const duplicatesShown = groupDuplicates && !comparing;
  const rowInputs = useCallback(
    (row: OrderRow) => [
      assessments?.get(row.id),
      row.id === inspectedId,
      recordColumns,
      skus,
      rules,
      editable,
      duplicatesShown,
      opensDialog,
      openIssue,
    ],
    [assessments, inspectedId, recordColumns, skus, rules, editable, duplicatesShown, opensDialog, openIssue],
  );
  // What the grid shows now, for work that outlives a render (a calibration run).
  const shown = useRef({ rows: grid.rows, viewKey });
  shown.current = { rows: grid.rows, viewKey };
  return { grid, review, columns, rowClassName, rowInputs, shown };
}
