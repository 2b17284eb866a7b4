// The pointer gestures that select cells or drag the fill handle. One gesture runs at a time; its
// window listeners and frame loop exist only while it lasts. During a drag the work is once per
// display frame: one hit test under the pointer and at most one scroll step.

import { type CellPosition, type GridIndex, rectBetween, rectKeys, rectSelection } from "./selectionMath";

export interface FillDrag {
  source: string[];
  target: string[];
  x: number;
  y: number;
}

export interface GestureHost {
  container: () => HTMLElement | null;
  index: () => GridIndex;
  selection: () => ReadonlySet<string>;
  setSelection: (keys: ReadonlySet<string>) => void;
  setFillDrag: (drag: FillDrag | null) => void;
  fill: (source: string[], target: string[]) => void;
  requestFrame?: (callback: () => void) => number;
  cancelFrame?: (handle: number) => void;
}

export interface GesturePress {
  pointerId: number;
  clientX: number;
  clientY: number;
  shiftKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
}

const LIVE_DISTANCE = 3;
const SCROLL_EDGE = 18;
const SCROLL_STEP = 18;
const DEFAULT_HEADER_HEIGHT = 36;

export interface SelectionGesture {
  press: (event: GesturePress, cell: CellPosition, mode: "select" | "fill") => void;
  end: () => void;
  clearAnchor: () => void;
}

export function createSelectionGesture(host: GestureHost): SelectionGesture {
  const requestFrame = host.requestFrame ?? ((callback) => window.requestAnimationFrame(callback));
  const cancelFrame = host.cancelFrame ?? ((handle) => window.cancelAnimationFrame(handle));
  let anchor: CellPosition | null = null;
  let stop: (() => void) | null = null;

  const end = () => {
    const running = stop;
    stop = null;
    running?.();
  };

  const press = (event: GesturePress, cell: CellPosition, mode: "select" | "fill") => {
    end();
    const start = event.shiftKey && anchor ? anchor : cell;
    // The selection before the press is kept only where it is needed: a fill's source, or the
    // base that Ctrl or Cmd adds to (copying a large selection on every press costs).
    const adding = event.ctrlKey || event.metaKey;
    const remembered = mode === "fill" || adding ? [...host.selection()] : [];
    const base = adding ? remembered : [];
    if (mode === "select") {
      if (!event.shiftKey) anchor = cell;
      host.setSelection(rectSelection(host.index(), rectBetween(start, cell), base));
    }

    let live = false;
    let x = event.clientX;
    let y = event.clientY;
    let current = cell;
    let frame: number | null = null;
    let lastCellKey = "";

    // One step of a live drag: scroll near the edges, then follow the cell under the pointer.
    const track = (scroll: boolean) => {
      const container = host.container();
      if (!container) return;
      const box = container.getBoundingClientRect();
      const headerRow = container.querySelector("thead tr");
      const headerBottom = box.top + (headerRow ? headerRow.getBoundingClientRect().height : DEFAULT_HEADER_HEIGHT);
      const lowerLimit = box.bottom - 2;
      if (scroll && y < headerBottom + SCROLL_EDGE) container.scrollTop -= SCROLL_STEP;
      else if (scroll && y > lowerLimit - SCROLL_EDGE) container.scrollTop += SCROLL_STEP;

      const probeX = Math.min(Math.max(x, box.left + 2), box.right - 2);
      const probeY = Math.min(Math.max(y, headerBottom), lowerLimit);
      const element = document.elementFromPoint(probeX, probeY);
      const cellElement = element?.closest("[data-grid-row][data-grid-column]");
      const index = host.index();
      const row = cellElement ? index.rowIndex.get(cellElement.getAttribute("data-grid-row") ?? "") : undefined;
      const column = cellElement ? index.columnIndex.get(cellElement.getAttribute("data-grid-column") ?? "") : undefined;
      if (row !== undefined && column !== undefined) current = { row, column };
      const rect = rectBetween(start, current);
      const key = `${current.row}:${current.column}`;
      if (key !== lastCellKey) {
        lastCellKey = key;
        host.setSelection(mode === "fill" ? new Set([...base, ...rectKeys(index, rect), ...remembered]) : rectSelection(index, rect, base));
      }
      if (mode === "fill") host.setFillDrag({ source: remembered, target: rectKeys(index, rect), x, y });
    };
    const onFrame = () => {
      frame = requestFrame(onFrame);
      track(true);
    };

    const onMove = (moved: PointerEvent) => {
      if (moved.pointerId !== event.pointerId) return;
      x = moved.clientX;
      y = moved.clientY;
      if (!live && Math.abs(x - event.clientX) + Math.abs(y - event.clientY) > LIVE_DISTANCE) {
        live = true;
        frame = requestFrame(onFrame);
      }
    };
    const onUp = (released: PointerEvent) => {
      if (released.pointerId !== event.pointerId) return;
      // The release point counts even when no frame has run since the last move.
      x = released.clientX;
      y = released.clientY;
      if (live) track(false);
      end();
      if (mode === "fill" && live) host.fill(remembered, rectKeys(host.index(), rectBetween(start, current)));
    };
    const onCancel = (cancelled: PointerEvent) => {
      if (cancelled.pointerId === event.pointerId) end();
    };

    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
    window.addEventListener("pointercancel", onCancel);
    window.addEventListener("blur", end);
    stop = () => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
      window.removeEventListener("pointercancel", onCancel);
      window.removeEventListener("blur", end);
      if (frame !== null) cancelFrame(frame);
      if (mode === "fill") host.setFillDrag(null);
    };
  };

  return {
    press,
    end,
    clearAnchor: () => {
      anchor = null;
    },
  };
}
