// Acquiring and printing waybills from a test page against the real back end: the logistics
// gateway on the fake control center, the fake cloud-print component (which fails the last
// document of every task) and its preview-PDF server.
import assert from "node:assert/strict";
import { startFakeServers } from "./fake_servers.mjs";
import { test } from "./harness.mjs";
import { buildTestPage } from "./test_page.mjs";
import { invoke, saveRecipientOrders } from "./waybill_helpers.mjs";

const fakeServers = await startFakeServers(["--print-fails-last-document"]);

export const hostArgs = [
  "--ui-dir",
  await buildTestPage("waybill-run"),
  ...fakeServers.hostArgs,
];

const recipients = [
  ["周一", "13600000001", "文三路 1 号"],
  ["吴二", "13600000002", "文三路 2 号"],
  ["郑三", "13600000003", "文三路 3 号"],
];

test("acquires three waybills, prints two and records the failed one, then previews a printed one", async (ctx) => {
  await saveRecipientOrders(ctx.host, {
    idPrefix: "waybill-record-",
    recipients,
    senderId: "s1",
    sessionId: "waybill-session",
  });
  // The order center gives the saved orders ids of its own; they are found by recipient.
  const ids = [];
  for (const [name] of recipients)
    ids.push(
      (
        await ctx.host.call("data_center_search_orders", {
          keyword: name,
          limit: 5,
        })
      ).ok[0].id,
    );

  const page = await ctx.openPage();
  await page
    .locator("body[data-ready=true]")
    .waitFor({ state: "attached", timeout: 40_000 });
  const phone = "13800000073";
  const signedUp = await invoke(page, "control_register", {
    phone,
    name: "测试",
    securityPin: "123456",
  });
  assert.ok(signedUp.ok, JSON.stringify(signedUp));
  assert.deepEqual(
    await invoke(page, "cainiao_set_token", { token: "merchant-token-e2e-73" }),
    { ok: null },
  );

  const run = await page.evaluate(
    ([ids, phone]) =>
      window.waybillRun.acquireAndPrint(ids, phone, "YTO", "测试打印机 A", 5),
    [ids, phone],
  );
  assert.deepEqual(
    run,
    { total: 3, acquired: 3, printed: 2, failed: 1, unconfirmed: 0 },
    JSON.stringify(run),
  );

  const orders = await page.evaluate(
    (ids) => window.waybillRun.orders(ids),
    ids,
  );
  assert.deepEqual(orders.map((order) => order.id).sort(), [...ids].sort());
  // The component fails the last document of the task, whichever order that is.
  assert.deepEqual(
    orders.map((order) => order.waybill_status).sort(),
    ["print_failed", "printed", "printed"],
    JSON.stringify(orders.map((order) => [order.id, order.waybill_status])),
  );
  for (const order of orders) {
    assert.match(order.tracking_number, /^YTO\d+$/);
    assert.equal(order.waybill_cp_code, "YTO");
    const events = (
      await ctx.host.call("data_center_waybill_events", { recordId: order.id })
    ).ok;
    const last =
      order.waybill_status === "printed" ? "print_confirmed" : "print_failed";
    assert.deepEqual(
      events.map((event) => event.eventType),
      ["acquire_started", "acquired", "print_submitted", last],
    );
  }
  assert.equal(new Set(orders.map((order) => order.tracking_number)).size, 3);
  const printedId = orders.find(
    (order) => order.waybill_status === "printed",
  ).id;

  const preview = await page.evaluate(
    (id) => window.waybillRun.preview(id),
    printedId,
  );
  assert.match(
    preview.previewUrl,
    /^http:\/\/127\.0\.0\.1:\d+\/preview\/.+\.pdf$/,
  );
  assert.match(preview.objectUrl, /^blob:/);
  assert.equal(preview.type, "application/pdf");
  assert.ok(preview.pdf.startsWith("%PDF-"), preview.pdf.slice(0, 20));
  assert.ok(
    preview.pdf.includes(`Parcelory preview ${preview.taskId}.pdf`),
    preview.pdf,
  );
  const previewEvents = (
    await ctx.host.call("data_center_waybill_events", { recordId: printedId })
  ).ok;
  assert.ok(
    ["preview_requested", "preview_generated"].every((type) =>
      previewEvents.some((event) => event.eventType === type),
    ),
    JSON.stringify(previewEvents),
  );
});
