// The parser page in Chromium against the real back end: a day's chat of twenty orders is pasted
// and recognised, one region is fixed with the division picker and one SKU bound with the SKU
// picker, a reload brings the workspace back, and "保存到订单中心" empties it.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { test } from "./harness.mjs";
import { openRestoredWorkbench, statusMatching } from "./workbench_helpers.mjs";

// Every confirmation is answered with its confirming button.
export const hostArgs = ["--message-answer", "Ok"];

// Screenshots are test artifacts, kept outside the repository.
const artifacts =
  process.env.PARCELORY_E2E_ARTIFACTS ||
  join(tmpdir(), "parcelory-e2e-artifacts");
const fixtures = join(
  dirname(fileURLToPath(import.meta.url)),
  "..",
  "fixtures",
  "chat_orders.json",
);

// Twenty single-order messages of the fixture with twenty different phones, each under its chat
// header (name, then time) as a copied chat shows them.
function transcript() {
  const cases = JSON.parse(readFileSync(fixtures, "utf8"));
  const phones = new Set();
  const chosen = cases
    .filter(
      (c) =>
        c.expected.length === 1 &&
        c.expected[0].province &&
        c.expected[0].spec_name &&
        !c.text.includes("寄"),
    )
    .filter(
      (c) =>
        !phones.has(c.expected[0].phone) && phones.add(c.expected[0].phone),
    )
    .slice(0, 20);
  assert.equal(chosen.length, 20);
  const text = chosen
    .map((c, i) => `客户小美\n今天 10:${10 + i}\n${c.text}`)
    .join("\n");
  return { text, expected: chosen.map((c) => c.expected[0]) };
}

const rows = (page) => page.locator(".results-table tbody tr");
// The drawn rows whose height differs from the place a row keeps before it is first drawn: each
// would move the content by the difference when drawn above the view without scroll anchoring.
const drawnRowsBesidePlaces = (page, grid) =>
  page.locator(`${grid} tbody tr`).evaluateAll((trs) =>
    trs
      .map((tr) => ({ drawn: `auto ${tr.getBoundingClientRect().height}px`, kept: getComputedStyle(tr).containIntrinsicHeight }))
      .filter(({ drawn, kept }) => drawn !== kept),
  );
const cell = (page, rowIndex, column) =>
  rows(page).nth(rowIndex).locator(`td[data-grid-column="${column}"]`);
const columnTexts = (page, column) =>
  page
    .locator(`.results-table td[data-grid-column="${column}"]`)
    .allInnerTexts();

// The tests of this file share one data directory: each starts from a saved workspace without
// records (its text makes the start-up restore say when it is done), opens the application, and
// recognises the transcript, one row per order.
async function pasteTranscript(ctx, text) {
  const page = await openRestoredWorkbench(ctx);
  const box = page.getByRole("textbox", { name: "地址原文" });
  assert.equal(
    await page.getByRole("checkbox", { name: "一箱一行" }).isChecked(),
    false,
  );
  await box.fill(text);
  await page.getByRole("button", { name: "开始识别" }).click();
  await statusMatching(page, /^已追加 20 条，批次 [0-9a-f]{8}，保留原始数量/);
  return page;
}

test("a pasted chat of twenty orders becomes twenty records with regions and specs", async (ctx) => {
  mkdirSync(artifacts, { recursive: true });
  const { text, expected } = transcript();
  const page = await pasteTranscript(ctx, text);
  assert.equal(
    await page.getByRole("textbox", { name: "地址原文" }).inputValue(),
    "",
  );
  assert.equal(await rows(page).count(), 20);
  assert.deepEqual(await drawnRowsBesidePlaces(page, ".results-table"), []);
  assert.deepEqual(
    new Set(await columnTexts(page, "phone")),
    new Set(expected.map((e) => e.phone)),
  );
  const byPhone = new Map(expected.map((e) => [e.phone, e]));
  const phones = await columnTexts(page, "phone");
  const provinces = await columnTexts(page, "province");
  const specs = await columnTexts(page, "spec_name");
  phones.forEach((phone, i) => {
    assert.equal(provinces[i], byPhone.get(phone).province, phone);
    assert.equal(specs[i], byPhone.get(phone).spec_name, phone);
  });
  await page.getByText("共 20 条 · 已选择 0 条").waitFor();
  await page.screenshot({ path: join(artifacts, "parser-page-1440x900.png") });
  await page.setViewportSize({ width: 980, height: 680 });
  await page.screenshot({ path: join(artifacts, "parser-page-980x680.png") });
});

