// The SKU import in Chromium against the real back end: the template saved through the save
// dialog, and a workbook of 200 SKUs with pictures read, previewed and imported.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { test } from "./harness.mjs";
import { encodePng, noise } from "./png.mjs";
import { messageIs, openWarehouse, screenshots } from "./warehouse_helpers.mjs";

const require = createRequire(join(dirname(fileURLToPath(import.meta.url)), "../../ui/package.json"));
const ExcelJS = require("exceljs");

const scratch = mkdtempSync(join(tmpdir(), "parcelory-warehouse-"));
const templatePath = join(scratch, "货品批量导入模板.xlsx");
// Every confirmation is answered with its confirming button; the save dialog picks templatePath.
export const hostArgs = ["--message-answer", "Ok", "--save-path", templatePath];

async function importWorkbook(rows) {
  const workbook = new ExcelJS.Workbook();
  const sheet = workbook.addWorksheet("货品");
  sheet.addRow(["SKU 编码", "货品简称", "规格", "重量", "零售价", "库存", "产地", "图片"]);
  for (let i = 1; i <= rows; i += 1) {
    sheet.addRow([
      `IMP-${String(i).padStart(4, "0")}`,
      "苹果",
      `${i}号果`,
      `${(i % 9) + 1}斤`,
      `${i}.5`,
      i,
      "山东",
      "",
    ]);
    const random = noise(i);
    const png = encodePng(24, 24, () => [random(), random(), random(), 255]);
    const id = workbook.addImage({ buffer: png, extension: "png" });
    sheet.addImage(id, { tl: { col: 7, row: i }, ext: { width: 24, height: 24 } });
  }
  const path = join(scratch, "两百个货品.xlsx");
  await workbook.xlsx.writeFile(path);
  return path;
}

test("saves the template and imports 200 SKUs with their pictures", async (ctx) => {
  const page = await openWarehouse(ctx);
  await page.getByText("还没有货品").waitFor();
  await page.getByRole("button", { name: "下载批量导入模板" }).click();
  await messageIs(page, "空白导入模板已保存。红色表头为必填，其他列可增删或移动。");
  assert.ok(existsSync(templatePath));
  const template = new ExcelJS.Workbook();
  await template.xlsx.readFile(templatePath);
  assert.deepEqual(
    template.worksheets.map((sheet) => sheet.name),
    ["货品导入", "填写说明"],
  );

  await page.getByLabel("选择 Excel 文件").setInputFiles(await importWorkbook(200));
  await messageIs(page, "已读取 200 条，请在下方确认列对应关系并修正数据；尚未入库。");
  await screenshots(page, "warehouse-import-mapping");
  await page.getByRole("button", { name: "下一步：检查和修正数据" }).click();
  await page.getByText("勾选 200 条 · 待修正 0 条 · 未选 0 条", { exact: false }).waitFor();
  await screenshots(page, "warehouse-import-preview");
  await page.getByRole("button", { name: "确认导入 200 条" }).click();
  await messageIs(page, "已导入 200 个货品到本机仓库。");
  await page.locator('td[data-grid-column="skuCode"]', { hasText: "IMP-0200" }).first().waitFor();

  const { ok: skus } = await ctx.host.call("warehouse_list_skus", {});
  assert.equal(skus.length, 200);
  const first = skus.find((sku) => sku.skuCode === "IMP-0001");
  assert.equal(first.weightGrams, 1000);
  assert.equal(first.weightUnit, "斤");
  assert.equal(first.retailPriceCents, 150);
  assert.deepEqual(first.customFields, { 产地: "山东" });
  assert.ok(skus.every((sku) => sku.imageData.startsWith("data:image/jpeg;base64,")));
});
