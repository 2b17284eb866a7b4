// Saving to the order center in Chromium against the real back end: the test page loads the
// saved workspace as its workbench, saves it as a formal batch, and guards the window's close.
import assert from "node:assert/strict";
import { test } from "./harness.mjs";
import { buildTestPage } from "./test_page.mjs";

export const hostArgs = ["--ui-dir", await buildTestPage("order-center-save")];

const record = (id, name) => ({ id, recipientName: name, phone: "13800000000", quantity: "1" });

function workspace(sessionId, records) {
  return {
    sourceText: "",
    records,
    mode: "rule",
    accumulate: true,
    oneBoxPerRow: true,
    defaultSenderId: "s1",
    currentBatchIds: [],
    sessionId,
    updatedAtMs: 1,
  };
}

test("saves the saved workspace as one formal batch, and its session only once", async (ctx) => {
  const records = [record("w1", "张三"), record("w2", "李四")];
  assert.deepEqual(await ctx.host.call("workspace_save", { workspace: workspace("session-1", records) }), { ok: null });
  const page = await ctx.openPage();
  await page.getByText("工作台 2 条").waitFor();
  await page.getByRole("button", { name: "保存到订单中心" }).click();
  await page.getByText("工作台 0 条").waitFor();
  const status = await page.getByRole("status").textContent();
  const saved = /^已保存到订单中心：2 条，批次 (dc-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})；当前工作台已清空。$/.exec(status);
  assert.ok(saved, status);

  const loaded = await ctx.host.call("workspace_load", {});
  assert.deepEqual(loaded.ok.records, []);
  assert.equal(loaded.ok.sessionId, "");
  assert.equal(loaded.ok.accumulate, true);

  const again = await ctx.host.call("data_center_save_batch", {
    records,
    senderId: "s1",
    operator: "",
    savedAtMs: 2,
    sessionId: "session-1",
  });
  assert.deepEqual(again, { ok: saved[1] });
});

test("a close request while the workbench holds records opens the unsaved-workbench dialog", async (ctx) => {
  await ctx.host.call("workspace_save", { workspace: workspace("session-2", [record("w3", "王五")]) });
  const page = await ctx.openPage();
  await page.getByText("工作台 1 条").waitFor();
  await page.evaluate(() =>
    window.__PARCELORY_BRIDGE__.invoke("shell:event.emit_to", {
      target: "main",
      event: "window-close-requested",
      payload: null,
    }),
  );
  const dialog = page.getByRole("dialog", { name: "未保存的工作台" });
  await dialog.waitFor();
  await dialog.getByText("当前有 1 条地址尚未保存到订单中心，确定退出软件吗？").waitFor();
  await dialog.getByRole("button", { name: "取消" }).click();
  await dialog.waitFor({ state: "detached" });
  assert.equal(await page.getByText("工作台 1 条").count(), 1);
});
