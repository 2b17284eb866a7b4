// The order center's "业务统计" tab against the real back end: waybill events appended through the
// bridge today show in this computer's counts of the day, beside the statistics of the orders.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "./harness.mjs";

// Screenshots are test artifacts, kept outside the repository.
const artifacts =
  process.env.PARCELORY_E2E_ARTIFACTS ||
  join(tmpdir(), "parcelory-e2e-artifacts");

async function ok(host, name, args) {
  const answer = await host.call(name, args);
  assert.ok("ok" in answer, `${name}: ${answer.error}`);
  return answer.ok;
}

test("today's waybill events show on the statistics tab", async (ctx) => {
  await ok(ctx.host, "data_center_save_batch", {
    records: [
      {
        id: "w1",
        recipientName: "张三",
        quantity: "2",
        qualityStatus: "normal",
        qualityIssues: [],
      },
    ],
    senderId: "",
    operator: "",
    savedAtMs: Date.now(),
    sessionId: "order-center-stats",
  });
  const [order] = await ok(ctx.host, "data_center_all_records", { filter: {} });
  const event = (eventType, extra = {}) =>
    ok(ctx.host, "data_center_append_waybill_event", {
      event: { recordId: order.id, eventType, ...extra },
    });
  await event("acquired", { trackingNumber: "YT1" });
  await event("acquired", { trackingNumber: "YT2" });
  await event("print_submitted", { printTaskId: "task-1" });
  await event("print_failed", { printTaskId: "task-1", errorCode: "OFFLINE" });
  await event("reprint_succeeded", { printTaskId: "task-2" });
  await event("discarded");
  assert.equal(
    (await ok(ctx.host, "data_center_waybill_events", { recordId: order.id }))
      .length,
    6,
  );

  const page = await ctx.openPage();
  await page.setViewportSize({ width: 1440, height: 900 });
  await page
    .getByRole("button", { name: "订单中心", exact: true })
    .click({ timeout: 40_000 });
  await page.getByRole("heading", { name: "订单中心" }).waitFor();
  await page.getByRole("tab", { name: "业务统计" }).click();
  await page.getByText("取号 2 · 打印成功 1 · 打印失败 1 · 作废 1").waitFor();
  await page.getByText("客户数 0 · 员工数 0").waitFor();

  mkdirSync(artifacts, { recursive: true });
  for (const [width, height] of [
    [1440, 900],
    [980, 700],
  ]) {
    await page.setViewportSize({ width, height });
    await page.screenshot({
      path: join(artifacts, `order-center-stats-${width}x${height}.png`),
    });
  }
});
