// Auto-capture against the real back end: the 自动识别 settings section saves its settings, and
// an overlay page opened under the label "auto-capture" renders the state the main page sends
// and its actions reach the main page. The test host has no windows, so showing the main window
// for review fails there, which the main page reports.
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

async function openAutoSettings(page) {
  await page.click("button[aria-label='设置']");
  await page.getByRole("button", { name: "自动识别", exact: true }).click();
  return page.locator(".settings-page-panel[data-section='auto']");
}

test("the 自动识别 section saves its settings", async ({ openPage }) => {
  mkdirSync(artifacts, { recursive: true });
  const page = await openPage();
  await page.waitForSelector(".app-shell");
  const section = await openAutoSettings(page);
  await section.getByRole("checkbox", { name: "规格", exact: true }).check();
  await section.getByRole("combobox", { name: "自动采集识别模式" }).selectOption("local");
  await section.getByRole("combobox", { name: "多件识别成功" }).selectOption("success");
  await section.getByRole("checkbox", { name: "最近收件人" }).check();
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("velto_auto_capture_v2") ?? "null"));
  assert.equal(stored.parseMode, "local");
  assert.equal(stored.requiredFields.spec, true);
  assert.equal(stored.feedback.multiple, "success");
  assert.equal(stored.fields.recipient, true);
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    await page.screenshot({ path: join(artifacts, `auto-capture-settings-${width}x${height}.png`) });
  }

  await page.reload();
  await page.waitForSelector(".app-shell");
  const again = await openAutoSettings(page);
  assert.equal(await again.getByRole("combobox", { name: "自动采集识别模式" }).inputValue(), "local");
  assert.equal(await again.getByRole("checkbox", { name: "规格", exact: true }).isChecked(), true);
});

test("an overlay renders the main page's state and its actions reach the main page", async ({ openPage }) => {
  mkdirSync(artifacts, { recursive: true });
  const main = await openPage();
  await main.waitForSelector(".app-shell");
  for (const label of ["auto-capture", "auto-capture-stats"]) {
    const overlay = await openPage({ label });
    const width = label === "auto-capture" ? 440 : 360;
    await overlay.setViewportSize({ width, height: label === "auto-capture" ? 740 : 480 });
    // The overlay asks for the state when it starts; the main page answers with it.
    await overlay.getByText(label === "auto-capture" ? "● 已停止" : "数据与规格统计 · 已停止").waitFor();
    await overlay.screenshot({ path: join(artifacts, `${label}-expanded.png`) });
    await overlay.setViewportSize({ width, height: 72 });
    await overlay.getByRole("button", { name: "折叠" }).click();
    await overlay.getByRole("button", { name: "展开" }).waitFor();
    await overlay.screenshot({ path: join(artifacts, `${label}-collapsed.png`) });
    await overlay.getByRole("button", { name: "展开" }).click();
    await overlay.close();
  }

  const overlay = await openPage({ label: "auto-capture" });
  await overlay.getByText("● 已停止").waitFor();
  await overlay.getByRole("combobox", { name: "识别模式" }).selectOption("ai");
  await main.waitForFunction(
    () => JSON.parse(localStorage.getItem("velto_auto_capture_v2") ?? "{}").parseMode === "ai",
  );
  // The main page sends the changed settings back.
  await overlay.waitForFunction(() => document.querySelector("select[aria-label='识别模式']")?.value === "ai");
  await overlay.getByRole("button", { name: "处理问题" }).click();
  await main.getByText("无法显示主窗口，请手动打开地址解析页面。").waitFor();
});
