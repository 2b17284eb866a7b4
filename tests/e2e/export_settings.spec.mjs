// The export settings of the main window in Chromium: the live file-name example of 通用 and the
// export section, whose edits reach local storage as the normalised profile.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "./harness.mjs";

const artifacts = process.env.PARCELORY_E2E_ARTIFACTS || join(tmpdir(), "parcelory-e2e-artifacts");
const SIZES = [
  [1440, 900],
  [980, 680],
];

test("the export section edits the stored profile and 通用 shows the file-name example", async ({ openPage }) => {
  mkdirSync(artifacts, { recursive: true });
  const page = await openPage();
  await page.waitForSelector(".app-shell");
  await page.click("button[aria-label='设置']");
  await page.getByRole("button", { name: "通用", exact: true }).click();
  const general = page.locator(".settings-page-panel[data-section='general']");
  await general.getByLabel("导出文件命名").fill("{date}/{sender}");
  await general.getByText("实时示例：20260909-张三.xlsx").waitFor();

  await page.getByRole("button", { name: "导出设置", exact: true }).click();
  const section = page.locator(".settings-page-panel[data-section='export']");
  await section.getByLabel("导出模板").selectOption({ label: "内部完整追溯" });
  await section.getByText("客户昵称已启用", { exact: false }).waitFor();
  await section.getByLabel("phone 表头", { exact: true }).fill("联系电话");
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("velto_export_profile_v1")));
  assert.equal(stored.presetId, "custom");
  assert.equal(stored.templateName, "内部完整追溯");
  assert.deepEqual(
    stored.fields.find((f) => f.key === "phone"),
    { key: "phone", enabled: true, header: "联系电话" },
  );
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    await page.screenshot({
      path: join(artifacts, `export-settings-${width}x${height}.png`),
    });
  }
});
