// The order center page in Chromium over a database of 100,000 formal orders (the end-to-end test
// host against the real back end), each figure beside its anchor in the same page and run:
//   first render of a 1,000-row page: from the click on "订单中心" to the frame that shows the
//     page's rows in view and the pager's total; aim under 500 ms.
//   filter change round trip: from choosing "昨天" (half of the orders) to the frame that shows
//     the new rows in view and the new total; aim under 300 ms (the page waits 120 ms for a
//     further change first).
//   Each also to the frame after every one of the 1,000 rows is drawn (the grid draws the rows
//   out of view after those in view), without an aim of its own.
//   Anchor: a plain table of the grid's cell texts, built and drawn in the same page.
// The page is driven without Playwright (bare_chromium.mjs): its network observer copies and
// decodes every answer again on the page's thread, which the application never pays.
// Run: node bench/order_center_page_bench.mjs [build-dir]   (after make build; uses /usr/bin/chromium)
//   ROUNDS=40 node bench/order_center_page_bench.mjs    more rounds than the usual 5
import { spawn } from "node:child_process";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { startHost } from "../tests/e2e/host.mjs";
import { openBareChromium } from "./bare_chromium.mjs";

const AIM_MS = {
  "first render of 1,000 rows": 500,
  "first render, every row drawn": null,
  "filter change round trip": 300,
  "filter change, every row drawn": null,
};
const ORDERS = 100_000;
const CHUNK = 10_000;
const ROUNDS = Number(process.env.ROUNDS ?? 5);

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const buildDir = process.argv[2] ?? join(root, "build");

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const DAY_MS = 86_400_000;

const hostBinary = join(buildDir, "tests/e2e/parcelory_e2e_host");
const host = await startHost(hostBinary);

// A batch of 10,000 orders is far more than one command-line argument carries: the host reads
// these arguments from standard input.
function callWithInput(name, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(hostBinary, ["call", name, "-", "--data-dir", host.dataDir], { stdio: ["pipe", "pipe", "inherit"] });
    let out = "";
    child.stdout.on("data", (chunk) => (out += chunk));
    child.on("error", reject);
    child.on("exit", () => resolve(JSON.parse(out.trim().split("\n").pop())));
    child.stdin.end(JSON.stringify(args));
  });
}

// Half of the orders were saved yesterday at noon, half today at one in the morning.
const midnight = new Date();
midnight.setHours(0, 0, 0, 0);
for (let first = 0; first < ORDERS; first += CHUNK) {
  const records = Array.from({ length: CHUNK }, (_, offset) => {
    const index = first + offset;
    return {
      id: `b${index}`,
      recipientName: `客户${index}`,
      phone: String(13000000000 + index),
      province: "浙江省",
      city: "杭州市",
      district: "西湖区",
      detailAddress: `象山路${index}号`,
      specName: "礼盒",
      quantity: "1",
      warehouseSkuId: "",
      qualityStatus: "normal",
      qualityIssues: [],
    };
  });
  const savedAtMs = first < ORDERS / 2 ? midnight.getTime() - DAY_MS / 2 : midnight.getTime() + 3_600_000;
  const saved = await callWithInput("data_center_save_batch", {
    records,
    senderId: "",
    operator: "",
    savedAtMs: savedAtMs + first,
    sessionId: `bench-${first}`,
  });
  if (!("ok" in saved)) throw new Error(`data_center_save_batch: ${JSON.stringify(saved).slice(0, 300)}`);
}

const page = await openBareChromium({
  width: 1440,
  height: 900,
  initScripts: [host.bridgeScript(), 'localStorage.setItem("velto_data_center_page_size_v1", "1000");'],
});

