// DataGrid in Chromium: the test page holds two grids (甲表 with six rows, 乙表 with four empty
// rows) whose handlers copy through the clipboard, paste, fill with series values and filter.
import assert from "node:assert/strict";
import { test } from "./harness.mjs";
import { buildTestPage } from "./test_page.mjs";

export const hostArgs = ["--ui-dir", await buildTestPage("grid")];

async function openGridPage(ctx) {
  const context = await ctx.browser.newContext({ permissions: ["clipboard-read", "clipboard-write"], viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  await page.goto(`${ctx.host.origin}/`);
  await page.locator('[data-grid-name="甲表"] table').waitFor();
  return { page, context };
}

async function withGridPage(ctx, body) {
  const { page, context } = await openGridPage(ctx);
  try {
    await body(page);
  } finally {
    await context.close();
  }
}

const grid = (page, name) => page.locator(`[data-grid-name="${name}"]`);
const cell = (page, name, row, column) => grid(page, name).locator(`td[data-grid-row="${row}"][data-grid-column="${column}"]`);
const header = (page, name, column) => grid(page, name).locator(`th[data-grid-column="${column}"]`);
const status = (page, name) => grid(page, name).locator(".grid-status-main");
const displayed = (page, name, row, column) => cell(page, name, row, column).locator(".grid-cell-display").innerText();
const headerOrder = (page, name) =>
  grid(page, name).locator("th[data-grid-column]").evaluateAll((cells) => cells.map((th) => th.getAttribute("data-grid-column")));

async function centre(locator) {
  const box = await locator.boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

async function drag(page, from, to, { holdUntil } = {}) {
  const start = await centre(from);
  const end = await centre(to);
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  await page.mouse.move(end.x, end.y, { steps: 8 });
  if (holdUntil) await holdUntil();
  await page.mouse.up();
}

async function waitFor(check, message) {
  for (let i = 0; i < 100; i += 1) {
    if (await check()) return;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  assert.fail(message);
}

test("drag-selects a rectangle and sums it by unit", (ctx) =>
  withGridPage(ctx, async (page) => {
    await drag(page, cell(page, "甲表", "a1", "qty"), cell(page, "甲表", "a3", "weight"));
    assert.equal(await grid(page, "甲表").locator("td.matched-cell-selected").count(), 6);
    const text = await status(page, "甲表").innerText();
    assert.match(text, /计数：6/);
    assert.match(text, /求和：10 · 平均值：3\.333/);
    assert.match(text, /求和：3,250克 · 平均值：1,083\.333克/);
  }));

test("copies a block as tab-separated text and pastes it into the other grid", (ctx) =>
  withGridPage(ctx, async (page) => {
    await cell(page, "甲表", "a1", "name").click();
    await cell(page, "甲表", "a2", "price").click({ modifiers: ["Shift"] });
    await page.keyboard.press("Control+c");
    await waitFor(async () => (await grid(page, "甲表").locator("td.grid-copy-feedback").count()) === 8, "no copy feedback");
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "张三\t1\t1.5斤\t12.50\n李四\t2\t500g\t0.05");

    await cell(page, "乙表", "b2", "name").click();
    await page.keyboard.press("Control+v");
    await waitFor(async () => (await displayed(page, "乙表", "b3", "price")) === "¥0.05", "paste not written");
    assert.equal(await displayed(page, "乙表", "b2", "name"), "张三");
    assert.equal(await displayed(page, "乙表", "b2", "price"), "¥12.50");
    assert.match(await status(page, "乙表").innerText(), /已粘贴 8 个单元格/);

    await cell(page, "乙表", "b4", "weight").click();
    await page.keyboard.press("Control+v");
    await waitFor(async () => /已粘贴 3 个单元格，5 个超出表格/.test(await status(page, "乙表").innerText()), "no overflow count");
    assert.deepEqual(
      await Promise.all(["weight", "price", "note"].map((column) => displayed(page, "乙表", "b4", column))),
      ["张三", "¥1.00", "1.5斤"],
    );
  }));

test("fills a series down with the fill handle", (ctx) =>
  withGridPage(ctx, async (page) => {
    await cell(page, "甲表", "a1", "qty").click();
    await cell(page, "甲表", "a2", "qty").click({ modifiers: ["Shift"] });
    const handle = grid(page, "甲表").locator(".grid-fill-handle");
    // The handle is drawn over the bottom right corner of the selection's last cell.
    const [corner, box] = await Promise.all([cell(page, "甲表", "a2", "qty").boundingBox(), handle.boundingBox()]);
    assert.ok(Math.abs(box.x + box.width - (corner.x + corner.width - 1)) <= 1, `handle at ${box.x}, cell ends at ${corner.x + corner.width}`);
    assert.ok(Math.abs(box.y + box.height - (corner.y + corner.height - 1)) <= 1, `handle at ${box.y}, cell ends at ${corner.y + corner.height}`);
    await drag(page, handle, cell(page, "甲表", "a5", "qty"), {
      holdUntil: () => page.getByRole("status").filter({ hasText: "填充到 4 个单元格" }).waitFor(),
    });
    await waitFor(async () => (await displayed(page, "甲表", "a5", "qty")) === "5", "series not filled");
    assert.deepEqual(
      await Promise.all(["a3", "a4", "a5"].map((row) => displayed(page, "甲表", row, "qty"))),
      ["3", "4", "5"],
    );
    assert.equal(await grid(page, "甲表").locator("td.grid-fill-feedback").count(), 3);
  }));

test("edits in place: focus on double click, Enter moves down, a press elsewhere commits, Escape drops", (ctx) =>
  withGridPage(ctx, async (page) => {
    const focusedLabel = () => page.evaluate(() => document.activeElement?.getAttribute("aria-label") ?? null);
    const selected = () =>
      grid(page, "甲表").locator("td.matched-cell-selected").evaluateAll((cells) => cells.map((td) => `${td.dataset.gridRow}::${td.dataset.gridColumn}`));

    await cell(page, "甲表", "a1", "note").dblclick();
    await waitFor(async () => (await focusedLabel()) === "备注", "the editor did not take the focus");
    await page.keyboard.press("Control+a");
    await page.keyboard.type("改过");
    await page.keyboard.press("Enter");
    await waitFor(async () => (await displayed(page, "甲表", "a1", "note")) === "改过", "Enter did not save");
    assert.deepEqual(await selected(), ["a2::note"]);
    assert.equal(await grid(page, "甲表").locator(".grid-editing").count(), 0);

    // A press on another cell takes the focus from the editor, which commits without moving.
    await cell(page, "甲表", "a3", "name").dblclick();
    await waitFor(async () => (await focusedLabel()) === "姓名", "the second editor did not take the focus");
    await page.keyboard.press("Control+a");
    await page.keyboard.type("王五五");
    await cell(page, "甲表", "a5", "qty").click();
    await waitFor(async () => (await displayed(page, "甲表", "a3", "name")) === "王五五", "the press elsewhere did not commit");
    assert.deepEqual(await selected(), ["a5::qty"]);

    await cell(page, "甲表", "a4", "name").dblclick();
    await waitFor(async () => (await focusedLabel()) === "姓名", "the third editor did not take the focus");
    await page.keyboard.type("不要");
    await page.keyboard.press("Escape");
    await cell(page, "甲表", "a6", "qty").click();
    assert.equal(await displayed(page, "甲表", "a4", "name"), "张三");
  }));

test("the sticky row numbers cover the editor and the fill handle when the grid scrolls sideways", (ctx) =>
  withGridPage(ctx, async (page) => {
    const frame = grid(page, "甲表").locator(".spreadsheet-grid");
    await frame.evaluate((box) => {
      box.style.width = "260px";
    });
    // Scrolls the cell's left or right edge to `edgeAt` pixels right of the grid's left and answers
    // what is drawn on top `probeAt` pixels right of the grid's left, at the height of the row
    // number's centre (or `fromBottom` above the cell's bottom), after the next frame.
    const topmost = (row, column, edge, edgeAt, probeAt, fromBottom) =>
      frame.evaluate(
        async (box, [row, column, edge, edgeAt, probeAt, fromBottom]) => {
          const td = box.querySelector(`td[data-grid-row="${row}"][data-grid-column="${column}"]`);
          box.scrollLeft = td.offsetLeft + (edge === "right" ? td.offsetWidth : 0) - box.clientLeft - edgeAt;
          await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
          const number = td.closest("tr").querySelector("td.row-number").getBoundingClientRect();
          const place = td.getBoundingClientRect();
          const y = fromBottom === null ? number.top + number.height / 2 : place.bottom - fromBottom;
          const hit = document.elementFromPoint(box.getBoundingClientRect().left + box.clientLeft + probeAt, y);
          return hit?.closest(".row-number, .grid-layers")?.className ?? hit?.tagName;
        },
        [row, column, edge, edgeAt, probeAt, fromBottom],
      );

    await cell(page, "甲表", "a2", "weight").dblclick();
    await waitFor(async () => (await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))) === "重量", "the editor did not open");
    // The edited cell's left part passes under the row numbers (48 px wide).
    assert.equal(await topmost("a2", "weight", "left", 20, 30, null), "row-number");
    assert.equal(await grid(page, "甲表").locator(".grid-editing").count(), 1);
    // Right of the row numbers the editor is still on top.
    assert.equal(await topmost("a2", "weight", "left", 20, 60, null), "grid-layers");
    await page.keyboard.press("Escape");

    await frame.evaluate((box) => (box.scrollLeft = 0));
    await cell(page, "甲表", "a3", "qty").click();
    await grid(page, "甲表").locator(".grid-fill-handle").waitFor();
    // The handle, 7 px square inside the cell's bottom right corner.
    assert.equal(await topmost("a3", "qty", "right", 34, 30, 4), "row-number");
    assert.equal(await topmost("a3", "qty", "right", 84, 80, 4), "grid-layers");
  }));

test("resizes and moves columns and keeps the layout across reloads", (ctx) =>
  withGridPage(ctx, async (page) => {
    const qty = header(page, "甲表", "qty");
    const resizer = qty.locator(".column-resizer");
    const before = (await qty.boundingBox()).width;
    const grip = await centre(resizer);
    await page.mouse.move(grip.x, grip.y);
    await page.mouse.down();
    await page.mouse.move(grip.x + 60, grip.y, { steps: 4 });
    assert.equal(Math.round((await qty.boundingBox()).width), Math.round(before + 60));
    await page.mouse.move(grip.x - 500, grip.y, { steps: 4 });
    await page.mouse.up();
    assert.equal(Math.round((await qty.boundingBox()).width), 24);
    // The empty last column takes the room the narrower columns leave.
    const [tableWidth, roomWidth] = await grid(page, "甲表").evaluate((wrap) => [wrap.querySelector("table").offsetWidth, wrap.querySelector(".spreadsheet-grid").clientWidth]);
    assert.equal(tableWidth, roomWidth);

    const start = await centre(header(page, "甲表", "name"));
    const note = await header(page, "甲表", "note").boundingBox();
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    await page.mouse.move(start.x + 3, start.y);
    assert.equal(await header(page, "甲表", "name").getAttribute("class"), "column-name", "under 4 px the drag is not live");
    await page.mouse.move(note.x + note.width * 0.8, note.y + note.height / 2, { steps: 6 });
    assert.match(await header(page, "甲表", "note").getAttribute("class"), /drop-after/);
    await page.mouse.up();
    assert.deepEqual(await headerOrder(page, "甲表"), ["qty", "weight", "price", "note", "name"]);

    await page.reload();
    await page.locator('[data-grid-name="甲表"] table').waitFor();
    assert.deepEqual(await headerOrder(page, "甲表"), ["qty", "weight", "price", "note", "name"]);
    assert.equal(Math.round((await header(page, "甲表", "qty").boundingBox()).width), 24);
    assert.deepEqual(await headerOrder(page, "乙表"), ["name", "qty", "weight", "price", "note"]);
  }));

test("filters rows by value from the column menu", (ctx) =>
  withGridPage(ctx, async (page) => {
    const rowIds = () => grid(page, "甲表").locator("tbody tr td[data-grid-column='name']").evaluateAll((cells) => cells.map((td) => td.getAttribute("data-grid-row")));
    const openFilter = async () => {
      await header(page, "甲表", "name").click({ button: "right" });
      await page.getByRole("menuitem", { name: "筛选 · 姓名" }).click();
      await page.getByRole("dialog", { name: "字段筛选" }).waitFor();
    };
    await openFilter();
    const labels = page.locator(".filter-value-list label");
    assert.deepEqual(await labels.allInnerTexts(), ["李四（1）", "钱七（1）", "王五（1）", "张三（2）", "赵六（1）"]);
    await page.getByRole("button", { name: "唯一项" }).click();
    await page.getByRole("button", { name: "确定" }).click();
    assert.deepEqual(await rowIds(), ["a2", "a3", "a5", "a6"]);

    await openFilter();
    const checked = await page.locator(".filter-value-list input:checked").evaluateAll((boxes) => boxes.map((box) => box.closest("label").title));
    assert.deepEqual(checked, ["李四", "钱七", "王五", "赵六"]);
    await page.getByRole("button", { name: "清除此列" }).click();
    assert.deepEqual(await rowIds(), ["a1", "a2", "a3", "a4", "a5", "a6"]);

    await header(page, "甲表", "qty").click({ button: "right" });
    await page.getByRole("menuitem", { name: "降序" }).click();
    assert.deepEqual(await rowIds(), ["a3", "a6", "a5", "a4", "a2", "a1"]);
    assert.equal(await header(page, "甲表", "qty").locator("button").innerText(), "数量 ↓");
  }));

test("a grid of 1000 rows draws every row and selects, marks and copies across them", async (ctx) => {
  const context = await ctx.browser.newContext({ permissions: ["clipboard-read", "clipboard-write"], viewport: { width: 1280, height: 900 } });
  try {
    const page = await context.newPage();
    await page.goto(`${ctx.host.origin}/?rows=1000&columns=30`);
    const container = page.locator(".spreadsheet-grid");
    const bodyCell = (row, column) => container.locator(`td[data-grid-row="r${row}"][data-grid-column="c${column}"]`);
    await bodyCell(1, 1).waitFor();
    // The rows out of view are drawn a frame after those in view.
    await waitFor(async () => (await container.locator("tbody td.row-number").count()) === 1000, "not every row drawn");
    assert.equal(await container.locator("tbody[inert]").count(), 0);

    // Dragging below the grid scrolls it.
    const box = await container.boundingBox();
    const start = await centre(bodyCell(1, 2));
    const thirdColumn = (await centre(bodyCell(1, 3))).x;
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    await page.mouse.move(start.x, box.y + box.height - 4, { steps: 4 });
    await waitFor(async () => (await container.evaluate((grid) => grid.scrollTop)) > 1500, "no scroll while dragging");
    // Back in the middle the scrolling stops; the selection ends at the row under the pointer.
    const target = { x: thirdColumn, y: box.y + box.height / 2 };
    await page.mouse.move(target.x, target.y, { steps: 2 });
    const endRow = await page.evaluate(async ({ x, y }) => {
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      return Number(document.elementFromPoint(x, y).closest("td").getAttribute("data-grid-row").slice(1));
    }, target);
    await page.mouse.up();
    assert.ok(endRow > 40, `selection ends beyond the first screenful (row ${endRow})`);
    await waitFor(async () => (await container.locator("td.matched-cell-selected").count()) > 0, "no selection marks");
    assert.match(await page.locator(".grid-status-main").innerText(), new RegExp(`计数：${endRow * 2}`));

    await page.keyboard.press("Control+c");
    await waitFor(async () => (await bodyCell(endRow, 3).getAttribute("class")).includes("grid-copy-feedback"), "no copy feedback");
    const lines = (await page.evaluate(() => navigator.clipboard.readText())).split("\n");
    assert.equal(lines.length, endRow);
    assert.deepEqual(lines[0].split("\t"), ["值1-2", "值1-3"]);
    assert.deepEqual(lines.at(-1).split("\t"), [`值${endRow}-2`, `值${endRow}-3`]);

    // Rows scrolled out of view carry the marks of the selection and the copy.
    assert.equal(await bodyCell(1, 2).getAttribute("class"), "column-c2 matched-cell-selected grid-copy-feedback");
    assert.equal(await bodyCell(1, 1).getAttribute("class"), "column-c1");
  } finally {
    await context.close();
  }
});

// Inside the desktop bridge a copy goes through the back end: it lands on the host's clipboard,
// the page hears "velto-local-copy", and a running capture never takes it for an order while
// another program's copy still arrives.
test("copies through the back end inside the bridge, and capture skips the program's own copy", async (ctx) => {
  const page = await ctx.openPage();
  await page.locator('[data-grid-name="甲表"] table').waitFor();
  const pasteboard = async (text) => {
    const init = text === undefined ? {} : { method: "POST", body: JSON.stringify({ text }) };
    const response = await fetch(`${ctx.host.origin}/__test/pasteboard`, {
      ...init,
      headers: { "X-Parcelory-Token": ctx.host.token },
    });
    return response.json();
  };
  await page.evaluate(async () => {
    window.__seen = { copies: [], captures: [] };
    window.addEventListener("velto-local-copy", (event) => window.__seen.copies.push(event.detail));
    const bridge = window.__PARCELORY_BRIDGE__;
    bridge.listen("auto-capture:clipboard", (capture) => window.__seen.captures.push(capture));
    await bridge.invoke("clipboard_monitor_enable", { enabled: true, session: "e2e", sender: { id: "c-1" } });
  });

  await cell(page, "甲表", "a1", "name").click();
  await cell(page, "甲表", "a1", "qty").click({ modifiers: ["Shift"] });
  await page.keyboard.press("Control+c");
  await waitFor(async () => (await page.evaluate(() => window.__seen.copies.length)) === 1, "no local copy event");
  assert.deepEqual(await page.evaluate(() => window.__seen.copies), ["张三\t1"]);
  assert.equal((await pasteboard()).text, "张三\t1");

  await pasteboard("王五 13700137000 北京市朝阳区");
  await waitFor(async () => (await page.evaluate(() => window.__seen.captures.length)) === 1, "no capture");
  const [capture] = await page.evaluate(() => window.__seen.captures);
  assert.equal(capture.text, "王五 13700137000 北京市朝阳区");
  assert.equal(capture.sessionId, "e2e");
  assert.equal(capture.senderId, "c-1");
  await page.evaluate(() => window.__PARCELORY_BRIDGE__.invoke("clipboard_monitor_enable", { enabled: false }));
});
