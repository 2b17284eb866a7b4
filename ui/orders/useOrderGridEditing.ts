// Editing of the order grid: every change (a cell editor, a fill, a paste, undo or redo) is shown
// at once and then stored behind the stores before it; the page's refresh after each store brings
// back what the database holds. Undo and redo hold whole row lists and are emptied when the view
// changes. How a cell's text is written into an order and how orders are stored and compared come
// from the page's host.

import { useCallback, useEffect, useMemo, useReducer, useRef } from "react";
import { describeError } from "../lib/errors";
import type { FillResult, GridColumn, PastePlan } from "../lib/grid";
import { useFillAndPaste } from "../lib/grid/useFillAndPaste";
import {
  applyRows,
  clearHistory,
  initialGridHistory,
  redoRows,
  showRows,
  undoRows,
  type GridChange,
  type GridHistoryState,
} from "./gridHistory";
import { createSaveQueue, type SaveQueue } from "./saveQueue";

export interface CellWrite {
  columnId: string;
  value: string;
}

// What the page's host hands in for editing formal orders.
export interface OrderEditing<R> {
  /** Stores the orders without a lock, their quality checked among the context orders. */
  store: (orders: readonly R[], context: readonly R[]) => Promise<void>;
  /** Whether two versions of an order have the same stored form. */
  sameRecord: (a: R, b: R) => boolean;
  /** The order with the texts written into its cells, as a cell editor would. */
  writeCells: (order: R, cells: readonly CellWrite[]) => R;
}

export interface OrderGridEditingOptions<R> {
  /** The orders as last loaded. */
  loaded: readonly R[];
  /** Changes with the filter, the time bounds and the duplicate comparison. */
  viewKey: string;
  columns: readonly GridColumn<R & { id: string }>[];
  editing: OrderEditing<R>;
  refresh: () => void;
  setStatus: (message: string) => void;
  /** A failed store: shown in the error banner and the status line. */
  onStoreError: (message: string) => void;
}

export interface OrderGridEditing<R> {
  rows: readonly R[];
  apply: (next: readonly R[]) => void;
  edit: (id: string, change: (order: R) => R) => void;
  undo: () => void;
  redo: () => void;
  canUndo: boolean;
  canRedo: boolean;
  editCount: (id: string) => number;
  queue: SaveQueue;
  onFill: (source: string[], target: string[]) => Promise<FillResult | undefined>;
  fillPreviewLabel: (source: string[], target: string[]) => string;
  onPaste: (plan: PastePlan) => void;
}

type Row = { id: string };

interface Held<R> extends GridHistoryState<R> {
  loaded: readonly R[];
  viewKey: string;
}

// Ctrl or Cmd with Z, outside text fields and text composition, not taken by anything else.
export function undoKey(event: KeyboardEvent): "undo" | "redo" | null {
  if (!(event.ctrlKey || event.metaKey) || event.altKey || event.isComposing || event.defaultPrevented) return null;
  if (event.key.toLowerCase() !== "z") return null;
  const focus = document.activeElement;
  if (
    focus instanceof HTMLInputElement ||
    focus instanceof HTMLTextAreaElement ||
    focus instanceof HTMLSelectElement ||
    (focus instanceof HTMLElement && focus.isContentEditable)
  )
    return null;
  return event.shiftKey ? "redo" : "undo";
}

export function useOrderGridEditing<R extends Row>(options: OrderGridEditingOptions<R>): OrderGridEditing<R> {
  const { loaded, viewKey } = options;
  const latest = useRef(options);
  latest.current = options;
  const [, rerender] = useReducer((n: number) => n + 1, 0);

  const held = useRef<Held<R>>({ ...initialGridHistory(loaded), loaded, viewKey });
  if (held.current.loaded !== loaded || held.current.viewKey !== viewKey) {
    let next = showRows(held.current, loaded);
    if (held.current.viewKey !== viewKey) next = clearHistory(next);
    held.current = { ...next, loaded, viewKey };
  }

  const queue = useMemo(() => createSaveQueue((error) => latest.current.onStoreError(describeError(error))), []);

  const commit = useCallback(
    (change: GridChange<R> | null) => {
      if (!change) return;
      held.current = { ...held.current, ...change.state };
      rerender();
      if (change.changed.length === 0) return;
      const { changed } = change;
      const context = change.state.rows;
      void queue.enqueue(async () => {
        await latest.current.editing.store(changed, context);
        latest.current.refresh();
      });
    },
    [queue],
  );

  const same = useCallback((a: R, b: R) => latest.current.editing.sameRecord(a, b), []);
  const apply = useCallback((next: readonly R[]) => commit(applyRows(held.current, next, same)), [commit, same]);
  const undo = useCallback(() => commit(undoRows(held.current, same)), [commit, same]);
  const redo = useCallback(() => commit(redoRows(held.current, same)), [commit, same]);

  const edit = useCallback(
    (id: string, change: (order: R) => R) => {
      let touched = false;
      const next = held.current.rows.map((order) => {
        if (order.id !== id) return order;
        const changed = change(order);
        touched ||= changed !== order;
        return changed;
      });
      if (touched) apply(next);
    },
    [apply],
  );

  // Writes the cells, grouped by order, as one change; the number of cells written.
  const writeCells = useCallback(
    (cells: ReadonlyArray<{ rowId: string } & CellWrite>): number => {
      const byRow = new Map<string, CellWrite[]>();
      for (const cell of cells) byRow.set(cell.rowId, [...(byRow.get(cell.rowId) ?? []), cell]);
      let written = 0;
      const next = held.current.rows.map((order) => {
        const writes = byRow.get(order.id);
        if (!writes) return order;
        written += writes.length;
        return latest.current.editing.writeCells(order, writes);
      });
      if (written > 0) apply(next);
      return written;
    },
    [apply],
  );

  const { onFill, fillPreviewLabel, onPaste } = useFillAndPaste<R>({
    // Read as they are when a fill or paste runs.
    get rows() {
      return held.current.rows;
    },
    get columns() {
      return latest.current.columns;
    },
    writeCells,
    setStatus: (message) => latest.current.setStatus(message),
  });

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const action = undoKey(event);
      if (!action) return;
      event.preventDefault();
      if (action === "undo") undo();
      else redo();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [undo, redo]);

  const state = held.current;
  return {
    rows: state.rows,
    apply,
    edit,
    undo,
    redo,
    canUndo: state.undo.length > 0,
    canRedo: state.redo.length > 0,
    editCount: (id) => held.current.editCounts.get(id) ?? 0,
    queue,
    onFill,
    fillPreviewLabel,
    onPaste,
  };
}
