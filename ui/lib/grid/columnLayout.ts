// The user's arrangement of one grid's columns (order, custom widths, hidden columns), stored as
// JSON under the grid's layout key. Stored layouts are never trusted: ids that no longer name a
// column and widths that are not positive finite numbers are dropped on loading.

import { readStoredJson, writeStoredJson } from "../storage";

export interface ColumnLayout {
  /** Every known column exactly once, hidden ones included. */
  order: string[];
  /** Only the columns whose width the user changed. */
  widths: Record<string, number>;
  hidden: string[];
}

export const MIN_COLUMN_WIDTH = 24;

function field(value: unknown, name: string): unknown {
  return typeof value === "object" && value !== null && Object.hasOwn(value, name)
    ? (value as Record<string, unknown>)[name]
    : undefined;
}

function knownIds(value: unknown, known: ReadonlySet<string>): string[] {
  if (!Array.isArray(value)) return [];
  const ids = new Set<string>();
  for (const entry of value) if (typeof entry === "string" && known.has(entry)) ids.add(entry);
  return [...ids];
}

function validWidths(value: unknown, known: ReadonlySet<string>): Record<string, number> {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return {};
  return Object.fromEntries(
    Object.entries(value).filter(
      ([id, width]) => known.has(id) && typeof width === "number" && Number.isFinite(width) && width > 0,
    ),
  );
}

/**
 * The layout for the current column ids. `stored` is the parsed value under the layout key
 * (undefined when there is none); `older` the parsed value under the migration key.
 */
export function resolveColumnLayout(
  stored: unknown,
  older: unknown,
  columnIds: readonly string[],
  defaultHidden: readonly string[] = [],
): ColumnLayout {
  const known = new Set(columnIds);
  if (stored === undefined) {
    // A new layout: definition order; an older layout only seeds the widths and hidden ids.
    const hidden = new Set(knownIds(field(older, "hidden"), known));
    for (const id of defaultHidden) if (known.has(id)) hidden.add(id);
    return { order: [...columnIds], widths: validWidths(field(older, "widths"), known), hidden: [...hidden] };
  }
  const order = knownIds(field(stored, "order"), known);
  const placed = new Set(order);
  // Columns added since the layout was stored come last and are shown.
  for (const id of columnIds) if (!placed.has(id)) order.push(id);
  return {
    order,
    widths: validWidths(field(stored, "widths"), known),
    hidden: knownIds(field(stored, "hidden"), known),
  };
}

const NOTHING_STORED = Symbol("nothing stored");

function readLayoutValue(key: string): unknown {
  const value = readStoredJson(key, NOTHING_STORED);
  return value === NOTHING_STORED ? undefined : value;
}

/** Loads (and, with a migration key, at once stores) the layout of a grid. */
export function loadColumnLayout(
  layoutKey: string,
  columnIds: readonly string[],
  layoutMigrateFrom?: string,
  defaultHiddenColumns: readonly string[] = [],
): ColumnLayout {
  const stored = readLayoutValue(layoutKey);
  if (stored !== undefined) return resolveColumnLayout(stored, undefined, columnIds, defaultHiddenColumns);
  const older = layoutMigrateFrom ? readLayoutValue(layoutMigrateFrom) : undefined;
  const layout = resolveColumnLayout(undefined, older, columnIds, defaultHiddenColumns);
  if (layoutMigrateFrom) {
    try {
      writeStoredJson(layoutKey, layout);
    } catch {
      // The grid works on with the layout in memory.
    }
  }
  return layout;
}

export function columnWidth(layout: ColumnLayout, id: string, definitionWidth: number): number {
  return Object.hasOwn(layout.widths, id) ? layout.widths[id] : definitionWidth;
}

export function withWidth(layout: ColumnLayout, id: string, width: number): ColumnLayout {
  return { ...layout, widths: Object.fromEntries([...Object.entries(layout.widths), [id, width]]) };
}

export function withoutWidth(layout: ColumnLayout, id: string): ColumnLayout {
  return { ...layout, widths: Object.fromEntries(Object.entries(layout.widths).filter(([key]) => key !== id)) };
}

export function withoutWidths(layout: ColumnLayout): ColumnLayout {
  return { ...layout, widths: {} };
}

/** Puts `moved` right before or after `target` in the order; hidden columns keep their places. */
export function moveColumn(layout: ColumnLayout, moved: string, target: string, side: "before" | "after"): ColumnLayout {
  if (moved === target || !layout.order.includes(moved) || !layout.order.includes(target)) return layout;
  const order = layout.order.filter((id) => id !== moved);
  const at = order.indexOf(target) + (side === "after" ? 1 : 0);
  order.splice(at, 0, moved);
  return { ...layout, order };
}

export function hideColumn(layout: ColumnLayout, id: string): ColumnLayout {
  if (layout.hidden.includes(id)) return layout;
  return { ...layout, hidden: [...layout.hidden, id] };
}

/**
 * Shows a hidden column right beside `anchor` ("left" before it, "right" after it); at the end
 * when there is no anchor or it is not in the order.
 */
export function revealColumn(
  layout: ColumnLayout,
  id: string,
  anchor: string | undefined,
  side: "left" | "right",
): ColumnLayout {
  const order = layout.order.filter((entry) => entry !== id);
  const at = anchor === undefined ? -1 : order.indexOf(anchor);
  if (at < 0) order.push(id);
  else order.splice(side === "left" ? at : at + 1, 0, id);
  return { ...layout, order, hidden: layout.hidden.filter((entry) => entry !== id) };
}

export function showAllColumns(layout: ColumnLayout): ColumnLayout {
  return { ...layout, hidden: [] };
}

/** Definitions of the shown columns in layout order (or of the hidden ones). */
export function arrangedColumns<C extends { id: string }>(
  layout: ColumnLayout,
  columns: readonly C[],
  which: "visible" | "hidden",
): C[] {
  const byId = new Map(columns.map((column) => [column.id, column]));
  const hidden = new Set(layout.hidden);
  const result: C[] = [];
  for (const id of layout.order) {
    const column = byId.get(id);
    if (column && hidden.has(id) === (which === "hidden")) result.push(column);
  }
  return result;
}