test("a region fixed with the division picker and an SKU bound with the SKU picker survive a reload", async (ctx) => {
  const pear = {
    id: "sku-pear",
    skuCode: "P-1",
    productShortName: "雪梨",
    specName: "礼盒雪梨",
    enabled: true,
  };
  assert.deepEqual(
    await ctx.host.call("warehouse_save_sku", {
      sku: { ...pear, stockQuantity: 9, createdAtMs: 1, updatedAtMs: 1 },
    }),
    { ok: null },
  );
  const page = await pasteTranscript(ctx, transcript().text);

  const district = cell(page, 0, "district");
  const before = (await district.innerText()).trim();
  await district.dblclick();
  await page.getByRole("combobox", { name: "区/县" }).click();
  const list = page.getByRole("listbox");
  await list.getByRole("option").first().waitFor();
  const names = await list.locator(".division-option-name").allInnerTexts();
  const other = names.find((name) => name !== before && name !== "其他区");
  assert.ok(other, names.join(","));
  await list
    .getByRole("option")
    .filter({
      has: page
        .locator(".division-option-name")
        .getByText(other, { exact: true }),
    })
    .click();
  await district.getByText(other, { exact: true }).waitFor();
  const fixedPhone = (await cell(page, 0, "phone").innerText()).trim();

  const boundPhone = (await cell(page, 1, "phone").innerText()).trim();
  // The row may draw anew while the SKU list loads; a double click on a replaced button is lost.
  const skuList = page.getByRole("listbox", { name: "启用的仓库规格" });
  for (let i = 0; i < 10 && !(await skuList.isVisible()); i++) {
    await cell(page, 1, "warehouse_spec")
      .locator(".sku-picker-button")
      .dblclick();
    await page.waitForTimeout(500);
  }
  await skuList.getByRole("option", { name: /礼盒雪梨/ }).click();
  await cell(page, 1, "warehouse_spec")
    .getByText(/礼盒雪梨/)
    .waitFor();

  // The autosave follows 400 ms after the last change.
  const saved = async () => {
    const loaded = (await ctx.host.call("workspace_load", {})).ok;
    const byPhone = new Map((loaded?.records ?? []).map((r) => [r.phone, r]));
    return (
      byPhone.get(fixedPhone)?.district === other &&
      byPhone.get(boundPhone)?.warehouseSkuId === "sku-pear"
    );
  };
  for (let i = 0; i < 40 && !(await saved()); i++)
    await page.waitForTimeout(250);
  assert.ok(await saved());

  await page.reload();
  await page
    .getByRole("textbox", { name: "地址原文" })
    .waitFor({ timeout: 40_000 });
  await statusMatching(page, /^已恢复上次未完成的工作台。$/);
  assert.equal(await rows(page).count(), 20);
  const phones = await columnTexts(page, "phone");
  assert.equal(
    (await columnTexts(page, "district"))[phones.indexOf(fixedPhone)],
    other,
  );
  assert.match(
    (await columnTexts(page, "warehouse_spec"))[phones.indexOf(boundPhone)],
    /礼盒雪梨/,
  );
});

test("保存到订单中心 saves the records as one batch that the order center lists, and empties the saved workspace", async (ctx) => {
  const { text, expected } = transcript();
  const page = await pasteTranscript(ctx, text);
  for (
    let i = 0;
    i < 40 &&
    ((await ctx.host.call("workspace_load", {})).ok?.records ?? []).length !==
      20;
    i++
  ) {
    await page.waitForTimeout(250);
  }
  await page.getByRole("button", { name: "保存到订单中心" }).click();
  const status = await statusMatching(
    page,
    /^已保存到订单中心：20 条，批次 dc-[0-9a-f-]{36}；当前工作台已清空。$/,
  );
  assert.equal(await rows(page).count(), 0);

  // The order center reads the batch back as recognised: one order per message, each with the
  // run's text as its source.
  const batchId = /批次 (dc-[0-9a-f-]{36})/.exec(status)[1];
  const listed = (
    await ctx.host.call("data_center_list_records", {
      filter: { dataCenterBatchId: batchId, sortBy: "phone", sortDirection: "asc" },
    })
  ).ok;
  assert.equal(listed.total, 20);
  const byPhone = [...expected].sort((a, b) => (a.phone < b.phone ? -1 : 1));
  assert.deepEqual(
    listed.items.map((o) => [o.phone, o.province, o.specName]),
    byPhone.map((e) => [e.phone, e.province, e.spec_name]),
  );
  for (const order of listed.items) {
    assert.equal(order.dataCenterBatchId, batchId);
    assert.equal(order.sourceText, text);
  }
  await page.getByText("识别结果会显示在这里").waitFor();
  const cleared = (await ctx.host.call("workspace_load", {})).ok;
  assert.deepEqual(cleared.records, []);
  assert.equal(cleared.sessionId, "");
});
