// A page for the SKU import benchmark (bench/sku_import_bench.mjs): it reads the workbook the
// benchmark serves at /workbook.xlsx with the real reader and picture shrinking, and revalidates
// the preview rows after one edit, each beside its anchor.
import { buildPreviewRows, type PreviewRow, validateRows } from "../../warehouse/importFields";
import { shrinkSkuPicture } from "../../warehouse/skuPicture";
import { readSkuSpreadsheet } from "../../warehouse/spreadsheetReader";
import type { ImportSource } from "../../warehouse/importFields";

let source: ImportSource | null = null;
let rows: PreviewRow[] = [];
let counter = 0;

async function workbookFile(): Promise<File> {
  const blob = await (await fetch("/workbook.xlsx")).blob();
  return new File([blob], "bench.xlsx");
}

const bench = {
  // The whole read: workbook, cells, floating pictures shrunk to JPEG.
  async read() {
    const file = await workbookFile();
    const start = performance.now();
    source = await readSkuSpreadsheet(file, shrinkSkuPicture);
    const ms = performance.now() - start;
    rows = buildPreviewRows(source, source.columns, () => `row-${(counter += 1)}`);
    return {
      ms,
      rows: source.rows.length,
      columns: source.columns.length,
      pictures: source.rows.filter((row) => row.imageData).length,
    };
  },
  // Anchor of the read: the workbook library loading the same bytes, nothing else.
  async load() {
    const file = await workbookFile();
    const { default: ExcelJS } = await import("exceljs");
    const start = performance.now();
    const workbook = new ExcelJS.Workbook();
    await workbook.xlsx.load(await file.arrayBuffer());
    return { ms: performance.now() - start };
  },
  // One edited cell, then every row validated again, as the preview does after each keystroke.
  revalidate() {
    const start = performance.now();
    const index = counter % rows.length;
    rows = rows.map((row, i) => (i === index ? { ...row, values: { ...row.values, retail: `${counter}.5` } } : row));
    const results = validateRows(rows, new Set(["EXISTING-1"]), Date.now());
    counter += 1;
    return { ms: performance.now() - start, issues: results.reduce((sum, result) => sum + result.issues.length, 0) };
  },
  // Anchor of the revalidation: one pass trimming every standard field of every row.
  trim() {
    const start = performance.now();
    let length = 0;
    for (const row of rows) for (const text of Object.values(row.values)) length += text.trim().length;
    return { ms: performance.now() - start, length };
  },
};

(window as unknown as { skuImportBench: typeof bench }).skuImportBench = bench;
document.getElementById("root")!.textContent = "ready";
