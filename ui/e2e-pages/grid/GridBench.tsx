import { useMemo } from "react";
import { copyText } from "../../lib/clipboard";
import { DataGrid } from "../../lib/grid";
import type { CopyPayload, GridColumn } from "../../lib/grid";

interface BenchRow {
  id: string;
  cells: string[];
}

async function copyPayload(payload: CopyPayload): Promise<boolean> {
  try {
    await copyText(payload.text);
    return true;
  } catch {
    return false;
  }
}

export function GridBench({ rows: rowCount, columns: columnCount }: { rows: number; columns: number }) {
  const rows = useMemo<BenchRow[]>(
    () =>
      Array.from({ length: rowCount }, (_, r) => ({
        id: `r${r + 1}`,
        cells: Array.from({ length: columnCount }, (_, c) => (c % 3 === 0 ? `${(r * 7 + c) % 500}件` : `值${r + 1}-${c + 1}`)),
      })),
    [rowCount, columnCount],
  );
  const columns = useMemo<GridColumn<BenchRow>[]>(
    () =>
      Array.from({ length: columnCount }, (_, c) => ({
        id: `c${c + 1}`,
        label: `列${c + 1}`,
        width: 90,
        value: (row: BenchRow) => row.cells[c],
        fillable: true,
      })),
    [columnCount],
  );
  return (
    <div style={{ height: "90vh", display: "flex", flexDirection: "column" }}>
      <DataGrid<BenchRow> rows={rows} columns={columns} layoutKey="e2e_grid_bench_v1" rowNumber onCopy={copyPayload} />
    </div>
  );
}
