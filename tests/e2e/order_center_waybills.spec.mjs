// The order center's waybill actions in the real build against the real back end: the logistics
// gateway on the fake control center, the fake cloud-print component and its preview-PDF server.
// Three formal orders are acquired and printed through the preflight in one print task, which the
// shipping page's tab 打印任务 lists as succeeded; one of them shows its fulfilment history, and its
// PDF preview shows and is saved.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startFakeServers } from "./fake_servers.mjs";
import { test } from "./harness.mjs";
import { invoke, saveRecipientOrders } from "./waybill_helpers.mjs";

// Screenshots are test artifacts, kept outside the repository.
const artifacts = process.env.PARCELORY_E2E_ARTIFACTS || join(tmpdir(), "parcelory-e2e-artifacts");
const savePath = join(mkdtempSync(join(tmpdir(), "parcelory-waybill-pdf-")), "面单.pdf");
const fakeServers = await startFakeServers();

export const hostArgs = [...fakeServers.hostArgs, "--save-path", savePath];

async function ok(page, name, args) {
  const answer = await invoke(page, name, args);
  assert.ok("ok" in answer, `${name}: ${JSON.stringify(answer.error)}`);
  return answer.ok;
}

const recipients = [
  ["冯一", "13600000011", "文二路 1 号"],
  ["陈二", "13600000012", "文二路 2 号"],
  ["褚三", "13600000013", "文二路 3 号"],
];

