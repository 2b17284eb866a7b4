// A page for the browser tests and the benchmark of DataGrid: two small editable grids that copy,
// paste and fill into each other, or (with ?rows=N&columns=M) one large read-only grid, or (with
// &plain=1 as well) the benchmark's anchor, a plain DOM table of the same cells.
import { createRoot } from "react-dom/client";
import { GridBench } from "./GridBench";
import { GridPlayground } from "./GridPlayground";
import { mountPlainTable } from "./plainTable";

const params = new URLSearchParams(window.location.search);
const rows = Number(params.get("rows") ?? 0);
const columns = Number(params.get("columns") ?? 0);
const root = document.getElementById("root");
if (root && rows > 0 && columns > 0 && params.get("plain") === "1") {
  window.__gridRenderStart = performance.now();
  mountPlainTable(root, rows, columns);
} else if (root) {
  window.__gridRenderStart = performance.now();
  createRoot(root).render(rows > 0 && columns > 0 ? <GridBench rows={rows} columns={columns} /> : <GridPlayground />);
}

declare global {
  interface Window {
    __gridRenderStart?: number;
  }
}
