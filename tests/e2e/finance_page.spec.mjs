// The finance centre in Chromium against the real back end: after an export made through the
// export-trace commands (an operator chosen first), the cockpit shows the exported boxes and
// revenue; a widget dragged in edit mode and the layout tidied are stored and come back after a
// reload of the window; the widget editor opens on a card.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "./harness.mjs";
import { seedExport, sql } from "./finance_seed.mjs";

// Every confirmation (the tidy asks first) is answered with its confirming button.
export const hostArgs = ["--message-answer", "Ok"];

// Screenshots are test artifacts, kept outside the repository.
const artifacts = process.env.PARCELORY_E2E_ARTIFACTS || join(tmpdir(), "parcelory-e2e-artifacts");

const layoutInDatabase = (host) =>
  sql(host, "SELECT title, x, y, w, h FROM finance_dashboard_widgets WHERE dashboard_id='overview' ORDER BY title");

// Each drawn card's title with its place on the grid.
const layoutOnScreen = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll(".react-grid-item")]
      .map((item) => {
        const box = item.getBoundingClientRect();
        const title = item.querySelector("section.finance-widget").getAttribute("aria-label");
        return `${title}@${Math.round(box.left)},${Math.round(box.top + item.parentElement.scrollTop)},${Math.round(box.width)}`;
      })
      .sort(),
  );

async function openCockpit(page) {
  await page.getByRole("button", { name: "财务中心", exact: true }).click({ timeout: 40_000 });
  await page.getByRole("tab", { name: "驾驶舱" }).waitFor();
  await page.waitForFunction(() => document.querySelectorAll(".react-grid-item .finance-widget").length === 20);
  await page.waitForFunction(
    () => ![...document.querySelectorAll(".finance-widget-body")].some((body) => body.textContent === "加载中…"),
  );
}

test("shows the exported boxes and revenue on the cockpit and keeps a dragged and tidied layout", async (ctx) => {
  mkdirSync(artifacts, { recursive: true });
  await seedExport((name, args) => ctx.host.call(name, args), ctx.host);

  const page = await ctx.openPage();
  await page.setViewportSize({ width: 1440, height: 900 });
  await openCockpit(page);
  assert.equal(await page.getByRole("region", { name: "财务中心" }).locator("h3").first().innerText(), "经营总览");
  const card = (title) => page.locator(`section.finance-widget[aria-label="${title}"]`);
  assert.equal(await card("总箱数").locator(".finance-stat-value").innerText(), "6");
  assert.equal(await card("可计算代理销售额").locator(".finance-stat-value").innerText(), "¥62.50");
  assert.equal(await card("可计算代理销售额").locator(".finance-stat-foot").innerText(), "可计算 5 / 6 箱");
  await page.screenshot({ path: join(artifacts, "finance-page-cockpit-1440x900.png") });
  await page.setViewportSize({ width: 980, height: 680 });
  await page.waitForTimeout(400);
  await page.screenshot({ path: join(artifacts, "finance-page-cockpit-980x680.png") });
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.waitForTimeout(400);

  // Dragged down by its handle in edit mode: the card leaves the first row.
  const before = layoutInDatabase(ctx.host);
  await page.getByRole("button", { name: "编辑", exact: true }).click();
  const handle = card("总箱数").locator(".finance-drag-handle");
  const box = await handle.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  for (let step = 1; step <= 10; step += 1) {
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 + step * 14);
  }
  await page.mouse.up();
  await assertEventually(() => layoutInDatabase(ctx.host) !== before, "the drag was not saved");
  const dragged = layoutInDatabase(ctx.host);
  assert.match(dragged, /^总箱数\|8\|3\|2\|3$/m);

  // Made narrower by its corner, the daily profit trend leaves its row short of 12 columns.
  const corner = page.locator(".react-grid-item", { has: card("每日利润趋势") }).locator(".react-resizable-handle");
  const grip = await corner.boundingBox();
  await page.mouse.move(grip.x + grip.width / 2, grip.y + grip.height / 2);
  await page.mouse.down();
  for (let step = 1; step <= 10; step += 1) {
    await page.mouse.move(grip.x + grip.width / 2 - step * 22, grip.y + grip.height / 2);
  }
  await page.mouse.up();
  await assertEventually(() => layoutInDatabase(ctx.host) !== dragged, "the resize was not saved");
  const narrowed = layoutInDatabase(ctx.host);
  assert.match(narrowed, /^每日利润趋势\|6\|6\|[1-5]\|8$/m);

  await page.getByRole("button", { name: "仪表盘管理" }).click();
  await page.getByRole("menuitem", { name: "整理布局 / 填满宽度" }).click();
  await page.getByText("已整理布局：组件按 12 列重新排满宽度，组件内容与查询配置未改动。").first().waitFor();
  const tidied = layoutInDatabase(ctx.host);
  assert.match(tidied, /^每日利润趋势\|\d+\|6\|\d+\|8$/m);
  const trendRow = tidied
    .split("\n")
    .filter((line) => line.startsWith("每日"))
    .reduce((sum, line) => sum + Number(line.split("|")[3]), 0);
  assert.equal(trendRow, 12);
  assert.match(tidied, /^总箱数\|8\|3\|2\|3$/m);
  // The editor of a chart, seen at both sizes, closed without saving.
  await card("客户销售 Top10").getByRole("button", { name: "配置" }).click();
  const drawer = page.getByRole("dialog", { name: "组件设置" });
  await drawer.getByText("排序与 Top N").waitFor();
  await page.screenshot({ path: join(artifacts, "finance-page-editor-1440x900.png") });
  await page.setViewportSize({ width: 980, height: 680 });
  await page.waitForTimeout(300);
  await page.screenshot({ path: join(artifacts, "finance-page-editor-980x680.png") });
  await page.setViewportSize({ width: 1440, height: 900 });
  await drawer.getByRole("button", { name: "关闭" }).click();
  await page.getByRole("button", { name: "完成", exact: true }).click();
  await page.waitForTimeout(400);
  const shown = await layoutOnScreen(page);

  await page.reload();
  await openCockpit(page);
  await page.waitForTimeout(400);
  assert.equal(layoutInDatabase(ctx.host), tidied);
  assert.deepEqual(await layoutOnScreen(page), shown);
  await page.screenshot({ path: join(artifacts, "finance-page-tidied-1440x900.png") });
});

async function assertEventually(check, message) {
  for (let attempt = 0; attempt < 100; attempt += 1) {
    if (check()) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.fail(message);
}
