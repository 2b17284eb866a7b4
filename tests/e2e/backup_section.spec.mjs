// Backup and restore from the settings section 本地数据与备份, against the real back end: the
// host's save and open dialogs answer one backup file, and its message box confirms the restore.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "./harness.mjs";

const dialogDir = mkdtempSync(join(tmpdir(), "parcelory-e2e-backup-"));
process.on("exit", () => rmSync(dialogDir, { recursive: true, force: true }));
const backupPath = join(dialogDir, "寄单匣本地备份.velto-backup");

export const hostArgs = ["--save-path", backupPath, "--open-path", backupPath, "--message-answer", "Ok"];

const workspace = (sourceText) => ({
  workspace: { sourceText, records: [], mode: "rule", accumulate: false, oneBoxPerRow: true, sessionId: "s", updatedAtMs: 1 },
});

// The workspace saved in the database once it has the given text and the application's autosave
// has written it (a restored workbench always comes back with accumulate on).
async function autosaved(host, sourceText) {
  let saved;
  for (let attempt = 0; attempt < 100; attempt++) {
    saved = (await host.call("workspace_load", {})).ok;
    if (saved?.sourceText === sourceText && saved.accumulate === true) return saved;
    await new Promise((done) => setTimeout(done, 100));
  }
  assert.fail(`the workspace saved is ${JSON.stringify(saved)}`);
}

const message = (page) => page.locator(".settings-message").textContent();

// Waits for the status message to match; a time-out names the message shown instead.
async function waitForMessage(page, pattern) {
  try {
    await page.locator(".settings-message", { hasText: pattern }).waitFor({ timeout: 30_000 });
  } catch {
    assert.fail(`waiting for ${pattern}, the message is ${JSON.stringify(await message(page).catch(() => null))}`);
  }
  return message(page);
}

test("exports a backup, and restoring it brings the saved workbench back", async ({ host, openPage }) => {
  assert.deepEqual(await host.call("workspace_save", workspace("备份前的工作台")), { ok: null });
  const page = await openPage();
  await page.waitForSelector(".app-shell");
  await autosaved(host, "备份前的工作台");
  await page.click("button[aria-label='设置']");
  await page.click(".settings-nav-item:has-text('本地数据与备份')");
  const section = page.locator(".settings-page-panel[data-section='data']");
  const databasePath = join(host.dataDir, "parcelory", "history.db");
  await section.locator("code", { hasText: databasePath }).waitFor();
  assert.match(await section.textContent(), /地址历史数据库只保存在本机。备份不包含 AI Key、设备 Token 或其他系统安全凭据。/);

  await section.getByRole("button", { name: "导出本地备份" }).click();
  assert.equal(await waitForMessage(page, /本地备份/), `本地备份已导出：${backupPath}`);
  assert.equal(readFileSync(backupPath).subarray(0, 13).toString("latin1"), "VELTO-BACKUP\n");

  // The data changes after the backup; the application still holds the workbench it restored.
  assert.deepEqual(await host.call("workspace_save", workspace("备份之后的改动")), { ok: null });

  await section.getByRole("button", { name: "恢复本地备份" }).click();
  const shown = await waitForMessage(page, /本地备份已恢复。|恢复流程未完全完成/);
  const restored = shown.match(/^本地备份已恢复。恢复前的数据保存在：(.+)$/);
  assert.ok(restored, shown);
  assert.match(restored[1], /[/\\]parcelory[/\\]恢复前自动备份-\d+\.velto-backup$/);
  assert.ok(existsSync(restored[1]));
  assert.deepEqual(
    readdirSync(join(host.dataDir, "parcelory")).filter((name) => /^restore-|^backup-snapshot-/.test(name)),
    [],
  );

  // The database holds the workbench of the backup again, and the application, which loaded it
  // from there, saves that one back.
  await autosaved(host, "备份前的工作台");
});
