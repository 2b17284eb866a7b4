// Every page of the real build at 1440x900 and at 980x700, with a day's chat of twenty orders
// recognised and saved: nothing the user needs is clipped, squeezed to nothing or covered, and
// each page's screenshot at both sizes is kept as a test artifact.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { test } from "./harness.mjs";
import { openRestoredWorkbench, statusMatching } from "./workbench_helpers.mjs";

export const hostArgs = ["--message-answer", "Ok"];

const artifacts =
  process.env.PARCELORY_E2E_ARTIFACTS ||
  join(tmpdir(), "parcelory-e2e-artifacts");
const SIZES = [
  [1440, 900],
  [980, 700],
];

// Twenty orders of the fixture, each one message under its chat header.
function transcript() {
  const cases = JSON.parse(
    readFileSync(
      join(
        dirname(fileURLToPath(import.meta.url)),
        "..",
        "fixtures",
        "chat_orders.json",
      ),
      "utf8",
    ),
  );
  const phones = new Set();
  const chosen = cases
    .filter(
      (c) =>
        c.expected.length === 1 &&
        c.expected[0].province &&
        !c.text.includes("寄") &&
        !phones.has(c.expected[0].phone) &&
        phones.add(c.expected[0].phone),
    )
    .slice(0, 20);
  assert.equal(chosen.length, 20);
  return {
    text: chosen
      .map((c, i) => `客户小美\n今天 10:${10 + i}\n${c.text}`)
      .join("\n"),
    expected: chosen.map((c) => c.expected[0]),
  };
}

async function shoot(page, name) {
  mkdirSync(artifacts, { recursive: true });
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    await page.waitForTimeout(100);
    await page.screenshot({
      path: join(artifacts, `window-${name}-${width}x${height}.png`),
    });
  }
}

const box = (locator) =>
  locator.evaluate((e) => {
    const r = e.getBoundingClientRect();
    return {
      top: r.top,
      left: r.left,
      right: r.right,
      bottom: r.bottom,
      width: r.width,
      height: r.height,
    };
  });

// The review panel's text box is drawn with some lines of height, and the inspected order's own
// lines (marked) are inside what it shows.
async function ownLinesInView(page, where) {
  const source = page.locator(`${where} .review-source`);
  const shown = await box(source);
  assert.ok(
    shown.height >= 40,
    `${where}: the source box is ${shown.height} px tall`,
  );
  const own = await box(source.locator("mark"));
  assert.ok(
    own.top >= shown.top - 1 && own.top < shown.bottom - 10,
    `${where}: own lines at ${own.top}, box ${shown.top}-${shown.bottom}`,
  );
}

// Body rows of a grid drawn wholly inside both the grid's scroll box and the window.
const rowsInView = (page, grid) =>
  page.locator(grid).evaluate((root) => {
    const area = root.querySelector(".spreadsheet-grid") ?? root;
    const a = area.getBoundingClientRect();
    return [...root.querySelectorAll("tbody tr")].filter((tr) => {
      const r = tr.getBoundingClientRect();
      return (
        r.height > 0 &&
        r.top >= a.top &&
        r.bottom <= a.bottom &&
        r.top >= 0 &&
        r.bottom <= window.innerHeight
      );
    }).length;
  });

