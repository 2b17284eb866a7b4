// The finance centre's agent statement in Chromium against the real back end: the lines that an
// export made through the export-trace commands froze are listed with their prices and totals,
// and the workbook of the lines on show is saved through the save dialog and read back.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { test } from "./harness.mjs";
import { seedExport } from "./finance_seed.mjs";

const require = createRequire(join(dirname(fileURLToPath(import.meta.url)), "../../ui/package.json"));
const ExcelJS = require("exceljs");

const scratch = mkdtempSync(join(tmpdir(), "parcelory-finance-reports-"));
const savePath = join(scratch, "代理对账.xlsx");
// The save dialog picks savePath.
export const hostArgs = ["--save-path", savePath];

// Screenshots are test artifacts, kept outside the repository.
const artifacts = process.env.PARCELORY_E2E_ARTIFACTS || join(tmpdir(), "parcelory-e2e-artifacts");

const totals = (page) => page.locator(".report-totals span").allInnerTexts();

test("lists the exported lines on the statement and saves their workbook", async (ctx) => {
  mkdirSync(artifacts, { recursive: true });
  await seedExport((name, args) => ctx.host.call(name, args), ctx.host);

  const page = await ctx.openPage();
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.getByRole("button", { name: "财务中心", exact: true }).click({ timeout: 40_000 });
  await page.getByRole("tab", { name: "代理对账" }).click();
  const screen = page.getByRole("region", { name: "代理对账" });
  await screen.getByText("已读取 3 条历史导出明细；表格只读，历史价格不会被后天的修改影响。").waitFor();
  const column = (id) =>
    screen.locator(`td[data-grid-column="${id}"]`).evaluateAll((cells) => cells.map((cell) => cell.textContent));
  assert.deepEqual((await column("recipientName")).sort(), ["孙八", "赵六", "钱七"]);
  assert.deepEqual(await totals(page), ["总数量：6 箱", "可计算总金额：¥62.50", "未设置代理价：1 条"]);
  assert.deepEqual(
    await screen.getByLabel("导出批次").locator("option").allInnerTexts(),
    ["全部批次", "三月导出.xlsx · 6箱"],
  );
  await page.screenshot({ path: join(artifacts, "finance-statement-1440x900.png") });
  await page.setViewportSize({ width: 980, height: 680 });
  await page.waitForTimeout(400);
  await page.screenshot({ path: join(artifacts, "finance-statement-980x680.png") });
  await page.setViewportSize({ width: 1440, height: 900 });

  await screen.getByRole("button", { name: "导出代理对账 XLSX（3）" }).click();
  await page
    .locator(".finance-page-message")
    .getByText(`报表已保存当前表格显示的 3 条：${savePath}`)
    .waitFor();
  const workbook = new ExcelJS.Workbook();
  await workbook.xlsx.load(readFileSync(savePath));
  const sheet = workbook.getWorksheet("代理对账");
  const values = (n) => sheet.getRow(n).values.slice(1);
  assert.equal(workbook.creator, "砚舟·寄单匣");
  assert.deepEqual(values(1).slice(0, 4), ["导出时间", "导出批次", "所属客户", "收件人"]);
  const header = values(1);
  const at = (row, name) => values(row)[header.indexOf(name)];
  const lines = [2, 3, 4].map((row) => [at(row, "收件人"), at(row, "数量"), at(row, "代理单价") ?? null]);
  assert.deepEqual(
    lines.sort(([a], [b]) => a.localeCompare(b)),
    [
      ["孙八", 1, null],
      ["赵六", 2, 12.5],
      ["钱七", 3, 12.5],
    ].sort(([a], [b]) => a.localeCompare(b)),
  );
  assert.deepEqual(values(6).slice(0, 2), ["合计数量", 6]);
  assert.deepEqual(values(7).slice(0, 2), ["可计算总金额", 62.5]);
  assert.deepEqual(values(8).slice(0, 2), ["未设置代理价", "1 条 / 1 箱"]);
  assert.equal(sheet.autoFilter, `A1:${sheet.getColumn(header.length).letter}1`);

  // The profit view keeps the lines it was handed and adds the costs.
  await page.getByRole("tab", { name: "利润分析" }).click();
  await page.getByRole("region", { name: "利润分析" }).waitFor();
  assert.deepEqual((await totals(page)).slice(0, 4), [
    "总数量：6 箱",
    "可计算总成本：¥40.00",
    "可计算总销售额：¥62.50",
    "可计算总利润：¥22.50",
  ]);
  await page.screenshot({ path: join(artifacts, "finance-profit-1440x900.png") });
  rmSync(scratch, { recursive: true, force: true });
});
