// The warehouse page in Chromium against the real back end: stock changed in a batch and by one,
// the refusal to delete an SKU an order refers to, the deduction mode, and the rule editor's tab.
import assert from "node:assert/strict";
import { test } from "./harness.mjs";
import { messageIs, messageOf, openWarehouse, screenshots, waitFor } from "./warehouse_helpers.mjs";

// Every confirmation is answered with its confirming button.
export const hostArgs = ["--message-answer", "Ok"];

test("changes stock in a batch and by one, refuses to delete an SKU an order refers to, and switches the deduction mode", async (ctx) => {
  const sku = (id, code, stockQuantity) => ({
    id,
    skuCode: code,
    productShortName: "梨",
    specName: `${code}规格`,
    enabled: true,
    stockQuantity,
    createdAtMs: 1,
    updatedAtMs: 1,
  });
  for (const [id, code, stock] of [
    ["s1", "P-1", 3],
    ["s2", "P-2", 7],
  ])
    assert.deepEqual(await ctx.host.call("warehouse_save_sku", { sku: sku(id, code, stock) }), { ok: null });
  const record = { id: "r1", recipientName: "张三", phone: "13800000000", quantity: "1", warehouseSkuId: "s2" };
  assert.ok(
    (
      await ctx.host.call("data_center_save_batch", {
        records: [record],
        senderId: "",
        operator: "",
        savedAtMs: 2,
        sessionId: "",
      })
    ).ok,
  );

  const page = await openWarehouse(ctx);
  await page.locator('td[data-grid-row="s2"][data-grid-column="skuCode"]').waitFor();
  const stockOf = async (id) =>
    (await ctx.host.call("warehouse_list_skus", {})).ok.find((one) => one.id === id)?.stockQuantity;

  await page.locator(".spreadsheet-grid thead input[type=checkbox]").check();
  await page.getByLabel("批量库存方式").selectOption("increase");
  await page.getByLabel("批量库存数量").fill("5");
  await page.getByRole("button", { name: "批量库存" }).click();
  await messageIs(page, "批量库存已在一个本地事务中保存。");
  assert.deepEqual([await stockOf("s1"), await stockOf("s2")], [8, 12]);

  await page.locator('td[data-grid-row="s1"][data-grid-column="stockQuantity"] [title="库存 -1"]').click();
  await waitFor(async () => (await stockOf("s1")) === 7, "库存 -1 did not reach the store");
  await page.locator('td[data-grid-row="s1"][data-grid-column="stockQuantity"]', { hasText: "7" }).waitFor();

  await page.locator('tr:has(td[data-grid-row="s2"]) [title="删除货品"]').click();
  await waitFor(
    async () => /不能删除；请在货品列表的「状态」列改为停用/.test(await messageOf(page)),
    "no refusal shown",
  );
  assert.equal(await stockOf("s2"), 12);
  await screenshots(page, "warehouse-products");

  await page.getByRole("button", { name: "仓库设置" }).click();
  await page.getByLabel("库存扣减时机").selectOption("export");
  await messageIs(page, "仓库库存设置已保存，仅影响设置生效后的新业务事件。");
  assert.deepEqual(await ctx.host.call("warehouse_get_settings", {}), { ok: { stockDeductionMode: "export" } });

  await page.getByRole("tab", { name: "匹配规则" }).click();
  await page.locator(".match-rule-editor").waitFor();
  await screenshots(page, "warehouse-matching");
});
