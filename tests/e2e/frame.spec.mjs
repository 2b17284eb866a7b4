// The main window's frame against the real back end: navigation, the remembered settings
// section, and the workspace restored into the application after a reload.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "./harness.mjs";

// Screenshots are test artifacts, kept outside the repository.
const artifacts = process.env.PARCELORY_E2E_ARTIFACTS || join(tmpdir(), "parcelory-e2e-artifacts");

const currentSection = async (page) =>
  (await page.waitForSelector(".settings-page-panel:not([hidden])")).getAttribute("data-section");

// The starting frame already shows the navigation; the workbench comes with the application.
const applicationShown = (page) => page.waitForSelector(".parser-top");

test("the frame loads, navigates, and the settings page opens on the remembered section", async ({ openPage }) => {
  const page = await openPage();
  await applicationShown(page);
  assert.equal(await page.textContent(".nav-item.active"), "地址处理");
  await page.click("button[aria-label='仓库管理']");
  assert.equal(await page.textContent(".nav-item.active"), "仓库管理");
  await page.click("button[aria-label='设置']");
  assert.equal(await currentSection(page), "general");
  await page.click(".settings-nav-item:has-text('本地数据与备份')");
  assert.equal(await currentSection(page), "data");

  await page.reload();
  await applicationShown(page);
  assert.equal(await page.textContent(".nav-item.active"), "地址处理");
  await page.click("button[aria-label='设置']");
  assert.equal(await currentSection(page), "data");
  assert.equal(await page.evaluate(() => localStorage.getItem("velto_settings_section_v1")), '"data"');
});

test("a saved workspace is restored into the application and saved back after a reload", async ({ host, openPage }) => {
  const saved = await host.call("workspace_save", {
    workspace: {
      sourceText: "张三 13800000000 浙江省杭州市西湖区文三路 1 号",
      records: [{ id: "e2e-record-1", recipientName: "张三", quantity: "2" }],
      mode: "rule",
      accumulate: false,
      oneBoxPerRow: false,
      sessionId: "e2e-session",
      updatedAtMs: 1_700_000_000_000,
    },
  });
  assert.deepEqual(saved, { ok: null });

  const page = await openPage();
  await page.waitForSelector(".app-shell");
  // The restored workbench is autosaved as the application now holds it: accumulate is always on
  // after a restore, and the session and records come back unchanged.
  let workspace;
  for (let attempt = 0; attempt < 50; attempt++) {
    workspace = (await host.call("workspace_load", {})).ok;
    if (workspace?.accumulate === true) break;
    await page.waitForTimeout(100);
  }
  assert.equal(workspace.accumulate, true);
  assert.equal(workspace.sessionId, "e2e-session");
  assert.equal(workspace.sourceText, "张三 13800000000 浙江省杭州市西湖区文三路 1 号");
  assert.deepEqual(
    workspace.records.map((record) => [record.id, record.recipientName, record.quantity]),
    [["e2e-record-1", "张三", "2"]],
  );
  assert.equal(workspace.oneBoxPerRow, false);
});

test("the frame fits the window at its default and its smallest size", async ({ openPage }) => {
  mkdirSync(artifacts, { recursive: true });
  const page = await openPage();
  for (const [width, height] of [
    [1440, 900],
    [980, 680],
  ]) {
    await page.setViewportSize({ width, height });
    await page.waitForSelector(".app-shell");
    for (const target of ["地址处理", "设置"]) {
      await page.click(`button[aria-label='${target}']`);
      const overflow = await page.evaluate(() => ({
        page: document.documentElement.scrollWidth > window.innerWidth,
        sidebar: document.querySelector(".sidebar").scrollHeight > document.querySelector(".sidebar").clientHeight,
      }));
      assert.deepEqual(overflow, { page: false, sidebar: false }, `${target} at ${width}x${height}`);
      if (target === "设置") {
        // The longest label, highlighted, stays inside its entry.
        await page.click(".settings-nav-item:has-text('名称、Logo 与主题')");
        const spilling = await page.evaluate(() =>
          [...document.querySelectorAll(".settings-nav-item")]
            .filter((item) => item.scrollWidth > item.clientWidth || item.scrollHeight > item.clientHeight)
            .map((item) => item.textContent),
        );
        assert.deepEqual(spilling, [], `settings navigation at ${width}x${height}`);
      }
      await page.screenshot({ path: join(artifacts, `frame-${target === "设置" ? "settings" : "parser"}-${width}x${height}.png`) });
    }
  }
  console.log(`    screenshots in ${artifacts}`);
});
