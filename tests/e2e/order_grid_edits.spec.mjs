// Editing formal orders on the order center page in Chromium against the real back end: a cell
// edited in the grid is stored, the edit dialog refuses to overwrite an order that was changed
// by someone else while it was open, the review panel's mark is stored with the order, and the SKU
// picker leads to the warehouse page.
import assert from "node:assert/strict";
import { test } from "./harness.mjs";

const record = (id, name) => ({
  id,
  recipientName: name,
  phone: "13800000000",
  province: "浙江省",
  city: "杭州市",
  district: "西湖区",
  detailAddress: "文三路1号",
  specName: "5斤装",
  quantity: "1",
  qualityStatus: "normal",
  qualityIssues: [],
});

async function seed(host, records) {
  const saved = await host.call("data_center_save_batch", {
    records,
    senderId: "",
    operator: "",
    savedAtMs: 1765000000000,
    sessionId: "",
  });
  assert.ok("ok" in saved, saved.error);
  return byName(host);
}

async function byName(host) {
  const all = await host.call("data_center_all_records", { filter: {} });
  assert.ok("ok" in all, all.error);
  return Object.fromEntries(all.ok.map((order) => [order.recipientName, order]));
}

// Resolves once nothing in the page has scrolled for 200 ms.
function scrollSettled(page) {
  return page.evaluate(
    () =>
      new Promise((resolve) => {
        let last = performance.now();
        const moved = () => (last = performance.now());
        document.addEventListener("scroll", moved, true);
        const check = () => {
          if (performance.now() - last < 200) return requestAnimationFrame(check);
          document.removeEventListener("scroll", moved, true);
          resolve();
        };
        requestAnimationFrame(check);
      }),
  );
}

async function until(check, message) {
  for (let tries = 0; tries < 100; tries += 1) {
    if (await check()) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.fail(message);
}

// Opens the page once the application itself runs, not on the frame the boot page draws before
// it, and once the list has answered, so the grid's cells are the ones the test works on.
async function openOrderCenter(ctx) {
  const page = await ctx.openPage();
  await page.getByRole("textbox", { name: "地址原文" }).waitFor();
  await page.click("button[aria-label='订单中心']");
  await page.getByText(/^共 \d+ 条/).waitFor();
  return page;
}

test("a remark edited in the order grid is stored", async (ctx) => {
  const { 甲: order } = await seed(ctx.host, [record("g1", "甲")]);
  const page = await openOrderCenter(ctx);
  const cell = page.locator(`td[data-grid-row="${order.id}"][data-grid-column="remark"]`);
  await cell.dblclick();
  await page.keyboard.type("下午送达");
  await page.keyboard.press("Enter");
  await until(async () => (await byName(ctx.host)).甲.remark === "下午送达", "the edit was not stored");
  const stored = (await byName(ctx.host)).甲;
  assert.equal(stored.recipientName, "甲");
  assert.ok(stored.updatedAtMs > order.updatedAtMs);
  await until(async () => (await cell.innerText()).includes("下午送达"), "the stored remark is not shown");
});

test("the SKU picker's 去仓库新增规格 leaves the order grid for the warehouse page", async (ctx) => {
  const { 戊: order } = await seed(ctx.host, [record("g9", "戊")]);
  const page = await openOrderCenter(ctx);
  const picker = page
    .locator(`td[data-grid-row="${order.id}"][data-grid-column="warehouse_spec"]`)
    .getByRole("button");
  // Other tests' orders share the host: the grid first brings the chosen cell into view, and a
  // scroll closes an open picker.
  await picker.click();
  await scrollSettled(page);
  await picker.dblclick();
  await page.getByPlaceholder("搜索规格名 / 商品简称 / SKU编码").waitFor();
  await page.getByRole("button", { name: "去仓库新增规格" }).click();
  await page.getByRole("heading", { name: "本地仓库" }).waitFor();
});

test("the edit dialog refuses an order changed meanwhile and stays open", async (ctx) => {
  const { 乙: order } = await seed(ctx.host, [record("g2", "乙")]);
  const page = await openOrderCenter(ctx);
  await page.locator(`td[data-grid-row="${order.id}"][data-grid-column="remark"]`).waitFor();
  await page.locator(`tr:has(td[data-grid-row="${order.id}"])`).getByRole("button", { name: "编辑" }).click();
  const dialog = page.getByRole("dialog", { name: "修改正式订单" });
  await dialog.getByRole("textbox", { name: "收件人" }).fill("乙二");

  const meanwhile = await ctx.host.call("data_center_update_record", {
    record: { ...order, remark: "别处改过" },
    expectedUpdatedAtMs: order.updatedAtMs,
  });
  assert.deepEqual(meanwhile, { ok: null });

  await dialog.getByRole("button", { name: "保存正式修改" }).click();
  assert.equal(await dialog.getByRole("alert").innerText(), "订单已更新，请刷新后重新编辑");
  await page.locator(".order-center-error").getByText("订单已更新，请刷新后重新编辑").waitFor();
  const stored = (await byName(ctx.host)).乙;
  assert.equal(stored.remark, "别处改过");
  assert.equal(stored.recipientName, "乙");
});

test("the review panel walks to the next order and keeps its review mark after a reload", async (ctx) => {
  const { 丙: order } = await seed(ctx.host, [
    { ...record("g3", "丙"), sourceText: "丙 13800000000 杭州西湖区文三路1号" },
    { ...record("g4", "丁"), phone: "13900000000", sourceText: "丁 13900000000 杭州西湖区文三路1号" },
  ]);
  const shownSource = async () => {
    const all = await ctx.host.call("data_center_all_records", { filter: {} });
    return Object.fromEntries(all.ok.map((o) => [o.id, [o.sourceText || "旧记录未保存完整原文", o.reviewSignature]]));
  };
  const page = await openOrderCenter(ctx);
  const panel = page.getByRole("complementary", { name: "原文核对" });
  const cellOf = (id) => page.locator(`td[data-grid-row="${id}"][data-grid-column="recipient_name"]`);
  await cellOf(order.id).waitFor();
  const ids = await page
    .locator("td[data-grid-column='recipient_name']")
    .evaluateAll((cells) => cells.map((cell) => cell.getAttribute("data-grid-row")));
  // The clicked order and its neighbour below, or above when it is the last row.
  const at = ids.indexOf(order.id);
  const [clicked, next] = at + 1 < ids.length ? [ids[at], ids[at + 1]] : [ids[at - 1], ids[at]];
  const sources = await shownSource();
  const shows = (id) => async () => (await panel.locator("pre").innerText()) === sources[id][0];

  await cellOf(clicked).click();
  await until(shows(clicked), "the clicked order is not shown");
  await panel.getByRole("button", { name: "下一条" }).click();
  await until(shows(next), "下一条 did not move on");
  await panel.getByRole("button", { name: "人工核对无误" }).click();
  await until(async () => (await shownSource())[next][1] !== "", "the review mark was not stored");

  await page.reload();
  await page.waitForSelector(".app-shell");
  await page.click("button[aria-label='订单中心']");
  await cellOf(next).click();
  await until(shows(next), "the marked order is not shown after the reload");
  await panel.getByRole("button", { name: "已人工核对 · 撤销" }).waitFor();
});
