// DataGrid in Chromium with 1000 rows x 30 columns beside its anchor, a plain DOM table of the
// same cells making the same class changes (ui/e2e-pages/grid/plainTable.ts), in the same run:
// first render, to the frame that shows the rows in view and to the frame after every row is
// drawn (the grid draws the rows out of view after those in view; the plain table draws all at
// once), selecting a whole column, selecting all 30,000 cells and copying them (until the copy
// marks are drawn).
// Aims: within 2x of the plain table for selecting a column, within 1.3x for the rest.
// Run: node bench/grid_bench.mjs   (builds the test page, serves it on 127.0.0.1, uses /usr/bin/chromium)
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { readFile } from "node:fs/promises";
import { rmSync } from "node:fs";
import { extname, join, normalize, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { buildTestPage } from "../tests/e2e/test_page.mjs";

const AIM = {
  "first render (rows in view)": 1.3,
  "first render (every row)": 1.3,
  "select a whole column": 2,
  "select all 30,000 cells": 1.3,
  "copy 30,000 cells": 1.3,
};

const ROWS = 1000;
const COLUMNS = 30;
const ROUNDS = 7;

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const require = createRequire(join(root, "ui/package.json"));
const { chromium } = require("playwright-core");

const pageDir = await buildTestPage("grid");
const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
const server = createServer(async (request, response) => {
  const path = normalize(new URL(request.url, "http://x").pathname).replace(/^\/+/, "") || "index.html";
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

const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox", "--disable-gpu"] });
const context = await browser.newContext({ permissions: ["clipboard-read", "clipboard-write"], viewport: { width: 1440, height: 900 } });
const page = await context.newPage();

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const emptyResults = () => Object.fromEntries(Object.keys(AIM).map((name) => [name, []]));
const results = { DataGrid: emptyResults(), "plain table": emptyResults() };

// One round on one page: the grid (plain = false) or its anchor. Both answer the same selectors.
async function measure(plain) {
  await page.goto(`${origin}/?rows=${ROWS}&columns=${COLUMNS}${plain ? "&plain=1" : ""}`);
  await page.locator('td[data-grid-row="r1"][data-grid-column="c1"]').waitFor({ state: "attached" });
  return page.evaluate(async ({ rows, columns }) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now())));
    const firstFrame = await frame();
    const grid = document.querySelector(".spreadsheet-grid");
    const everyRowDrawn = () => grid.querySelectorAll("td[data-grid-row]").length === rows * columns && !grid.querySelector("[inert]");
    let everyRowFrame = firstFrame;
    for (let frames = 0; !everyRowDrawn(); frames += 1) {
      if (frames === 600) throw new Error(`${grid.querySelectorAll("td[data-grid-row]").length} cells drawn, not ${rows * columns}`);
      everyRowFrame = await frame();
    }
    const counted = () => document.querySelector(".grid-status-main span").textContent;
    const pointer = (target, init) =>
      target.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, cancelable: true, button: 0, pointerId: 1, isPrimary: true, ...init }));
    const release = () => window.dispatchEvent(new PointerEvent("pointerup", { pointerId: 1 }));
    const cellAt = (row, column) => grid.querySelector(`td[data-grid-row="r${row}"][data-grid-column="c${column}"]`);
    // React applies a discrete event's updates in a microtask queued during the event, ahead of
    // this await; reading layout afterwards includes style and layout of the change.
    const settle = async () => {
      await Promise.resolve();
      document.body.getBoundingClientRect();
    };

    let start = performance.now();
    grid.querySelector('th[data-grid-column="c5"] button').click();
    await settle();
    const column = performance.now() - start;
    if (counted() !== `计数：${rows}`) throw new Error(`column not selected: ${counted()}`);

    pointer(cellAt(1, 1), {});
    release();
    await settle();
    // The far corner is drawn once the grid is scrolled to its end; the Shift press comes after
    // that scroll has been drawn, as a person's would.
    grid.scrollTop = grid.scrollHeight;
    while (!cellAt(rows, columns)) await frame();
    await frame();
    await frame();
    start = performance.now();
    pointer(cellAt(rows, columns), { shiftKey: true });
    release();
    await settle();
    const all = performance.now() - start;
    if (counted() !== `计数：${rows * columns}`) throw new Error(`not all selected: ${counted()}`);

    const last = cellAt(rows, columns);
    const marked = new Promise((resolve) => {
      const observer = new MutationObserver(() => {
        if (last.classList.contains("grid-copy-feedback")) {
          observer.disconnect();
          document.body.getBoundingClientRect();
          resolve(performance.now());
        }
      });
      observer.observe(last, { attributes: true, attributeFilter: ["class"] });
    });
    start = performance.now();
    [...document.querySelectorAll(".grid-status button")].find((button) => button.textContent === "复制选区").click();
    const copy = (await marked) - start;
    const text = await navigator.clipboard.readText();
    const lines = text.split("\n");
    if (lines.length !== rows || lines[0].split("\t").length !== columns || lines[rows - 1] !== lastLine(rows, columns)) {
      throw new Error("copied text has the wrong shape");
    }
    return {
      inView: firstFrame - window.__gridRenderStart,
      everyRow: everyRowFrame - window.__gridRenderStart,
      column,
      all,
      copy,
    };

    // The texts of the bench page's last row (see ui/e2e-pages/grid/GridBench.tsx).
    function lastLine(rowCount, columnCount) {
      const r = rowCount - 1;
      return Array.from({ length: columnCount }, (_, c) => (c % 3 === 0 ? `${(r * 7 + c) % 500}件` : `值${r + 1}-${c + 1}`)).join("\t");
    }
  }, { rows: ROWS, columns: COLUMNS });
}

// Alternating the two pages spreads the machine's changing load over both.
for (let round = 0; round < ROUNDS; round += 1) {
  for (const [name, plain] of [["DataGrid", false], ["plain table", true]]) {
    const timings = await measure(plain);
    results[name]["first render (rows in view)"].push(timings.inView);
    results[name]["first render (every row)"].push(timings.everyRow);
    results[name]["select a whole column"].push(timings.column);
    results[name]["select all 30,000 cells"].push(timings.all);
    results[name]["copy 30,000 cells"].push(timings.copy);
  }
}

await browser.close();
server.close();
rmSync(pageDir, { recursive: true, force: true });

console.log(`DataGrid beside a plain DOM table, ${ROWS} x ${COLUMNS}, median of ${ROUNDS} rounds (ms):`);
console.log(`  ${"".padEnd(30)} ${"DataGrid".padStart(9)} ${"plain".padStart(9)} ${"ratio".padStart(7)}   aim`);
for (const name of Object.keys(AIM)) {
  const grid = median(results.DataGrid[name]);
  const plain = median(results["plain table"][name]);
  const ratio = grid / plain;
  const verdict = ratio <= AIM[name] ? "ok" : "over";
  console.log(
    `  ${name.padEnd(30)} ${grid.toFixed(1).padStart(9)} ${plain.toFixed(1).padStart(9)} ${ratio.toFixed(2).padStart(6)}x   within ${AIM[name]}x: ${verdict}`,
  );
}
