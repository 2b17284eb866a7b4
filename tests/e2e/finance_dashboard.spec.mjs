// The finance widgets in Chromium against the real back end, on the test page that hosts them
// until the finance page does: an export seeded through the export-trace commands (an operator
// chosen first), the built-in dashboards installed by the dashboard model on first showing, the
// overview's widgets queried in one batch and drawn, and every widget of the five templates
// answered by the engine without an error.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "./harness.mjs";
import { buildTestPage } from "./test_page.mjs";
import { seedExport, sql } from "./finance_seed.mjs";

export const hostArgs = ["--ui-dir", await buildTestPage("finance-dashboard")];

// Screenshots are test artifacts, kept outside the repository.
const artifacts = process.env.PARCELORY_E2E_ARTIFACTS || join(tmpdir(), "parcelory-e2e-artifacts");

test("installs the built-in dashboards and draws the overview of an exported batch", async (ctx) => {
  mkdirSync(artifacts, { recursive: true });
  const call = (name, args) => ctx.host.call(name, args);
  await seedExport(call, ctx.host);

  const page = await ctx.openPage();
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.getByRole("button", { name: "经营总览" }).waitFor();
  assert.equal(await page.getByRole("button", { name: "经营总览" }).getAttribute("aria-pressed"), "true");
  assert.equal(
    sql(ctx.host, "SELECT group_concat(id, ',') FROM (SELECT id FROM finance_dashboards ORDER BY sort_order)"),
    "overview,customer,product,inventory,statement",
  );
  assert.equal(sql(ctx.host, "SELECT id FROM finance_dashboards WHERE is_default=1"), "overview");

  const card = (title) => page.locator(`section.finance-widget[aria-label="${title}"]`);
  await page.waitForFunction(() => document.querySelectorAll(".finance-widget").length === 20);
  await page.waitForFunction(
    () => ![...document.querySelectorAll(".finance-widget-body")].some((body) => body.textContent === "加载中…"),
  );

  // Six boxes exported, five of them with an agent price of ¥12.50 and a cost of ¥8.00.
  const stat = async (title) => [
    await card(title).locator(".finance-stat-value").innerText(),
    (await card(title).locator(".finance-stat-foot").count())
      ? await card(title).locator(".finance-stat-foot").innerText()
      : "",
  ];
  assert.deepEqual(await stat("总箱数"), ["6", ""]);
  assert.deepEqual(await stat("可计算代理销售额"), ["¥62.50", "可计算 5 / 6 箱"]);
  assert.deepEqual(await stat("可计算成本"), ["¥40.00", "可计算 5 / 6 箱"]);
  assert.deepEqual(await stat("可计算代理毛利润"), ["¥22.50", "可计算 5 / 6 箱"]);
  assert.deepEqual(await stat("代理毛利率"), ["36.0%", "可计算 5 / 6 箱"]);
  assert.deepEqual(await stat("客户数"), ["1", ""]);
  assert.deepEqual(await stat("导出批次数"), ["1", ""]);

  // Every card drew: no incomplete configuration, no failed query, a chart in every chart card.
  const bodies = await page.locator(".finance-widget-body").allInnerTexts();
  assert.ok(!bodies.some((text) => text.includes("查询失败") || text.includes("组件配置不完整")), bodies.join("\n"));
  await page.waitForFunction(() => document.querySelectorAll(".finance-chart svg").length === 7);
  const table = card("数据完整性 / 缺价格明细");
  assert.deepEqual(await table.locator("thead th").allInnerTexts(), [
    "导出批次",
    "客户",
    "货品",
    "规格",
    "匹配状态",
    "商业快照行数",
    "总箱数",
    "可计算代理销售额",
    "可计算成本",
    "缺代理价行数",
    "缺成本价行数",
  ]);
  assert.equal(await table.locator("tbody tr").count(), 2);
  assert.equal((await table.locator("tfoot td").allInnerTexts())[0], "合计");

  await page.screenshot({
    path: join(artifacts, "finance-dashboard-1440x900.png"),
  });
  await page.screenshot({
    path: join(artifacts, "finance-dashboard-1440-full.png"),
    fullPage: true,
  });
  await page.setViewportSize({ width: 980, height: 680 });
  await page.waitForTimeout(300);
  await page.screenshot({
    path: join(artifacts, "finance-dashboard-980x680.png"),
  });
  await page.screenshot({
    path: join(artifacts, "finance-dashboard-980-full.png"),
    fullPage: true,
  });

  // The other four dashboards draw every card too.
  await page.setViewportSize({ width: 1440, height: 900 });
  for (const [name, id, count] of [
    ["客户分析", "customer", 12],
    ["商品分析", "product", 15],
    ["库存经营", "inventory", 13],
    ["对账总览", "statement", 10],
  ]) {
    await page.getByRole("button", { name }).click();
    await page.waitForFunction((n) => document.querySelectorAll(".finance-widget").length === n, count);
    await page.waitForFunction(
      () => ![...document.querySelectorAll(".finance-widget-body")].some((body) => body.textContent === "加载中…"),
    );
    const texts = await page.locator(".finance-widget-body").allInnerTexts();
    assert.ok(!texts.some((text) => text.includes("查询失败") || text.includes("组件配置不完整")), `${name}: ${texts.join("\n")}`);
    await page.screenshot({ path: join(artifacts, `finance-dashboard-${id}-1440-full.png`), fullPage: true });
  }
  await page.getByRole("button", { name: "对账总览" }).waitFor();
  assert.deepEqual(await stat("应收金额（可计算代理销售额）"), ["¥62.50", "可计算 5 / 6 箱"]);
  assert.deepEqual(await stat("缺代理价箱数"), ["1", ""]);

  // Every widget of the five templates, as its query, answered without an error entry.
  const specs = await page.evaluate(() => window.financeTemplateSpecs());
  assert.equal(specs.length, 70);
  const answers = await call("finance_query_widgets", { specs });
  const failed = answers.ok.flatMap((entry, index) => (entry.ok ? [] : [`${specs[index].metrics}: ${entry.error}`]));
  assert.deepEqual(failed, []);
});
