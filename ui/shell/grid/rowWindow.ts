// Which body rows a grid draws. A grid of up to 100 rows draws them all; a longer one (an
// order-center page of 1000, an import of 2000) draws the rows around the visible part of its
// container plus any pinned row (the one in editing), with spacer rows of the same height in
// place of the rest. Body rows have a fixed height, so positions follow from the scroll offset
// without measuring a row.

export const BODY_ROW_HEIGHT = 39;
export const HEADER_ROW_HEIGHT = 36;
/** Grids with at most this many rows draw every row. */
export const WINDOW_MIN_ROWS = 100;
/** Rows drawn beyond each edge of the visible part, so that scrolling shows drawn rows at once. */
export const OVERSCAN_ROWS = 16;
/** The first drawn row moves in steps of this many rows, so small scrolls redraw nothing. */
const WINDOW_STEP = 8;

/** Positions from `from` up to (not including) `to`. */
export interface RowRange {
  from: number;
  to: number;
}

export interface Viewport {
  scrollTop: number;
  /** Inner height of the container; 0 before it was measured. */
  height: number;
}

export function isWindowed(rowCount: number): boolean {
  return rowCount > WINDOW_MIN_ROWS;
}

/**
 * The drawn rows as ascending, non-overlapping ranges. Every row when the grid is not windowed;
 * else the rows near the viewport (a screenful when it has not been measured yet) and the pinned
 * positions.
 */
export function drawnRowRanges(rowCount: number, viewport: Viewport, pinned: readonly number[] = []): RowRange[] {
  if (rowCount <= 0) return [];
  if (!isWindowed(rowCount)) return [{ from: 0, to: rowCount }];
  const height = viewport.height > 0 ? viewport.height : 1000;
  const firstVisible = Math.floor(Math.max(0, viewport.scrollTop - HEADER_ROW_HEIGHT) / BODY_ROW_HEIGHT);
  const lastVisible = Math.ceil((viewport.scrollTop + height - HEADER_ROW_HEIGHT) / BODY_ROW_HEIGHT);
  const from = Math.max(0, Math.floor((firstVisible - OVERSCAN_ROWS) / WINDOW_STEP) * WINDOW_STEP);
  const to = Math.min(rowCount, Math.ceil((lastVisible + OVERSCAN_ROWS) / WINDOW_STEP) * WINDOW_STEP);
  const ranges: RowRange[] = [];
  if (from < to) ranges.push({ from, to });
  for (const position of pinned) {
    if (position >= 0 && position < rowCount) ranges.push({ from: position, to: position + 1 });
  }
  ranges.sort((a, b) => a.from - b.from);
  const merged: RowRange[] = [];
  for (const range of ranges) {
    const last = merged[merged.length - 1];
    if (last && range.from <= last.to) last.to = Math.max(last.to, range.to);
    else merged.push({ ...range });
  }
  return merged;
}

/** Two sets of ranges draw the same rows. */
export function sameRanges(a: readonly RowRange[], b: readonly RowRange[]): boolean {
  return a.length === b.length && a.every((range, i) => range.from === b[i].from && range.to === b[i].to);
}

/** The scroll offset that shows a row below the sticky header, moving as little as possible. */
export function scrollTopShowingRow(position: number, viewport: Viewport): number {
  const top = HEADER_ROW_HEIGHT + position * BODY_ROW_HEIGHT;
  const bottom = top + BODY_ROW_HEIGHT;
  if (top - HEADER_ROW_HEIGHT < viewport.scrollTop) return top - HEADER_ROW_HEIGHT;
  if (bottom > viewport.scrollTop + viewport.height) return bottom - viewport.height;
  return viewport.scrollTop;
}
