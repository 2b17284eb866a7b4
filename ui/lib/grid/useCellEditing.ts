// Editing one cell in place: which cell is being edited, its editor's commit and cancel (commit
// may move the selection to a neighbour), focus on the editor's field once it is drawn, and
// ending the edit when the user presses elsewhere.
import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import type { CellDecorations } from "./cellDecorations";
import { cellKey, type Direction, type GridIndex, neighbour, positionOf } from "./selectionMath";
import type { EditingContext } from "./types";
import { useLatest } from "./useLatest";

function nextFrame(callback: () => void) {
  window.requestAnimationFrame(callback);
}

export interface CellEditingOptions {
  container: RefObject<HTMLDivElement | null>;
  latestIndex: { readonly current: GridIndex };
  decorations: CellDecorations;
  replaceSelection: (keys: ReadonlySet<string>) => void;
}

export function useCellEditing({ container, latestIndex, decorations, replaceSelection }: CellEditingOptions) {
  const [editingKey, setEditingKey] = useState<string | null>(null);
  const latestEditingKey = useLatest(editingKey);

  useEffect(() => {
    if (editingKey === null) return;
    nextFrame(() => {
      const field = container.current?.querySelector<HTMLElement>(".grid-editing input, .grid-editing textarea");
      field?.focus();
    });
  }, [container, editingKey]);

  const scrollCellIntoView = useCallback(
    (rowPosition: number, columnPosition: number) => {
      const current = latestIndex.current;
      const key = cellKey(current.rowIds[rowPosition], current.columnIds[columnPosition]);
      nextFrame(() => decorations.cellOf(key)?.scrollIntoView({ block: "nearest", inline: "nearest" }));
    },
    [latestIndex, decorations],
  );

  // One context per edited cell, kept while that cell is edited so its editor sees one identity.
  const contexts = useRef(new Map<string, EditingContext>());
  const editingContext = useCallback(
    (key: string): EditingContext => {
      const known = contexts.current.get(key);
      if (known) return known;
      const context: EditingContext = {
        commit: (direction?: Direction) => {
          if (latestEditingKey.current !== key) return;
          setEditingKey(null);
          if (!direction) return;
          const current = latestIndex.current;
          const position = positionOf(current, key);
          const next = position && neighbour(position, direction, current.rowIds.length, current.columnIds.length);
          if (!next) return;
          replaceSelection(new Set([cellKey(current.rowIds[next.row], current.columnIds[next.column])]));
          scrollCellIntoView(next.row, next.column);
        },
        cancel: () => {
          if (latestEditingKey.current === key) setEditingKey(null);
        },
      };
      contexts.current = new Map([[key, context]]);
      return context;
    },
    [latestEditingKey, latestIndex, replaceSelection, scrollCellIntoView],
  );

  /** A press elsewhere ends the edit: a focused field is blurred so its editor commits itself. */
  const finishEditing = useCallback(() => {
    if (latestEditingKey.current === null) return;
    const editor = container.current?.querySelector(".grid-editing");
    const focused = document.activeElement;
    if (
      editor &&
      focused instanceof HTMLElement &&
      editor.contains(focused) &&
      focused.matches("input, textarea, select")
    ) {
      focused.blur();
    } else {
      setEditingKey(null);
    }
  }, [container, latestEditingKey]);

  return { editingKey, setEditingKey, editingContext, finishEditing };
}
