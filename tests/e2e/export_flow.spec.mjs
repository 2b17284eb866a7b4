// Exporting formal orders in Chromium against the real back end, from a test page until the order
// center page comes: the quality check, the freeze, the .xlsx written into the default export
// folder, the export in "导出记录" with its frozen records, and the restore into the workbench.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "./harness.mjs";
import { buildTestPage } from "./test_page.mjs";

const artifacts = process.env.PARCELORY_E2E_ARTIFACTS || join(tmpdir(), "parcelory-e2e-artifacts");
const SIZES = [
  [1440, 900],
  [980, 680],
];
const workDir = mkdtempSync(join(tmpdir(), "parcelory-e2e-export-flow-"));
process.on("exit", () => rmSync(workDir, { recursive: true, force: true }));
const exportDir = join(workDir, "导出");
mkdirSync(exportDir);

export const hostArgs = ["--ui-dir", await buildTestPage("export-flow"), "--save-path", join(workDir, "另存.xls")];

const order = (id, name, quantity) => ({
  id,
  recipientName: name,
  phone: "13800000001",
  province: "浙江省",
  city: "杭州市",
  district: "西湖区",
  detailAddress: "象山路1号",
  specName: "礼盒",
  quantity,
  senderName: "李四",
  // As the workbench's save sends an order without a SKU.
  warehouseSkuId: "",
});

async function chooseOperator(call) {
  const identity = await call("team_identity_save", {
    teamName: "杭州团队",
    workstationName: "前台电脑",
    operatorId: "",
    operators: [{ operatorId: "op-1", operatorName: "王五", employeeNo: "E01" }],
  });
  assert.ok(identity.ok, JSON.stringify(identity));
  assert.ok((await call("team_operator_select", { operatorId: "op-1" })).ok);
}

const withGeneral = (general) => (context) =>
  context.addInitScript((value) => localStorage.setItem("parcelory_general_v2", JSON.stringify(value)), general);

test("exports the latest batch into the default folder through the quality check", async (ctx) => {
  mkdirSync(artifacts, { recursive: true });
  const call = (name, args) => ctx.host.call(name, args);
  await chooseOperator(call);
  const saved = await call("data_center_save_batch", {
    records: [order("w1", "王小明", "2"), order("w2", "赵六", "1")],
    senderId: "",
    operator: "王五",
    savedAtMs: Date.now(),
    sessionId: "session-export",
  });
  assert.ok(saved.ok, JSON.stringify(saved));

  const page = await ctx.openPage({
    prepare: withGeneral({
      defaultExportDirectory: exportDir,
      filenamePattern: "{customer}-{count}单",
      revealAfterExport: false,
    }),
  });
  await page.getByText("订单 2 条").waitFor();
  await page.getByRole("button", { name: "导出订单" }).click();
  const check = page.getByRole("dialog", { name: "导出前质量检查" });
  await check.getByText("准备导出 2 条").waitFor();
  await check.getByText("其中 2 条未绑定仓库规格", { exact: false }).waitFor();
  await check.getByRole("button", { name: "仍然导出" }).click();
  await check.waitFor({ state: "detached" });
  const written = join(exportDir, "未指定客户-2单.xlsx");
  await page.locator(".notice", { hasText: `已成功导出 2 条。文件位置：${written}` }).waitFor();
  assert.deepEqual(readdirSync(exportDir), ["未指定客户-2单.xlsx"]);
  assert.equal(readFileSync(written).subarray(0, 2).toString(), "PK");
});

// Each test has a minute; the trace of the export above is read in a test of its own.
test("the records dialog lists the batch and the export with its frozen records, and restores them", async (ctx) => {
  mkdirSync(artifacts, { recursive: true });
  const call = (name, args) => ctx.host.call(name, args);
  const written = join(exportDir, "未指定客户-2单.xlsx");
  const page = await ctx.openPage();
  await page.getByText("订单 2 条").waitFor();

  await page.getByRole("button", { name: "导入导出记录" }).click();
  const records = page.getByRole("dialog", { name: "导入导出记录" });
  await records.getByText("共 1 个正式批次", { exact: false }).waitFor();
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    await page.screenshot({
      path: join(artifacts, `records-dialog-import-${width}x${height}.png`),
    });
  }
  await records.getByRole("tab", { name: "导出记录" }).click();
  const entry = records.locator("article", { hasText: "未指定客户-2单.xlsx" });
  await entry.getByText("成功").waitFor();
  await entry.getByText("2 条 · XLSX", { exact: false }).waitFor();
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    await page.screenshot({
      path: join(artifacts, `records-dialog-export-${width}x${height}.png`),
    });
  }
  await entry.getByRole("button", { name: "查看内容" }).click();
  const detail = page.getByRole("dialog", { name: "导出内容追溯" });
  await detail.getByText("当时实际导出的 2 条").waitFor();
  await detail.getByText("当前版本兼容").waitFor();
  assert.equal(await detail.getByRole("cell", { name: "王小明" }).count(), 1);
  await detail.getByRole("button", { name: "使用当时模板再次导出" }).click();
  // Orders saved in one batch share their time and come in the order of their ids, which are
  // random: the workbench takes the frozen order, whatever it is.
  const list = await call("history_list_exports", {
    filter: {},
    page: 1,
    pageSize: 30,
  });
  assert.equal(list.ok.items[0].outcome, "success");
  assert.equal(list.ok.items[0].filePath, written);
  const frozen = await call("history_get_export", {
    eventId: list.ok.items[0].eventId,
  });
  const names = frozen.ok.items.map((item) => item.recipientName);
  assert.deepEqual([...names].sort(), ["王小明", "赵六"].sort());
  await page.getByText(`工作台 2 条：${names.join("、")}`).waitFor();
  assert.equal(await page.getByRole("dialog").count(), 0);
});

test("without a default folder the save dialog writes the .xls and the export is traced", async (ctx) => {
  const page = await ctx.openPage({
    prepare: withGeneral({ defaultExportDirectory: "  " }),
  });
  await page.getByText("订单 2 条").waitFor();
  const before = (
    await ctx.host.call("history_list_exports", {
      filter: {},
      page: 1,
      pageSize: 30,
    })
  ).ok.items.length;
  await page.getByRole("button", { name: "导出订单" }).click();
  const check = page.getByRole("dialog", { name: "导出前质量检查" });
  await check.getByLabel("导出格式").selectOption("xls");
  await check.getByRole("button", { name: "仍然导出" }).click();
  // The host's save dialog answers the path given with --save-path.
  await page.locator(".notice", { hasText: "已成功导出 2 条" }).waitFor();
  assert.equal(readFileSync(join(workDir, "另存.xls")).subarray(0, 3).toString("hex"), "efbbbf");
  const list = (
    await ctx.host.call("history_list_exports", {
      filter: {},
      page: 1,
      pageSize: 30,
    })
  ).ok.items;
  assert.equal(list.length, before + 1);
  assert.equal(list[0].format, "xls");
  assert.equal(list[0].outcome, "success");
});
