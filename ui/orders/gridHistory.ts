// The edit state of the order grid: the shown rows, undo and redo of whole row lists (10 steps
// each, the oldest dropped) and how often each order was changed in the grid since the page
// opened. A change yields the orders that differ from the list before, which the page stores.
// Pure: no React, no DOM.

export const HISTORY_STEPS = 10;

export interface GridHistoryState<R> {
  rows: readonly R[];
  undo: ReadonlyArray<readonly R[]>;
  redo: ReadonlyArray<readonly R[]>;
  editCounts: ReadonlyMap<string, number>;
}

export interface GridChange<R> {
  state: GridHistoryState<R>;
  /** Orders, in their new version, whose record form differs from the one shown before. */
  changed: R[];
}

type Row = { id: string };
export type SameRecord<R> = (a: R, b: R) => boolean;

export function initialGridHistory<R>(rows: readonly R[] = []): GridHistoryState<R> {
  return { rows, undo: [], redo: [], editCounts: new Map() };
}

function pushed<R>(stack: ReadonlyArray<readonly R[]>, rows: readonly R[]): Array<readonly R[]> {
  return [...stack, rows].slice(-HISTORY_STEPS);
}

// The orders present in both lists whose record form differs, in the order of `after`.
export function changedOrders<R extends Row>(before: readonly R[], after: readonly R[], same: SameRecord<R>): R[] {
  const earlier = new Map(before.map((row) => [row.id, row]));
  return after.filter((row) => {
    const old = earlier.get(row.id);
    return old !== undefined && old !== row && !same(old, row);
  });
}

function counted(counts: ReadonlyMap<string, number>, changed: readonly Row[]): ReadonlyMap<string, number> {
  if (changed.length === 0) return counts;
  const next = new Map(counts);
  for (const row of changed) next.set(row.id, (next.get(row.id) ?? 0) + 1);
  return next;
}

// A new row list from an edit: the current list goes onto the undo stack and redo is emptied.
export function applyRows<R extends Row>(
  state: GridHistoryState<R>,
  next: readonly R[],
  same: SameRecord<R>,
): GridChange<R> | null {
  if (next === state.rows) return null;
  const changed = changedOrders(state.rows, next, same);
  return {
    state: {
      rows: next,
      undo: pushed(state.undo, state.rows),
      redo: [],
      editCounts: counted(state.editCounts, changed),
    },
    changed,
  };
}

export function undoRows<R extends Row>(state: GridHistoryState<R>, same: SameRecord<R>): GridChange<R> | null {
  const taken = state.undo.at(-1);
  if (!taken) return null;
  const changed = changedOrders(state.rows, taken, same);
  return {
    state: {
      rows: taken,
      undo: state.undo.slice(0, -1),
      redo: pushed(state.redo, state.rows),
      editCounts: counted(state.editCounts, changed),
    },
    changed,
  };
}

export function redoRows<R extends Row>(state: GridHistoryState<R>, same: SameRecord<R>): GridChange<R> | null {
  const taken = state.redo.at(-1);
  if (!taken) return null;
  const changed = changedOrders(state.rows, taken, same);
  return {
    state: {
      rows: taken,
      undo: pushed(state.undo, state.rows),
      redo: state.redo.slice(0, -1),
      editCounts: counted(state.editCounts, changed),
    },
    changed,
  };
}

// Rows as the database holds them after a load; undo and redo stay.
export function showRows<R>(state: GridHistoryState<R>, rows: readonly R[]): GridHistoryState<R> {
  return { ...state, rows };
}

// A new view (filter, time bounds, duplicate comparison on or off) starts without history.
export function clearHistory<R>(state: GridHistoryState<R>): GridHistoryState<R> {
  return { ...state, undo: [], redo: [] };
}
