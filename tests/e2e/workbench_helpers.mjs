// What the parser page's browser tests share: the status line's message, and opening the
// application on a saved workspace without records.
import assert from "node:assert/strict";

export async function statusMatching(page, pattern) {
  const status = page.getByRole("status", { name: "操作消息" });
  for (let i = 0; i < 120; i++) {
    const text = (await status.textContent()) ?? "";
    if (pattern.test(text)) return text;
    await page.waitForTimeout(250);
  }
  assert.fail(
    `the message "${await status.textContent()}" does not match ${pattern}`,
  );
}

// The saved workspace's text makes the start-up restore say when it is done, so the page is ready
// once that message shows.
export async function openRestoredWorkbench(ctx) {
  const fresh = {
    sourceText: "草稿",
    records: [],
    mode: "rule",
    accumulate: true,
    oneBoxPerRow: false,
    updatedAtMs: 1,
  };
  assert.deepEqual(
    await ctx.host.call("workspace_save", { workspace: fresh }),
    { ok: null },
  );
  const page = await ctx.openPage();
  await page.setViewportSize({ width: 1440, height: 900 });
  await page
    .getByRole("textbox", { name: "地址原文" })
    .waitFor({ timeout: 40_000 });
  await statusMatching(page, /^已恢复上次未完成的工作台。$/);
  return page;
}