// Waits inside the page until the pager reads `pattern` and the grid's first block shows new
// rows, then for the next frame; and until the grid holds `rows` rows, none of them stale, then
// for the next frame. Answers both in milliseconds since the action.
const shownAfter = (action, pattern, rows) =>
  page.evaluate(
    async ({ action, pattern, rows }) => {
      const grid = () => document.querySelector(".order-center-grid");
      const firstText = () => grid()?.querySelector('td[data-grid-column="recipient_name"]')?.textContent ?? "";
      const before = firstText();
      // The first row group shows all of its rows (the grid draws a block whole).
      const firstBlockDrawn = () => {
        const block = grid().querySelector("tbody");
        const cells = block.querySelectorAll('td[data-grid-column="recipient_name"]').length;
        return cells > 0 && cells === Number(block.style.getPropertyValue("--block-rows"));
      };
      // Each check runs after every change the page makes, inside the time measured: the ones
      // that fail fast and cheaply come first, and the pager, found by a walk past the whole grid,
      // is read last.
      const inView = () =>
        firstText() !== "" &&
        firstText() !== before &&
        firstBlockDrawn() &&
        new RegExp(pattern).test(document.querySelector('nav[aria-label="订单明细分页"]')?.textContent ?? "");
      const everyRow = () =>
        inView() &&
        !grid().querySelector("tbody[inert]") &&
        grid().querySelectorAll('td[data-grid-column="recipient_name"]').length >= rows;
      const frameAfter = (ready) =>
        new Promise((resolve) => {
          const observer = new MutationObserver(() => {
            if (!ready()) return;
            observer.disconnect();
            requestAnimationFrame(() => setTimeout(() => resolve(performance.now())));
          });
          // A row group's size is a style property: its change counts as one.
          observer.observe(document.body, {
            subtree: true,
            childList: true,
            characterData: true,
            attributes: true,
            attributeFilter: ["inert", "style"],
          });
        });
      const shownInView = frameAfter(inView);
      const shownEveryRow = frameAfter(everyRow);
      const start = performance.now();
      if (action === "open") {
        [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "订单中心").click();
      } else {
        const select = document.querySelector('select[aria-label="时间筛选"]');
        const setter = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set;
        setter.call(select, action);
        select.dispatchEvent(new Event("change", { bubbles: true }));
      }
      // A page that never shows the rows fails the run with what it shows instead.
      let timer;
      const deadline = new Promise((_, reject) => {
        timer = setTimeout(() => {
          const blocks = [...(grid()?.querySelectorAll("tbody") ?? [])].slice(0, 3).map((block) => ({
            inert: block.hasAttribute("inert"),
            rows: block.style.getPropertyValue("--block-rows"),
            cells: block.querySelectorAll('td[data-grid-column="recipient_name"]').length,
          }));
          const shown = {
            pager: document.querySelector('nav[aria-label="订单明细分页"]')?.textContent,
            before,
            first: firstText(),
            blocks,
            timeFilter: document.querySelector('select[aria-label="时间筛选"]')?.value,
            main: document.querySelector("main")?.textContent.slice(0, 300),
          };
          reject(new Error(`${action}: not shown within 30 s: ${JSON.stringify(shown)}`));
        }, 30_000);
      });
      const shown = await Promise.race([Promise.all([shownInView, shownEveryRow]), deadline]);
      clearTimeout(timer);
      return shown.map((at) => at - start);
    },
    { action, pattern, rows },
  );

// The grid's shown cell texts as a plain table.
const plainTable = () =>
  page.evaluate(async () => {
    const texts = [...document.querySelectorAll(".order-center-grid tbody tr")].map((row) =>
      [...row.querySelectorAll("td")].map((cell) => cell.textContent),
    );
    const start = performance.now();
    const table = document.createElement("table");
    const body = table.createTBody();
    for (const row of texts) {
      const tr = body.insertRow();
      for (const text of row) tr.insertCell().textContent = text;
    }
    document.body.append(table);
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
    const took = performance.now() - start;
    table.remove();
    return took;
  });

const results = Object.fromEntries(Object.keys(AIM_MS).map((name) => [name, { page: [], anchor: [] }]));
const record = ([inView, everyRow], anchor, [inViewName, everyRowName]) => {
  results[inViewName].page.push(inView);
  results[everyRowName].page.push(everyRow);
  results[inViewName].anchor.push(anchor);
  results[everyRowName].anchor.push(anchor);
};
try {
  for (let round = 0; round < ROUNDS; round++) {
    await page.goto(`${host.origin}/`);
    // The window's first frame shows the navigation before the application has loaded: the
    // parser page's text box is the application's own.
    await page.evaluate(
      () =>
        new Promise((resolve, reject) => {
          const deadline = performance.now() + 60_000;
          const ready = () => {
            if (document.querySelector('textarea[aria-label="地址原文"]')) resolve();
            else if (performance.now() > deadline) reject(new Error("the application did not load"));
            else setTimeout(ready, 20);
          };
          ready();
        }),
    );
    const shownRows = 1000;
    const opened = await shownAfter("open", `共 ${ORDERS} 条`, shownRows);
    record(opened, await plainTable(), ["first render of 1,000 rows", "first render, every row drawn"]);
    const filtered = await shownAfter("yesterday", `共 ${ORDERS / 2} 条`, shownRows);
    record(filtered, await plainTable(), ["filter change round trip", "filter change, every row drawn"]);
  }
} finally {
  await page.close();
  host.stop();
}

console.log(`order center page in Chromium over ${ORDERS} orders, median of ${ROUNDS} rounds (ms)`);
for (const [name, { page: measured, anchor }] of Object.entries(results)) {
  const figure = median(measured);
  const aim = AIM_MS[name];
  const verdict = aim === null ? "" : `aim < ${aim}  ${figure < aim ? "met" : "NOT MET"}`;
  console.log(`  ${name.padEnd(30)} ${figure.toFixed(1).padStart(8)}   anchor ${median(anchor).toFixed(1).padStart(7)}   ${verdict}`);
}
