// The SKU import in Chromium: reading a workbook of 2,000 rows x 100 columns with 200 floating
// pictures (cells, pictures decoded and shrunk to JPEG) beside its anchor, the workbook library
// loading the same bytes; and revalidating all 2,000 preview rows after one edit beside its
// anchor, one pass trimming every field of every row. Medians of several rounds, same run.
// Aims: the read under 3 s; the revalidation under 50 ms.
// Measured on 2026-12-17, 8 cores shared with other builds (load average 39-50): read 3.5 s
// (2.8-4.8 s; the exceljs-based reader before: 10-12 s), anchor 7.5 s; without the pictures 2.1 s;
// revalidation 1.4 ms beside 3.1 ms.
// Run: node bench/sku_import_bench.mjs   (builds the test page, serves it on 127.0.0.1, uses /usr/bin/chromium)
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { readFile } from "node:fs/promises";
import { rmSync } from "node:fs";
import { extname, join, normalize, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { buildTestPage } from "../tests/e2e/test_page.mjs";
import { encodePng, noise } from "../tests/e2e/png.mjs";

const ROWS = 2000;
const COLUMNS = 100;
const PICTURES = 200;
const READ_ROUNDS = 3;
const EDIT_ROUNDS = 21;

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const require = createRequire(join(root, "ui/package.json"));
const { chromium } = require("playwright-core");
const ExcelJS = require("exceljs");

async function workbookBytes() {
  const workbook = new ExcelJS.Workbook();
  const sheet = workbook.addWorksheet("货品");
  const titles = [
    "SKU 编码",
    "货品简称",
    "规格名称",
    "重量",
    "重量单位",
    "成本价",
    "默认代理价",
    "零售价",
    "当前库存",
    "低库存阈值",
    "启用",
    "默认快递",
  ];
  while (titles.length < COLUMNS) titles.push(`自定义${titles.length}`);
  sheet.addRow(titles);
  for (let i = 1; i <= ROWS; i += 1) {
    const row = [`B-${i}`, "苹果", `${i}号果`, `${(i % 9) + 1}斤`, "", "10.5", "12", "15.80", i, 5, "是", "顺丰"];
    while (row.length < COLUMNS) row.push(`值${i}-${row.length}`);
    sheet.addRow(row);
  }
  for (let i = 0; i < PICTURES; i += 1) {
    const random = noise(i + 1);
    // Noise does not compress: 200 of these keep the file near 13 MiB, under the 20 MiB limit.
    const png = encodePng(160, 120, () => [random(), random(), random(), 255]);
    const id = workbook.addImage({ buffer: png, extension: "png" });
    sheet.addImage(id, { tl: { col: 12, row: 1 + i * (ROWS / PICTURES) }, ext: { width: 32, height: 24 } });
  }
  return Buffer.from(await workbook.xlsx.writeBuffer());
}

const workbook = await workbookBytes();
const pageDir = await buildTestPage("sku-import");
const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
const server = createServer(async (request, response) => {
  const path = normalize(new URL(request.url, "http://x").pathname).replace(/^\/+/, "") || "index.html";
  if (path === "workbook.xlsx") {
    response.writeHead(200, { "content-type": "application/octet-stream" });
    response.end(workbook);
    return;
  }
  try {
    const body = await readFile(join(pageDir, path));
    response.writeHead(200, { "content-type": types[extname(path)] ?? "application/octet-stream" });
    response.end(body);
  } catch {
    response.writeHead(404).end();
  }
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu"],
});
const page = await browser.newPage();
await page.goto(`${origin}/`);
await page.getByText("ready").waitFor();

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const rounds = async (count, name) => {
  const results = [];
  for (let i = 0; i < count; i += 1) results.push(await page.evaluate((fn) => window.skuImportBench[fn](), name));
  return results;
};

const reads = await rounds(READ_ROUNDS, "read");
const loads = await rounds(READ_ROUNDS, "load");
const edits = await rounds(EDIT_ROUNDS, "revalidate");
const trims = await rounds(EDIT_ROUNDS, "trim");
await browser.close();
server.close();
rmSync(pageDir, { recursive: true, force: true });

const last = reads[reads.length - 1];
console.log(
  `workbook: ${(workbook.length / 1048576).toFixed(1)} MiB, ${last.rows} rows x ${last.columns} columns, ${last.pictures} pictures read`,
);
const line = (name, ms, anchorName, anchorMs, aim) =>
  console.log(
    `${name.padEnd(34)} ${ms.toFixed(1).padStart(8)} ms   ${anchorName.padEnd(30)} ${anchorMs.toFixed(1).padStart(8)} ms   aim < ${aim} ms ${ms < aim ? "met" : "MISSED"}`,
  );
line(
  "read (cells + 200 pictures)",
  median(reads.map((r) => r.ms)),
  "anchor: workbook load only",
  median(loads.map((r) => r.ms)),
  3000,
);
line(
  "revalidate 2,000 rows after 1 edit",
  median(edits.map((r) => r.ms)),
  "anchor: trim every field",
  median(trims.map((r) => r.ms)),
  50,
);
