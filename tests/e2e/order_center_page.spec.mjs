// The order center page in Chromium against the real back end: orders saved as one batch are
// paged and filtered, deleting one from the grid's context menu gives its stock back, an export
// starts from the page, the batch is restored from "导入导出记录", and the operator bar opens the
// team settings there.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "./harness.mjs";

// Every confirmation is answered with its confirming button.
export const hostArgs = ["--message-answer", "Ok"];

// Screenshots are test artifacts, kept outside the repository.
const artifacts = process.env.PARCELORY_E2E_ARTIFACTS || join(tmpdir(), "parcelory-e2e-artifacts");

const order = (index, extra = {}) => ({
  id: `w${index}`,
  recipientName: `客户${String(index).padStart(3, "0")}`,
  phone: `1380000${String(index).padStart(4, "0")}`,
  province: "浙江省",
  city: "杭州市",
  district: "西湖区",
  detailAddress: `象山路${index}号`,
  specName: "礼盒",
  quantity: "1",
  warehouseSkuId: "",
  qualityStatus: "normal",
  qualityIssues: [],
  ...extra,
});

async function ok(host, name, args) {
  const answer = await host.call(name, args);
  assert.ok("ok" in answer, `${name}: ${answer.error}`);
  return answer.ok;
}

const stockOf = async (host) =>
  (await ok(host, "warehouse_list_skus", {})).find((sku) => sku.id === "apple").stockQuantity;

async function openOrderCenter(ctx, width = 1440, height = 900) {
  const page = await ctx.openPage();
  await page.setViewportSize({ width, height });
  await page.getByRole("button", { name: "订单中心", exact: true }).click({ timeout: 40_000 });
  await page.getByRole("heading", { name: "订单中心" }).waitFor();
  return page;
}

const pager = (page) => page.getByRole("navigation", { name: "订单明细分页" });

test("saved orders are paged and filtered, and deleting one gives its stock back", async (ctx) => {
  await ok(ctx.host, "warehouse_save_sku", {
    sku: {
      id: "apple",
      skuCode: "APPLE",
      productShortName: "苹果",
      specName: "5斤装",
      enabled: true,
      stockQuantity: 50,
      createdAtMs: 1,
      updatedAtMs: 1,
    },
  });
  await ok(ctx.host, "warehouse_set_settings", { settings: { stockDeductionMode: "data_center" } });
  const records = Array.from({ length: 119 }, (_, index) => order(index + 1));
  records.push(order(120, { recipientName: "甲某", specName: "5斤装", quantity: "3", warehouseSkuId: "apple" }));
  await ok(ctx.host, "data_center_save_batch", {
    records,
    senderId: "",
    operator: "",
    savedAtMs: Date.now(),
    sessionId: "order-center-page",
  });
  assert.equal(await stockOf(ctx.host), 47);

  const page = await openOrderCenter(ctx);
  await pager(page).getByText("共 120 条 · 第 1 / 2 页").waitFor();
  await page.getByRole("combobox", { name: "每页条数" }).selectOption("50");
  await pager(page).getByText("共 120 条 · 第 1 / 3 页").waitFor();
  await pager(page).getByRole("button", { name: "下一页" }).click();
  await pager(page).getByText("共 120 条 · 第 2 / 3 页").waitFor();
  await page.getByRole("button", { name: /^总订单\s*120$/ }).waitFor();
  assert.equal(await page.locator('.order-center-grid td[data-grid-column="recipient_name"]').count(), 50);
  // A row drawn for the first time is as tall as the place it kept, so drawing it moves nothing.
  const drawnBesideKept = await page.locator(".order-center-grid tbody tr").evaluateAll((trs) =>
    trs
      .map((tr) => ({ drawn: `auto ${tr.getBoundingClientRect().height}px`, kept: getComputedStyle(tr).containIntrinsicHeight }))
      .filter(({ drawn, kept }) => drawn !== kept),
  );
  assert.deepEqual(drawnBesideKept, []);

  mkdirSync(artifacts, { recursive: true });
  for (const [width, height] of [
    [1440, 900],
    [980, 680],
  ]) {
    await page.setViewportSize({ width, height });
    // The status bar lies under the table, across its width, not squeezed between it and the review panel.
    const [table, status] = await Promise.all(
      [".order-center-grid .spreadsheet-grid", ".order-center-grid .grid-status"].map((selector) =>
        page.locator(selector).evaluate((element) => element.getBoundingClientRect().toJSON()),
      ),
    );
    assert.ok(status.top >= table.bottom, `status bar at ${status.top}, table ends at ${table.bottom}`);
    assert.equal(status.left, table.left);
    assert.equal(status.width, table.width);
    await page.screenshot({ path: join(artifacts, `order-center-${width}x${height}.png`) });
  }

  await page.getByRole("searchbox", { name: "搜索" }).fill("甲某");
  await pager(page).getByText("共 1 条 · 第 1 / 1 页").waitFor();
  await page.locator('.order-center-grid td[data-grid-column="recipient_name"]', { hasText: "甲某" }).waitFor();
  const cell = page.locator('.order-center-grid td[data-grid-column="recipient_name"]', { hasText: "甲某" });
  await cell.click();
  await cell.click({ button: "right" });
  await page.getByRole("menuitem", { name: "删除当前行" }).click();
  await pager(page).getByText("共 0 条 · 第 1 / 1 页").waitFor();
  assert.equal(await stockOf(ctx.host), 50);
  const left = await ok(ctx.host, "data_center_list_records", { filter: {} });
  assert.equal(left.total, 119);
});

