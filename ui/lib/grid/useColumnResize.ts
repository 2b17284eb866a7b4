// Resizing a column by dragging the resizer at the right edge of its header: the width follows
// the pointer (never below the minimum) until the pointer is released or cancelled.
import { useCallback, type PointerEvent as ReactPointerEvent } from "react";
import { dismissTemporaryOverlays } from "../overlays";
import { type ColumnLayout, columnWidth, MIN_COLUMN_WIDTH, withWidth } from "./columnLayout";

export interface ColumnResizeOptions {
  layout: ColumnLayout;
  updateLayout: (update: (current: ColumnLayout) => ColumnLayout) => void;
  columnById: ReadonlyMap<string, { width: number }>;
  // Ends an edit in progress before the drag starts.
  finishEditing: () => void;
}

export function useColumnResize({ layout, updateLayout, columnById, finishEditing }: ColumnResizeOptions) {
  return useCallback(
    (event: ReactPointerEvent, columnId: string) => {
      event.preventDefault();
      event.stopPropagation();
      dismissTemporaryOverlays("resize-column");
      finishEditing();
      const column = columnById.get(columnId);
      if (!column) return;
      const startWidth = columnWidth(layout, columnId, column.width);
      const startX = event.clientX;
      const pointerId = event.pointerId;
      const onMove = (moved: PointerEvent) => {
        if (moved.pointerId !== pointerId) return;
        const width = Math.max(MIN_COLUMN_WIDTH, startWidth + moved.clientX - startX);
        updateLayout((current) => withWidth(current, columnId, width));
      };
      const onUp = (released: PointerEvent) => {
        if (released.pointerId !== pointerId) return;
        window.removeEventListener("pointermove", onMove);
        window.removeEventListener("pointerup", onUp);
        window.removeEventListener("pointercancel", onUp);
      };
      window.addEventListener("pointermove", onMove);
      window.addEventListener("pointerup", onUp);
      window.addEventListener("pointercancel", onUp);
    },
    [layout, updateLayout, columnById, finishEditing],
  );
}
