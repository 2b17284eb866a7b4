// Customer prices in Chromium against the real back end, on the test page that hosts the tab
// until the finance page does: a price typed and a price pasted, an export frozen and finished
// through the host's call mode that copies the customer's price into its business line, and the
// customer deleted on 客户管理, which clears the customer's prices but not the frozen line.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "./harness.mjs";
import { buildTestPage } from "./test_page.mjs";

export const hostArgs = ["--ui-dir", await buildTestPage("customer-prices"), "--message-answer", "Ok"];

// Screenshots are test artifacts, kept outside the repository.
const artifacts = process.env.PARCELORY_E2E_ARTIFACTS || join(tmpdir(), "parcelory-e2e-artifacts");

const CUSTOMERS = [
  { id: "c1", customerCode: "A01", customerAlias: "代理一", name: "张三", createdAt: 1 },
  { id: "c2", customerCode: "A02", customerAlias: "代理二", name: "李四", createdAt: 2 },
];

const sku = (id, code, specName, defaultAgentPriceCents) => ({
  id,
  skuCode: code,
  productShortName: "苹果",
  specName,
  defaultAgentPriceCents,
  enabled: true,
  stockQuantity: 0,
  createdAtMs: 1,
  updatedAtMs: 1,
});

function sql(host, statement) {
  const database = join(host.dataDir, "parcelory", "history.db");
  return execFileSync("sqlite3", ["-cmd", ".timeout 5000", database, statement], { encoding: "utf8" }).trim();
}

