// The shipping page of the real build against the real back end and the fakes (the logistics
// gateway of the fake control center and the fake cloud-print component): a signed-in seller saves
// the merchant token, queries the subscriptions, refreshes the standard templates and detects the
// printers; the print-task tab lists a task seeded through the back end's waybill events. Each
// tab's screenshot at 1440x900 and 980x680 is kept as a test artifact.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startFakeServers } from "./fake_servers.mjs";
import { test } from "./harness.mjs";

const fakeServers = await startFakeServers();

export const hostArgs = fakeServers.hostArgs;

// Screenshots are test artifacts, kept outside the repository.
const artifacts =
  process.env.PARCELORY_E2E_ARTIFACTS ||
  join(tmpdir(), "parcelory-e2e-artifacts");
const SIZES = [
  [1440, 900],
  [980, 680],
];

// One formal order with a printed waybill whose task the panel rebuilds from its events.
async function seedPrintTask(call) {
  const saved = await call("data_center_save_batch", {
    records: [
      {
        id: "shipping-page-record",
        recipientName: "周一",
        phone: "13600000001",
        province: "浙江省",
        city: "杭州市",
        district: "西湖区",
        detailAddress: "文三路 1 号",
        quantity: "1",
      },
    ],
    senderId: "s1",
    operator: "",
    savedAtMs: Date.now(),
    sessionId: "shipping-page-session",
  });
  assert.ok(saved.ok, JSON.stringify(saved));
  const found = await call("data_center_search_orders", {
    keyword: "周一",
    limit: 5,
  });
  const recordId = found.ok[0].id;
  for (const eventType of ["print_submitted", "print_confirmed"]) {
    const appended = await call("data_center_append_waybill_event", {
      event: {
        recordId,
        eventType,
        statusBefore: "printing",
        statusAfter: eventType === "print_confirmed" ? "printed" : "printing",
        cpCode: "YTO",
        courierName: "圆通速递",
        trackingNumber: "YTO9000000001",
        waybillObjectId: "",
        templateUrl: "https://cloudprint.example/template/YTO",
        printTaskId: "task-shipping-page-e2e-0001",
        printerName: "测试打印机 A",
        upstreamRequestId: "",
        errorCode: "",
        safeErrorMessage: "",
        operator: "",
        globalOrderId: "",
        packageId: "",
        metadata: {},
      },
    });
    assert.ok(appended.ok !== undefined, JSON.stringify(appended));
  }
}

async function signUp(page) {
  const card = page.locator(".account-card");
  await card.click();
  const dialog = page.getByRole("dialog", { name: "寄单匣账号" });
  await dialog.getByPlaceholder("姓名").fill("王小明");
  await dialog.getByPlaceholder("11 位手机号").fill("13900000777");
  await dialog.getByPlaceholder("••••••").fill("246810");
  await dialog.getByPlaceholder("再次输入 6 位安全码").fill("246810");
  await dialog.locator("button[type=submit]").click();
  await dialog.waitFor({ state: "detached" });
  await card.locator(".sync-dot.online").waitFor();
}

// Nothing of the page is wider than its frame, and every button of the tab is drawn whole.
async function assertNothingClipped(page, where) {
  const problems = await page.evaluate(() => {
    const pageBox = document.querySelector(".shipping-page");
    const found = [];
    if (pageBox.scrollWidth > pageBox.clientWidth + 1)
      found.push(`page ${pageBox.scrollWidth} > ${pageBox.clientWidth}`);
    const right = pageBox.getBoundingClientRect().right;
    for (const button of pageBox.querySelectorAll("button")) {
      const box = button.getBoundingClientRect();
      if (box.width === 0) continue;
      if (button.closest(".print-tasks-scroll, .tpl-designer, .designer"))
        continue;
      if (box.right > right + 1)
        found.push(
          `button ${button.textContent} ends at ${box.right} > ${right}`,
        );
      if (button.scrollWidth > button.clientWidth + 1)
        found.push(`button ${button.textContent} is cut`);
    }
    return found;
  });
  assert.deepEqual(problems, [], where);
}

async function shoot(page, name) {
  mkdirSync(artifacts, { recursive: true });
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    await page.waitForTimeout(200);
    await assertNothingClipped(page, `${name} at ${width}x${height}`);
    await page.screenshot({
      path: join(artifacts, `shipping-page-${name}-${width}x${height}.png`),
    });
    // The tab's end as well, where it is longer than the window.
    const scrolled = await page.evaluate(() => {
      const box = document.querySelector(".shipping-page");
      box.scrollTop = box.scrollHeight;
      return box.scrollTop > 0;
    });
    if (scrolled) {
      await page.waitForTimeout(100);
      await page.screenshot({
        path: join(
          artifacts,
          `shipping-page-${name}-end-${width}x${height}.png`,
        ),
      });
      await page.evaluate(
        () => (document.querySelector(".shipping-page").scrollTop = 0),
      );
    }
  }
  await page.setViewportSize({ width: 1440, height: 900 });
}

