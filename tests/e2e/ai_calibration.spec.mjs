// AI in the workbench against the real back end, with parcelory_fake_servers answering as the AI
// provider from each prompt: with a key for this run, a transcript of 45 orders is recognised by
// AI, "校准全部" calibrates them in chunks of 20 (the progress passes 40 of 45), every record gets
// its calibration badge and one field is switched back to its local value. The operator bar then
// chooses a team member saved through the back end, and the choice is still there after a reload.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startFakeServers } from "./fake_servers.mjs";
import { test } from "./harness.mjs";

const fakeServers = await startFakeServers(["--ai-answers-from-prompt"]);
export const hostArgs = fakeServers.hostArgs;

const artifacts =
  process.env.PARCELORY_E2E_ARTIFACTS ||
  join(tmpdir(), "parcelory-e2e-artifacts");
const SIZES = [
  [1440, 900],
  [980, 680],
];
const COUNT = 45;

// One order a line, as the fake provider reads them: name, phone, province, city, district,
// detail, spec and quantity.
function transcript() {
  return Array.from({ length: COUNT }, (_, i) => {
    const n = String(i + 1).padStart(2, "0");
    return `客户${n} 138000000${n} 浙江省 杭州市 西湖区 文三路${i + 1}号 苹果5斤 1`;
  }).join("\n");
}

async function statusMatching(page, pattern) {
  const status = page.getByRole("status", { name: "操作消息" });
  for (let i = 0; i < 160; i++) {
    const text = (await status.textContent()) ?? "";
    if (pattern.test(text)) return text;
    await page.waitForTimeout(250);
  }
  assert.fail(
    `the message "${await status.textContent()}" does not match ${pattern}`,
  );
}

async function useKeyThisRun(page) {
  await page.click("button[aria-label='设置']");
  await page.getByRole("button", { name: "AI 设置", exact: true }).click();
  const section = page.locator(".settings-page-panel[data-section='ai']");
  await section.getByRole("tab", { name: /自备 API/ }).click();
  await section
    .getByRole("combobox", { name: "Provider" })
    .selectOption("openai-compatible");
  await section.getByLabel("API Base URL").fill(`${fakeServers.aiProvider}/v1`);
  await section.getByLabel("API Key").fill(fakeServers.aiKey);
  await section.getByRole("button", { name: "仅本次使用 Key" }).click();
  await page
    .locator(".settings-message", { hasText: "本次 AI Key 已启用" })
    .waitFor();
}

test("an AI parse of 45 orders is calibrated in chunks and one field goes back to its local value", async (ctx) => {
  mkdirSync(artifacts, { recursive: true });
  const page = await ctx.openPage();
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.waitForSelector(".app-shell");
  await useKeyThisRun(page);

  await page.getByRole("button", { name: "地址处理" }).first().click();
  const box = page.getByRole("textbox", { name: "地址原文" });
  await box.waitFor();
  await page.getByRole("radio", { name: "AI 识别" }).check();
  await box.fill(transcript());
  await page.getByRole("button", { name: "开始识别" }).click();
  await statusMatching(
    page,
    new RegExp(`^已追加 ${COUNT} 条，批次 [0-9a-f]{8}`),
  );
  const rows = page.locator(".results-table tbody tr");
  assert.equal(
    await page
      .locator(".results-counts")
      .textContent()
      .then((t) => t.startsWith(`共 ${COUNT} 条`)),
    true,
  );

  // Every message the status line shows from now on.
  await page.evaluate(() => {
    const status = document.querySelector("[aria-label='操作消息']");
    window.__statuses = [];
    new MutationObserver(() =>
      window.__statuses.push(status.textContent),
    ).observe(status, {
      childList: true,
      characterData: true,
      subtree: true,
    });
  });
  await page.getByRole("button", { name: "AI 校准 ▾" }).click();
  await page.getByRole("menuitem", { name: "校准全部" }).click();
  await statusMatching(page, /^AI 校准完成：发现 45 条、45 个字段存在差异/);
  const statuses = await page.evaluate(() => window.__statuses);
  assert.ok(
    statuses.includes("AI 校准进行中：已完成 40 / 45 条"),
    statuses.join(" | "),
  );

  const firstRemark = rows.first().locator("td[data-grid-column='remark']");
  assert.equal(
    await firstRemark.locator(".ai-field-badge").textContent(),
    "AI校准",
  );
  assert.match(await firstRemark.textContent(), /AI 核对：按原文送货/);
  // The badge is placed in its own cell's corner, not in some outer box's.
  const [cellBox, badgeBox] = await Promise.all([
    firstRemark.boundingBox(),
    firstRemark.locator(".ai-field-badge").boundingBox(),
  ]);
  assert.ok(
    badgeBox.x >= cellBox.x &&
      badgeBox.y >= cellBox.y &&
      badgeBox.x + badgeBox.width <= cellBox.x + cellBox.width &&
      badgeBox.y + badgeBox.height <= cellBox.y + cellBox.height,
    `badge ${JSON.stringify(badgeBox)} outside its cell ${JSON.stringify(cellBox)}`,
  );
  await firstRemark.locator(".ai-field-badge").click();
  assert.equal(
    await firstRemark.locator(".ai-field-badge").textContent(),
    "本地",
  );
  assert.doesNotMatch(await firstRemark.textContent(), /AI 核对/);
  assert.equal(
    await rows
      .nth(1)
      .locator("td[data-grid-column='remark'] .ai-field-badge")
      .textContent(),
    "AI校准",
  );

  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    await page.screenshot({
      path: join(artifacts, `parser-calibration-${width}x${height}.png`),
    });
  }
});

test("the operator bar chooses a saved team member and keeps the choice after a reload", async (ctx) => {
  const operators = [
    { operatorId: "op-1", operatorName: "李娜", employeeNo: "A001" },
    { operatorId: "op-2", operatorName: "王强", employeeNo: "A002" },
  ];
  const saved = await ctx.host.call("team_identity_save", {
    teamName: "果园团队",
    workstationName: "打单电脑一号",
    operatorId: "",
    operators,
  });
  assert.ok(saved.ok, JSON.stringify(saved));
  const page = await ctx.openPage();
  await page.setViewportSize({ width: 1440, height: 900 });
  const bar = page.locator(".team-operator-bar");
  await bar.getByText("本机：打单电脑一号").waitFor();
  assert.equal(await bar.getByRole("button", { name: "团队设置" }).count(), 1);
  const select = bar.getByRole("combobox", { name: "当前打单员工" });
  await page.waitForFunction(
    () => !document.querySelector("[aria-label='当前打单员工']")?.disabled,
  );
  assert.deepEqual(await select.locator("option").allTextContents(), [
    "请选择员工",
    "李娜（A001）",
    "王强（A002）",
  ]);
  await select.selectOption("op-2");
  await bar.getByText("选择即保存，只影响之后的打单").waitFor();
  assert.equal(await select.inputValue(), "op-2");
  const origin = await ctx.host.call("team_current_origin", {});
  assert.equal(origin.ok.operatorName, "王强");

  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    await page.screenshot({
      path: join(artifacts, `parser-operator-bar-${width}x${height}.png`),
    });
  }

  await page.reload();
  await page
    .locator(".team-operator-bar")
    .getByText("本机：打单电脑一号")
    .waitFor();
  await page.waitForFunction(
    () =>
      document.querySelector("[aria-label='当前打单员工']")?.value === "op-2",
  );
});