async function waitFor(check, message) {
  for (let i = 0; i < 100; i += 1) {
    if (await check()) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.fail(message);
}

test("sets customer prices by typing and pasting, freezes one into an export, and clears them with the customer", async (ctx) => {
  mkdirSync(artifacts, { recursive: true });
  const call = (name, args) => ctx.host.call(name, args);
  for (const [id, code, spec, price] of [
    ["s1", "A-1", "5斤装", 1000],
    ["s2", "A-2", "10斤装", null],
  ]) {
    assert.deepEqual(await call("warehouse_save_sku", { sku: sku(id, code, spec, price) }), { ok: null });
  }
  const page = await ctx.openPage({
    prepare: async (context) => {
      await context.grantPermissions(["clipboard-read", "clipboard-write"]);
      await context.addInitScript((list) => {
        if (!localStorage.getItem("parcelory_senders_v2")) localStorage.setItem("parcelory_senders_v2", list);
      }, JSON.stringify(CUSTOMERS));
    },
  });
  await page.setViewportSize({ width: 1440, height: 900 });
  const cell = (row, column) => page.locator(`td[data-grid-row="${row}"][data-grid-column="${column}"]`);
  const prices = async (senderId) =>
    (await call("warehouse_list_sender_prices", { senderId })).ok.map((row) => [row.skuId, row.agentPriceCents]);
  await cell("s1", "agentPriceCents").waitFor();
  assert.equal(await page.getByLabel("客户", { exact: true }).inputValue(), "c1");
  // The SKU rows come before the customer's prices; the price cells fill once those are read.
  await waitFor(
    async () => (await cell("s1", "agentPriceCents").innerText()) === "使用默认价",
    "the price cell never said 使用默认价",
  );
  assert.equal(await cell("s1", "effectivePriceCents").innerText(), "¥10.00");

  // Typed: a double click opens the editor; Enter saves.
  await cell("s1", "agentPriceCents").dblclick();
  await page.getByLabel("客户专属价", { exact: true }).fill("12.5");
  await page.keyboard.press("Enter");
  await page.getByText("客户专属价格已保存；只影响以后新的导出商业快照。").waitFor();
  await waitFor(
    async () => (await cell("s1", "agentPriceCents").innerText()) === "¥12.50",
    "the typed price is not shown",
  );

  // Pasted: a column from a spreadsheet, with a no-break space around the amount.
  await page.evaluate(() => navigator.clipboard.writeText("\u00a08\u00a0\n"));
  await cell("s2", "agentPriceCents").click();
  await page.keyboard.press("Control+v");
  // The message reaches both the tab's status line and the page's message line.
  const savedMessage = "已在一个本地事务中保存 1 个客户专属价；空单元格表示恢复默认代理价。";
  await page.locator(".grid-status-message").getByText(savedMessage).waitFor();
  assert.equal(await page.locator(".page-message").innerText(), savedMessage);
  await waitFor(
    async () => (await cell("s2", "agentPriceCents").innerText()) === "¥8.00",
    "the pasted price is not shown",
  );
  assert.deepEqual(await prices("c1"), [
    ["s2", 800],
    ["s1", 1250],
  ]);
  assert.deepEqual(await prices("c2"), [
    ["s2", null],
    ["s1", null],
  ]);
  await page.screenshot({ path: join(artifacts, "customer-prices-1440x900.png") });
  await page.setViewportSize({ width: 980, height: 680 });
  await page.screenshot({ path: join(artifacts, "customer-prices-980x680.png") });

  // An export of an order of c1 with SKU s1 freezes c1's price.
  const operators = [{ operatorId: "op-1", operatorName: "王五", employeeNo: "E01" }];
  assert.ok(
    (await call("team_identity_save", { teamName: "团队", workstationName: "前台", operatorId: "", operators })).ok,
  );
  assert.ok((await call("team_operator_select", { operatorId: "op-1" })).ok);
  const record = {
    id: "w1",
    recipientName: "赵六",
    phone: "13800000001",
    quantity: "2",
    specName: "5斤装",
    warehouseSkuId: "s1",
    customerId: "c1",
  };
  const saved = await call("data_center_save_batch", {
    records: [record],
    senderId: "c1",
    operator: "",
    savedAtMs: 500,
    sessionId: "session-e2e",
  });
  assert.ok(saved.ok, JSON.stringify(saved));
  const orders = sql(ctx.host, "SELECT record_json FROM data_center_records")
    .split("\n")
    .map((line) => JSON.parse(line));
  const exported = {
    eventId: "ev-1",
    requestedAtMs: 1000,
    units: 1,
    fileName: "地址导出.xlsx",
    format: "xlsx",
    scope: "selected",
    exportProfileSnapshotJson: '{"columns":["recipientName"]}',
    items: orders,
  };
  assert.deepEqual(await call("history_create_export", { export: exported }), { ok: null });
  const finish = {
    eventId: "ev-1",
    outcome: "success",
    fileName: "地址导出.xlsx",
    filePath: "/导出/地址导出.xlsx",
    savedAtMs: 2000,
    finishedAtMs: 2100,
  };
  assert.deepEqual(await call("history_finish_export", { finish }), { ok: null });
  const lines = async () =>
    (await call("warehouse_list_business_items", { filter: { customerId: "c1" } })).ok.map((line) => [
      line.id,
      line.skuId,
      line.quantity,
      line.agentPriceCents,
      line.recipientName,
    ]);
  assert.deepEqual(await lines(), [["ev-1::0", "s1", 2, 1250, "赵六"]]);
  assert.deepEqual((await call("warehouse_list_business_batches", { filter: { senderId: "c1" } })).ok, [
    { exportEventId: "ev-1", exportedAtMs: 1000, fileName: "地址导出.xlsx", boxes: 2, rowCount: 1 },
  ]);

  // Deleting the customer clears its prices, not what the export froze.
  await page.getByRole("button", { name: "客户管理" }).click();
  await page.locator(".customer-card").first().getByRole("button", { name: "删除" }).click();
  await page.waitForFunction(() => document.querySelectorAll(".customer-card").length === 1);
  await waitFor(async () => (await prices("c1")).every(([, cents]) => cents === null), "the prices were not cleared");
  assert.ok(!(await page.locator(".page-message").innerText()).includes("清理失败"));
  assert.deepEqual(await lines(), [["ev-1::0", "s1", 2, 1250, "赵六"]]);
  await page.getByRole("button", { name: "客户价格" }).click();
  assert.equal(await page.getByLabel("客户", { exact: true }).inputValue(), "c2");
});
