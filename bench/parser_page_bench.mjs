// The parser page in Chromium against the real back end (the end-to-end test host), each figure
// beside its anchor in the same page and run:
//   paste 1,000 orders and render them: the paste (Ctrl+V) into the box, then from the press on
//     "开始识别" to the frame after the message "已追加 … 条"; aim for both under 2 s. Anchor of
//     the recognition: the parsing itself (the page's "local-parse" user-timing entry of the same
//     run) plus a plain table of the same cells; aim at most twice that sum. Measured on a page
//     just opened (the first paste after start) and again for 1,000 more orders in the same page.
//   edit one cell of a 2,000-row table: from the Enter that commits the editor to the frame that
//     shows the new text; aim under 50 ms. Anchor: the same change to one cell of a plain table.
// Run: node bench/parser_page_bench.mjs [build-dir] [orders] [rounds]   (after make build; uses
// /usr/bin/chromium; 1,000 orders and 5 rounds unless given)
import { createRequire } from "node:module";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { startHost } from "../tests/e2e/host.mjs";

const AIM_MS = { "paste 1,000 orders": 2000, "edit one cell of 2,000 rows": 50 };
// Recognising and drawing takes at most this many times its parsing plus a plain table.
const RECOGNISE_AIM_RATIO = 2;
const ORDERS = Number(process.argv[3] ?? 1000);
const ROUNDS = Number(process.argv[4] ?? 5);

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const require = createRequire(join(root, "ui/package.json"));
const { chromium } = require("playwright-core");
const buildDir = process.argv[2] ?? join(root, "build");

// Single-order chat messages of the fixture, each given its own phone and house number so that
// none is taken for a repeat of another.
function transcript(count, firstPhone) {
  const cases = JSON.parse(readFileSync(join(root, "tests/fixtures/chat_orders.json"), "utf8")).filter(
    (c) =>
      c.expected.length === 1 &&
      c.expected[0].province &&
      c.expected[0].phone &&
      c.text.includes(c.expected[0].phone) &&
      !c.text.includes("寄"),
  );
  const messages = [];
  for (let i = 0; i < count; i++) {
    const c = cases[i % cases.length];
    const phone = String(firstPhone + i);
    const text = c.text.replace(c.expected[0].phone, phone).replace(/(\d+)号/, `$1-${i}号`);
    messages.push(`客户小美\n今天 10:${String(i % 60).padStart(2, "0")}\n${text}`);
  }
  return messages.join("\n");
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const emptyWorkspace = { sourceText: "草稿", records: [], mode: "rule", accumulate: true, oneBoxPerRow: false, updatedAtMs: 1 };

// PARCELORY_UI_DIR serves an interface built into that folder in place of the embedded one.
const uiDir = process.env.PARCELORY_UI_DIR;
const host = await startHost(join(buildDir, "tests/e2e/parcelory_e2e_host"), uiDir ? ["--ui-dir", uiDir] : []);
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox", "--disable-gpu"] });
const context = await browser.newContext({
  viewport: { width: 1440, height: 900 },
  permissions: ["clipboard-read", "clipboard-write"],
});
await context.addInitScript({ content: host.bridgeScript() });
const page = await context.newPage();

// Opens the page on an empty workbench and waits until its restore is done.
async function openEmpty() {
  // The previous round's page may still be saving its workbench; it is closed first, and the
  // save is tried again while that write holds the database.
  await page.goto("about:blank");
  for (let attempt = 1; ; attempt++) {
    const saved = await host.call("workspace_save", { workspace: emptyWorkspace });
    if ("ok" in saved) break;
    if (attempt === 10) throw new Error(`workspace_save: ${JSON.stringify(saved)}`);
    await new Promise((resolve) => setTimeout(resolve, 500));
  }
  await page.goto(`${host.origin}/`);
  await page.getByRole("textbox", { name: "地址原文" }).waitFor({ timeout: 60_000 });
  await page.getByRole("status", { name: "操作消息" }).getByText("已恢复上次未完成的工作台。").waitFor({ timeout: 60_000 });
}

// Pastes `text` into the box as a seller does and answers the milliseconds until the box holds it.
// (Playwright's fill types through the editing commands, which take a minute for this text.)
async function paste(text) {
  await page.evaluate((text) => navigator.clipboard.writeText(text), text);
  await page.getByRole("textbox", { name: "地址原文" }).selectText();
  const start = Date.now();
  await page.keyboard.press("Control+V");
  await page.waitForFunction(
    (length) => document.querySelector('textarea[aria-label="地址原文"]').value.length === length,
    text.length,
  );
  return Date.now() - start;
}

// Recognises the box's text and answers the milliseconds from the press to the frame after the
// message.
async function recognise() {
  // The previous run holds the button until its history is stored.
  await page.getByRole("button", { name: "开始识别" }).waitFor({ timeout: 300_000 });
  return page.evaluate(async () => {
    const status = document.querySelector('[role="status"][aria-label="操作消息"]');
    const button = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "开始识别");
    // A message of the transcript may hold more than one order, so the count is not checked.
    const pattern = /^已追加 \d+ 条/;
    const shown = new Promise((resolve) => {
      const observer = new MutationObserver(() => {
        if (pattern.test(status.textContent)) {
          observer.disconnect();
          resolve();
        }
      });
      observer.observe(status, { subtree: true, childList: true, characterData: true });
    });
    const drawnBefore = document.querySelectorAll(".results-table tbody tr:has(td)").length;
    const start = performance.now();
    button.click();
    await shown;
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
    const took = performance.now() - start;
    const parse = performance.getEntriesByName("local-parse").at(-1);
    if (!parse || parse.startTime < start) throw new Error("the run left no local-parse entry");
    // The rows that frame drew anew (the grid draws the blocks out of view a frame later).
    const drawn = document.querySelectorAll(".results-table tbody tr:has(td)").length - drawnBefore;
    return { took, parse: parse.duration, drawn };
  });
}