test("every page at both sizes keeps what it shows inside the window", async (ctx) => {
  assert.deepEqual(
    await ctx.host.call("warehouse_save_sku", {
      sku: {
        id: "sku-pear",
        skuCode: "P-1",
        productShortName: "雪梨",
        specName: "礼盒雪梨",
        enabled: true,
        stockQuantity: 3,
        createdAtMs: 1,
        updatedAtMs: 1,
      },
    }),
    { ok: null },
  );
  const { text } = transcript();
  const page = await openRestoredWorkbench(ctx);
  await page.getByRole("textbox", { name: "地址原文" }).fill(text);
  await page.getByRole("button", { name: "开始识别" }).click();
  await statusMatching(page, /^已追加 20 条/);
  // A province the text leaves out ("东莞市虎门镇…") is marked as filled by the local rules.
  const inferred = page.locator(
    '.results-table td.region-inferred[data-grid-column="province"]',
  );
  assert.ok((await inferred.count()) >= 1);
  assert.equal(
    await inferred.first().locator(".region-fill-badge").getAttribute("title"),
    "此字段由本地规则补全（上级行政区或功能区映射），原文未直接写明",
  );
  await page
    .locator('.results-table tbody tr td[data-grid-column="phone"]')
    .nth(12)
    .click();
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    await ownLinesInView(page, ".parser-page");
  }
  await shoot(page, "parser");
  for (
    let i = 0;
    i < 40 &&
    ((await ctx.host.call("workspace_load", {})).ok?.records ?? []).length !==
      20;
    i++
  )
    await page.waitForTimeout(250);
  await page.getByRole("button", { name: "恢复默认字段宽度" }).first().click();
  await page.getByRole("button", { name: "保存到订单中心" }).click();
  await statusMatching(page, /^已保存到订单中心：20 条/);

  await page.getByRole("button", { name: "订单中心", exact: true }).click();
  await page.getByRole("heading", { name: "订单中心" }).waitFor();
  await page
    .locator('.order-center-grid tbody tr td[data-grid-column="phone"]')
    .nth(14)
    .click();
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    // The filters and cards may scroll away with the page; the grid then keeps the window.
    await page.locator(".order-center-pager").scrollIntoViewIfNeeded();
    const inView = await rowsInView(page, ".order-center-grid");
    assert.ok(inView >= 10, `${width}x${height}: ${inView} order rows in view`);
    await ownLinesInView(page, ".order-center-grid");
  }
  await shoot(page, "orders");
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    await page.locator(".order-center-pager").scrollIntoViewIfNeeded();
    await page.screenshot({
      path: join(artifacts, `window-orders-grid-${width}x${height}.png`),
    });
  }
  await page.getByRole("tab", { name: "业务统计" }).click();
  await page.getByText("客户数").waitFor();
  await shoot(page, "orders-stats");

  await page.getByRole("button", { name: "客户管理", exact: true }).click();
  await shoot(page, "customers-cards");
  await page.getByRole("button", { name: "列表视图" }).click();
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    const heads = await page.locator(".customer-table th").evaluateAll((ths) =>
      ths.map((th) => ({
        text: th.textContent,
        height: th.getBoundingClientRect().height,
      })),
    );
    for (const head of heads)
      assert.ok(
        head.height < 40,
        `${width}: header ${head.text} is ${head.height} px tall`,
      );
    // The province picker's list stays inside the window.
    await page.getByRole("combobox", { name: "省" }).first().click();
    const list = await box(page.getByRole("listbox"));
    assert.ok(
      list.left >= 0 &&
        list.right <= width &&
        list.top >= 0 &&
        list.bottom <= height,
      `${width}: list ${JSON.stringify(list)}`,
    );
    await page.screenshot({
      path: join(artifacts, `window-customers-picker-${width}x${height}.png`),
    });
    await page.keyboard.press("Escape");
  }
  await shoot(page, "customers-list");

  await page.getByRole("button", { name: "仓库管理", exact: true }).click();
  await page.getByText("礼盒雪梨").first().waitFor();
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    // Under the one row stays room for an overlay scrollbar, beside any classic one.
    const room = await page
      .locator(".spreadsheet-grid")
      .first()
      .evaluate((grid) => {
        const rows = grid.querySelectorAll("tbody tr");
        const last = rows[rows.length - 1].getBoundingClientRect();
        const scrollbar =
          grid.offsetHeight - grid.clientHeight - grid.clientTop * 2;
        return (
          grid.getBoundingClientRect().bottom -
          grid.clientTop -
          scrollbar -
          last.bottom
        );
      });
    assert.ok(room >= 10, `${width}: ${room} px under the last row`);
  }
  await shoot(page, "warehouse");
  await page.getByRole("button", { name: "财务中心", exact: true }).click();
  await shoot(page, "finance");
  await page.getByRole("button", { name: "电子面单", exact: true }).click();
  await shoot(page, "shipping");
  await page.getByRole("button", { name: "设置", exact: true }).click();
  // The workbench's last notice stays with the workbench.
  assert.equal(await page.locator(".settings-message").count(), 0);
  const sections = await page
    .locator(".settings-navigation button")
    .allInnerTexts();
  for (const [i, label] of sections.entries()) {
    await page.locator(".settings-navigation button").nth(i).click();
    await shoot(
      page,
      `settings-${i}-${label.trim().replace(/[\s/、]+/g, "_")}`,
    );
  }
});
