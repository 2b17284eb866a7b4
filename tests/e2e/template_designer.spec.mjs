// The document-template designer in Chromium against the real back end: codes drawn by the page
// decode back to their content, and a template with a field, a barcode and a picture is saved,
// read back, reopened and previewed with a real formal order found by its recipient.
import assert from "node:assert/strict";
import { mkdtempSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { test } from "./harness.mjs";
import { encodePng } from "./png.mjs";
import { buildTestPage } from "./test_page.mjs";
import { screenshots, waitFor } from "./warehouse_helpers.mjs";

const require = createRequire(join(dirname(fileURLToPath(import.meta.url)), "../../ui/package.json"));
const zxing = require("@zxing/library");

const scratch = mkdtempSync(join(tmpdir(), "parcelory-designer-"));
const picture = join(scratch, "logo.png");
writeFileSync(picture, encodePng(32, 32, (x, y) => ((x + y) % 8 < 4 ? [220, 38, 38, 255] : [255, 255, 255, 255])));

export const hostArgs = ["--ui-dir", await buildTestPage("template-designer"), "--open-path", picture, "--message-answer", "Ok"];

// Draws the page's SVG on a canvas at whole pixels per module and answers its grey levels.
async function rasterise(page, svg, width, height) {
  return page.evaluate(
    async ({ svg, width, height }) => {
      const image = new Image();
      image.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
      await image.decode();
      const canvas = document.createElement("canvas");
      canvas.width = width + 40;
      canvas.height = height + 40;
      const context = canvas.getContext("2d");
      context.fillStyle = "#fff";
      context.fillRect(0, 0, canvas.width, canvas.height);
      context.imageSmoothingEnabled = false;
      context.drawImage(image, 20, 20, width, height);
      const { data } = context.getImageData(0, 0, canvas.width, canvas.height);
      const grey = [];
      for (let i = 0; i < data.length; i += 4) grey.push(Math.round((data[i] + data[i + 1] + data[i + 2]) / 3));
      return { grey, width: canvas.width, height: canvas.height };
    },
    { svg, width, height },
  );
}

function decode({ grey, width, height }, format) {
  const source = new zxing.RGBLuminanceSource(Uint8ClampedArray.from(grey), width, height);
  const hints = new Map([
    [zxing.DecodeHintType.POSSIBLE_FORMATS, [format]],
    [zxing.DecodeHintType.TRY_HARDER, true],
  ]);
  const reader = new zxing.MultiFormatReader();
  return reader.decode(new zxing.BinaryBitmap(new zxing.HybridBinarizer(source)), hints).getText();
}

const viewBoxOf = (svg) => /viewBox="0 0 (\d+) (\d+)"/.exec(svg).slice(1).map(Number);

test("the QR codes and Code 128 barcodes the page draws decode back to their content", async (ctx) => {
  const page = await ctx.openPage();
  await page.getByText("模板管理（0）").waitFor({ timeout: 40_000 });
  for (const [content, level, margin] of [
    ["79035257614163", "M", 2],
    ["https://example.com/track?no=YT7788&from=parcelory", "H", 4],
    ["CV202609240001", "L", 0],
  ]) {
    const result = await page.evaluate(([c, l, m]) => window.templateCodes.qr(c, l, m), [content, level, margin]);
    assert.equal(result.ok, true, result.message);
    const [side] = viewBoxOf(result.svg);
    assert.equal(decode(await rasterise(page, result.svg, side * 8, side * 8), zxing.BarcodeFormat.QR_CODE), content);
  }
  for (const content of ["79035257614163", "SKU-1001", "Ab c/12.5%"]) {
    const result = await page.evaluate((c) => window.templateCodes.barcode(c, "code128"), content);
    assert.equal(result.ok, true, result.message);
    const [units] = viewBoxOf(result.svg);
    assert.equal(decode(await rasterise(page, result.svg, units * 3, 90), zxing.BarcodeFormat.CODE_128), content);
  }
});

const messageOf = (page) => page.getByRole("status").textContent();
async function messageIs(page, text) {
  let last = "";
  await waitFor(
    async () => (last = await messageOf(page)) === text,
    () => `message never became ${text}; last: ${last}`,
  );
}

test("saves a template with a field, a barcode and a picture, reopens it and previews a real order", async (ctx) => {
  const saved = await ctx.host.call("data_center_save_batch", {
    records: [
      {
        id: "designer-order-1",
        recipientName: "周八",
        phone: "13600000000",
        province: "浙江省",
        city: "杭州市",
        district: "西湖区",
        detailAddress: "文三路 9 号",
        trackingNumber: "YT7788990011",
        quantity: "2",
      },
    ],
    senderId: "s1",
    operator: "",
    savedAtMs: Date.now(),
    sessionId: "designer-session",
  });
  assert.ok(saved.ok, JSON.stringify(saved));

  const page = await ctx.openPage();
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.getByText("还没有砚舟自建单据模板。点「新建」开始设计第一张发货单。").waitFor({ timeout: 40_000 });
  await page.getByRole("button", { name: "新建" }).click();
  await page.getByPlaceholder("例如：砚舟发货单（默认）").fill("测试发货单");
  await page.getByRole("button", { name: "收件人" }).click();
  await page.getByRole("button", { name: "条形码" }).click();
  await page.getByRole("button", { name: "图片", exact: true }).click();
  await page.getByRole("button", { name: "选择图片" }).click();
  await messageIs(page, "已导入本机图片（图片保存在本机应用目录，不会上传服务器）。");
  await page.locator(".tpl-paper img.tpl-picture").waitFor();
  await page.getByRole("button", { name: "保存", exact: true }).click();
  await messageIs(page, "已保存模板：测试发货单（3 个组件）");

  const listed = await ctx.host.call("print_templates_list", {});
  const [template] = listed.ok.templates;
  assert.equal(template.name, "测试发货单");
  assert.deepEqual(
    template.items.map((item) => item.type),
    ["field", "barcode", "image"],
  );
  assert.match(template.items[2].config.text, /print-template-assets/);

  await page.reload();
  await page.getByRole("button", { name: /测试发货单/ }).click({ timeout: 40_000 });
  await page.locator(".tpl-paper .tpl-element").nth(2).waitFor();
  await page.locator('.tpl-paper img.tpl-picture[src^="data:image/png"]').waitFor();
  // The code generator loads on the first code drawn in the page.
  await page.locator(".tpl-paper .tpl-code.barcode svg").waitFor();
  await page.locator('.tpl-paper [data-element-type="barcode"]').click();
  await page.getByText("条码格式").waitFor();
  await screenshots(page, "template-designer");

  await page.getByRole("button", { name: "预览" }).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByText("示例数据（虚构值）").waitFor();
  await dialog.getByLabel("搜索真实订单").fill("周八");
  await dialog.getByLabel("搜索真实订单").press("Enter");
  await dialog.getByRole("listitem").filter({ hasText: "周八 · YT7788990011" }).click();
  await dialog.getByText("本机真实订单").waitFor();
  const paper = dialog.getByLabel("预览纸张");
  await paper.locator('[data-element-type="field"]', { hasText: "周八" }).waitFor();
  await paper.locator('.tpl-code.barcode[data-code-text="YT7788990011"]').waitFor();
  await screenshots(page, "template-designer-preview");
  await dialog.getByRole("button", { name: "回到示例数据" }).click();
  await paper.locator('[data-element-type="field"]', { hasText: "张三" }).waitFor();
});