// Resolves once the page has drawn its frames on time for half a second, and no sooner than
// 800 ms from now.
function settle() {
  return page.evaluate(async () => {
    const start = performance.now();
    let quietSince = start;
    let last = start;
    while (performance.now() - start < 800 || performance.now() - quietSince < 500) {
      await new Promise((resolve) => requestAnimationFrame(resolve));
      const now = performance.now();
      if (now - last > 50) quietSince = now;
      last = now;
    }
  });
}

// A plain table of the cell texts of `count` rows of the results table, the last ones (those a
// run added) or the first ones when `first` is set, built and drawn in the same page in a layer
// of its own over the view (fixed and contained, so laying it out moves nothing of the page).
function plainTable(count, first = false) {
  return page.evaluate(
    async ({ count, first }) => {
      const rows = [...document.querySelectorAll(".results-table tbody tr:has(td)")];
      const texts = (first ? rows.slice(0, count) : rows.slice(-count)).map((row) =>
        [...row.querySelectorAll("td")].map((cell) => cell.textContent),
      );
      const start = performance.now();
      const holder = document.createElement("div");
      holder.style.cssText = "position: fixed; inset: 0; overflow: auto; contain: strict; background: #fff; z-index: 2147483647";
      const table = document.createElement("table");
      const body = table.createTBody();
      for (const row of texts) {
        const tr = body.insertRow();
        for (const text of row) tr.insertCell().textContent = text;
      }
      holder.append(table);
      document.body.append(holder);
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
      const took = performance.now() - start;
      holder.remove();
      return took;
    },
    { count, first },
  );
}

// Edits the name of row `rowIndex` and answers the milliseconds from the Enter to the frame that
// shows the new name.
async function editName(rowIndex, name) {
  const cell = page.locator(".results-table tbody tr").nth(rowIndex).locator('td[data-grid-column="recipient_name"]');
  await cell.scrollIntoViewIfNeeded();
  await cell.dblclick();
  await page.waitForFunction(() => document.activeElement?.tagName === "INPUT" || document.activeElement?.tagName === "TEXTAREA");
  await page.keyboard.press("Control+a");
  await page.keyboard.type(name);
  // The row is watched and its cell looked up afresh, so the figure holds however the editor is
  // drawn.
  return cell.evaluate(async (td, name) => {
    const row = td.closest("tr");
    const shown = new Promise((resolve) => {
      const observer = new MutationObserver(() => {
        const now = row.querySelector('td[data-grid-column="recipient_name"]');
        if (now?.textContent.includes(name) && !now.querySelector("input,textarea")) {
          observer.disconnect();
          resolve();
        }
      });
      observer.observe(row, { subtree: true, childList: true, characterData: true });
    });
    const start = performance.now();
    document.activeElement.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", code: "Enter", bubbles: true }));
    await shown;
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
    return performance.now() - start;
  }, name);
}

