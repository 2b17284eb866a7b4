// Matching in Chromium against the real back end: SKUs saved through the host, the rule editor
// loading them itself, and one record whose match and SKU picker follow the rules pasted into the
// editor's grid and saved.
import assert from "node:assert/strict";
import { test } from "./harness.mjs";
import { buildTestPage } from "./test_page.mjs";

export const hostArgs = ["--ui-dir", await buildTestPage("match-rules")];

const sku = (id, code, specName, updatedAtMs) => ({
  id,
  skuCode: code,
  productShortName: "苹果",
  specName,
  enabled: true,
  stockQuantity: 0,
  createdAtMs: 1,
  updatedAtMs,
});

async function waitFor(check, message) {
  for (let i = 0; i < 100; i += 1) {
    if (await check()) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.fail(message);
}

test("a rule pasted into the grid and saved changes the match and the picker's candidates", async (ctx) => {
  for (const [id, code, spec, at] of [
    ["large", "A-1", "5斤大果", 3],
    ["small", "B-1", "5斤小果", 2],
    ["ten", "C-1", "10斤", 1],
  ]) {
    assert.deepEqual(
      await ctx.host.call("warehouse_save_sku", {
        sku: sku(id, code, spec, at),
      }),
      { ok: null },
    );
  }
  const page = await ctx.openPage({
    prepare: (context) => context.grantPermissions(["clipboard-read", "clipboard-write"]),
  });
  const cell = (row, column) => page.locator(`td[data-grid-row="${row}"][data-grid-column="${column}"]`);
  await cell("large", "group1").waitFor();
  const match = page.getByTestId("match");
  const picker = page.locator(".sku-picker-button");
  const options = () => page.getByRole("listbox", { name: "启用的仓库规格" }).getByRole("option").allInnerTexts();
  const pasteAt = async (row, column, text) => {
    await page.evaluate((value) => navigator.clipboard.writeText(value), text);
    await cell(row, column).click();
    await page.keyboard.press("Control+v");
  };
  const save = () => page.getByRole("button", { name: "保存匹配规则" }).click();

  assert.equal(await match.getAttribute("data-status"), "none");
  await picker.dblclick();
  await waitFor(async () => (await options()).length === 3, "the picker does not offer the three SKUs");
  assert.ok(await page.getByText("相似候选仅排序推荐，不会自动绑定。").isVisible());
  await page.keyboard.press("Escape");

  // Both fruit SKUs now hold the same keyword: the spec ties and the picker offers only the two.
  await pasteAt("large", "group1", "果\n果");
  await page.getByText("粘贴已更新 2 个条件单元格；尚未保存，点击「保存匹配规则」后生效。").waitFor();
  assert.equal(await match.getAttribute("data-status"), "none", "unsaved rules do not match");
  await save();
  await waitFor(async () => (await match.getAttribute("data-status")) === "ambiguous", "no tie after the save");
  await picker.dblclick();
  await waitFor(async () => (await options()).length === 2, "the picker is not narrowed to the tie");
  assert.deepEqual(await options(), ["5斤大果 · 苹果 · A-1", "5斤小果 · 苹果 · B-1"]);
  assert.ok(await page.getByText("检测到 2 个符合当前规格的候选，请人工选择。").isVisible());
  await page.keyboard.press("Escape");

  // A second condition lifts one of them.
  await pasteAt("large", "group2", "特级");
  await save();
  await waitFor(async () => (await match.getAttribute("data-status")) === "rule", "no match after the second save");
  assert.equal(await match.innerText(), "5斤大果");
  assert.equal(await match.getAttribute("data-resolution"), "priority-rule");
  await picker.dblclick();
  await waitFor(async () => (await options()).length === 3, "the picker is still narrowed");
  await page.getByRole("option", { name: "10斤 · 苹果 · C-1" }).click();
  assert.equal(await page.getByTestId("bound").innerText(), "ten");
});