test("a seller sets up waybill printing on the shipping page and sees a print task", async (ctx) => {
  // The keyring outlives each test of the run, and earlier tests leave a merchant token in it.
  const cleared = await ctx.host.call("cainiao_clear_token", {});
  assert.ok("ok" in cleared, JSON.stringify(cleared));
  await seedPrintTask((name, args) => ctx.host.call(name, args));
  const page = await ctx.openPage();
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.waitForSelector(".app-shell", { timeout: 40_000 });
  await signUp(page);

  await page.getByRole("button", { name: "电子面单", exact: true }).click();
  const shipping = page.locator(".shipping-page");
  await shipping
    .getByRole("heading", { name: "电子面单", exact: true })
    .waitFor();
  const authorisation = shipping.getByRole("region", {
    name: "菜鸟电子面单 · 授权状态",
  });
  await authorisation.getByText("未配置").waitFor();
  await shipping
    .getByRole("button", { name: "待处理订单：1 · 去订单中心" })
    .waitFor();

  await authorisation
    .getByLabel("商家授权 Token")
    .fill("  merchant-token-shipping-page  ");
  await authorisation.getByRole("button", { name: "配置授权 Token" }).click();
  await authorisation.getByText("已配置").waitFor();
  await page.getByText(/^商家授权 Token 已保存在本机系统密钥环/).waitFor();
  assert.equal(
    await authorisation.getByLabel("商家授权 Token").inputValue(),
    "",
  );

  await authorisation
    .getByRole("button", { name: "测试连接 · 查询订购关系" })
    .click();
  await shipping
    .getByText(
      "查询成功（查询全部）（上游候选 2 条），发现 2 个电子面单账户：圆通速递、中通快递",
    )
    .waitFor();
  const cache = shipping.getByRole("region", { name: "本地缓存" });
  await cache.getByText("已缓存物流公司：2").waitFor();
  assert.match(
    await cache.innerText(),
    /上次同步订购关系：\d{4}-\d\d-\d\d \d\d:\d\d/,
  );
  const yto = shipping.getByRole("article", { name: "圆通速递" });
  await yto.getByRole("button", { name: "设为默认" }).click();
  await yto.getByText("默认", { exact: true }).waitFor();
  assert.match(await yto.innerText(), /杭州西湖网点 · 571001/);
  assert.match(await yto.innerText(), /120 张/);

  await authorisation.getByRole("button", { name: "刷新标准模板" }).click();
  await shipping.getByText("标准模板已刷新：圆通速递 · 共 1 个模板").waitFor();
  await shipping
    .getByText("默认模板：圆通速递标准模板（快递标准面单（两联））")
    .waitFor();
  await cache.getByText("已缓存标准模板：1").waitFor();

  await authorisation
    .getByRole("button", { name: "检测打印组件 / 打印机" })
    .click();
  await shipping
    .getByText(
      "已连接菜鸟云打印组件，读取到 2 台打印机：测试打印机 A、测试打印机 B",
    )
    .waitFor();
  await authorisation.getByText("已连接", { exact: true }).waitFor();
  assert.equal(
    await shipping.getByLabel("打印机", { exact: true }).inputValue(),
    "测试打印机 A",
  );
  await shoot(page, "account");

  // What was set up is this workstation's: it comes back after the window reloads.
  await page.reload();
  await page.waitForSelector(".app-shell", { timeout: 40_000 });
  await page.getByRole("button", { name: "电子面单", exact: true }).click();
  await shipping
    .getByRole("article", { name: "圆通速递" })
    .getByText("默认", { exact: true })
    .waitFor();
  await shipping
    .getByRole("region", { name: "本地缓存" })
    .getByText("已缓存标准模板：1")
    .waitFor();

  await shipping.getByRole("tab", { name: "打印任务" }).click();
  const tasks = shipping.getByRole("region", { name: "打印任务" });
  await tasks.getByText("共 1 个打印任务 · 第 1 / 1 页").waitFor();
  const row = tasks.locator("tbody tr").first();
  assert.equal(
    await row.locator(".print-task-id").getAttribute("title"),
    "task-shipping-page-e2e-0001",
  );
  assert.equal(
    await row.locator(".print-task-id").innerText(),
    "task-shipping-pa…",
  );
  assert.equal(await row.locator(".waybill-status").innerText(), "全部成功");
  assert.match(
    await row.innerText(),
    /测试打印机 A\s+圆通速递\s+1\s+1\s+0\s+0/,
  );
  await row.getByRole("button", { name: "详情" }).click();
  await tasks.getByText("YTO9000000001").waitFor();
  await shoot(page, "tasks");

  await shipping.getByRole("tab", { name: "面单设计" }).click();
  const standard = shipping.getByRole("region", { name: "标准模板" });
  await standard.getByText("标准模板（只读主体 · 1）").waitFor();
  await standard
    .getByRole("listitem", { name: "YTO 标准一联" })
    .getByText("默认模板")
    .waitFor();
  await shipping.getByRole("region", { name: "砚舟本地单据模板" }).waitFor();
  await shoot(page, "design");
});