function plainEdit() {
  return page.evaluate(async () => {
    const table = document.createElement("table");
    const body = table.createTBody();
    for (let r = 0; r < 2000; r++) {
      const tr = body.insertRow();
      for (let c = 0; c < 12; c++) tr.insertCell().textContent = `${r}:${c}`;
    }
    document.body.append(table);
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
    const start = performance.now();
    body.rows[1000].cells[1].textContent = "改过的名字";
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
    const took = performance.now() - start;
    table.remove();
    return took;
  });
}

const results = {
  "paste 1,000 orders": { page: [], anchor: [] },
  "edit one cell of 2,000 rows": { page: [], anchor: [] },
};
const recognitions = {
  "recognise and render, first": { page: [], parse: [], table: [], drawn: [] },
  "recognise and render, again": { page: [], parse: [], table: [], drawn: [] },
};
async function recogniseBesideAnchor(series) {
  const run = await recognise();
  series.page.push(run.took);
  series.parse.push(run.parse);
  // The run stores its history after the paint and the workbench saves itself 400 ms after the
  // change; the anchor is drawn once both are done.
  await page.getByRole("button", { name: "开始识别" }).waitFor({ timeout: 300_000 });
  await settle();
  series.table.push(await plainTable(ORDERS));
  // The first frame after a paste shows the rows in and near the view, not all of them.
  series.drawn.push(await plainTable(run.drawn, true));
}
try {
  for (let round = 0; round < ROUNDS; round++) {
    await openEmpty();
    results["paste 1,000 orders"].page.push(await paste(transcript(ORDERS, 13100000000)));
    await recogniseBesideAnchor(recognitions["recognise and render, first"]);
    await paste(transcript(ORDERS, 13200000000));
    await recogniseBesideAnchor(recognitions["recognise and render, again"]);
    results["edit one cell of 2,000 rows"].page.push(await editName(ORDERS + round, `改过${round}`));
    results["edit one cell of 2,000 rows"].anchor.push(await plainEdit());
  }
} finally {
  await browser.close();
  host.stop();
}

console.log(`parser page in Chromium, ${ORDERS} orders, median of ${ROUNDS} rounds (ms)`);
for (const [name, { page: measured, anchor }] of Object.entries(results)) {
  const figure = median(measured);
  console.log(
    `  ${name.padEnd(30)} ${figure.toFixed(1).padStart(8)}   anchor ${anchor.length ? median(anchor).toFixed(1).padStart(7) : "      -"}   aim < ${AIM_MS[name]}  ${figure < AIM_MS[name] ? "met" : "NOT MET"}`,
  );
}
console.log(
  `  ${"".padEnd(30)} ${"figure".padStart(8)}   ${"parse".padStart(7)} ${"table".padStart(7)} ${"sum".padStart(7)}   ratio        (table: as many rows as the run's frame drew anew; all: every row the run added)`,
);
for (const [name, series] of Object.entries(recognitions)) {
  // Each round's figure over its own anchor, so the ratio compares what ran under one load.
  const ratio = (tables) => median(series.page.map((took, i) => took / (series.parse[i] + tables[i])));
  const drawnRatio = ratio(series.drawn);
  const sum = median(series.parse.map((parse, i) => parse + series.drawn[i]));
  console.log(
    `  ${name.padEnd(30)} ${median(series.page).toFixed(1).padStart(8)}   ${median(series.parse).toFixed(1).padStart(7)} ${median(series.drawn).toFixed(1).padStart(7)} ${sum.toFixed(1).padStart(7)}   ${drawnRatio.toFixed(2)}x  aim <= ${RECOGNISE_AIM_RATIO}x  ${drawnRatio <= RECOGNISE_AIM_RATIO ? "met" : "NOT MET"}   all ${median(series.table).toFixed(1)}: ${ratio(series.table).toFixed(2)}x`,
  );
}
