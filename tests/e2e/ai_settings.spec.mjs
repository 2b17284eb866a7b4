// The AI settings and the usage dialog against the real back end, with parcelory_fake_servers
// serving the gateway and the AI provider: a key used for this run passes the connection test,
// the signed-in account's wallet points show in the built-in mode, and the usage dialog exports
// its workbook through the host's save dialog.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startFakeServers } from "./fake_servers.mjs";
import { test } from "./harness.mjs";

const fakeServers = await startFakeServers();
const artifacts = process.env.PARCELORY_E2E_ARTIFACTS || join(tmpdir(), "parcelory-e2e-artifacts");
const saveDir = mkdtempSync(join(tmpdir(), "parcelory-e2e-ai-"));
process.on("exit", () => rmSync(saveDir, { recursive: true, force: true }));
const savePath = join(saveDir, "AI用量.xlsx");

export const hostArgs = [...fakeServers.hostArgs, "--save-path", savePath];

const SIZES = [
  [1440, 900],
  [980, 680],
];

// Two calls as an older version left them in local storage; the store moves them into IndexedDB.
const OLD_USAGE = {
  recent: [
    {
      at: "2026-12-16T02:30:00.000Z",
      operation: "识别",
      model: "deepseek-flash",
      mode: "byok",
      promptTokens: 1200,
      completionTokens: 300,
      totalTokens: 1500,
      cacheHitTokens: 200,
      cacheMissTokens: 1000,
      estimatedCost: 0.0022,
      inputContent: "张三 13800138000 浙江省杭州市西湖区文三路 1 号",
      outputContent: '[{"recipient_name":"张三"}]',
    },
    {
      at: "2026-12-16T03:00:00.000Z",
      operation: "校准",
      model: "deepseek-flash",
      mode: "builtin",
      promptTokens: 200,
      completionTokens: 40,
      totalTokens: 240,
      chargedPoints: 3,
      walletAvailablePoints: 997,
      inputContent: "[]",
      outputContent: "[]",
    },
  ],
  promptTokens: 1400,
  completionTokens: 340,
  totalTokens: 1740,
  calls: 2,
};

async function invoke(page, name, args) {
  return page.evaluate(
    ([name, args]) =>
      window.__PARCELORY_BRIDGE__.invoke(name, args).then(
        (ok) => ({ ok }),
        (error) => ({ error }),
      ),
    [name, args],
  );
}

async function openAiSettings(page) {
  await page.click("button[aria-label='设置']");
  await page.getByRole("button", { name: "AI 设置", exact: true }).click();
  return page.locator(".settings-page-panel[data-section='ai']");
}

test("a key used for this run passes the test; signed in, the wallet shows and the usage exports", async ({ openPage }) => {
  mkdirSync(artifacts, { recursive: true });
  const page = await openPage({
    prepare: (context) =>
      context.addInitScript((usage) => localStorage.setItem("velto_ai_usage_v1", JSON.stringify(usage)), OLD_USAGE),
  });
  await page.waitForSelector(".app-shell");
  await page.locator(".ai-usage-tokens", { hasText: "1,740" }).first().waitFor();

  let section = await openAiSettings(page);
  await section.getByRole("tab", { name: /自备 API/ }).click();
  await section.getByRole("combobox", { name: "Provider" }).selectOption("openai-compatible");
  await section.getByLabel("API Base URL").fill(`${fakeServers.aiProvider}/v1`);
  await section.getByRole("button", { name: "测试连接" }).click();
  await page.locator(".settings-message", { hasText: "API Key 不存在" }).waitFor();

  await section.getByRole("button", { name: "仅本次使用 Key" }).click();
  await section.getByText("请先在 API Key 输入框粘贴密钥，再选择保存或仅本次使用。").waitFor();
  await section.getByLabel("API Key").fill(fakeServers.aiKey);
  await section.getByRole("button", { name: "仅本次使用 Key" }).click();
  await page.locator(".settings-message", { hasText: "本次 AI Key 已启用" }).waitFor();
  assert.equal(await section.getByLabel("API Key").inputValue(), "");
  await section.getByRole("button", { name: "测试连接" }).click();
  await page.locator(".settings-message", { hasText: "AI API 连接正常，已成功读取模型目录。" }).waitFor();
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    await page.screenshot({ path: join(artifacts, `ai-settings-own-key-${width}x${height}.png`) });
  }

  // Sign up through the back end, then start again: the window reads the stored sign-in at start.
  const phone = "13900000333";
  const signedUp = await invoke(page, "control_register", { phone, name: "王五", securityPin: "135790" });
  assert.ok(signedUp.ok, JSON.stringify(signedUp));
  await page.evaluate(
    (phone) => localStorage.setItem("parcelory_account_v1", JSON.stringify({ registered: true, phone, name: "王五" })),
    phone,
  );
  await page.reload();
  await page.waitForSelector(".app-shell");

  section = await openAiSettings(page);
  await section.getByRole("tab", { name: /内置 AI/ }).click();
  const points = section.getByLabel("当前 AI 积分");
  await page.waitForFunction(() => document.querySelector("[aria-label='当前 AI 积分']")?.value === "1,000");
  assert.equal(await points.inputValue(), "1,000");
  // The gateway's configuration enables the built-in AI and lists its models.
  assert.equal(await section.getByText("内置 AI 已在服务端停用", { exact: false }).count(), 0);
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    await page.screenshot({ path: join(artifacts, `ai-settings-builtin-${width}x${height}.png`) });
  }

  await section.getByRole("button", { name: "查看用量" }).click();
  const dialog = page.getByRole("dialog", { name: "AI 积分与 Token 用量" });
  await dialog.getByText("1,000 积分").waitFor();
  await dialog.getByText("调用明细（当前视图 1 次）").waitFor();
  await dialog.getByRole("button", { name: "总用量" }).click();
  await dialog.getByText("调用明细（当前视图 2 次）").waitFor();
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    await page.screenshot({ path: join(artifacts, `ai-usage-dialog-${width}x${height}.png`) });
  }
  await dialog.getByRole("button", { name: "导出表格" }).click();
  await dialog.getByText(`AI 用量表格已保存到本机：${savePath}`).waitFor();
  assert.ok(existsSync(savePath));
  assert.equal(readFileSync(savePath).subarray(0, 2).toString("latin1"), "PK");
  console.log(`    screenshots in ${artifacts}`);
});