test("an export of the view opens the quality check for every order under the filter", async (ctx) => {
  const page = await openOrderCenter(ctx);
  await pager(page).getByText("共 119 条", { exact: false }).waitFor();
  await page.getByRole("button", { name: "导出（119）" }).click();
  const check = page.getByRole("dialog", { name: "导出前质量检查" });
  await check.getByText("准备导出 119 条").waitFor();
});

test("the export template select sets the export profile and opens the export settings", async (ctx) => {
  const page = await openOrderCenter(ctx);
  const template = page.getByRole("combobox", { name: "订单中心导出模板" });
  await template.selectOption({ label: "标准快递" });
  await page.waitForFunction(
    () => JSON.parse(localStorage.getItem("velto_export_profile_v1") ?? "{}").presetId === "standard",
  );
  assert.equal(await page.getByRole("button", { name: "打开导出设置" }).count(), 0);
  await template.selectOption({ label: "自定义（设置页配置）" });
  await page.locator('.settings-page-panel[data-section="export"]:not([hidden])').waitFor();
});

test("a batch is restored from 导入导出记录 as a new working copy", async (ctx) => {
  const page = await openOrderCenter(ctx);
  await page.getByRole("button", { name: "导入导出记录" }).click();
  const records = page.getByRole("dialog", { name: "导入导出记录" });
  await records.getByText("共 1 个正式批次", { exact: false }).waitFor();
  await records.getByRole("button", { name: "恢复到地址处理" }).click();
  await page
    .getByRole("status", { name: "操作消息" })
    .getByText("已恢复新的工作副本", { exact: false })
    .waitFor({ timeout: 20_000 });
  assert.equal(await page.getByRole("dialog").count(), 0);
  const workspace = await ok(ctx.host, "workspace_load", {});
  assert.ok(workspace === null || Array.isArray(workspace.records));
});

test("the operator bar's button opens the team settings on the order center", async (ctx) => {
  const page = await ctx.openPage();
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.getByRole("button", { name: /^(团队设置|首次使用 \/ 接收团队配置)$/ }).click({ timeout: 40_000 });
  await page.getByRole("dialog", { name: "团队设置" }).waitFor();
  await page.getByRole("heading", { name: "订单中心" }).waitFor();
});
