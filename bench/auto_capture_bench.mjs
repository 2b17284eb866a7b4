// Automatic capture in Chromium against the real back end (the end-to-end test host, whose
// clipboard monitor watches an in-memory clipboard), beside its anchor in the same page and run:
//   a copied one-order text to its record in the results table, local parser: from the page's
//     receipt of the clipboard event to the frame that shows the record's row; aim under 300 ms.
//     Also shown: from the other program's copy, which adds the monitor's polling interval.
//     Anchor: one row of the same cells added to a plain table and drawn.
// Run: node bench/auto_capture_bench.mjs [build-dir]   (after make build; uses /usr/bin/chromium)
import { createRequire } from "node:module";
import { loadavg } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { startHost } from "../tests/e2e/host.mjs";

const AIM_MS = 300;
const ROUNDS = 15;

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const require = createRequire(join(root, "ui/package.json"));
const { chromium } = require("playwright-core");
const buildDir = process.argv[2] ?? join(root, "build");

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
// Each round copies another order, so none is taken for a repeat of an earlier one.
const order = (round) => `张伟 138${String(12345000 + round).padStart(8, "0")} 广东省深圳市南山区科技园科苑路${15 + round}号 5斤苹果 2箱`;

const host = await startHost(join(buildDir, "tests/e2e/parcelory_e2e_host"));
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox", "--disable-gpu"] });
const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
await context.addInitScript({ content: host.bridgeScript() });
// Stamps each clipboard event as the page receives it, before the page's own listener runs.
await context.addInitScript({
  content: `window.__PARCELORY_BRIDGE__.listen("auto-capture:clipboard", (capture) => {
    (window.__captureReceived ??= new Map()).set(capture.text, performance.now());
  });`,
});
const page = await context.newPage();

// Copies `text` in "another program" from inside the page, so that every time is on the page's
// clock, and answers {fromEvent, fromCopy} in milliseconds to the frame that shows its phone.
function copyAndWait(text, phone, origin, token) {
  return page.evaluate(
    async ({ text, phone, origin, token }) => {
      const shown = () =>
        [...document.querySelectorAll(".results-table td[data-grid-column='phone']")].some((td) => td.textContent === phone);
      const table = document.querySelector(".parser-page");
      const rendered = new Promise((resolve) => {
        const observer = new MutationObserver(() => {
          if (!shown()) return;
          observer.disconnect();
          resolve();
        });
        observer.observe(table, { subtree: true, childList: true, characterData: true });
      });
      const copied = performance.now();
      await fetch(`${origin}/__test/pasteboard`, {
        method: "POST",
        headers: { "X-Parcelory-Token": token },
        body: JSON.stringify({ text }),
      });
      await rendered;
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
      const end = performance.now();
      return { fromEvent: end - window.__captureReceived.get(text), fromCopy: end - copied };
    },
    { text, phone, origin, token },
  );
}

// One row of the same cells as the page's table, added to a plain table and drawn.
function plainRow() {
  return page.evaluate(async () => {
    const cells = [...document.querySelectorAll(".results-table tbody tr:first-child td")].map((td) => td.textContent);
    const table = document.createElement("table");
    document.body.append(table);
    const start = performance.now();
    const row = table.insertRow();
    for (const text of cells) row.insertCell().textContent = text;
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
    const took = performance.now() - start;
    table.remove();
    return took;
  });
}

const measured = { fromEvent: [], fromCopy: [], anchor: [] };
try {
  await page.goto(`${host.origin}/`);
  await page.getByRole("status", { name: "操作消息" }).getByText("就绪。规则识别完全离线。").waitFor({ timeout: 60_000 });
  await page.evaluate(() =>
    localStorage.setItem("velto_auto_capture_v2", JSON.stringify({ parseMode: "local", sound: false })),
  );
  await page.reload();
  // The page takes the settings and restores the workspace after its load; a click before that is
  // undone when they arrive.
  await page.getByRole("status", { name: "操作消息" }).getByText("就绪。规则识别完全离线。").waitFor({ timeout: 60_000 });
  await page.getByRole("checkbox", { name: "自动识别剪切板" }).check();
  await page.getByText(/^自动采集：运行中/).waitFor({ timeout: 60_000 });
  for (let round = 0; round < ROUNDS; round++) {
    const text = order(round);
    const phone = text.split(" ")[1];
    const { fromEvent, fromCopy } = await copyAndWait(text, phone, host.origin, host.token);
    measured.fromEvent.push(fromEvent);
    measured.fromCopy.push(fromCopy);
    measured.anchor.push(await plainRow());
  }
} finally {
  await browser.close();
  host.stop();
}

const figure = median(measured.fromEvent);
console.log(
  `automatic capture in Chromium, median of ${ROUNDS} copies (ms); load average ${loadavg()
    .map((n) => n.toFixed(1))
    .join(" ")}`,
);
console.log(
  `  clipboard event to the record in the table ${figure.toFixed(1).padStart(8)}   anchor ${median(measured.anchor).toFixed(1).padStart(6)}   aim < ${AIM_MS}  ${figure < AIM_MS ? "met" : "NOT MET"}`,
);
console.log(`  other program's copy to the record         ${median(measured.fromCopy).toFixed(1).padStart(8)}`);
