// The rules of the dashboard grid: which reported layouts count, where a new widget lands and how
// "整理布局 / 填满宽度" re-lays the widgets into rows of 12 columns.
import type { Widget } from "./dashboardModel";

export const GRID_COLUMNS = 12;
export const GRID_ROW_HEIGHT = 32;
export const GRID_MARGIN = 10;

export interface LayoutItem {
  i: string;
  x: number;
  y: number;
  w: number;
  h: number;
  minW?: number;
  minH?: number;
}

type Placed = Pick<Widget, "id" | "x" | "y" | "w" | "h">;

export function layoutOf(widgets: readonly Placed[]): LayoutItem[] {
  return widgets.map(({ id, x, y, w, h }) => ({ i: id, x, y, w, h, minW: 1, minH: 1 }));
}

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));
const isUnit = (item: { w: number; h: number }) => item.w === 1 && item.h === 1;

// A report covers every widget exactly once; one where everything shrank to 1 × 1 while the
// widgets were larger comes from a grid that has not measured itself yet and is ignored.
export function isValidLayout(layout: readonly LayoutItem[], widgets: readonly Placed[]): boolean {
  if (widgets.length === 0 || layout.length !== widgets.length) return false;
  const ids = new Set(layout.map((item) => item.i));
  if (ids.size !== layout.length) return false;
  if (!widgets.every((widget) => ids.has(widget.id))) return false;
  const collapsed = layout.every(isUnit) && !widgets.every(isUnit);
  return !collapsed;
}

// A layout reported by the grid is kept only when it covers exactly the current widgets.
export function coversWidgets(layout: readonly LayoutItem[], widgets: readonly Placed[]): boolean {
  if (layout.length !== widgets.length) return false;
  const ids = new Set(widgets.map((widget) => widget.id));
  return layout.every((item) => ids.has(item.i)) && new Set(layout.map((item) => item.i)).size === layout.length;
}

// The place of a new (or copied) widget of size w × h: below everything, at the left edge.
export function placement(widgets: readonly Placed[], w: number, h: number): Pick<Widget, "x" | "y" | "w" | "h"> {
  const y = widgets.reduce((bottom, widget) => Math.max(bottom, widget.y + widget.h), 0);
  return { x: 0, y, w: clamp(Math.round(w), 1, GRID_COLUMNS), h: Math.max(1, Math.round(h)) };
}

// The widgets re-laid in rows that each fill the 12 columns; heights stay as they were.
export function tidyLayout<T extends Placed>(widgets: readonly T[]): T[] {
  const sorted = [...widgets].sort((a, b) => a.y - b.y || a.x - b.x);
  const rows: T[][] = [];
  let bottom = -Infinity;
  for (const widget of sorted) {
    if (rows.length === 0 || widget.y >= bottom) {
      rows.push([widget]);
      bottom = widget.y + widget.h;
    } else {
      rows[rows.length - 1].push(widget);
      bottom = Math.max(bottom, widget.y + widget.h);
    }
  }
  const result: T[] = [];
  let y = sorted[0]?.y ?? 0;
  for (const row of rows) {
    const used = row.reduce((sum, widget) => sum + widget.w, 0);
    const widths = row.map((widget) => clamp(Math.floor((widget.w * GRID_COLUMNS) / Math.max(1, used) + 0.5), 1, 12));
    // Widest first; equal widths keep their row order (the sort is stable).
    const order = row.map((_, index) => index).sort((a, b) => widths[b] - widths[a]);
    let missing = GRID_COLUMNS - widths.reduce((sum, width) => sum + width, 0);
    for (let step = 0; step < 24 && missing !== 0; step += 1) {
      const index = order[step % order.length];
      if (missing > 0) {
        widths[index] += 1;
        missing -= 1;
      } else if (widths[index] > 1) {
        widths[index] -= 1;
        missing += 1;
      }
    }
    let x = 0;
    row.forEach((widget, index) => {
      result.push({ ...widget, x, y, w: widths[index] });
      x += widths[index];
    });
    y += Math.max(1, ...row.map((widget) => widget.h));
  }
  return result;
}
