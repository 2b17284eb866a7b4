// Copy, paste and fill: the selection copied as tab-separated text (its cells marked once the copy
// went through), a paste turned into a plan from the selection's top-left cell, and the cells a
// fill wrote marked. The grid's owner does the writing; the grid only marks what it reports.
import { useCallback, useState, type ClipboardEvent } from "react";
import type { FeedbackKind } from "./cellDecorations";
import { buildCopyPayload, buildPastePlan } from "./clipboardTable";
import type { GridIndex, SelectionBounds } from "./selectionMath";
import type { DataGridProps, GridColumn, GridRow } from "./types";

export interface Feedback {
  keys: ReadonlySet<string>;
  kind: FeedbackKind;
}

export interface GridClipboardOptions<R extends GridRow> {
  latest: { readonly current: Pick<DataGridProps<R>, "onCopy" | "onFill" | "onPaste"> };
  index: GridIndex;
  selection: ReadonlySet<string>;
  bounds: SelectionBounds | null;
  rows: readonly R[];
  visibleColumns: readonly GridColumn<R>[];
  rowIds: readonly string[];
  visibleIds: readonly string[];
}

export function useGridClipboard<R extends GridRow>(options: GridClipboardOptions<R>) {
  const { latest, index, selection, bounds, rows, visibleColumns, rowIds, visibleIds } = options;
  const [feedback, setFeedback] = useState<Feedback | null>(null);

  const copySelection = useCallback(async () => {
    const { onCopy } = latest.current;
    if (!onCopy || selection.size === 0 || !bounds) return;
    const payload = buildCopyPayload(index, selection, bounds.rect, (row, column) =>
      visibleColumns[column].value(rows[row]),
    );
    if (!payload) return;
    if (await onCopy(payload)) setFeedback({ keys: payload.cells, kind: "copy" });
  }, [latest, selection, bounds, index, visibleColumns, rows]);

  const runFill = useCallback(
    async (source: string[], target: string[]) => {
      const result = await latest.current.onFill?.(source, target);
      if (result && result.keys.length > 0) setFeedback({ keys: new Set(result.keys), kind: result.kind });
    },
    [latest],
  );

  // Returns whether the paste was taken.
  const pasteInto = useCallback(
    (event: ClipboardEvent<HTMLDivElement>): boolean => {
      const { onPaste } = latest.current;
      if (!onPaste || !bounds) return false;
      const text = event.clipboardData.getData("text/plain");
      if (!text) return false;
      event.preventDefault();
      onPaste(buildPastePlan(text, rowIds, visibleIds, { row: bounds.rect.minRow, column: bounds.rect.minColumn }));
      return true;
    },
    [latest, bounds, rowIds, visibleIds],
  );

  return { feedback, setFeedback, copySelection, runFill, pasteInto };
}
