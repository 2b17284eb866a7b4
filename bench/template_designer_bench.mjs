// The document-template designer in Chromium with a template of 400 elements of every kind
// (ui/e2e-pages/template-designer/benchTemplate.ts) beside its anchor, the same 400 boxes as plain
// positioned elements, in the same run: the first render (opening the template, to the frame
// after every code has been drawn, the code generator's loading included) and one drag step (a pointer move, to its style and layout).
// Aims: first render under 500 ms, one drag step under 16 ms.
// Run: node bench/template_designer_bench.mjs   (builds the test page, serves it on 127.0.0.1, uses /usr/bin/chromium)
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { readFile } from "node:fs/promises";
import { rmSync } from "node:fs";
import { extname, join, normalize, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { buildTestPage } from "../tests/e2e/test_page.mjs";

const AIM_MS = { "first render": 500, "one drag step": 16 };
const ROUNDS = 7;
const STEPS = 30;

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const require = createRequire(join(root, "ui/package.json"));
const { chromium } = require("playwright-core");

const pageDir = await buildTestPage("template-designer");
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
const page = await (await browser.newContext({ viewport: { width: 1440, height: 900 } })).newPage();

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const results = { designer: { "first render": [], "one drag step": [] }, plain: { "first render": [], "one drag step": [] } };

async function measure() {
  await page.goto(`${origin}/?bench=1`);
  await page.getByRole("button", { name: /四百组件模板/ }).waitFor();
  return page.evaluate(async ({ steps }) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now())));
    const settle = async () => {
      await Promise.resolve();
      document.body.getBoundingClientRect();
    };
    const entry = [...document.querySelectorAll(".tpl-list-entry")][0];
    let start = performance.now();
    entry.click();
    const paper = () => document.querySelector('[aria-label="设计纸张"]');
    const allCodesDrawn = () =>
      paper() && paper().querySelectorAll(".tpl-element").length === 400 && paper().querySelectorAll('.tpl-code[aria-busy="true"]').length === 0;
    let drawn = await frame();
    for (let frames = 0; !allCodesDrawn(); frames += 1) {
      if (frames === 600) throw new Error("the template never finished drawing");
      drawn = await frame();
    }
    const render = drawn - start;

    const target = paper().querySelector('[data-element-id="citem-bench-200"]');
    const rect = target.getBoundingClientRect();
    const at = { x: rect.left + 2, y: rect.top + 2 };
    target.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, cancelable: true, button: 0, pointerId: 1, clientX: at.x, clientY: at.y }));
    await settle();
    await frame();
    const dragSteps = [];
    for (let step = 1; step <= steps; step += 1) {
      // To the moment React has written the element's new box, and its layout after that.
      const element = paper().querySelector('[data-element-id="citem-bench-200"]');
      const written = new Promise((resolve) => {
        const observer = new MutationObserver(() => {
          observer.disconnect();
          document.body.getBoundingClientRect();
          resolve(performance.now());
        });
        observer.observe(element, { attributes: true, attributeFilter: ["style"] });
      });
      start = performance.now();
      window.dispatchEvent(new PointerEvent("pointermove", { pointerId: 1, clientX: at.x + step * 4, clientY: at.y + step * 2 }));
      dragSteps.push((await written) - start);
      await frame();
    }
    window.dispatchEvent(new PointerEvent("pointerup", { pointerId: 1 }));
    const moved = paper().querySelector('[data-element-id="citem-bench-200"]').getBoundingClientRect();
    if (moved.left <= rect.left) throw new Error("the element did not move");

    // The anchor, in the same page.
    document.getElementById("root").remove();
    start = performance.now();
    const plain = window.plainPaper();
    const plainRender = (await frame()) - start;
    const box = plain.querySelector('[data-element-id="citem-bench-200"]');
    const plainSteps = [];
    for (let step = 1; step <= steps; step += 1) {
      start = performance.now();
      box.style.left = `${rect.left + step * 4}px`;
      box.style.top = `${rect.top + step * 2}px`;
      document.body.getBoundingClientRect();
      plainSteps.push(performance.now() - start);
      await frame();
    }
    const middle = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
    return { render, drag: middle(dragSteps), plainRender, plainDrag: middle(plainSteps) };
  }, { steps: STEPS });
}

// Each round is a fresh page, so its first render includes loading the code generator, as the
// first template opened in a window does.
for (let round = 0; round < ROUNDS; round += 1) {
  const timings = await measure();
  results.designer["first render"].push(timings.render);
  results.designer["one drag step"].push(timings.drag);
  results.plain["first render"].push(timings.plainRender);
  results.plain["one drag step"].push(timings.plainDrag);
}

await browser.close();
server.close();
rmSync(pageDir, { recursive: true, force: true });

console.log(`Template designer with 400 elements beside 400 plain boxes, median of ${ROUNDS} rounds (ms):`);
console.log(`  ${"".padEnd(16)} ${"designer".padStart(9)} ${"plain".padStart(9)}   aim`);
for (const name of Object.keys(AIM_MS)) {
  const designer = median(results.designer[name]);
  const plain = median(results.plain[name]);
  const verdict = designer <= AIM_MS[name] ? "ok" : "over";
  console.log(`  ${name.padEnd(16)} ${designer.toFixed(1).padStart(9)} ${plain.toFixed(1).padStart(9)}   under ${AIM_MS[name]} ms: ${verdict}`);
}
