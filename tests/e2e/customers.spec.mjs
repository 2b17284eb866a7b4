// The customers page in Chromium against the real back end: customers are added, edited,
// renumbered and deleted, a screenshot pasted into the quick input is read by the real text
// recognition, and the list is still there after a reload.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "./harness.mjs";

// Every confirmation is answered with its confirming button.
export const hostArgs = ["--message-answer", "Ok"];

// Screenshots are test artifacts, kept outside the repository.
const artifacts = process.env.PARCELORY_E2E_ARTIFACTS || join(tmpdir(), "parcelory-e2e-artifacts");

const PRICE_CLEANUP_FAILED = "寄件人已删除，但当前客户价格清理失败；历史商业快照未改变。";

// What the page keeps of the list: code, alias and name of each customer, in order.
const storedList = (page) =>
  page.evaluate(() =>
    JSON.parse(localStorage.getItem("parcelory_senders_v2") ?? "[]").map((e) => [
      e.customerCode,
      e.customerAlias,
      e.name,
    ]),
  );

const cards = (page) => page.locator(".customer-card");

async function openCustomers(page) {
  await page.waitForSelector(".app-shell");
  await page.click("button[aria-label='客户管理']");
  await page.getByRole("heading", { name: "客户管理" }).waitFor();
}

// Draws a sender's lines in the CJK font on a canvas and pastes the PNG into the quick input, as
// a chat screenshot copied from another program would arrive.
async function pasteScreenshot(page, lines) {
  await page.getByLabel("寄件人信息").evaluate(async (box, lines) => {
    await document.fonts.load("40px 'Noto Sans CJK SC'");
    const canvas = document.createElement("canvas");
    canvas.width = 1000;
    canvas.height = 100 + lines.length * 80;
    const context = canvas.getContext("2d");
    context.fillStyle = "#ffffff";
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.fillStyle = "#000000";
    context.font = "40px 'Noto Sans CJK SC'";
    lines.forEach((line, i) => context.fillText(line, 40, 90 + i * 80));
    const png = await new Promise((resolve) => canvas.toBlob(resolve, "image/png"));
    const data = new DataTransfer();
    data.items.add(new File([png], "screenshot.png", { type: "image/png" }));
    box.focus();
    box.dispatchEvent(
      new ClipboardEvent("paste", {
        clipboardData: data,
        bubbles: true,
        cancelable: true,
      }),
    );
  }, lines);
}

test("adds, edits, renumbers and deletes customers, reads a pasted screenshot, and keeps the list", async ({
  openPage,
  host,
}) => {
  mkdirSync(artifacts, { recursive: true });
  const page = await openPage();
  await page.setViewportSize({ width: 1440, height: 900 });
  await openCustomers(page);

  // A fresh start has one blank customer; edit it and add two more, numbered by the rule.
  assert.equal(await cards(page).count(), 1);
  await cards(page).nth(0).getByLabel("客户昵称").fill("老客户");
  await cards(page).nth(0).getByLabel("默认寄件人姓名").fill("王五");
  await cards(page).nth(0).getByLabel("默认寄件人电话").fill("15011112222");
  await page.getByRole("button", { name: "新增客户" }).click();
  await page.getByRole("button", { name: "新增客户" }).click();
  const first = (await storedList(page))[0][0];
  assert.deepEqual(
    (await storedList(page)).map(([, alias, name]) => [alias, name]),
    [
      ["老客户", "王五"],
      ["", ""],
      ["", ""],
    ],
  );

  // Renumber: a new rule numbers later customers; a code typed by hand is kept, one already taken
  // is refused.
  await page.getByRole("button", { name: "编号规则" }).click();
  const rule = page.getByRole("dialog", { name: "客户编号规则" });
  await rule.getByLabel("固定文本").first().fill("KH");
  await rule.getByRole("button", { name: "保存规则" }).click();
  await rule.waitFor({ state: "detached" });
  await page.getByRole("button", { name: "新增客户" }).click();
  assert.match((await storedList(page))[3][0], /^KH\d+$/);
  await cards(page).nth(1).getByLabel("客户编号").fill("VIP1");
  await cards(page).nth(2).getByLabel("客户编号").fill("vip1");
  await page.getByRole("alert").getByText("客户编号“vip1”已被其它客户使用，请更换。").waitFor();
  assert.equal((await storedList(page))[1][0], "VIP1");

  // Delete: confirmed; the customer's prices are cleared with it, so no clean-up failure is shown.
  const doomed = await page.evaluate(() => JSON.parse(localStorage.getItem("parcelory_senders_v2"))[2].id);
  const sku = { id: "s1", skuCode: "A-1", productShortName: "苹果", specName: "5斤", enabled: true };
  assert.deepEqual(await host.call("warehouse_save_sku", { sku: { ...sku, createdAtMs: 1, updatedAtMs: 1 } }), {
    ok: null,
  });
  const price = { senderId: doomed, skuId: "s1", priceCents: 990, updatedAtMs: 1 };
  assert.deepEqual(await host.call("warehouse_set_sender_price", price), { ok: null });
  const override = async () =>
    (await host.call("warehouse_list_sender_prices", { senderId: doomed })).ok[0].agentPriceCents;
  assert.equal(await override(), 990);
  await cards(page).nth(2).getByRole("button", { name: "删除" }).click();
  await page.waitForFunction(() => document.querySelectorAll(".customer-card").length === 3);
  assert.equal((await storedList(page)).length, 3);
  for (let i = 0; i < 50 && (await override()) !== null; i += 1) await new Promise((r) => setTimeout(r, 100));
  assert.equal(await override(), null);
  await page.click("button[aria-label='地址处理']");
  assert.ok(!(await page.getByRole("status").allInnerTexts()).join("").includes(PRICE_CLEANUP_FAILED));
  await openCustomers(page);

  // A screenshot pasted into the quick input is read into the box, then recognised as a customer.
  await pasteScreenshot(page, ["寄件人：张三", "电话：13800138000", "地址：浙江省杭州市西湖区文三路100号"]);
  const quick = page.getByRole("region", { name: "客户默认寄件人快速识别" });
  await quick.getByText(/^已从截图识别 \d+ 行文字$/).waitFor({ timeout: 120_000 });
  const read = await page.getByLabel("寄件人信息").inputValue();
  assert.match(read.replace(/\s/g, ""), /13800138000/, read);
  await quick.getByRole("button", { name: "识别填写" }).click();
  await quick.getByText(/已识别，可在下方继续修改。$/).waitFor();
  const before = await storedList(page);
  assert.equal(before.length, 4);
  assert.equal(before[0][0], first);

  for (const [width, height] of [
    [1440, 900],
    [980, 680],
  ]) {
    await page.setViewportSize({ width, height });
    await page.screenshot({
      path: join(artifacts, `customers-${width}x${height}.png`),
    });
  }
  console.log(`    screenshots in ${artifacts}`);

  await page.reload();
  await openCustomers(page);
  assert.deepEqual(await storedList(page), before);
  assert.equal(await cards(page).count(), 4);
  assert.equal(await cards(page).nth(1).getByLabel("客户编号").inputValue(), "VIP1");
});
