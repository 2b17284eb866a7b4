// The update screens against the real back end and the fake update feed: the background check
// opens the prompt, and installing from it shows the download in the notice and the settings panel.
import assert from "node:assert/strict";
import { startFakeServers } from "./fake_servers.mjs";
import { test } from "./harness.mjs";

const fakeServers = await startFakeServers(["--update-version", "0.31.0"]);

export const hostArgs = [...fakeServers.hostArgs, "--updater-public-key", fakeServers.updaterPublicKey];

const PROMPT = "[role=dialog][aria-label='发现新版本']";

test("the background check offers the new version and installing it shows the download", async ({ openPage }) => {
  const page = await openPage();
  await page.waitForSelector(".app-shell");
  // The check runs 5 s after start, silently.
  await page.waitForSelector(PROMPT, { timeout: 20_000 });
  assert.equal(await page.textContent(`${PROMPT} .update-prompt-versions`), "当前版本 0.30.1，新版本 0.31.0");
  assert.deepEqual(await page.$$eval(`${PROMPT} .update-release-notes p`, (ps) => ps.map((p) => p.textContent)), [
    "修复若干问题",
    "\u00a0",
    "提升稳定性",
  ]);

  await page.click(`${PROMPT} button:has-text('现在更新')`);
  await page.waitForSelector(PROMPT, { state: "detached" });
  // The host installs into its own folder and restarts nothing, so the notice stays on the last step.
  await page.waitForFunction(
    () => document.querySelector(".update-notice-status")?.textContent === "正在安装，寄单匣将自动重启…",
    null,
    { timeout: 20_000 },
  );
  const bytes = await page.textContent(".update-notice-bytes");
  assert.match(bytes, /^已下载 (\d+(\.\d)? [KM]?B) \/ \1\u3000100%$/);
  assert.equal(await page.getAttribute(".update-notice [role=progressbar]", "aria-valuenow"), "100");

  await page.click("button[aria-label='设置']");
  await page.click(".settings-nav-item:has-text('关于与更新')");
  const panel = ".settings-page-panel[data-section='about'] .update-panel";
  assert.match(await page.textContent(`${panel} .settings-facts`), /最新版本0\.31\.0（构建 3100）/);
  assert.equal(
    await page.textContent(`${panel} .update-running .update-status-line`),
    "正在安装，寄单匣将自动重启…\u3000100%",
  );
  assert.equal(await page.$(`${panel} button:has-text('检查更新'):disabled`) !== null, true);
});