test("acquires and prints three orders through the preflight, then shows one's history and saves its PDF", async (ctx) => {
  await saveRecipientOrders(ctx.host, {
    idPrefix: "center-waybill-",
    recipients,
    senderId: "",
    sessionId: "order-center-waybills",
  });

  const page = await ctx.openPage();
  await page.waitForSelector(".app-shell", { timeout: 40_000 });
  // Signed in, with the merchant token, the subscriptions and the standard templates in place as
  // the shipping page leaves them; three documents go to one print task.
  const phone = "13800000161";
  await ok(page, "control_register", { phone, name: "测试", securityPin: "123456" });
  await ok(page, "cainiao_set_token", { token: "merchant-token-e2e-161" });
  const { subscriptions } = await ok(page, "cainiao_query_subscriptions", { phone, cpCode: "" });
  assert.deepEqual(
    subscriptions.map((subscription) => subscription.cpCode),
    ["YTO", "ZTO"],
  );
  await ok(page, "shipping_cache_save_subscriptions", {
    subscriptions,
    fetchedAtMs: Date.now(),
    merchantContextId: "",
  });
  const templates = [];
  for (const subscription of subscriptions)
    templates.push(
      ...(
        await ok(page, "cainiao_standard_templates", {
          phone,
          cpCode: subscription.cpCode,
          standardWaybillType: subscription.standardWaybillType ?? "",
        })
      ).templates,
    );
  await ok(page, "shipping_cache_save_templates", { templates, fetchedAtMs: Date.now(), merchantContextId: "" });
  await page.evaluate((phone) => {
    localStorage.setItem("parcelory_account_v1", JSON.stringify({ registered: true, phone, name: "测试" }));
    localStorage.setItem("velto_shipping_batch_size", "5");
  }, phone);
  await page.reload();
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.getByRole("button", { name: "订单中心", exact: true }).click({ timeout: 40_000 });
  await page.getByRole("heading", { name: "订单中心" }).waitFor();
  await page.getByText("共 3 条 · 第 1 / 1 页").waitFor();

  await page.getByRole("checkbox", { name: "全选" }).check();
  // Two subscriptions and no default courier: the courier is chosen for the run.
  const courier = page.getByRole("combobox", { name: "取号+打印面单" });
  await courier.waitFor();
  assert.equal(await courier.locator("option").first().textContent(), "取号+打印面单…（3）");
  await courier.selectOption({ label: "圆通速递" });
  const preflight = page.getByRole("dialog", { name: "批量取号 + 打印预检" });
  await preflight.getByText("需要新取号：3 · 预计新增面单消耗：3").waitFor();
  await preflight.getByText("新取号物流：圆通速递").waitFor();
  assert.equal(await preflight.getByText(/^禁止开始/).count(), 0);
  mkdirSync(artifacts, { recursive: true });
  for (const [width, height] of [
    [1440, 900],
    [980, 680],
  ]) {
    await page.setViewportSize({ width, height });
    const box = await preflight.locator(".shipping-modal").boundingBox();
    assert.ok(
      box.y >= 0 && box.y + box.height <= height && box.x >= 0 && box.x + box.width <= width,
      JSON.stringify(box),
    );
    await page.screenshot({ path: join(artifacts, `order-center-preflight-${width}x${height}.png`) });
  }
  await page.setViewportSize({ width: 1440, height: 900 });
  await preflight.getByRole("button", { name: "开始" }).click();
  await page.getByText("批量完成：成功 3 · 失败 0 · 未确认 0（共 3）").waitFor({ timeout: 60_000 });
  await preflight.waitFor({ state: "detached" });

  // The back end rebuilds one successful task of the three documents from the waybill events.
  const { tasks } = (await ctx.host.call("shipping_print_tasks", { limit: 10, offset: 0 })).ok;
  assert.equal(tasks.length, 1, JSON.stringify(tasks));
  assert.equal(tasks[0].status, "success");
  assert.equal(tasks[0].succeeded, 3);
  const orders = (await ctx.host.call("data_center_all_records", { filter: {} })).ok;
  assert.deepEqual(
    orders.map((order) => order.waybillStatus),
    ["printed", "printed", "printed"],
  );
  const first = orders.find((order) => order.recipientName === "冯一");
  assert.match(first.trackingNumber, /^YTO\d+$/);

  // The order's history in its trace dialog.
  const row = page.locator("tr", { has: page.locator(`td[data-grid-row="${first.id}"]`) });
  const actions = row.locator(".order-row-actions");
  await actions.getByText("追溯").click();
  const trace = page.getByRole("dialog", { name: /追溯/ });
  const timeline = trace.locator("ol.waybill-timeline");
  await timeline.waitFor();
  const titles = await timeline.locator("li strong").allTextContents();
  assert.deepEqual(titles, ["开始申请电子面单", "取号成功", "提交打印", "打印成功"]);
  assert.match(
    await timeline.locator("li").nth(1).textContent(),
    new RegExp(`^\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d取号成功${first.trackingNumber}$`),
  );
  await page.screenshot({ path: join(artifacts, "order-center-waybill-history-1440x900.png") });
  await trace.getByRole("button", { name: "关闭" }).first().click();

  // Its PDF preview shows, and saves where the save dialog answers.
  await actions.getByText("查看").click();
  const viewer = page.getByRole("dialog", { name: `圆通速递 · ${first.trackingNumber}` });
  await viewer.locator("object[type='application/pdf']").waitFor();
  assert.match(await viewer.locator("object").getAttribute("data"), /^blob:/);
  for (const [width, height] of [
    [1440, 900],
    [980, 680],
  ]) {
    await page.setViewportSize({ width, height });
    const box = await viewer.locator(".shipping-modal").boundingBox();
    assert.ok(box.y >= 0 && box.y + box.height <= height && box.x >= 0 && box.x + box.width <= width, JSON.stringify(box));
    await page.screenshot({ path: join(artifacts, `order-center-waybill-preview-${width}x${height}.png`) });
  }
  await page.setViewportSize({ width: 1440, height: 900 });
  await viewer.getByRole("button", { name: "保存 PDF" }).click();
  await page.getByText(`PDF 已保存：${savePath}`).first().waitFor();
  assert.ok(existsSync(savePath));
  assert.equal(readFileSync(savePath).subarray(0, 5).toString("latin1"), "%PDF-");
  await viewer.getByRole("button", { name: "关闭" }).click();
  await viewer.waitFor({ state: "detached" });

  // A printed order's menu offers no second acquire and names the print a reprint.
  await actions.getByText("更多").click();
  const menu = page.getByRole("menu", { name: "更多面单操作" });
  await menu.getByText("已有面单，不可重复取号").waitFor();
  assert.deepEqual(await menu.getByRole("menuitem").allTextContents(), [
    "重新打印",
    "保存 PDF",
    "更新面单",
    "作废面单",
    "作废并重新取号",
  ]);
  for (const [width, height] of [
    [1440, 900],
    [980, 680],
  ]) {
    await page.setViewportSize({ width, height });
    await actions.getByText("更多").scrollIntoViewIfNeeded();
    if (!(await menu.isVisible())) await actions.getByText("更多").click();
    await page.screenshot({ path: join(artifacts, `order-center-waybill-menu-${width}x${height}.png`) });
  }
  await page.mouse.click(5, 5);
  await menu.waitFor({ state: "detached" });
  const events = (await ctx.host.call("data_center_waybill_events", { recordId: first.id })).ok;
  assert.ok(
    ["preview_requested", "preview_generated", "preview_saved"].every((type) =>
      events.some((event) => event.eventType === type),
    ),
    JSON.stringify(events.map((event) => event.eventType)),
  );

  // The shipping page's print tasks list the run's one task as succeeded.
  await page.getByRole("button", { name: "电子面单", exact: true }).click();
  await page.getByRole("tab", { name: "打印任务" }).click();
  const taskList = page.getByRole("region", { name: "打印任务" });
  await taskList.getByText("共 1 个打印任务 · 第 1 / 1 页").waitFor();
  const taskRow = taskList.locator("tbody tr").first();
  assert.equal(await taskRow.locator(".print-task-id").getAttribute("title"), tasks[0].taskId);
  assert.equal(await taskRow.locator(".waybill-status").innerText(), "全部成功");
  assert.match(await taskRow.innerText(), /圆通速递\s+3\s+3\s+0\s+0/);
});
