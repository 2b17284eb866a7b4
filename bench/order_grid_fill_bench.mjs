// Filling 500 cells of the order grid in Chromium beside its anchor, a plain DOM table whose fill
// writes the same texts, in the same run: two columns (a quantity series and a copied remark) of
// 250 rows below two source rows, from the call until the filled cells are on screen. The order
// grid plans the fill, asks the (stand-in) confirmation, writes the orders, keeps the undo step and
// queues the store. Aim: the order grid under 200 ms.
// Run: node bench/order_grid_fill_bench.mjs   (builds the test page, serves it on 127.0.0.1, uses /usr/bin/chromium)
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { readFile } from "node:fs/promises";
import { rmSync } from "node:fs";
import { extname, join, normalize, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { buildTestPage } from "../tests/e2e/test_page.mjs";

const AIM_MS = 200;
const ROWS = 1000;
const FILLED_ROWS = 250;
const ROUNDS = 7;

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const require = createRequire(join(root, "ui/package.json"));
const { chromium } = require("playwright-core");

const pageDir = await buildTestPage("order-grid-fill");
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

const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu"],
});
const page = await (await browser.newContext({ viewport: { width: 1440, height: 900 } })).newPage();

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const results = { "order grid": [], "plain table": [] };

async function measure(plain) {
  await page.goto(`${origin}/?rows=${ROWS}${plain ? "&plain=1" : ""}`);
  await page.locator(`td[data-grid-row="o${ROWS}"][data-grid-column="remark"]`).waitFor({ state: "attached" });
  return page.evaluate(
    async ({ filled }) => {
      const key = (row, column) => `o${row}::${column}`;
      const source = [key(1, "quantity"), key(2, "quantity"), key(1, "remark"), key(2, "remark")];
      const target = [];
      for (let row = 1; row <= filled + 2; row += 1) target.push(key(row, "quantity"), key(row, "remark"));
      const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now())));
      const last = document.querySelector(`td[data-grid-row="o${filled + 2}"][data-grid-column="quantity"]`);
      const start = performance.now();
      await window.__fill(source, target);
      // The grid draws its rows after the fill has returned; the frame after the last filled cell
      // shows its value ends the measure.
      for (let frames = 0; last.textContent !== String(filled + 2); frames += 1) {
        if (frames > 600) throw new Error(`the fill did not reach the last row: ${last.textContent}`);
        await frame();
      }
      return (await frame()) - start;
    },
    { filled: FILLED_ROWS },
  );
}

// Alternating the two pages spreads the machine's changing load over both.
for (let round = 0; round < ROUNDS; round += 1) {
  results["order grid"].push(await measure(false));
  results["plain table"].push(await measure(true));
}

await browser.close();
server.close();
rmSync(pageDir, { recursive: true, force: true });

const grid = median(results["order grid"]);
const plain = median(results["plain table"]);
console.log(`Filling ${FILLED_ROWS * 2} cells of ${ROWS} orders, median of ${ROUNDS} rounds (ms):`);
console.log(`  order grid  ${grid.toFixed(1).padStart(8)}   aim under ${AIM_MS}: ${grid < AIM_MS ? "ok" : "over"}`);
console.log(`  plain table ${plain.toFixed(1).padStart(8)}   (anchor; ratio ${(grid / plain).toFixed(1)}x)`);
