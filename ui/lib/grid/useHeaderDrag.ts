// Moving a column by dragging its header: past a few pixels the drag goes live, shows where the
// column would land (before or after the header under the pointer), scrolls the grid near its
// edges, and on release moves the column. A click right after a drag is not a click.
import { useCallback, useRef, useState, type PointerEvent as ReactPointerEvent, type RefObject } from "react";
import { type ColumnLayout, moveColumn } from "./columnLayout";

const HEADER_DRAG_DISTANCE = 4;
const HEADER_EDGE = 42;
const HEADER_EDGE_SCROLL = 14;
const CLICK_AFTER_DRAG_MS = 250;

export interface HeaderDrag {
  source: string;
  target?: string;
  side?: "before" | "after";
}

export function useHeaderDrag(
  container: RefObject<HTMLDivElement | null>,
  updateLayout: (update: (current: ColumnLayout) => ColumnLayout) => void,
) {
  const [headerDrag, setHeaderDrag] = useState<HeaderDrag | null>(null);
  const endedAt = useRef(Number.NEGATIVE_INFINITY);

  const startHeaderDrag = useCallback(
    (event: ReactPointerEvent, source: string) => {
      const { clientX: startX, clientY: startY, pointerId } = event;
      let live = false;
      const headerUnder = (x: number, y: number) => {
        const element = document.elementFromPoint(x, y)?.closest<HTMLElement>("th[data-grid-column]");
        return element && container.current?.contains(element) ? element : null;
      };
      const dropTarget = (x: number, y: number): HeaderDrag => {
        const header = headerUnder(x, y);
        const target = header?.getAttribute("data-grid-column");
        if (!header || !target || target === source) return { source };
        const box = header.getBoundingClientRect();
        return { source, target, side: x < box.left + box.width / 2 ? "before" : "after" };
      };
      const onMove = (moved: PointerEvent) => {
        if (moved.pointerId !== pointerId) return;
        if (!live && Math.abs(moved.clientX - startX) + Math.abs(moved.clientY - startY) < HEADER_DRAG_DISTANCE) return;
        live = true;
        const element = container.current;
        if (element) {
          const box = element.getBoundingClientRect();
          if (moved.clientX < box.left + HEADER_EDGE) element.scrollLeft -= HEADER_EDGE_SCROLL;
          else if (moved.clientX > box.right - HEADER_EDGE) element.scrollLeft += HEADER_EDGE_SCROLL;
        }
        setHeaderDrag(dropTarget(moved.clientX, moved.clientY));
      };
      const onEnd = (ended: PointerEvent) => {
        if (ended.pointerId !== pointerId) return;
        window.removeEventListener("pointermove", onMove);
        window.removeEventListener("pointerup", onEnd);
        window.removeEventListener("pointercancel", onEnd);
        if (!live) return;
        const drop = dropTarget(ended.clientX, ended.clientY);
        if (drop.target && drop.side) {
          const { target, side } = drop;
          updateLayout((current) => moveColumn(current, source, target, side));
        }
        endedAt.current = ended.timeStamp;
        setHeaderDrag(null);
      };
      window.addEventListener("pointermove", onMove);
      window.addEventListener("pointerup", onEnd);
      window.addEventListener("pointercancel", onEnd);
    },
    [container, updateLayout],
  );

  // Whether a click on a header is the end of a drag rather than a click of its own.
  const clickEndsDrag = useCallback((timeStamp: number) => timeStamp - endedAt.current < CLICK_AFTER_DRAG_MS, []);

  return { headerDrag, startHeaderDrag, clickEndsDrag };
}
