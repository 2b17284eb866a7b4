// Fill and paste of a table of records, shared by every grid that edits its rows: a fill is
// planned over the rows and columns as they are when it runs, confirmed where it would overwrite
// or reach far, and written as one change; a paste refuses a read-only column and writes the
// cells it reaches. How the cells are written (the workbench's history, the order grid's save
// queue) is the caller's.

import { useCallback } from "react";
import {
  confirmFill,
  fillPreviewText,
  fillVerb,
  NO_FILL_TARGET_MESSAGE,
  NO_PASTE_TARGET_MESSAGE,
  pastedMessage,
  pasteCancelledMessage,
  planFill,
  readOnlyPasteColumn,
} from "./recordFill";
import { cellKey } from "./selectionMath";
import type { PastePlan } from "./clipboardTable";
import type { FillResult, GridColumn } from "./types";
import { useLatest } from "./useLatest";

export interface CellWriteRequest {
  rowId: string;
  columnId: string;
  value: string;
}

export interface FillAndPasteOptions<R extends { id: string }> {
  rows: readonly R[];
  columns: readonly GridColumn<R>[];
  // Writes the cells as one change; the number of cells written.
  writeCells: (cells: readonly CellWriteRequest[]) => number;
  setStatus: (message: string) => void;
  // Said after a fill's count, before the full stop (what the fill leaves alone).
  fillNote?: string;
}

export function useFillAndPaste<R extends { id: string }>(options: FillAndPasteOptions<R>) {
  const latest = useLatest(options);

  const fillPreviewLabel = useCallback(
    (source: string[], target: string[]) =>
      fillPreviewText(planFill(latest.current.rows, latest.current.columns, source, target)),
    [latest],
  );

  const onFill = useCallback(
    async (source: string[], target: string[]): Promise<FillResult | undefined> => {
      const { setStatus } = latest.current;
      const plan = planFill(latest.current.rows, latest.current.columns, source, target);
      if (plan.cells.length === 0) {
        setStatus(NO_FILL_TARGET_MESSAGE);
        return undefined;
      }
      const verb = fillVerb(plan);
      const current = () => ({ rows: latest.current.rows, columns: latest.current.columns });
      if (!(await confirmFill(plan, source, current, setStatus))) return undefined;
      latest.current.writeCells(plan.cells);
      latest.current.setStatus(`${verb}单元格：已处理 ${plan.cells.length} 格${latest.current.fillNote ?? ""}。`);
      return {
        keys: plan.cells.map((cell) => cellKey(cell.rowId, cell.columnId)),
        kind: plan.series ? "fill" : "copy",
      };
    },
    [latest],
  );

  const onPaste = useCallback(
    (plan: PastePlan) => {
      const { setStatus } = latest.current;
      if (plan.targetCells.length === 0) {
        setStatus(NO_PASTE_TARGET_MESSAGE);
        return;
      }
      const readOnly = readOnlyPasteColumn(plan.targetCells, latest.current.columns);
      if (readOnly !== null) {
        setStatus(pasteCancelledMessage(readOnly));
        return;
      }
      const written = latest.current.writeCells(plan.targetCells);
      setStatus(written > 0 ? pastedMessage(written, plan.overflowCount) : NO_PASTE_TARGET_MESSAGE);
    },
    [latest],
  );

  return { onFill, fillPreviewLabel, onPaste };
}
